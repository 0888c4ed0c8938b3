/*
 * Checks how detectors that share a locus are paired into markers, in four uses: rebuilding a
 * store from a plate's detectors, filling a well's two marker slots, importing into a library, and
 * asking whether a marker may be added. Input tables are built from literal detectors, and
 * resulting stores are flattened to "name:detector1:detector2" strings, so one comparison covers
 * content and order. Import reports conflicts in a message box, so those tests script an answer on
 * a presenter before the call and inspect the recorded boxes afterwards.
 */
#include "MarkerPairing.h"

#include "Presenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace marker_pairing_test {

using orvex::testing::StrictPresenter;

TAGPROBE Detector(const char* name, const char* locus, const char* reporter)
{
    TAGPROBE d;
    d.SetName(name);
    d.locus = locus;
    d.reporter = reporter;
    return d;
}

// Walks the store by index until GetMarkerAt returns false, so the result keeps the store's order
// and the comparisons below are order-sensitive.
std::vector<std::string> Names(const CSHMarkersBlob& store)
{
    std::vector<std::string> out;
    TAGMARKER m;
    for (int i = 0; store.GetMarkerAt(i, m); ++i)
        out.push_back(m.name + ":" + m.detector1 + ":" + m.detector2);
    return out;
}

// The table is not copyable (its list view points into it), so it comes on the heap.
std::unique_ptr<CSHDetectorsBlob> ListOf(const std::vector<TAGPROBE>& detectors)
{
    // A failed add is reported with EXPECT, because the ASSERT macros return without a value and
    // can't be used in a function that returns one. The list then comes back without that
    // detector.
    auto list = std::make_unique<CSHDetectorsBlob>();
    for (const TAGPROBE& d : detectors)
        EXPECT_EQ(list->AddDetector(d), 0);
    return list;
}

TEST(MarkerPairing, StoreFromThePlatesDetectors)
{
    // Q has no locus and joins no pair. D1 and D2 pair although their loci differ in case, and the
    // marker takes the first detector's spelling, "M".
    const auto listOwner = ListOf({Detector("D1", "M", "FAM"), Detector("Q", "", "FAM"),
                                          Detector("D2", "m", "VIC"), Detector("D3", "M", "NED"),
                                          Detector("E1", "N", "FAM"), Detector("E2", "N", "VIC")});
    // The owner must stay in a named local: dereferencing the temporary pointer directly would
    // leave this reference dangling once the statement ended.
    const CSHDetectorsBlob& list = *listOwner;
    CSHMarkersBlob store;
    store.AddMarker(TAGMARKER()); // emptied first
    RebuildMarkerStore(list, store);
    // The third detector of locus M finds no partner.
    EXPECT_EQ(Names(store), (std::vector<std::string>{"M:D1:D2", "N:E1:E2"}));
}

TEST(MarkerPairing, WellSlotsFromTheLociOfItsDetectors)
{
    const auto listOwner = ListOf({Detector("D1", "M", "FAM"), Detector("D2", "M", "VIC"),
                                          Detector("E1", "N", "FAM"), Detector("P", "", "ROX")});
    const CSHDetectorsBlob& list = *listOwner;
    // Slots fill in the order in which the well's detectors bring new loci. For P, D2, E1: P has
    // no locus and is passed over, D2 puts M in slot 0, E1 puts N in slot 1. D1 and D2 share M and
    // so take one slot, and a name that is not in the list contributes nothing.
    struct Case {
        std::vector<const char*> detectors;
        const char* slot0;
        const char* slot1;
    } cases[] = {
        {{"D1", "D2"}, "M", ""},
        {{"P", "D2", "E1"}, "M", "N"},
        {{"E1", "D1", "D2"}, "N", "M"},
        {{"P"}, "", ""},
        {{"unknown", "E1"}, "N", ""},
    };
    for (const Case& c : cases) {
        TAGWELL w;
        // Both slots start with stale names, so a row expecting "" proves that the slot was
        // cleared.
        w.SetMarker(0, "old");
        w.SetMarker(1, "older");
        for (size_t i = 0; i < c.detectors.size(); ++i)
            w.SetDetector(static_cast<int>(i), c.detectors[i]);
        SetWellMarkers(w, list);
        EXPECT_EQ(ArrayText(w.markerName[0]), c.slot0) << c.detectors[0];
        EXPECT_EQ(ArrayText(w.markerName[1]), c.slot1) << c.detectors[0];
    }
    // A slot that keeps its marker keeps its call.
    TAGWELL w;
    w.SetDetector(0, "D1");
    w.SetMarker(0, "M");
    w.SetMarkerCall(0, 2);
    SetWellMarkers(w, list);
    int call = 0;
    w.GetMarkerCall(0, call);
    EXPECT_EQ(call, 2);
}

