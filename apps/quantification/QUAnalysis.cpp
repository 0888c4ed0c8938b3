/*
 * Fits standard curves, Ct against the logarithm of the quantity, from the standards on the plate,
 * reads the quantities of unknowns off them and gathers replicate means and deviations. Analyze
 * drives this: it gets the plate from the host, fits the curves of all detectors, and only then
 * walks the wells, because a quantity needs its detector's finished curve. Curves and replicate
 * groups stay in the object until the next Analyze clears them, and the getters look them up
 * there. Wells are numbered from 1, but the Ct results are indexed from 0. Without a host Analyze
 * still succeeds, leaving both collections empty.
 */
#include "QUAnalysis.h"

#include "APUtil.h"
#include "AnalysisSettings.h"
#include "Baselib.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "PlateRecord.h"
#include "RequestIds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Slopes that a curve never has in earnest: the fit's own markers.
bool IsSentinelSlope(float slope) { return slope == 0.0f || slope == FLT_MAX || slope == FLT_MIN; }

// Turns away NaN and infinity as well as zero and negatives, so a value that passes can go into a
// logarithm or a sum.
bool IsPositive(float v) { return std::isfinite(v) && v > 0.0f; }

// The first slot naming the detector exactly; -1 when none does.
int FindSlot(const TAGWELL& well, std::string_view detector)
{
    // Unnamed slots are skipped, so an empty detector name finds nothing and gives -1.
    for (int s = 0; s < TAGWELL::kSlots; ++s)
        if (well.detectorName[s][0] != 0 && ArrayText(well.detectorName[s]) == detector)
            return s;
    return -1;
}

// Mean and standard deviation from count, sum and sum of squares (the
// fields while accumulating), in place.
void Finish(int32_t n, double& spread, double& centre)
{
    // One value gives no mean either, only the marker in both fields; the count tells the two
    // cases apart. This also keeps n - 1 from being zero below.
    if (n <= 1) {
        centre = kNoReplicateValue;
        spread = kNoReplicateValue;
        return;
    }
    // The sums are copied out first because the results overwrite the same two fields. For 20 and
    // 22 the sum is 42 and the squares 884; the correction is 882, so the mean is 21 and the
    // deviation sqrt(2) = 1.414.
    const double sum = centre, squares = spread;
    const double correction = sum * sum / n;
    centre = sum / n;
    // Rounding can leave the squares slightly below the correction when the values are equal; the
    // square root would then be NaN.
    spread = squares > correction ? std::sqrt((squares - correction) / (n - 1)) : 0.0;
}

} // namespace

// ---- the standard curve record ---------------------------------------------------

void TAGSTANDARDCURVE::Clear() { *this = TAGSTANDARDCURVE(); }

void TAGSTANDARDCURVE::SetName(std::string_view text)
{
    // Clearing the whole array and copying at most one byte less than its size keeps the name
    // terminated; a longer name is cut.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name - 1));
}

void TAGSTANDARDCURVE::SetPoints(int pointCount, const float* quantityValues, const float* ctValues,
                                 const int* wellNumbers)
{
    // A negative count, or any of the three arrays missing, leaves a curve without points.
    count = std::max(pointCount, 0);
    if (!quantityValues || !ctValues || !wellNumbers)
        count = 0;
    // The caller's arrays start at element 1, while the stored vectors start at 0, hence the step
    // of one.
    quantities.assign(quantityValues ? quantityValues + 1 : nullptr, quantityValues ? quantityValues + 1 + count : nullptr);
    cts.assign(ctValues ? ctValues + 1 : nullptr, ctValues ? ctValues + 1 + count : nullptr);
    wells.assign(wellNumbers ? wellNumbers + 1 : nullptr, wellNumbers ? wellNumbers + 1 + count : nullptr);
}

float TAGSTANDARDCURVE::GetPointQuantity(int well) const
{
    // Looks for the well number among the points, as the index of a point is not its well.
    for (int i = 0; i < count; ++i)
        if (wells[static_cast<size_t>(i)] == well)
            return quantities[static_cast<size_t>(i)];
    return kNoQuantity;
}

