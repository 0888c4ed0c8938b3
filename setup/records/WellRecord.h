// The well record that carries a plate setup through the whole system, and
// the task vocabulary of its slots. The records cross module boundaries by
// pointer, so the field order, array widths and defaults are fixed; nothing
// stores them raw. The short operations are inline; the longer ones live in
// the records library (WellRecord.cpp) that every user links.
#pragma once

#include "Collections.h"
#include "RecordText.h"

#include <cstdint>
#include <cstring>
#include <string_view>

// ---------------------------------------------------------------------------
// Task vocabulary. A well slot's task holds the display form; the plate setup
// text file also knows the four-letter form.

inline constexpr const char* kTaskStandard = "Standard";
inline constexpr const char* kTaskUnknown = "Unknown";
inline constexpr const char* kTaskNTC = "NTC";
inline constexpr const char* kTaskIPC = "IPC";
inline constexpr const char* kTaskIPCPlus = "IPC+";
inline constexpr const char* kTaskENDO = "ENDO";
inline constexpr const char* kTaskTarget = "Target";
inline constexpr const char* kTaskNone = " ";

struct TaskForm {
    const char* display;
    const char* fileForm; // null: the task has no four-letter form
};

inline constexpr TaskForm kTaskForms[] = {
    {"Standard", "STND"}, {"Unknown", "UNKN"}, {"NTC", "NTC"},    {"IPC", "IPC"},
    {"IPC+", "IPC+"},     {"ENDO", "ENDO"},    {"Target", "TRGT"}, {" ", nullptr},
};

// The four-letter form of a display form; null for no task or a task outside
// the vocabulary.
inline const char* TaskFileForm(std::string_view display)
{
    for (const TaskForm& t : kTaskForms)
        if (display == t.display)
            return t.fileForm;
    return nullptr;
}

// The display form of a task given in either form (case-sensitive); null when
// the text is neither.
inline const char* TaskDisplayForm(std::string_view either)
{
    for (const TaskForm& t : kTaskForms)
        if (either == t.display || (t.fileForm && either == t.fileForm))
            return t.display;
    return nullptr;
}

// A quantity that is not set (bit pattern 0xC479F99A).
inline constexpr float kQuantityNotSet = -999.9f;
// A marker slot without a call.
inline constexpr int32_t kMarkerNoCall = 4;

// ---------------------------------------------------------------------------
// TAGWELL: one well of a plate. Detector slots 0..3, marker slots 0..1.

struct TAGWELL {
    static constexpr int kSlots = 4;
    static constexpr int kMarkerSlots = 2;

    char sampleName[256];
    char detectorName[kSlots][256];
    CString task[kSlots];
    char markerName[kMarkerSlots][256];
    int32_t markerCall[kMarkerSlots];
    uint8_t markerFlag[kMarkerSlots];
    int32_t detectorUse[kSlots];
    CString description;
    int32_t valid;
    int32_t omitted;
    float quantity[kSlots];
    int32_t ctStatus[kSlots];

    TAGWELL() { Clear(); }
    TAGWELL(const TAGWELL&) = default;
    TAGWELL& operator=(const TAGWELL&) = default;

    void Clear();

    // Setup equality: the analysis state (valid, Ct status, marker calls and
    // flags) does not count, so that only a change of the setup redraws the
    // well and marks the document modified.
    bool IsEqual(const TAGWELL& o) const;

    bool HasSampleAndDetector() const;

    bool IsValid() const { return detectorName[0][0] != 0 && valid != 0; }

    int GetUsedDetectorCount() const;

    bool IsTaskStandard(int slot) const { return IsTask(slot, kTaskStandard); }
    bool IsTaskUnknown(int slot) const { return IsTask(slot, kTaskUnknown); }
    bool IsTaskNTC(int slot) const { return IsTask(slot, kTaskNTC); }
    bool IsTaskIPC(int slot) const { return IsTask(slot, kTaskIPC); }
    bool IsTaskIPCPlus(int slot) const { return IsTask(slot, kTaskIPCPlus); }

    bool HasDetector(int slot) const { return IsSlot(slot) && detectorName[slot][0] != 0; }
    // The default " " counts as a task; only an emptied text does not.
    bool HasTask(int slot) const { return IsSlot(slot) && !task[slot].empty(); }

