// The plate moving into and out of the document file: every case is stored
// or built, saved, reopened in a fresh file manager and loaded into a fresh
// document.

#include "CSHTestDoc.h"
#include "KVR2FileManager.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;

// Exactly four bytes are copied, so the tag's trailing space goes in and the literal's terminating
// null does not. Every size other than 384 gets the 96-well tag.
void SetPlateType(KVR2FileManager& file, int plateSize)
{
    std::memcpy(file.GetHeader().m_PlateType, plateSize == 384 ? "p3C " : "p9C ", 4);
}

// Comparing bit patterns tells apart what == cannot: 0.0f and -0.0f compare equal as floats, and a
// NaN never equals itself. The memcpy reads the bits without breaking the aliasing rules.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Builds a well whose slot numbers follow the positions in the list. A pair with an empty detector
// name leaves its slot untouched but still uses up the number, so {"A"}, {"B"}, {""}, {"D"} puts D
// into slot 3.
TAGWELL Well(const char* sample, std::initializer_list<std::pair<const char*, const char*>> detectorTasks)
{
    TAGWELL w;
    w.SetSampleName(sample);
    int s = 0;
    for (const auto& [detector, task] : detectorTasks) {
        // Looks at the first character, so the pointers in the list must not be null; an empty
        // string is the way to skip a slot.
        if (*detector) {
            w.SetDetector(s, detector);
            w.SetTask(s, task);
        }
        // Counts outside the if, otherwise the detectors after a skipped slot would close the gap
        // that the case wants to test.
        ++s;
    }
    return w;
}

// Carries the round trip shared by the tests. SaveReopenLoad leaves the file manager it read from
// in reopened, and Entries looks into that same object, so a test can compare what the file holds
// with what the document made of it.
class Exchange : public TempRootTest {
protected:
    std::string PathOf(const std::string& name) const { return (Base() / name).string(); }

    // Saves the file, reads it back into a fresh file manager and loads that
    // into a fresh document of the same plate size.
    std::unique_ptr<CSHTestDoc> SaveReopenLoad(KVR2FileManager& file, int plateSize, const std::string& name)
    {
        const std::string path = PathOf(name);
        // The checks here are EXPECT because gtest's ASSERT macros need a function returning void;
        // after a failure the helper carries on and still returns a document.
        EXPECT_EQ(file.SaveToFile(path.c_str(), false), 0);
        // A new manager replaces the one of the previous call, so nothing the saving manager holds
        // in memory can stand in for what was written to disk.
        reopened = std::make_unique<KVR2FileManager>();
        EXPECT_EQ(reopened->ReadFromFile(path.c_str(), false), 0);
        auto loaded = std::make_unique<CSHTestDoc>(plateSize);
        // The first argument gives the direction: false loads the file into the document, true
        // stores the document into the file.
        EXPECT_EQ(loaded->setup.ExchangeWithDocument(false, loaded.get(), reopened.get()), 1);
        return loaded;
    }

    // The entries the reopened file holds.
    KVR2PlateSetup Entries()
    {
        // Works after SaveReopenLoad; before the first call reopened is still null and would be
        // dereferenced here.
        KVR2PlateSetup setup;
        EXPECT_EQ(reopened->GetPlateSetupInfo(&setup), 0);
        return setup;
    }

    // Owned by the fixture rather than the helper, because the entries are read after
    // SaveReopenLoad has returned.
    std::unique_ptr<KVR2FileManager> reopened;
};

// One well put through store, save, reopen and load. The check gets both ends: the entry as the
// file holds it and the well as the fresh document shows it, so a loss can be placed on the
// storing or the loading side.
struct StoreCase {
    const char* what;
    int plateSize;
    int index; // the well of the case, 0-based
    std::function<TAGWELL()> make;
    std::function<void(const KVR2WellSetup& stored, const TAGWELL& loaded)> check;
};