bool TAGSTANDARDCURVE::IsUsable() const
{
    // SlotQuantity divides by the slope, so zero must be ruled out here along with the markers.
    return std::isfinite(slope) && std::isfinite(intercept) && !IsSentinelSlope(slope);
}

// ---- the analysis -----------------------------------------------------------------

CQUAnalysis::CQUAnalysis(CXDispatch* owner, CXDispatch* host) : CAssayAnalysis(owner, host), m_pOwner(owner) {}

CQUAnalysis::~CQUAnalysis() = default;

CString CQUAnalysis::ReplicateKey(std::string_view sample, std::string_view detector, std::string_view task)
{
    CString key;
    key.reserve(sample.size() + detector.size() + task.size() + 2);
    // The zero bytes keep the parts apart: without them "AB" with "C" and "A" with "BC" would
    // share a group. GetReplicateStats finds a group only by a key put together in the same way
    // and order.
    key.append(sample).push_back('\0');
    key.append(detector).push_back('\0');
    key.append(task);
    return key;
}

CAnalysisSettings* CQUAnalysis::LookupResults(const CString& detector)
{
    if (!m_pHost || detector.empty())
        return nullptr;
    // The host is passed the address of the name pointer and the address of the result; if it does
    // not answer, the result stays null, which callers must check.
    const char* name = detector.c_str();
    CAnalysisSettings* results = nullptr;
    m_pHost->DoCommand(m_pOwner, SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&name),
                       reinterpret_cast<intptr_t>(&results));
    return results;
}

const TAGSTANDARDCURVE* CQUAnalysis::FindCurve(std::string_view detector) const
{
    if (detector.empty())
        return nullptr;
    // The pointer returned points into m_Curves and holds only until that vector changes.
    for (const TAGSTANDARDCURVE& curve : m_Curves)
        if (curve.name[0] != 0 && ArrayText(curve.name) == detector)
            return &curve;
    return nullptr;
}

void CQUAnalysis::BuildCurve(const CString& detector, const TAGPLATE& plate)
{
    // A detector without results simply gets no curve; Analyze goes on with the others.
    CAnalysisSettings* results = LookupResults(detector);
    if (!results || !plate.wells)
        return;
    const int n = plate.wellCount;
    // 1-based, as the fit and the curve record take them.
    std::vector<float> x(static_cast<size_t>(n) + 1), y(x.size()), q(x.size());
    std::vector<int> wells(x.size());
    int points = 0;
    for (int w = 1; w <= n; ++w) {
        const TAGWELL& well = plate.wells[static_cast<size_t>(w)];
        if (!well.IsValid())
            continue;
        int slot = -1;
        // The slot must both name the detector and be a standard. FindSlot would stop at the first
        // slot with the name, even if a later one held the standard.
        for (int s = 0; s < TAGWELL::kSlots && slot < 0; ++s)
            if (well.detectorName[s][0] != 0 && ArrayText(well.detectorName[s]) == detector && well.IsTaskStandard(s))
                slot = s;
        if (slot < 0)
            continue;
        const float quantity = well.quantity[slot];
        const float ct = results->GetCt(w - 1);
        // A standard without a usable quantity or Ct is left out; the logarithm below needs a
        // quantity above zero.
        if (!IsPositive(quantity) || !IsPositive(ct))
            continue;
        ++points;
        // Points are packed without gaps, so the well number is kept beside each one. A quantity
        // of 1000 goes in as x = 3.
        x[static_cast<size_t>(points)] = std::log10(quantity);
        y[static_cast<size_t>(points)] = ct;
        q[static_cast<size_t>(points)] = quantity;
        wells[static_cast<size_t>(points)] = w;
    }
    // A line needs two points; with fewer the detector has no curve, and its unknowns get no
    // quantity.
    if (points < 2)
        return;
    TAGSTANDARDCURVE curve;
    curve.SetName(detector);
    LineFit(x.data(), y.data(), points, &curve.intercept, &curve.slope);
    // Stays 1 for two points, where pearsn is not called.
    curve.r = 1.0f;
    if (points > 2) {
        float prob = 0, z = 0;
        pearsn(x.data() + 1, y.data() + 1, static_cast<unsigned long>(points), &curve.r, &prob, &z);
    }
    curve.SetPoints(points, q.data(), y.data(), wells.data());
    m_Curves.push_back(std::move(curve));
}