TEST(MarkerPairing, Import)
{
    // A null message means that no box may appear. A detector left without a partner is no
    // conflict, but a pair with equal reporters is, and so is a second pair for a locus already
    // stored: D3 and D4 lose to D1 and D2. In the last row n is listed before M because E1
    // precedes D1, although M's pair is also complete only at the end.
    struct Case {
        const char* what;
        std::vector<TAGPROBE> detectors;
        std::vector<std::string> markers;
        bool ok;
        const char* message;
    } cases[] = {
        {"a pair", {Detector("D1", "M", "FAM"), Detector("D2", "M", "VIC")}, {"M:D1:D2"}, true, nullptr},
        {"one without a partner", {Detector("D1", "M", "FAM"), Detector("D2", "N", "VIC")}, {}, true, nullptr},
        {"three sharing a locus",
         {Detector("D1", "M", "FAM"), Detector("D2", "M", "VIC"), Detector("D3", "M", "NED")},
         {"M:D1:D2"},
         true,
         nullptr},
        {"reporters equal except for case",
         {Detector("D1", "M", "FAM"), Detector("D2", "M", "fam")},
         {},
         false,
         "1 marker was not imported due to conflicts:\n\nM\n"},
        {"a locus without a name", {Detector("", "M", "FAM"), Detector("D2", "M", "VIC")}, {}, true, nullptr},
        {"a second pair of one locus",
         {Detector("D1", "M", "FAM"), Detector("D2", "M", "VIC"), Detector("D3", "M", "FAM"),
          Detector("D4", "M", "VIC"), Detector("E1", "N", "FAM"), Detector("E2", "N", "FAM")},
         {"M:D1:D2"},
         false,
         "2 markers were not imported due to conflicts:\n\nM\nN\n"},
        {"pairs in the list order of their first detectors, loci in any case",
         {Detector("E1", "n", "FAM"), Detector("D1", "M", "VIC"), Detector("E2", "N", "FAM"),
          Detector("X", "K", "ROX"), Detector("D2", "m", "VIC")},
         {},
         false,
         "2 markers were not imported due to conflicts:\n\nn\nM\n"},
    };
    for (const Case& c : cases) {
        // A new presenter and library per row keep boxes and markers from carrying over into the
        // next one.
        StrictPresenter presenter;
        if (c.message)
            presenter.ScriptAnswer(orvex::IDOK);
        CSHMarkersBlob library;
        EXPECT_EQ(ImportMarkersFromDetectors(library, c.detectors.data(), c.detectors.size(),
                                             static_cast<int>(c.detectors.size())),
                  c.ok)
            << c.what;
        EXPECT_EQ(Names(library), c.markers) << c.what;
        const auto boxes = presenter.MessageBoxes();
        // This has to be an ASSERT, since boxes[0] is read next and must exist.
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u) << c.what;
        if (c.message) {
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_TRUE(boxes[0].flags & orvex::mb::ICONINFORMATION);
        }
    }
}

