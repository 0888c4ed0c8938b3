// The allelic discrimination analysis: for every well and marker, the
// normalised reporter signal of each allele's dye at the post-read, less
// the same at the pre-read when pre-read correction applies. Values only:
// calls are the user's, kept in the well records.
#pragma once

#include "AssayAnalysis.h"
#include "Collections.h"

#include <cstdint>
#include <memory>
#include <string>

// "No value": every reader compares with exactly this float.
inline constexpr float kADNoValue = -999.999f;

// An allele value as the table, the report, the plate grid and the results
// file show it: three decimals, and a value that rounds to zero is "0.000"
// whatever its sign (a Delta Rn a hair below zero is no negative result).
std::string FormatADValue(float value);

// Call codes of a well's marker slot.
enum ADCall : int32_t {
    kADCallX = 0,
    kADCallY = 1,
    kADCallBoth = 2,
    kADCallNTC = 3,
    kADCallUndetermined = 4,
};

// The result of one well: per marker slot the marker, its detectors'
// reporter dyes and the two allele values.
class CADWellResult {
public:
    struct Slot {
        int32_t call = kADCallUndetermined;
        CString markerName;
        CString reporterX; // detector slot 2j
        CString reporterY; // detector slot 2j + 1
        float valueX = kADNoValue;
        float valueY = kADNoValue;
    };

    // The values of the slot named name (slot 0 first), x being the allele
    // whose reporter dye name sorts later; x and y untouched when neither
    // slot has that name. True when a slot had it.
    bool GetMarkerValues(const char* name, float& x, float& y) const;

    Slot markers[2];
};

class CADAnalysis : public CAssayAnalysis {
public:
    CADAnalysis(CXDispatch* owner, CXDispatch* host);
    ~CADAnalysis() override;

    // postReadOnly non-zero: the post-read alone. Always 0.
    CXErr Analyze(int32_t postReadOnly) override;
    // Well 1..plate size; false (out untouched) otherwise or before results.
    bool GetWellResult(int well, CADWellResult& out) const;
    // One dye's value in one well (Rn or Delta Rn); kADNoValue when the well
    // has no matrix, the matrix no row for the dye, or a reading index lies
    // past the matrix's readings.
    float GetAlleleValue(int well, const CString& dye, const CString& passive) const;

    int32_t GetPreReadIndex() const { return m_nPreReadIndex; }
    int32_t GetPostReadIndex() const { return m_nPostReadIndex; }
    int GetResultCount() const { return m_nResults; }

    CXDispatch* m_pOwner;
    int32_t m_nPreReadIndex = -1;
    int32_t m_nPostReadIndex = -1;

private:
    std::unique_ptr<CADWellResult[]> m_pResults;
    int m_nResults = 0;
};
