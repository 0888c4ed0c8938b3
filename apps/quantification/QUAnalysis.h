// The absolute quantification analysis: a standard curve per detector from
// the plate's "Standard" wells, quantities of the "Unknown" wells read off
// it, and Ct and quantity statistics of every replicate group. Nothing is
// written back to the document.
#pragma once

#include "AssayAnalysis.h"
#include "Collections.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class CAnalysisSettings;
struct TAGWELL;
class TAGPLATE;

// One detector's standard curve: Ct = slope * log10(quantity) + intercept.
struct TAGSTANDARDCURVE {
    char name[1024] = {};
    float slope = 0;
    float intercept = 0;
    float r = 0;
    int32_t count = 0;
    // The points in ascending well order; count entries each.
    std::vector<int32_t> wells;
    std::vector<float> quantities;
    std::vector<float> cts;

    void Clear();
    void SetName(std::string_view text);
    // From 1-based arrays (index 1 to count); a negative count is 0.
    void SetPoints(int pointCount, const float* quantityValues, const float* ctValues, const int* wellNumbers);
    // The entered quantity of the point of that well, or -999.9.
    float GetPointQuantity(int well) const;
    // Quantities can be read off the curve: a slope that is finite and none
    // of the sentinels, and a finite intercept.
    bool IsUsable() const;
};

// One replicate group (same sample, detector and task). While Analyze
// accumulates, the spreads hold sums of squares and the centres sums; after
// it, standard deviations and means (-1 for a group of at most one value).
struct ReplicateStats {
    double ctSpread = 0;
    double ctCentre = 0;
    double quantitySpread = 0;
    double quantityCentre = 0;
    int32_t ctCount = 0;
    int32_t quantityCount = 0;
};

// A quantity that cannot be given.
inline constexpr float kNoQuantity = -999.9f;
// A replicate mean or standard deviation that cannot be given.
inline constexpr double kNoReplicateValue = -1.0;

class CQUAnalysis : public CAssayAnalysis {
public:
    CQUAnalysis(CXDispatch* owner, CXDispatch* host);
    ~CQUAnalysis() override;

    // The argument is not used; callers pass 0. Always 0.
    CXErr Analyze(int32_t argument) override;

    // The well's quantity for the detector: the entered one of a standard
    // that is a curve point, one read off the curve for an unknown with a Ct
    // inside its run's cycles, else -999.9.
    float GetQuantity(int well, const TAGWELL& record, const char* detector);
    // A copy of the detector's curve (exact name); false when it has none
    // and always before the first analysis.
    bool GetStandardCurve(const char* detector, TAGSTANDARDCURVE& curve) const;
    // Empties the list, then the names of the curves in detector order.
    void GetStandardCurveNames(CStringList& names) const;
    // False, all six outputs 0, for an empty or unknown key.
    bool GetReplicateStats(const CString& key, int& ctCount, double& meanCt, double& sdCt, int& quantityCount,
                           double& meanQuantity, double& sdQuantity) const;
    // One of the plate's detectors has a curve.
    bool HasStandards();
    // A well of the plate has melting data.
    bool HasMeltingData() const;

    // The key of a replicate group. The texts are joined with a NUL byte,
    // which no name can hold, so that sample "S1" with detector "AB" and
    // sample "S1A" with detector "B" stay two groups.
    static CString ReplicateKey(std::string_view sample, std::string_view detector, std::string_view task);

private:
    // The detector's results (the document's per-detector settings holding
    // the Cts), or null; an empty name is not asked for.
    CAnalysisSettings* LookupResults(const CString& detector);
    const TAGSTANDARDCURVE* FindCurve(std::string_view detector) const;
    // The quantity of the well's slot from the curve and the slot's Ct.
    float SlotQuantity(int well, const TAGWELL& record, int slot, const TAGSTANDARDCURVE* curve, float ct) const;
    void BuildCurve(const CString& detector, const TAGPLATE& plate);

    CXDispatch* m_pOwner;
    std::vector<TAGSTANDARDCURVE> m_Curves;
    std::map<CString, ReplicateStats> m_Replicates;
};
