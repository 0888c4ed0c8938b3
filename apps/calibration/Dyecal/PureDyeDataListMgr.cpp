/*
 * Judges the wells of a one-dye plate against each other and mends outliers from their
 * surroundings. FindCorruptWells compares a spectrum with the mean of the others, turns the
 * difference into one score and holds it against ScoreLimits; RepairWells averages the neighbours
 * that are not on its list. The manager refers to the caller's list, which must outlive it, and
 * repairs write straight into its records. Scores go by position and repairs by m_Index, so the
 * two must agree: one record per well, in order from 0.
 */
#include "PureDyeDataListMgr.h"

#include "PureDyeUtil.h"

#include <algorithm>
#include <cfloat>

CPureDyeDataListMgr::CPureDyeDataListMgr(CDyeList& list, int rows, int columns)
    : m_List(list), m_nRows(rows), m_nColumns(columns)
{
}

bool CPureDyeDataListMgr::IsWellInList(int well, const Wells& wells)
{
    return well >= 0 && std::find(wells.begin(), wells.end(), well) != wells.end();
}

std::vector<const CDyeListEntry*> CPureDyeDataListMgr::Records() const
{
    std::vector<const CDyeListEntry*> records;
    for (const auto& e : m_List)
        if (e)
            records.push_back(e.get());
    return records;
}

float CPureDyeDataListMgr::MeanFilterValue(int filter, const Wells& excluded,
                                           const std::vector<const CDyeListEntry*>& list)
{
    if (filter < 0 || filter > 3)
        return FLT_MAX;
    double sum = 0;
    int count = 0;
    for (const CDyeListEntry* e : list)
        if (!IsWellInList(e->m_Index, excluded)) {
            sum += e->m_Values[filter];
            ++count;
        }
    return count ? static_cast<float>(sum / count) : 0.0f;
}

float CPureDyeDataListMgr::MeanFilterValue(int filter, const Wells& excluded) const
{
    return MeanFilterValue(filter, excluded, Records());
}

void CPureDyeDataListMgr::ScoreLimits(const std::vector<float>& scores, double& low, double& high,
                                      const Wells& excluded, int position) const
{
    double mean = 0, sd = 0;
    // The judged position is left out so that an outlier cannot widen its own range. If the others
    // score 1, 2 and 3, mean 2 and SD 1 give -4 to 8.
    if (position < 0 || position >= m_nRows * m_nColumns) {
        MeanAndSDOfFloats(mean, sd, scores);
    } else {
        std::vector<double> others;
        for (size_t i = 0; i < scores.size(); ++i)
            if (static_cast<int>(i) != position && !IsWellInList(static_cast<int>(i), excluded))
                others.push_back(scores[i]);
        MeanAndSD(mean, sd, others.data(), static_cast<int>(others.size()));
    }
    low = mean - 6 * sd;
    high = mean + 6 * sd;
}

int CPureDyeDataListMgr::FindCorruptWells(Wells& found, const Wells& excluded) const
{
    found.clear();
    const auto records = Records();
    std::vector<float> scores(records.size(), 0.0f);
    for (size_t k = 0; k < records.size(); ++k) {
        const CDyeListEntry& r = *records[k];
        if (IsWellInList(r.m_Index, excluded))
            continue;
        CDyeListEntry mean;
        int count = 0;
        // The record's own spectrum stays out of the mean, or it would pull the reference towards
        // itself.
        for (const CDyeListEntry* other : records)
            if (other->m_Index != r.m_Index && !IsWellInList(other->m_Index, excluded)) {
                dye::Add(mean, *other);
                ++count;
            }
        if (count)
            dye::Divide(mean, static_cast<float>(count));
        CDyeListEntry d = r;
        dye::Subtract(d, mean);
        dye::Abs(d);
        // The score is the summed distance over the filters: differences of 0.1, 0, -0.1 and 0
        // score 0.2.
        scores[k] = dye::SumOfValues(d);
    }
    for (size_t k = 0; k < records.size(); ++k) {
        if (IsWellInList(records[k]->m_Index, excluded))
            continue;
        double low = 0, high = 0;
        ScoreLimits(scores, low, high, excluded, static_cast<int>(k));
        // A low score means a spectrum close to the rest, so just the upper limit counts.
        if (scores[k] > high)
            found.push_back(static_cast<int32_t>(k));
    }
    return static_cast<int>(found.size());
}

bool CPureDyeDataListMgr::RepairWells(const Wells& wells, bool checking)
{
    if (static_cast<int>(wells.size()) >= m_nRows * m_nColumns)
        return false;
    float global[4];
    for (int f = 0; f < 4; ++f)
        global[f] = MeanFilterValue(f, wells);
    const auto first = [this](int well) -> CDyeListEntry* {
        for (auto& e : m_List)
            if (e && e->m_Index == well)
                return e.get();
        return nullptr;
    };
    bool ok = true;
    for (int32_t c : wells) {
        CDyeListEntry* record = first(c);
        if (!record)
            continue;
        std::vector<int32_t> neighbours;
        GetNeighbourWells(c, neighbours, m_nRows, m_nColumns);
        std::vector<const CDyeListEntry*> local;
        for (int32_t n : neighbours)
            if (!IsWellInList(n, wells))
                if (const CDyeListEntry* e = first(n))
                    local.push_back(e);
        // Too few good neighbours turn the result false but do not stop the loop: the other wells
        // are still repaired, so ask CanRepairWells first where it must be all or nothing.
        if (local.size() < 2) {
            ok = false;
            continue;
        }
        float repaired[4];
        for (int f = 0; f < 4; ++f) {
            const float m = MeanFilterValue(f, wells, local);
            // Normalised values lie within 0 to 1; a local mean outside that range, or NaN, gives
            // way to the plate-wide mean.
            repaired[f] = m >= 0 && m <= 1 ? m : global[f];
        }
        if (!checking)
            for (int f = 0; f < 4; ++f)
                dye::SetValue(*record, f, repaired[f]);
    }
    return ok;
}