CXErr CQUAnalysis::Analyze(int32_t argument)
{
    (void)argument;
    // Cleared before anything can fail, so no results of an earlier plate survive.
    m_Curves.clear();
    m_Replicates.clear();

    const int n = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    TAGPLATE plate;
    if (plate.Create(n, "") && m_pHost)
        m_pHost->DoCommand(m_pOwner, SH_CMD_GETPLATE, 0, reinterpret_cast<intptr_t>(&plate));
    const int wellCount = plate.wells ? plate.wellCount : 0;

    CStringList detectors;
    for (int w = 1; w <= wellCount; ++w)
        for (int s = 0; s < TAGWELL::kSlots; ++s) {
            const std::string_view name = ArrayText(plate.wells[static_cast<size_t>(w)].detectorName[s]);
            // Keeps each name once, in the order in which the plate first shows it.
            if (!name.empty() && std::find(detectors.begin(), detectors.end(), name) == detectors.end())
                detectors.emplace_back(name);
        }

    // All curves are built before the next loop takes pointers to them; a push_back in between
    // could move the vector and leave a pointer dangling.
    for (const CString& detector : detectors)
        BuildCurve(detector, plate);

    for (const CString& detector : detectors) {
        // One request for the detector's results serves all its wells.
        CAnalysisSettings* results = nullptr;
        bool asked = false;
        const TAGSTANDARDCURVE* curve = FindCurve(detector);
        for (int w = 1; w <= wellCount; ++w) {
            const TAGWELL& well = plate.wells[static_cast<size_t>(w)];
            const std::string_view sample = ArrayText(well.sampleName);
            // Replicates are grouped by sample name, so an unnamed well belongs to no group.
            if (sample.empty())
                continue;
            const int slot = FindSlot(well, detector);
            if (slot < 0)
                continue;
            // The flag is separate from the pointer so that a null answer is not asked for again
            // at every well.
            if (!asked) {
                results = LookupResults(detector);
                asked = true;
            }
            if (!results)
                continue;
            const float ct = results->GetCt(w - 1);
            const float quantity = SlotQuantity(w, well, slot, curve, ct);
            // Creates the group even if neither value below counts, so a later lookup finds it
            // with counts of 0.
            ReplicateStats& group = m_Replicates[ReplicateKey(sample, detector, well.task[slot])];
            // Ct and quantity are counted separately: an unknown with a Ct but no curve adds to
            // the first only. Until Finish runs, the centre fields hold sums and the spread fields
            // sums of squares.
            if (IsPositive(ct)) {
                group.ctCentre += ct;
                group.ctSpread += double(ct) * ct;
                ++group.ctCount;
            }
            if (IsPositive(quantity)) {
                group.quantityCentre += quantity;
                group.quantitySpread += double(quantity) * quantity;
                ++group.quantityCount;
            }
        }
    }
    // Must run just once per group, since it replaces the sums by the results.
    for (auto& [key, group] : m_Replicates) {
        Finish(group.ctCount, group.ctSpread, group.ctCentre);
        Finish(group.quantityCount, group.quantitySpread, group.quantityCentre);
    }
    m_bAnalyzed = 1;
    return CXErr(0);
}

float CQUAnalysis::GetQuantity(int well, const TAGWELL& record, const char* detector)
{
    const std::string_view name = detector ? std::string_view(detector) : std::string_view();
    const int slot = FindSlot(record, name);
    if (slot < 0 || (!record.IsTaskStandard(slot) && !record.IsTaskUnknown(slot)))
        return kNoQuantity;
    const TAGSTANDARDCURVE* curve = FindCurve(name);
    if (!curve)
        return kNoQuantity;
    // The well number travels as an unsigned 16-bit value.
    const int w = static_cast<uint16_t>(well);
    float ct = kNoCt;
    // Only an unknown needs its Ct; a standard's quantity comes from the curve's own points.
    if (record.IsTaskUnknown(slot))
        if (CAnalysisSettings* results = LookupResults(CString(name)))
            ct = results->GetCt(w - 1);
    return SlotQuantity(w, record, slot, curve, ct);
}

