// The plate record: a plate setup's wells and its name. Crosses module
// boundaries by pointer like the well record it holds.
#pragma once

#include "Collections.h"
#include "RecordText.h"
#include "WellRecord.h"

#include <cstdint>
#include <memory>
#include <utility>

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
    bool Create(int count, RecordText plateName);

    // Appends each detector used with the task once, in order of first
    // appearance (wells 1..count, slots 0..3). The caller empties the list.
    void GetDetectorsForTask(CStringList& out, RecordText task) const;

    // The samples of the wells naming the detector, each once; only wells
    // whose slot for it is used unless allSlots is set.
    void GetSamplesForDetector(RecordText detector, CStringList& out, bool allSlots) const;

private:
    void CopyWells(const TAGPLATE& o);
};
