// The well, plate and detector records that carry a plate setup through the
// whole system. Every module compiles these inline operations from this one
// definition, and the records cross module boundaries by pointer, so the field
// order, array widths and defaults are fixed; nothing stores them raw.
#pragma once

#include "Collections.h"
#include "RecordText.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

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

    void Clear()
    {
        std::memset(sampleName, 0, sizeof sampleName);
        std::memset(detectorName, 0, sizeof detectorName);
        std::memset(markerName, 0, sizeof markerName);
        for (int s = 0; s < kSlots; ++s) {
            task[s].assign(1, kTaskNone[0]); // not operator=: g++ 12 warns falsely (-Wrestrict) on it
            detectorUse[s] = 1;
            quantity[s] = kQuantityNotSet;
            ctStatus[s] = 0;
        }
        for (int m = 0; m < kMarkerSlots; ++m) {
            markerCall[m] = kMarkerNoCall;
            markerFlag[m] = 0;
        }
        description.clear();
        valid = 1;
        omitted = 0;
    }

    // Setup equality: the analysis state (valid, Ct status, marker calls and
    // flags) does not count, so that only a change of the setup redraws the
    // well and marks the document modified.
    bool IsEqual(const TAGWELL& o) const
    {
        if (omitted != o.omitted || description != o.description)
            return false;
        if (ArrayText(sampleName) != ArrayText(o.sampleName))
            return false;
        for (int s = 0; s < kSlots; ++s) {
            if (ArrayText(detectorName[s]) != ArrayText(o.detectorName[s]) || task[s] != o.task[s] ||
                quantity[s] != o.quantity[s] || detectorUse[s] != o.detectorUse[s])
                return false;
        }
        for (int m = 0; m < kMarkerSlots; ++m)
            if (ArrayText(markerName[m]) != ArrayText(o.markerName[m]))
                return false;
        return true;
    }

    bool HasSampleAndDetector() const
    {
        if (sampleName[0] == 0)
            return false;
        for (int s = 0; s < kSlots; ++s)
            if (detectorName[s][0] != 0)
                return true;
        return false;
    }

    bool IsValid() const { return detectorName[0][0] != 0 && valid != 0; }

    int GetUsedDetectorCount() const
    {
        int n = 0;
        for (int s = 0; s < kSlots; ++s)
            if (detectorName[s][0] != 0 && detectorUse[s] != 0)
                ++n;
        return n;
    }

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

    bool HasDetectorNamed(RecordText name) const { return HasNameUntilEmpty(detectorName, name.view()); }

    void SetMarker(int markerSlot, RecordText name)
    {
        if (!IsMarkerSlot(markerSlot))
            return;
        markerCall[markerSlot] = kMarkerNoCall;
        CopyBounded(markerName[markerSlot], name);
    }

    bool HasMarkerNamed(RecordText name) const { return HasNameUntilEmpty(markerName, name.view()); }

    // Compared in double precision: a quantity outside 1e-12 .. 1e12 (or not a
    // number) is not a quantity and leaves the slot not set.
    bool SetQuantity(int slot, float q)
    {
        if (!IsSlot(slot))
            return false;
        const double d = q;
        if (d >= 1e-12 && d <= 1e12) {
            quantity[slot] = q;
            return true;
        }
        quantity[slot] = kQuantityNotSet;
        return false;
    }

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

    void GetDetectorNames(CStringList& out) const
    {
        out.clear();
        for (int s = 0; s < kSlots; ++s)
            if (detectorName[s][0] != 0)
                out.emplace_back(ArrayText(detectorName[s]));
    }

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

    void SetAllDetectorStatus(int32_t value)
    {
        for (int s = 0; s < kSlots; ++s)
            if (detectorName[s][0] != 0)
                ctStatus[s] = value;
    }

    bool IsDetectorReady(RecordText name) const
    {
        for (int s = 0; s < kSlots; ++s)
            if (NamesDetector(s, name.view()) && ctStatus[s] == 0 && detectorUse[s] != 0)
                return true;
        return false;
    }

    bool IsDetectorNTC(RecordText name) const
    {
        for (int s = 0; s < kSlots; ++s)
            if (NamesDetector(s, name.view()) && task[s] == kTaskNTC)
                return true;
        return false;
    }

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

    void SetMarkerCallByName(RecordText name, int32_t value)
    {
        ForMarkersNamed(name.view(), [&](int m) { markerCall[m] = value; });
    }

    void SetMarkerFlagByName(RecordText name, uint8_t flag)
    {
        ForMarkersNamed(name.view(), [&](int m) { markerFlag[m] = flag; });
    }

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

    // Name scans run from slot 0 and stop at the first empty name: names
    // fill the slots from 0.
    template <std::size_t K>
    static bool HasNameUntilEmpty(const char (&names)[K][256], std::string_view name)
    {
        if (name.empty())
            return false;
        for (std::size_t i = 0; i < K && names[i][0] != 0; ++i)
            if (AnsiEqualNoCase(ArrayText(names[i]), name))
                return true;
        return false;
    }

    template <typename F>
    void ForMarkersNamed(std::string_view name, F&& f)
    {
        if (name.empty())
            return;
        for (int m = 0; m < kMarkerSlots && markerName[m][0] != 0; ++m)
            if (ArrayText(markerName[m]) == name)
                f(m);
    }
};