TEST(MarkerPairing, ImportAgainstTheStoredLibrary)
{
    StrictPresenter presenter;
    const std::vector<TAGPROBE> pair = {Detector("D1", "M", "FAM"), Detector("D2", "M", "VIC")};
    CSHMarkersBlob library;
    ASSERT_TRUE(ImportMarkersFromDetectors(library, pair.data(), 2, 2));
    ASSERT_TRUE(ImportMarkersFromDetectors(library, pair.data(), 2, 2)); // the same: identical
    EXPECT_EQ(Names(library), (std::vector<std::string>{"M:D1:D2"}));
    // Detector names compare without case here as everywhere: the same
    // detectors in other letters are the stored marker, not a conflict.
    const std::vector<TAGPROBE> lower = {Detector("d1", "m", "FAM"), Detector("d2", "m", "VIC")};
    EXPECT_TRUE(ImportMarkersFromDetectors(library, lower.data(), 2, 2));
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    EXPECT_EQ(Names(library), (std::vector<std::string>{"M:D1:D2"}));

    // The order of the two detectors is part of a marker's identity: M:D2:D1 conflicts with the
    // stored M:D1:D2, and the stored one stays.
    const std::vector<TAGPROBE> swapped = {pair[1], pair[0]};
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_FALSE(ImportMarkersFromDetectors(library, swapped.data(), 2, 2));
    EXPECT_EQ(Names(library), (std::vector<std::string>{"M:D1:D2"}));

    // More than ten conflicts: the first ten names and an ellipsis; the
    // rest scroll in the box's details.
    std::vector<TAGPROBE> many;
    // Both detectors of a locus report FAM, so the 12 loci give 12 conflicts: L0 to L9 go in the
    // text, L10 and L11 in the details.
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        many.push_back(Detector(("A" + n).c_str(), ("L" + n).c_str(), "FAM"));
        many.push_back(Detector(("B" + n).c_str(), ("L" + n).c_str(), "FAM"));
    }
    // Drops the box recorded for the swapped pair, so that the count of one below refers to this
    // import alone.
    presenter.Clear();
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_FALSE(ImportMarkersFromDetectors(library, many.data(), many.size(), static_cast<int>(many.size())));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "12 markers were not imported due to conflicts:\n\nL0\nL1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\n...\n");
    EXPECT_EQ(boxes[0].details, "L10\nL11\n");

    // An array that does not hold the count, or none at all.
    EXPECT_FALSE(ImportMarkersFromDetectors(library, pair.data(), 2, 3));
    EXPECT_FALSE(ImportMarkersFromDetectors(library, nullptr, 2, 2));
    // Still the one marker from the first import: neither the conflicts nor the rejected arrays
    // added anything.
    EXPECT_EQ(library.GetCount(), 1);
}

TEST(MarkerPairing, CanAddMarker)
{
    // The loci are empty because the detector names alone decide here.
    const auto plateOwner = ListOf({Detector("D1", "", "FAM"), Detector("D2", "", "VIC")});
    const CSHDetectorsBlob& plate = *plateOwner;
    TAGMARKER m;
    m.name = "M";
    // With neither detector on the plate, the answer is 2 while the plate is unread and 0 once it
    // is read. A detector found on a read plate gives 1 and is named in the marker's own spelling,
    // "d1" rather than "D1". When both are found, the second one is named.
    struct Case {
        const char *d1, *d2;
        bool plateRead;
        int answer;
        const char* conflict;
    } cases[] = {
        {"X", "Y", false, 2, ""}, {"X", "Y", true, 0, ""}, {"d1", "Y", true, 1, "d1"},
        {"X", "D2", true, 1, "D2"}, {"D1", "D2", true, 1, "D2"},
    };
    for (const Case& c : cases) {
        m.detector1 = c.d1;
        m.detector2 = c.d2;
        // Declared inside the loop so that a name from the previous row can't show up where "" is
        // expected.
        CString conflict;
        EXPECT_EQ(CanAddMarker(m, plate, c.plateRead, conflict), c.answer) << c.d1 << c.d2;
        EXPECT_EQ(conflict, c.conflict) << c.d1 << c.d2;
    }
}

} // namespace marker_pairing_test