    bool GetTask(int slot, CString& out) const
    {
        if (!IsSlot(slot))
            return false;
        out = task[slot];
        return true;
    }

    bool SetTask(int slot, RecordText text)
    {
        if (!IsSlot(slot))
            return false;
        task[slot].assign(text.view());
        return true;
    }

    void SetDetector(int slot, RecordText name)
    {
        if (!IsSlot(slot))
            return;
        CopyBounded(detectorName[slot], name);
        detectorUse[slot] = 1;
    }

    bool HasDetectorNamed(RecordText name) const;

    void SetMarker(int markerSlot, RecordText name)
    {
        if (!IsMarkerSlot(markerSlot))
            return;
        markerCall[markerSlot] = kMarkerNoCall;
        CopyBounded(markerName[markerSlot], name);
    }

    bool HasMarkerNamed(RecordText name) const;

    // Compared in double precision: a quantity outside 1e-12 .. 1e12 (or not a
    // number) is not a quantity and leaves the slot not set.
    bool SetQuantity(int slot, float q);

    void GetQuantity(int slot, float& out) const
    {
        if (IsSlot(slot))
            out = quantity[slot];
    }

    void SetDetectorUse(RecordText name, int32_t value)
    {
        const int s = FindDetectorSlot(name.view());
        if (s >= 0)
            detectorUse[s] = value;
    }

    bool IsDetectorUsed(int slot) const { return HasDetector(slot) && detectorUse[slot] == 1; }

    bool SetUse(int slot, int32_t value)
    {
        if (!IsSlot(slot))
            return false;
        detectorUse[slot] = value;
        return true;
    }

    void GetUse(int slot, int& out) const
    {
        out = 0;
        if (IsSlot(slot))
            out = detectorUse[slot];
    }

    void SetSampleName(RecordText text) { CopyBounded(sampleName, text); }

    void GetDetectorNames(CStringList& out) const;

    bool GetDetectorStatus(RecordText name, int& out) const
    {
        const int s = FindDetectorSlot(name.view());
        if (s < 0)
            return false;
        out = ctStatus[s];
        return true;
    }

    bool SetDetectorStatus(RecordText name, int32_t value)
    {
        const int s = FindDetectorSlot(name.view());
        if (s < 0)
            return false;
        ctStatus[s] = value;
        return true;
    }

    void SetAllDetectorStatus(int32_t value);

    bool IsDetectorReady(RecordText name) const;
    bool IsDetectorNTC(RecordText name) const;

    // The names the analysis engine and the document model use for the same
    // Ct status operations.
    bool GetCtStatus(RecordText name, int& out) const { return GetDetectorStatus(name, out); }
    bool SetCtStatus(RecordText name, int32_t value) { return SetDetectorStatus(name, value); }
    void SetAllCtStatus(int32_t value) { SetAllDetectorStatus(value); }
    bool IsCTReady(RecordText name) const { return IsDetectorReady(name); }
    bool IsNTC(RecordText name) const { return IsDetectorNTC(name); }

    void GetMarkerCall(int markerSlot, int& out) const
    {
        if (IsMarkerSlot(markerSlot))
            out = markerCall[markerSlot];
    }

    void SetMarkerCall(int markerSlot, int32_t value)
    {
        if (IsMarkerSlot(markerSlot))
            markerCall[markerSlot] = value;
    }

    void SetMarkerCallByName(RecordText name, int32_t value);
    void SetMarkerFlagByName(RecordText name, uint8_t flag);

private:
    static bool IsSlot(int slot) { return slot >= 0 && slot < kSlots; }
    static bool IsMarkerSlot(int slot) { return slot >= 0 && slot < kMarkerSlots; }

    bool IsTask(int slot, const char* what) const { return IsSlot(slot) && task[slot] == what; }

    bool NamesDetector(int slot, std::string_view name) const
    {
        return detectorName[slot][0] != 0 && ArrayText(detectorName[slot]) == name;
    }

    // The first slot naming the detector exactly (case-sensitive), or -1.
    int FindDetectorSlot(std::string_view name) const
    {
        for (int s = 0; s < kSlots; ++s)
            if (NamesDetector(s, name))
                return s;
        return -1;
    }
};