// ---------------------------------------------------------------------------
// TAGPLATE: a well count, wells 1..count (element 0 exists and stays cleared)
// and the plate name. The plate owns its wells; copies are deep.

class TAGPLATE : public CObject {
public:
    int32_t wellCount = 0;
    std::unique_ptr<TAGWELL[]> wells; // null when wellCount is 0
    CString name;

    TAGPLATE() = default;
    TAGPLATE(int count, RecordText plateName) { Create(count, plateName); }
    TAGPLATE(const TAGPLATE& o) : name(o.name) { CopyWells(o); }
    TAGPLATE(TAGPLATE&& o) noexcept
        : wellCount(std::exchange(o.wellCount, 0)), wells(std::move(o.wells)), name(std::move(o.name))
    {
    }
    TAGPLATE& operator=(const TAGPLATE& o)
    {
        if (this != &o) {
            CopyWells(o);
            name = o.name;
        }
        return *this;
    }
    TAGPLATE& operator=(TAGPLATE&& o) noexcept
    {
        if (this != &o) {
            wellCount = std::exchange(o.wellCount, 0);
            wells = std::move(o.wells);
            name = std::move(o.name);
        }
        return *this;
    }
    ~TAGPLATE() override = default;

    // Above 0, a multiple of 24 and at most 1536.
    static bool IsValidWellCount(int count) { return count > 0 && count % 24 == 0 && count <= 1536; }

    // The creation rule: wells only for a valid count (all count + 1 cleared),
    // otherwise count 0 and none; the name is set in both cases (null empties
    // it). Answers whether the plate has wells.
    bool Create(int count, RecordText plateName)
    {
        name.assign(plateName.view());
        if (!IsValidWellCount(count)) {
            wellCount = 0;
            wells.reset();
            return false;
        }
        wells = std::make_unique<TAGWELL[]>(static_cast<std::size_t>(count) + 1);
        wellCount = count;
        return true;
    }

    // Appends each detector used with the task once, in order of first
    // appearance (wells 1..count, slots 0..3). The caller empties the list.
    void GetDetectorsForTask(CStringList& out, RecordText task) const
    {
        if (task.isNull() || !wells)
            return;
        for (int n = 1; n <= wellCount; ++n) {
            const TAGWELL& w = wells[n];
            for (int s = 0; s < TAGWELL::kSlots; ++s) {
                if (w.detectorName[s][0] == 0 || w.task[s] != task.view())
                    continue;
                const std::string_view det = ArrayText(w.detectorName[s]);
                if (std::find(out.begin(), out.end(), det) == out.end())
                    out.emplace_back(det);
            }
        }
    }

