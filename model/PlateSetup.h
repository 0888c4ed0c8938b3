// What was set up on the plate: the wells with their samples and detectors
// (CELS of CELL chunks), the document's detectors (DETL of DETX chunks) and
// the dyes the plate requires (RqDy), with the flat records the host
// exchanges with the document.
#pragma once

#include "Component.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

// A text owned as bytes and a length. The buffer grows only when a longer
// text comes; a NUL always follows the bytes and the length excludes it.
class KVR2FILE_API KVR2Text {
public:
    void Set(const void* bytes, uint32_t length);
    void Set(const std::string& text) { Set(text.data(), static_cast<uint32_t>(text.size())); }
    void Clear();
    const char* Bytes() const { return m_Buffer ? m_Buffer.get() : ""; }
    uint32_t Length() const { return m_Length; }
    bool StartsWithText() const { return m_Length > 0 && m_Buffer[0] != 0; }
    std::string Str() const { return std::string(Bytes(), m_Length); }

private:
    std::unique_ptr<char[]> m_Buffer;
    uint32_t m_Capacity = 0;
    uint32_t m_Length = 0;
};

struct KVR2FILE_API KVR2WellDetector {
    KVR2Text m_Name;
    KVR2Text m_Task;
    float m_Quantity = 0.0f;
    uint32_t m_Use = 1; // one byte is stored
};

struct KVR2FILE_API KVR2WellSetup {
    uint16_t m_Row = 0;
    uint16_t m_Column = 0;
    uint32_t m_Flag = 1; // one byte is stored
    KVR2Text m_SampleName;
    KVR2Text m_Description;
    std::list<std::unique_ptr<KVR2WellDetector>> m_Detectors;

    void Clear();
    KVR2WellDetector& AddDetector();
};

class KVR2FILE_API KVR2PlateSetup {
public:
    // Destroys every entry.
    void FreeWells();
    // Makes count entries in their cleared state (none for count < 1).
    void SetWellCount(int count);
    int GetWellCount() const { return m_Count; }
    KVR2WellSetup& Well(int index) { return m_Wells[static_cast<size_t>(index)]; }
    const KVR2WellSetup& Well(int index) const { return m_Wells[static_cast<size_t>(index)]; }

private:
    std::vector<KVR2WellSetup> m_Wells;
    int m_Count = 0;
};

// A detector as the document keeps it; constructed with the defaults that a
// DETX without the matching child reads as.
struct KVR2FILE_API KVR2Detector {
    CString m_Name;
    CString m_Reporter;
    CString m_Quencher;
    CString m_Description;
    CString m_Comment;
    CString m_Owner;
    CString m_Locus;
    uint8_t m_Color[3] = {0, 0, 0};
    int32_t m_Created = 0;
    int32_t m_Modified = 0;
    uint16_t m_BaselineStart = 6;
    uint16_t m_BaselineEnd = 15;
    float m_Threshold = 0.2f;
    uint32_t m_DAQF = 0;          // 16 bits are stored
    uint32_t m_AutoBaseline = 0;  // one byte is stored
    uint32_t m_AutoThreshold = 0; // one byte is stored

    void SetDefaults() { *this = KVR2Detector(); }
};

// ---------------------------------------------------------------- chunks

// CELL: child count, row, column and flag byte ahead of the children.
class KVR2FILE_API CWellComp : public CContainerComp {
public:
    static constexpr uint32_t kFixedBytes = 7;

    explicit CWellComp(const char* tag = "CELL");
    explicit CWellComp(const KVR2WellSetup& well);

    void CopyFrom(const CComponent* source) override;
    int WriteBody(CFile* file) override;
    // The rest of the head after the count, then the children.
    int ReadChildren(CFile* file) override;

    void Fill(const KVR2WellSetup& well);
    void GetWellSetup(KVR2WellSetup& well) const;

    uint16_t m_Row = 0;
    uint16_t m_Column = 0;
    uint8_t m_Flag = 1;

protected:
    bool NormalisesAfterRead() const override { return false; }
};

// CELS: the well count and that many CELL chunks, its only children.
class KVR2FILE_API CPlateSetupComp : public CContainerComp {
public:
    explicit CPlateSetupComp(const char* tag = "CELS");
    explicit CPlateSetupComp(const KVR2PlateSetup& setup);

    bool IsPlateSetup() const override { return true; }
    int ReadChildren(CFile* file) override;

    int GetWellCount() const { return static_cast<int>(m_Children.size()); }
};

// COLR: the three colour bytes.
class KVR2FILE_API CColorComp : public CComponent {
public:
    explicit CColorComp(const char* tag = "COLR");
    CColorComp(const char* tag, const uint8_t color[3]);

    void CopyFrom(const CComponent* source) override;
    int WriteBody(CFile* file) override;
    int ReadBody(CFile* file) override;

    uint8_t m_Color[3] = {0, 0, 0};
};

// DETX: one detector's texts, colour, times and analysis values.
class KVR2FILE_API CDetectorComp : public CContainerComp {
public:
    explicit CDetectorComp(const char* tag = "DETX");
    explicit CDetectorComp(const KVR2Detector& detector);

    void Fill(const KVR2Detector& detector);
    void GetDetector(KVR2Detector& detector) const;
    // The text of the first DETN child, empty when none.
    CString GetDetectorName() const;
};

// DETL: the DETX of every detector, in order.
class KVR2FILE_API CDetectorListComp : public CContainerComp {
public:
    explicit CDetectorListComp(const char* tag = "DETL");

    int GetDetectorCount() const;
    // The n-th DETX child (from 0), or null.
    const CDetectorComp* DetectorAt(int n) const;
    // Removes the first DETX named so (case-sensitive); true when one went.
    bool RemoveDetector(const CString& name);
};

// RqDy: one aDye text per required dye; empty names are never stored.
class KVR2FILE_API CRequiredDyeListComp : public CContainerComp {
public:
    explicit CRequiredDyeListComp(const char* tag = "RqDy");
    CRequiredDyeListComp(const char* tag, const CString& name);
    CRequiredDyeListComp(const char* tag, const CString* names, int n);

    // False for an empty name, which is not stored.
    bool AppendName(const CString& name);
    // Same length and same bytes.
    bool FindName(const CString& name) const;
    bool RemoveName(const CString& name);
    int GetNameCount() const;
    // Destroys the caller's array and hands over a new one of every name in
    // order; with no names nothing changes. The number of names.
    int GetNames(CString*& names) const;
};