// Each case fills a single well of its own document. The checks are lambdas, so an ASSERT inside
// one leaves that lambda and the loop goes on with the other wells.
TEST_F(Exchange, StoreThenLoad)
{
    const StoreCase cases[] = {
        {"slots 0 and 1, slot 2 empty, slot 3 named: two entries", 96, 0,
         [] { return Well("S", {{"A", "Unknown"}, {"B", "NTC"}, {"", ""}, {"D", "Unknown"}}); },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             // An unnamed slot ends the storing: D in slot 3 stands behind the gap and is lost. A
             // slot that has a name but no task behaves differently and is skipped over, as a
             // later case shows.
             ASSERT_EQ(e.m_Detectors.size(), 2u);
             EXPECT_EQ(ArrayText(w.detectorName[0]), "A");
             EXPECT_EQ(ArrayText(w.detectorName[1]), "B");
             EXPECT_EQ(w.task[1], "NTC");
             EXPECT_FALSE(w.HasDetector(2));
             EXPECT_FALSE(w.HasDetector(3));
         }},
        {"a standard of quantity 0 is stored as 0 and comes back not set", 96, 1,
         [] {
             TAGWELL w = Well("S", {{"A", "Standard"}, {"B", "Standard"}});
             // Written straight into the array, so the well holds a plain 0 whatever SetQuantity
             // would make of it. Slot 1 carries an ordinary value to show that the rest of the
             // well is not affected.
             w.quantity[0] = 0.0f;
             w.SetQuantity(1, 5.0f);
             return w;
         },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             ASSERT_EQ(e.m_Detectors.size(), 2u);
             EXPECT_EQ(Bits(e.m_Detectors.front()->m_Quantity), Bits(0.0f));
             // This bit pattern is what a quantity that was never set holds; the next case reads
             // it from a well whose quantity nobody touched. The 0 is in the file but lies under
             // the 1e-12 limit that loading applies.
             EXPECT_EQ(Bits(w.quantity[0]), 0xC479F99Au);
             EXPECT_EQ(w.quantity[1], 5.0f);
             EXPECT_EQ(w.task[0], "Standard");
         }},
        {"an unset quantity is stored as its bits", 96, 2, [] { return Well("S", {{"A", "Unknown"}}); },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             EXPECT_EQ(Bits(e.m_Detectors.front()->m_Quantity), 0xC479F99Au);
             EXPECT_EQ(Bits(w.quantity[0]), 0xC479F99Au);
         }},
        {"omitted: flag 0; markers, calls, Ct states, valid and description stay behind", 96, 3,
         [] {
             TAGWELL w = Well("S", {{"A", "Unknown"}});
             // Each field set from here on gets a value that differs from the one expected after
             // loading, for example valid 0 against 1 and markerCall 1 against 4. With the default
             // in place the check could not tell a field left behind from one carried over.
             w.omitted = 1;
             w.SetMarker(0, "M");
             w.markerCall[0] = 1;
             w.markerFlag[0] = 1;
             w.ctStatus[0] = -105;
             w.valid = 0;
             w.description = "described";
             return w;
         },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             // The stored flag is the reverse of omitted: an omitted well is written as 0, one in
             // use as 1.
             EXPECT_EQ(e.m_Flag, 0u);
             // The description does reach the file; it is the loading that leaves it out, so the
             // loaded well's text is empty further down.
             EXPECT_EQ(e.m_Description.Str(), "described");
             EXPECT_EQ(w.omitted, 1);
             EXPECT_EQ(w.markerName[0][0], 0);
             EXPECT_EQ(w.markerCall[0], 4);
             EXPECT_EQ(w.markerFlag[0], 0);
             EXPECT_EQ(w.ctStatus[0], 0);
             EXPECT_EQ(w.valid, 1);
             EXPECT_TRUE(w.description.empty());
         }},
        {"use flags travel", 96, 4,
         [] {
             TAGWELL w = Well("S", {{"A", "Unknown"}, {"B", "Unknown"}});
             // Slot 0 is switched off and slot 1 keeps its default of 1, so a flag applied to the
             // wrong slot or to the whole well would show.
             w.SetUse(0, 0);
             return w;
         },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             EXPECT_EQ(e.m_Detectors.front()->m_Use, 0u);
             EXPECT_EQ(w.detectorUse[0], 0);
             EXPECT_EQ(w.detectorUse[1], 1);
         }},
        {"a slot without a task is left out, the slots after it are kept", 96, 5,
         [] { return Well("S", {{"A", ""}, {"B", "NTC"}, {"C", ""}, {"D", "Unknown"}}); },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             // Storing closes the gaps left by slots without a task: B moves from slot 1 to slot 0
             // and D from slot 3 to slot 1. The slot numbers of such a well therefore change over
             // a round trip.
             ASSERT_EQ(e.m_Detectors.size(), 2u);
             EXPECT_EQ(ArrayText(w.sampleName), "S");
             EXPECT_EQ(ArrayText(w.detectorName[0]), "B");
             EXPECT_EQ(w.task[0], "NTC");
             EXPECT_EQ(ArrayText(w.detectorName[1]), "D");
             EXPECT_EQ(w.task[1], "Unknown");
             EXPECT_FALSE(w.HasDetector(2));
         }},
        {"the default task travels as it is", 96, 6, [] { return Well("S", {{"A", " "}}); },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             // The default task is a single space. It has a length of one, so it must not be taken
             // for a missing task, which would drop the detector.
             ASSERT_EQ(e.m_Detectors.size(), 1u);
             EXPECT_EQ(w.task[0], " ");
             EXPECT_EQ(ArrayText(w.detectorName[0]), "A");
         }},
        {"384 wells: index 25 is row 1, column 1", 384, 25, [] { return Well("X", {{"A", "Unknown"}}); },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             // A 384-well plate has 24 columns: 25 / 24 = 1 and 25 % 24 = 1. Worked out with the
             // 12 columns of the smaller plate, the row would be 2.
             EXPECT_EQ(e.m_Row, 1);
             EXPECT_EQ(e.m_Column, 1);
             EXPECT_EQ(ArrayText(w.sampleName), "X");
         }},
        {"96 wells: index 95 is row 7, column 11", 96, 95, [] { return Well("Y", {}); },
         [](const KVR2WellSetup& e, const TAGWELL& w) {
             // The last well of the smaller plate: 95 / 12 = 7 and 95 % 12 = 11. It has no
             // detectors, which shows that a sample name alone is kept.
             EXPECT_EQ(e.m_Row, 7);
             EXPECT_EQ(e.m_Column, 11);
             EXPECT_EQ(ArrayText(w.sampleName), "Y");
         }},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSHTestDoc doc(c.plateSize);
        // Wells of a document are numbered from 1 while entries in the file count from 0, hence
        // the + 1 here and in the checks below.
        doc.PutWell(c.index + 1, c.make());
        KVR2FileManager file;
        // The header gets its plate type before the exchange, so that file and document agree on
        // the size from the start.
        SetPlateType(file, c.plateSize);
        ASSERT_EQ(doc.setup.ExchangeWithDocument(true, &doc, &file), 1);
        // The cases share one file name; each save replaces the file of the case before.
        auto loaded = SaveReopenLoad(file, c.plateSize, "store.kvr");
        const KVR2PlateSetup entries = Entries();
        // Storing writes one entry per well, empty ones included, in well order. The check must
        // hold before entries.Well(c.index) is used, since that relies on the position.
        ASSERT_EQ(entries.GetWellCount(), c.plateSize);
        c.check(entries.Well(c.index), loaded->Well(c.index + 1));
        // Every other well is an empty entry and comes back cleared.
        for (int i = 0; i < c.plateSize; ++i) {
            if (i == c.index)
                continue;
            // ASSERT rather than EXPECT: a shifted plate would otherwise report hundreds of wells,
            // while the first index is enough to see the shift.
            ASSERT_TRUE(entries.Well(i).m_Detectors.empty()) << i;
            ASSERT_TRUE(loaded->Well(i + 1).IsEqual(TAGWELL())) << i;
        }
    }
}