float CQUAnalysis::SlotQuantity(int w, const TAGWELL& record, int slot, const TAGSTANDARDCURVE* curve, float ct) const
{
    if (!curve)
        return kNoQuantity;
    // A standard reports the quantity entered for it, not one read off the line, and nothing if
    // its well was not a point of the fit.
    if (record.IsTaskStandard(slot))
        return curve->GetPointQuantity(w);
    if (!record.IsTaskUnknown(slot) || !IsPositive(ct) || !m_pFileManager || !curve->IsUsable())
        return kNoQuantity;
    IKXClippedMatrix* matrix = nullptr;
    m_pFileManager->GetReporterAt(matrix, w, true);
    if (!matrix)
        return kNoQuantity;
    const int cycles = matrix->GetCycleCount();
    // The Ct must lie below the number of cycles: 40 in a run of 40 cycles gives no quantity.
    if (!(cycles > ct))
        return kNoQuantity;
    // The fitted line Ct = intercept + slope x log10(quantity), solved for the quantity. With
    // intercept 37 and slope -3.5, a Ct of 30 gives -7 / -3.5 = 2, a quantity of 100.
    const double quantity = std::pow(10.0, (double(ct) - curve->intercept) / curve->slope);
    // A float that overflows (or nearly: the float's own limits) is no
    // quantity.
    if (!std::isfinite(quantity) || quantity >= double(FLT_MAX))
        return kNoQuantity;
    const float value = static_cast<float>(quantity);
    if (value == FLT_MAX || value == FLT_MIN)
        return kNoQuantity;
    return value;
}

bool CQUAnalysis::GetStandardCurve(const char* detector, TAGSTANDARDCURVE& curve) const
{
    // On false the caller's curve is left as it was.
    if (!IsAnalyzed() || !detector)
        return false;
    const TAGSTANDARDCURVE* found = FindCurve(detector);
    if (!found)
        return false;
    curve = *found;
    return true;
}

void CQUAnalysis::GetStandardCurveNames(CStringList& names) const
{
    // Emptied even before the first analysis, so no old names remain in the caller's list.
    names.clear();
    if (!IsAnalyzed())
        return;
    for (const TAGSTANDARDCURVE& curve : m_Curves)
        if (curve.name[0] != 0)
            names.emplace_back(ArrayText(curve.name));
}

bool CQUAnalysis::GetReplicateStats(const CString& key, int& ctCount, double& meanCt, double& sdCt, int& quantityCount,
                                    double& meanQuantity, double& sdQuantity) const
{
    const auto it = key.empty() ? m_Replicates.end() : m_Replicates.find(key);
    // An unknown key gives zeros and false. A known group with a count of 0 or 1 gives true, with
    // kNoReplicateValue for that mean and deviation.
    if (it == m_Replicates.end()) {
        ctCount = quantityCount = 0;
        meanCt = sdCt = meanQuantity = sdQuantity = 0.0;
        return false;
    }
    const ReplicateStats& group = it->second;
    ctCount = group.ctCount;
    meanCt = group.ctCentre;
    sdCt = group.ctSpread;
    quantityCount = group.quantityCount;
    meanQuantity = group.quantityCentre;
    sdQuantity = group.quantitySpread;
    return true;
}

bool CQUAnalysis::HasStandards()
{
    if (!m_pHost)
        return false;
    CStringList detectors;
    m_pHost->DoCommand(m_pOwner, SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&detectors), 0);
    TAGSTANDARDCURVE curve;
    // Asks for fitted curves, not for standard tasks: before an analysis, or with fewer than two
    // usable points per detector, the answer is false.
    for (const CString& detector : detectors)
        if (GetStandardCurve(detector.c_str(), curve))
            return true;
    return false;
}

bool CQUAnalysis::HasMeltingData() const
{
    if (!m_pFileManager)
        return false;
    const int n = m_pFileManager->GetPlateSize();
    for (int w = 1; w <= n; ++w) {
        IKXMeltingPoints* points = nullptr;
        // The call must succeed and also deliver an object; the first such well settles the
        // answer.
        if (m_pFileManager->GetMeltingDataAt(points, w) && points)
            return true;
    }
    return false;
}