    // The samples of the wells naming the detector, each once; only wells
    // whose slot for it is used unless allSlots is set.
    void GetSamplesForDetector(RecordText detector, CStringList& out, bool allSlots) const
    {
        out.clear();
        if (!wells)
            return;
        for (int n = 1; n <= wellCount; ++n) {
            const TAGWELL& w = wells[n];
            const std::string_view sample = ArrayText(w.sampleName);
            if (sample.empty() || std::find(out.begin(), out.end(), sample) != out.end())
                continue;
            for (int s = 0; s < TAGWELL::kSlots; ++s) {
                if (w.detectorName[s][0] == 0 || ArrayText(w.detectorName[s]) != detector.view())
                    continue;
                if (allSlots || w.IsDetectorUsed(s))
                    out.emplace_back(sample);
                break;
            }
        }
    }

private:
    void CopyWells(const TAGPLATE& o)
    {
        if (!o.wells || o.wellCount <= 0) {
            wells.reset();
            wellCount = 0;
            return;
        }
        auto copy = std::make_unique<TAGWELL[]>(static_cast<std::size_t>(o.wellCount) + 1);
        std::copy(o.wells.get(), o.wells.get() + o.wellCount + 1, copy.get());
        wells = std::move(copy);
        wellCount = o.wellCount;
    }
};

// ---------------------------------------------------------------------------
// TAGPROBE: one detector of a library or a plate.

// The six analysis values of a detector, in the order they end the detector
// record and head the document's analysis settings.
struct TAGANALYSISVALUES {
    int32_t baselineStart = 6;
    int32_t baselineEnd = 15;
    float threshold = 0.2f;
    int32_t autoBaseline = 0;
    int32_t autoThreshold = 0;
    int32_t extraValue = 0;
};

struct TAGPROBE {
    char name[256];
    int32_t color;
    char description[1024];
    char comment[1024];
    char modifiedText[256];
    char createdText[256];
    CString reporter;
    CString quencher;
    CString locus;
    // The six analysis values, one block (TAGANALYSISVALUES).
    int32_t baselineStart;
    int32_t baselineEnd;
    float threshold;
    int32_t autoBaseline;
    int32_t autoThreshold;
    int32_t extraValue;

    TAGPROBE()
    {
        SetAnalysisValues(TAGANALYSISVALUES{});
        Clear();
    }
    TAGPROBE(const TAGPROBE&) = default;
    TAGPROBE& operator=(const TAGPROBE&) = default;

    // Empties the identity and the texts; the analysis values stay.
    void Clear()
    {
        color = -1;
        std::memset(name, 0, sizeof name);
        std::memset(description, 0, sizeof description);
        std::memset(comment, 0, sizeof comment);
        std::memset(modifiedText, 0, sizeof modifiedText);
        std::memset(createdText, 0, sizeof createdText);
        reporter.clear();
        quencher.clear();
        locus.clear();
    }

    bool IsEqual(const TAGPROBE& o) const
    {
        return ArrayText(name) == ArrayText(o.name) && locus == o.locus && reporter == o.reporter &&
               quencher == o.quencher;
    }

    void GetName(CString& out) const
    {
        if (name[0] != 0)
            out.assign(ArrayText(name));
    }
    void SetName(RecordText text) { CopyBounded(name, text); }

    int32_t GetColor() const { return color; }
    void SetColor(int32_t rgb) { color = rgb; }

    void SetDescription(RecordText text) { CopyBounded(description, text); }
    void SetComment(RecordText text) { CopyBounded(comment, text); }
    void SetModifiedText(RecordText text) { CopyBounded(modifiedText, text); }

    void GetAnalysisValues(TAGANALYSISVALUES& out) const
    {
        out.baselineStart = baselineStart;
        out.baselineEnd = baselineEnd;
        out.threshold = threshold;
        out.autoBaseline = autoBaseline;
        out.autoThreshold = autoThreshold;
        out.extraValue = extraValue;
    }

    void SetAnalysisValues(const TAGANALYSISVALUES& in)
    {
        baselineStart = in.baselineStart;
        baselineEnd = in.baselineEnd;
        threshold = in.threshold;
        autoBaseline = in.autoBaseline;
        autoThreshold = in.autoThreshold;
        extraValue = in.extraValue;
    }
};