// A document file holding exactly the entries a case builds.
struct LoadCase {
    const char* what;
    int plateSize;
    // Sets the entry count first and then fills the entries, since Entry writes into a position
    // that has to exist.
    std::function<void(KVR2PlateSetup&)> build;
    // Sees the loaded document alone; what the file holds is already known from build.
    std::function<void(const CSHTestDoc& loaded)> check;
};

// k is the place in the entry list, while row and column say which well is meant; the two need not
// agree, and several cases depend on that. A null name or task leaves that string unset, which is
// a different thing from setting it to an empty one.
void Entry(KVR2PlateSetup& setup, int k, int row, int column, const char* sample,
           std::initializer_list<std::tuple<const char*, const char*, float>> detectors = {})
{
    KVR2WellSetup& e = setup.Well(k);
    e.m_Row = static_cast<uint16_t>(row);
    e.m_Column = static_cast<uint16_t>(column);
    e.m_SampleName.Set(CString(sample));
    for (const auto& [name, task, quantity] : detectors) {
        KVR2WellDetector& d = e.AddDetector();
        if (name)
            d.m_Name.Set(CString(name));
        if (task)
            d.m_Task.Set(CString(task));
        d.m_Quantity = quantity;
    }
}

// Takes well numbers counted from 1 and expects all others to equal a default TAGWELL. An ASSERT
// in here returns to the calling check and does not end the test.
void ExpectClearedBut(const CSHTestDoc& doc, std::initializer_list<int> filled)
{
    for (int n = 1; n <= doc.setup.GetWellCount(); ++n)
        if (std::find(filled.begin(), filled.end(), n) == filled.end()) {
            ASSERT_TRUE(doc.Well(n).IsEqual(TAGWELL())) << "well " << n;
        }
}

