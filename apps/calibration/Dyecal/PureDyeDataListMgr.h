// The per-well records of a plate holding one dye everywhere (one record
// per well, in well order): which wells' spectra lie far from the rest
// (a score above mean + 6 SD of the others' scores), and their repair with
// the mean spectrum of their good neighbours.
#pragma once

#include "UtilTypes.h"

#include <cstdint>
#include <vector>

class CPureDyeDataListMgr {
public:
    using Wells = std::vector<int32_t>;

    // The list stays the caller's.
    CPureDyeDataListMgr(CDyeList& list, int rows, int columns);

    // Empties found, appends the corrupt wells not excluded; their number.
    int FindCorruptWells(Wells& found, const Wells& excluded) const;
    bool CanRepairWells(const Wells& wells) { return RepairWells(wells, true); }
    // True when every listed well with a record has two good neighbours or
    // more; outside checking their records take the repaired values.
    bool RepairWells(const Wells& wells, bool checking);

    static bool IsWellInList(int well, const Wells& wells);
    // The filter's mean over the records (the manager's own without one)
    // whose wells are not excluded; the largest float for a filter outside
    // 0 to 3, 0 without records.
    float MeanFilterValue(int filter, const Wells& excluded) const;
    static float MeanFilterValue(int filter, const Wells& excluded, const std::vector<const CDyeListEntry*>& list);
    // The acceptance range of position k: mean -/+ 6 SD of the scores of the
    // other positions not excluded (of every score for a position off the
    // plate).
    void ScoreLimits(const std::vector<float>& scores, double& low, double& high, const Wells& excluded,
                     int position) const;

private:
    std::vector<const CDyeListEntry*> Records() const;

    CDyeList& m_List;
    int m_nRows;
    int m_nColumns;
};
