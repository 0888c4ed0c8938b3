/*
 * Derives markers from the locus texts of detectors. ForEachLocusPair does the pairing for both
 * the document's store and the library import, and MarkerOf turns each pair into a record. Wells
 * are filled separately, from the distinct loci of their own detectors, so one detector is enough
 * to name a well's marker.
 */
#include "MarkerPairing.h"

#include "Presenter.h"
#include "RecordText.h"
#include "SetupText.h"
#include "Util.h"

#include <algorithm>
#include <span>
#include <vector>

namespace {

// The detectors that name a marker, paired in list order: each one not yet
// taken looks for the next of the same locus (any case). The detectors of
// one locus pair off in their list order, the first with the second, the
// third with the fourth: sorting them by locus finds each one's partner
// without a search through the rest of the list for every detector.
template <typename Pair>
void ForEachLocusPair(std::span<const TAGPROBE> list, Pair&& pair)
{
    std::vector<size_t> byLocus;
    // Detectors without a locus or a name take no part, so they cannot use up a partner.
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].locus.empty() && !ArrayText(list[i].name).empty())
            byLocus.push_back(i);
    // Equal loci keep their list order.
    std::stable_sort(byLocus.begin(), byLocus.end(),
                     [&](size_t a, size_t b) { return AnsiCompareNoCase(list[a].locus, list[b].locus) < 0; });
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> partner(list.size(), kNone);
    // Loci A, B, A, A, A at 0 to 4 sort to 0, 2, 3, 4, 1: 0 pairs with 2, 3 with 4, and B stays
    // single. Testing k + 1 also covers an empty list.
    for (size_t k = 0; k + 1 < byLocus.size();) {
        const size_t a = byLocus[k], b = byLocus[k + 1];
        if (AnsiEqualNoCase(list[a].locus, list[b].locus)) {
            partner[a] = b;
            k += 2;
        } else {
            ++k;
        }
    }
    // Pairs are reported in the list order of their first detector, not by locus. Only that first
    // one holds a partner, so each pair comes once.
    for (size_t i = 0; i < list.size(); ++i)
        if (partner[i] != kNone)
            pair(list[i], list[partner[i]]);
}

std::vector<TAGPROBE> ListOf(const CSHDetectorsBlob& detectors)
{
    std::vector<TAGPROBE> list(static_cast<size_t>(detectors.GetCount()));
    for (int i = 0; i < detectors.GetCount(); ++i)
        detectors.GetDetectorAt(i, list[static_cast<size_t>(i)]);
    return list;
}

TAGMARKER MarkerOf(const TAGPROBE& first, const TAGPROBE& second)
{
    TAGMARKER m;
    m.name = first.locus;
    m.detector1 = CString(ArrayText(first.name));
    m.detector2 = CString(ArrayText(second.name));
    return m;
}

} // namespace

void RebuildMarkerStore(const CSHDetectorsBlob& detectors, CSHMarkersBlob& store)
{
    store.RemoveAll();
    ForEachLocusPair(ListOf(detectors), [&](const TAGPROBE& a, const TAGPROBE& b) { store.AddMarker(MarkerOf(a, b)); });
}

void SetWellMarkers(TAGWELL& well, const CSHDetectorsBlob& detectors)
{
    CString names[TAGWELL::kMarkerSlots];
    int used = 0;
    for (int slot = 0; slot < TAGWELL::kSlots && used < TAGWELL::kMarkerSlots; ++slot) {
        TAGPROBE d;
        // Empty slots, detectors missing from the list and those without a locus are passed over.
        if (!well.HasDetector(slot) || !detectors.FindDetector(well.detectorName[slot], d) || d.locus.empty())
            continue;
        bool known = false;
        for (int k = 0; k < used; ++k)
            known = known || AnsiEqualNoCase(names[k], d.locus);
        if (!known)
            names[used++] = d.locus;
    }
    // Names past used are still empty, which is what clears the leftover slots. Loci M1, m1, M2
    // give M1 and M2.
    for (int k = 0; k < TAGWELL::kMarkerSlots; ++k)
        if (ArrayText(well.markerName[k]) != names[k])
            well.SetMarker(k, names[k]);
}

bool ImportMarkersFromDetectors(CSHMarkersBlob& library, const TAGPROBE* detectors, size_t size, int count)
{
    // The sign is tested before the cast, which would turn a negative count into a huge size.
    if (count < 0 || size != static_cast<size_t>(count) || (size > 0 && !detectors))
        return false;
    std::vector<CString> conflicts;
    ForEachLocusPair(std::span<const TAGPROBE>(detectors, size), [&](const TAGPROBE& a, const TAGPROBE& b) {
        const TAGMARKER marker = MarkerOf(a, b);
        TAGMARKER stored;
        if (library.FindMarker(marker.name, stored)) {
            // Order counts: the same two detectors swapped are a conflict. So is a second pair of
            // one locus, which meets the marker its first pair has just added.
            if (!AnsiEqualNoCase(stored.detector1, marker.detector1) || !AnsiEqualNoCase(stored.detector2, marker.detector2))
                conflicts.push_back(marker.name);
        } else if (!AnsiEqualNoCase(a.reporter, b.reporter)) {
            library.SetMarker(marker);
        } else {
            conflicts.push_back(marker.name);
        }
    });
    if (conflicts.empty())
        return true;

    ShowListBox(NotImportedText("%d marker was not imported due to conflicts:",
                                "%d markers were not imported due to conflicts:", conflicts),
                orvex::mb::ICONINFORMATION);
    return false;
}

int CanAddMarker(const TAGMARKER& marker, const CSHDetectorsBlob& plateDetectors, bool plateRead, CString& conflict)
{
    if (!plateRead)
        return 2;
    int answer = 0;
    // The loop runs on after a hit, so detector2 overwrites detector1 in conflict.
    for (const CString* name : {&marker.detector1, &marker.detector2})
        if (plateDetectors.HasName(*name)) {
            conflict = *name;
            answer = 1;
        }
    return answer;
}
