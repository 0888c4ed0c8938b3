/*
 * Gives a plate its wells, copies them and searches them by task or detector. The array has one
 * element more than the count, so a well's number is its index. Create and CopyWells change count
 * and array together; the two searches only read, and add nothing when there are no wells.
 */
#include "PlateRecord.h"

#include <algorithm>
#include <string_view>

bool TAGPLATE::Create(int count, RecordText plateName)
{
    name.assign(plateName.view());
    // A refused count also drops the wells the plate had: 100 is no multiple of 24 and fails, 96
    // passes.
    if (!IsValidWellCount(count)) {
        wellCount = 0;
        wells.reset();
        return false;
    }
    wells = std::make_unique<TAGWELL[]>(static_cast<std::size_t>(count) + 1);
    wellCount = count;
    return true;
}

void TAGPLATE::GetDetectorsForTask(CStringList& out, RecordText task) const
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

void TAGPLATE::GetSamplesForDetector(RecordText detector, CStringList& out, bool allSlots) const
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
            // The first slot naming the detector decides for this well, even when it is unused; a
            // later well can still add the sample.
            break;
        }
    }
}

void TAGPLATE::CopyWells(const TAGPLATE& o)
{
    if (!o.wells || o.wellCount <= 0) {
        wells.reset();
        wellCount = 0;
        return;
    }
    // Copied in full before the old wells go, so a failed allocation leaves this plate's wells and
    // count as they were.
    auto copy = std::make_unique<TAGWELL[]>(static_cast<std::size_t>(o.wellCount) + 1);
    std::copy(o.wells.get(), o.wells.get() + o.wellCount + 1, copy.get());
    wells = std::move(copy);
    wellCount = o.wellCount;
}