// The entries go into the file directly through ReplacePlateSetup, without a store. That way the
// loader also meets lists that a store does not write: short ones, rows beyond the plate, two
// entries for one well.
TEST_F(Exchange, LoadFromTheDocumentsEntries)
{
    // A NaN answers false to every ordered comparison, so a test of the form "below the minimum or
    // above the maximum" would let it through. Infinity covers the other non-finite kind.
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const LoadCase cases[] = {
        {"384 wells: row 2, column 5 loads into index 53", 384,
         [](KVR2PlateSetup& s) {
             s.SetWellCount(384);
             // The entry stands first in the list but names row 2, column 5: 2 * 24 + 5 = 53,
             // which is well 54 counted from 1. Loading by list position would fill well 1.
             Entry(s, 0, 2, 5, "R2C5", {{"A", "Unknown", 1.0f}});
         },
         [](const CSHTestDoc& d) {
             EXPECT_EQ(ArrayText(d.Well(54).sampleName), "R2C5");
             ExpectClearedBut(d, {54});
         }},
        {"rows or columns outside the plate are skipped, not folded into another well", 96,
         [](KVR2PlateSetup& s) {
             s.SetWellCount(96);
             Entry(s, 0, 8, 0, "row 8", {{"A", "Unknown", 1.0f}});
             // Without a check on the column this would land in a real well: 0 * 12 + 12 = 12 is
             // row 1, column 0, or well 13. Row 8 gives 96, one past the last index.
             Entry(s, 1, 0, 12, "column 12", {{"A", "Unknown", 1.0f}});
             Entry(s, 2, 0, 1, "A2", {{"A", "Unknown", 1.0f}});
         },
         [](const CSHTestDoc& d) {
             EXPECT_EQ(ArrayText(d.Well(2).sampleName), "A2");
             ExpectClearedBut(d, {2});
         }},
        {"fewer entries than wells: the rest stay cleared", 96,
         [](KVR2PlateSetup& s) {
             s.SetWellCount(3);
             // Columns 3, 4 and 5 of row 0 are the wells 4, 5 and 6, so the three entries do not
             // sit at their own list positions.
             for (int k = 0; k < 3; ++k)
                 Entry(s, k, 0, k + 3, "few", {{"A", "NTC", 1.0f}});
         },
         [](const CSHTestDoc& d) {
             for (int n : {4, 5, 6})
                 EXPECT_EQ(d.Well(n).task[0], "NTC") << n;
             ExpectClearedBut(d, {4, 5, 6});
         }},
        {"two entries of one well: the last wins", 96,
         [](KVR2PlateSetup& s) {
             s.SetWellCount(2);
             Entry(s, 0, 1, 0, "first", {{"A", "Unknown", 1.0f}});
             // Both entries name row 1, column 0: 1 * 12 + 0 = 12, well 13. B is expected in slot
             // 0, so the second entry replaces the first and is not added to it.
             Entry(s, 1, 1, 0, "second", {{"B", "Unknown", 1.0f}});
         },
         [](const CSHTestDoc& d) {
             EXPECT_EQ(ArrayText(d.Well(13).sampleName), "second");
             EXPECT_EQ(ArrayText(d.Well(13).detectorName[0]), "B");
         }},
        {"a sample name over 255 bytes keeps 255", 96,
         [](KVR2PlateSetup& s) {
             s.SetWellCount(1);
             Entry(s, 0, 0, 0, std::string(400, 'x').c_str(), {{"A", "Unknown", 1.0f}});
         },
         [](const CSHTestDoc& d) { EXPECT_EQ(ArrayText(d.Well(1).sampleName), std::string(255, 'x')); }},
        {"entries without name or task bytes leave their slot empty", 96,
         [](KVR2PlateSetup& s) {
             s.SetWellCount(1);
             // Loading keeps the position of each detector entry: C is third and arrives in slot 2
             // although the two before it are unusable. Storing, by contrast, moves the later
             // slots up.
             Entry(s, 0, 0, 0, "S", {{nullptr, "Unknown", 1.0f}, {"B", nullptr, 1.0f}, {"C", "NTC", 2.0f}});
         },
         [](const CSHTestDoc& d) {
             const TAGWELL w = d.Well(1);
             EXPECT_FALSE(w.HasDetector(0));
             EXPECT_FALSE(w.HasDetector(1));
             EXPECT_EQ(ArrayText(w.detectorName[2]), "C");
             EXPECT_EQ(w.task[2], "NTC");
             EXPECT_EQ(w.quantity[2], 2.0f);
         }},
        {"more than four entries: the first four", 96,
         [](KVR2PlateSetup& s) {
             s.SetWellCount(1);
             Entry(s, 0, 0, 0, "S",
                   {{"A", "Unknown", 1}, {"B", "Unknown", 1}, {"C", "Unknown", 1}, {"D", "Unknown", 1},
                    {"E", "Unknown", 1}});
         },
         [](const CSHTestDoc& d) {
             CStringList names;
             d.Well(1).GetDetectorNames(names);
             EXPECT_EQ(names, (CStringList{"A", "B", "C", "D"}));
         }},
        {"quantities outside 1e-12 .. 1e12 and non-finite ones are not set", 96,
         [kNan, kInf](KVR2PlateSetup& s) {
             s.SetWellCount(1);
             // Three values fail in different ways and 2.5 lies in range, which shows that a
             // refused quantity costs neither its own detector's well nor the neighbouring slots.
             Entry(s, 0, 0, 0, "S", {{"A", "Standard", kNan}, {"B", "Standard", kInf}, {"C", "Standard", 1e13f},
                                     {"D", "Standard", 2.5f}});
         },
         [](const CSHTestDoc& d) {
             const TAGWELL w = d.Well(1);
             for (int s = 0; s < 3; ++s)
                 EXPECT_EQ(Bits(w.quantity[s]), 0xC479F99Au) << s;
             EXPECT_EQ(w.quantity[3], 2.5f);
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        KVR2PlateSetup setup;
        c.build(setup);
        KVR2FileManager file;
        SetPlateType(file, c.plateSize);
        file.ReplacePlateSetup(&setup);
        auto loaded = SaveReopenLoad(file, c.plateSize, "load.kvr");
        c.check(*loaded);
    }
}

TEST_F(Exchange, PassiveReferenceTravelsToTheDocument)
{
    struct Case {
        const char* what;
        // An empty string and a missing record lead to the same request, so the document's
        // reference is reset in both cases and an older dye cannot remain.
        const char* stored; // null: the file has no global record
        const char* expected;
    };
    const Case cases[] = {
        {"a dye", "FAM", "SetPassiveReference FAM"},
        {"an empty one", "", "SetPassiveReference "},
        {"no global record", nullptr, "SetPassiveReference "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVR2FileManager file;
        SetPlateType(file, 96);
        if (c.stored)
            file.SetPassiveReference(c.stored);
        // No plate setup either: the wells of the fresh plate stay cleared.
        auto loaded = SaveReopenLoad(file, 96, "passive.kvr");
        // Compares the whole log, so loading must make this one entry and no other.
        EXPECT_EQ(loaded->log, std::vector<std::string>{c.expected});
        ExpectClearedBut(*loaded, {});
    }
}

// A document file whose store or load fails.
class FailingFile : public IPlateSetupFile {
public:
    // The fault picks which call throws. Calls that do not throw answer a nonzero code, and with
    // kRefuse both the read and the replace fail that way.
    enum Fault { kRefuse, kThrowOnReplace, kThrowOnRead };
    explicit FailingFile(Fault f) : fault(f) {}
    int GetPlateSize() override { return 96; }
    int GetPlateSetupInfo(KVR2PlateSetup*) override
    {
        if (fault == kThrowOnRead)
            throw std::runtime_error("read");
        return -300;
    }
    int ReplacePlateSetup(KVR2PlateSetup*) override
    {
        if (fault == kThrowOnReplace)
            throw std::runtime_error("write");
        return -1;
    }
    int GetGlobalComplexInfo(KVR2GlobalComplex*) override { return -300; }
    Fault fault;
};

TEST_F(Exchange, AFailingStoreAnswers0AfterItsMessage)
{
    for (FailingFile::Fault fault : {FailingFile::kRefuse, FailingFile::kThrowOnReplace}) {
        SCOPED_TRACE(fault);
        StrictPresenter presenter;
        // The answer is queued before the exchange because the message box opens and is answered
        // inside that call.
        presenter.ScriptAnswer(orvex::IDOK);
        CSHTestDoc doc;
        doc.PutWell(1, Well("S", {{"A", "Unknown"}}));
        FailingFile file(fault);
        // Goes to the holder directly, since the failing file is an IPlateSetupFile and not a
        // KVR2FileManager. A refusal and an exception must end alike: one warning, the answer 0
        // and an untouched plate.
        EXPECT_EQ(doc.setup.GetHolder()->ExchangeWithDocument(true, &doc, file, ""), 0);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "Failed to write plate setup information from the document.\n\nKVR document may be corrupt.");
        EXPECT_EQ(boxes[0].caption, "K4Q KVR");
        // The flags hold more than the icon, so the mask cuts out the icon bits before the
        // comparison.
        EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONWARNING);
        EXPECT_EQ(ArrayText(doc.Well(1).sampleName), "S");
    }
}

TEST_F(Exchange, AFailingLoadShowsItsMessageAndKeepsThePlate)
{
    StrictPresenter presenter;
    presenter.ScriptAnswer(orvex::IDOK);
    CSHTestDoc doc;
    doc.PutWell(7, Well("kept", {{"A", "Unknown"}}));
    FailingFile file(FailingFile::kThrowOnRead);
    // A failed load answers 1 where a failed store answers 0. A caller cannot learn of the failure
    // from the result; the message is what reports it.
    EXPECT_EQ(doc.setup.GetHolder()->ExchangeWithDocument(false, &doc, file, ""), 1);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Failed to read plate setup information from the document.\n\nKVR document may be corrupt.");
    // The well survives, so the plate may not be cleared before the entries have been read.
    EXPECT_EQ(ArrayText(doc.Well(7).sampleName), "kept");
}

TEST_F(Exchange, TheWellSetupAsksTheDocumentForItsFile)
{
    CSHTestDoc doc;
    doc.PutWell(1, Well("S", {{"A", "Unknown"}}));
    // Without a file manager from either side: nothing happens.
    EXPECT_EQ(doc.setup.ExchangeWithDocument(true, &doc, nullptr), 0);
    EXPECT_EQ(doc.host.CountOf(SH_CMD_GETFILEMANAGER), 1);

    KVR2FileManager file;
    SetPlateType(file, 96);
    doc.fileManager = &file;
    // The same call with a null file now succeeds, because the document has a file manager to
    // offer. The entry is then read from memory, without saving.
    EXPECT_EQ(doc.setup.ExchangeWithDocument(true, &doc, nullptr), 1);
    KVR2PlateSetup setup;
    ASSERT_EQ(file.GetPlateSetupInfo(&setup), 0);
    EXPECT_EQ(setup.Well(0).m_SampleName.Str(), "S");
    // A null file manager given to the holder does nothing and answers 1.
    EXPECT_EQ(doc.setup.GetHolder()->ExchangeWithDocument(true, &doc, static_cast<KVR2FileManager*>(nullptr), ""),
              1);
}

TEST_F(Exchange, AStandAloneHolderLooksIntoAnotherDocument)
{
    KVR2PlateSetup setup;
    setup.SetWellCount(1);
    Entry(setup, 0, 0, 4, "other", {{"A", "Unknown", 1.0f}});
    KVR2FileManager file;
    SetPlateType(file, 96);
    file.ReplacePlateSetup(&setup);
    CSHPlateHolder scratch;
    // No document takes part. The size comes from the file's plate, hence 96 wells from a list
    // with one entry, and the last argument becomes the plate's name.
    EXPECT_EQ(scratch.ExchangeWithDocument(false, nullptr, &file, "plate 2"), 1);
    EXPECT_EQ(scratch.GetWellCount(), 96);
    EXPECT_EQ(scratch.GetPlate()->name, "plate 2");
    EXPECT_TRUE(scratch.HasSetup());
}

// The model's chunk walker checks the stored document's structure, and the
// wells are decoded apart from the model and compared with what went in.
TEST_F(Exchange, TheStoredWellsReadIndependently)
{
    CSHTestDoc doc(384);
    std::ostringstream expected;
    const char* tasks[] = {"Standard", "Unknown", "NTC", "IPC", "IPC+", "ENDO", "Target", " "};
    for (int i = 0; i < 384; ++i) {
        TAGWELL w;
        // The different moduli mix the properties instead of letting them run in step: 0 to 4
        // detectors, missing names, omitted wells, cleared use flags. Well index 10, for instance,
        // has 10 % 5 = 0 detectors and, as 10 % 7 = 3, no name either.
        const int filled = i % 5;
        if (i % 7 != 3)
            w.SetSampleName("sample " + std::to_string(i));
        for (int s = 0; s < filled; ++s) {
            w.SetDetector(s, "det" + std::to_string((i + s) % 11));
            w.SetTask(s, tasks[(i + s) % 8]);
            // Multiples of one half from 0.5 to 192 are exact in a float, so the comparison by
            // bits has no rounding to allow for.
            w.SetQuantity(s, static_cast<float>(i + 1) * 0.5f);
            if ((i + s) % 6 == 0)
                w.SetUse(s, 0);
        }
        w.omitted = i % 9 == 4 ? 1 : 0;
        doc.PutWell(i + 1, w);
        // One line per well: row, column, use flag, sample name, then a group for each detector.
        // Index 1 gives "0 1 1 sample 1|det1,Unknown,3f800000,1", with 3f800000 being the bits of
        // 1.0.
        expected << i / 24 << ' ' << i % 24 << ' ' << (w.omitted ? 0 : 1) << ' ' << ArrayText(w.sampleName);
        for (int s = 0; s < filled; ++s) {
            char bits[16];
            std::snprintf(bits, sizeof bits, "%08x", Bits(w.quantity[s]));
            expected << '|' << ArrayText(w.detectorName[s]) << ',' << w.task[s] << ',' << bits << ','
                     << ((i + s) % 6 == 0 ? 0 : 1);
        }
        expected << '\n';
    }
    KVR2FileManager file;
    SetPlateType(file, 384);
    ASSERT_EQ(doc.setup.ExchangeWithDocument(true, &doc, &file), 1);
    const std::string path = PathOf("plate384.kvr");
    ASSERT_EQ(file.SaveToFile(path.c_str(), false), 0);
    const std::string want = PathOf("plate384.expected");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it. Binary mode keeps the line ends as written.
    std::ofstream(want, std::ios::binary) << expected.str();

    // The two macros are string literals that the compiler joins with their neighbours. The
    // redirection puts the script's error text into output, so a failed run shows its reason.
    const auto result = orvex::testing::RunCommand("/usr/bin/python3 '" SETUP_CELS_CHECK "' '" MODEL_TESTS_DIR "' '" +
                                                   path + "' '" + want + "' 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    // The exit status alone would not show that the whole plate was compared, so the script's
    // closing count is checked too.
    EXPECT_NE(result.output.find("384 wells as expected"), std::string::npos) << result.output;
}

} // namespace
