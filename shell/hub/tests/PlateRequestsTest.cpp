// The plate requests the engine and the instrument ask of the document:
// the dyes of the plate (with the wells' valid flags), a plate record
// applied to the wells of the plate it names, and the pure dye plate's
// sample names against the Dye Manager's list.
#include "HubFixture.h"
#include "RequestDoubles.h"
#include "StudyBuilder.h"

#include "CSHDyeManagerDlg.h"
#include "CSHWellSetup.h"
#include "PlateDirector.h"
#include "PlateRecord.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <cstring>

using namespace hubtest;

namespace plate_requests_test {

// An empty sample does not leave the name blank: well 7 becomes "S7". A caller that wants a well
// without a sample name has to leave the well out of the setup.
WellPlan WellOf(int number, std::vector<std::string> detectors, std::string sample = {})
{
    WellPlan w;
    w.number = number;
    w.sample = sample.empty() ? "S" + std::to_string(number) : sample;
    for (const std::string& d : detectors)
        w.slotList.push_back(SlotPlan{d});
    return w;
}

// Sends requests through the document's own DoCommand, on documents loaded from files written for
// the test. The application is a fixture member while the tests hold their documents in locals, so
// each document is destroyed before the application it was loaded with.
class PlateRequestsTest : public HubTest {
protected:
    std::unique_ptr<CSHDoc> Load(const PlatePlan& plan) { return LoadDocument(WritePlate(Docs(), plan), &application); }
    std::unique_ptr<CSHDoc> LoadStudy(const std::vector<PlatePlan>& plates)
    {
        WriteStudy(Docs() / "study.kvm", plates);
        return LoadDocument(Docs() / "study.kvm", &application);
    }
    // Answers only the ID of the command's result, with 0 expected on success. What a request
    // finds out comes back through the pointers passed in param or data.
    static long Ask(CSHDoc& doc, int32_t id, intptr_t param = 0, intptr_t data = 0)
    {
        return doc.DoCommand(&doc, id, param, data).GetID();
    }
    // Numbers count from 1. The request's result is not checked here, so a refused request would
    // show only in the contents of the well.
    static TAGWELL Well(CSHDoc& doc, int number)
    {
        TAGWELL well;
        Ask(doc, SH_CMD_GETWELL, number, Out(&well));
        return well;
    }
    // Reads the whole well first and sends it back, so that the valid flag is the only field
    // changed.
    static void SetValid(CSHDoc& doc, int number, int valid)
    {
        TAGWELL well = Well(doc, number);
        well.valid = valid;
        Ask(doc, SH_CMD_SETWELL, number, Out(&well));
    }
    fs::path Docs() const { return HomeDir() / "docs"; }

    RecordingApplication application;
};

// ---------------------------------------------------------------- 4302

TEST_F(PlateRequestsTest, PlateDyesAnswerTheDyesAndRewriteTheValidFlags)
{
    PlatePlan plan;
    plan.assay = "AbsQ";
    plan.detectors = {{"Fam", "FAM"}, {"Fam2", "FAM"}, {"Vic", "VIC"}};
    // Well 1 holds two detectors sharing FAM, well 2 VIC, well 3 nothing.
    plan.setup = {WellOf(1, {"Fam", "Fam2"}), WellOf(2, {"Vic"})};
    struct Case {
        const char* name;
        bool list;
        const char* plate;
    } cases[] = {{"the document plate", true, nullptr},
                 {"a single plate asked by a name", true, "another"},
                 {"no list: the flags still", false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded afresh for each case, because the request itself rewrites the flags the case
        // starts from.
        auto doc = Load(plan);
        // Stale flags, the other way round.
        SetValid(*doc, 1, 1);
        SetValid(*doc, 2, 0);
        SetValid(*doc, 3, 0);
        // The stale entry tells a replaced list from an appended one, and has to survive when no
        // list is passed.
        CStringList dyes = {"stale"};
        EXPECT_EQ(0, Ask(*doc, SH_CMD_GETPLATEDYES, c.list ? Out(&dyes) : 0, Out(c.plate)));
        if (c.list)
            EXPECT_EQ((CStringList{"FAM", "ROX", "VIC"}), dyes);
        else
            EXPECT_EQ(CStringList{"stale"}, dyes);
        EXPECT_EQ(0, Well(*doc, 1).valid) << "the repeated reporter";
        EXPECT_EQ(1, Well(*doc, 2).valid);
        // Well 3 has no detectors and was set to 0, so an empty well is expected to come out
        // valid.
        EXPECT_EQ(1, Well(*doc, 3).valid);
    }
}

TEST_F(PlateRequestsTest, PlateDyesOfAStudyPlateByItsName)
{
    PlatePlan p1;
    p1.title = "P1";
    p1.detectors = {{"Fam", "FAM"}};
    p1.setup = {WellOf(1, {"Fam"})};
    PlatePlan p2;
    p2.title = "P2";
    // The third value, TAMRA, is expected among the plate's dyes as well as the reporter.
    p2.detectors = {{"Vic", "VIC", "TAMRA"}};
    p2.setup = {WellOf(1, {"Vic"})};
    auto doc = LoadStudy({p1, p2});
    CStringList dyes;
    Ask(*doc, SH_CMD_GETPLATEDYES, Out(&dyes), Out("P2"));
    // (ROX without FAM or SYBR brings FAM: the dye-list rule.)
    EXPECT_EQ((CStringList{"FAM", "ROX", "TAMRA", "VIC"}), dyes);
    // A plate the study does not hold has no dyes.
    CStringList none = {"stale"};
    // The list has to be emptied even though no plate matches, so a caller never takes old dyes
    // for an answer.
    Ask(*doc, SH_CMD_GETPLATEDYES, Out(&none), Out("P9"));
    EXPECT_TRUE(none.empty()) << ::testing::PrintToString(none);
}

// ---------------------------------------------------------------- 4040

TEST_F(PlateRequestsTest, UpdatePlateWellsAppliesARecordToTheWellsOfThePlateItNames)
{
    PlatePlan plan;
    plan.assay = "AbsQ";
    plan.detectors = {{"Fam", "FAM"}};
    plan.setup = {WellOf(1, {"Fam"}, "before")};
    struct Case {
        const char* name;
        int wells;
        const char* plateName;
        bool applied;
    } cases[] = {{"a record of the document plate", 96, "", true},
                 {"a name of its own, which the plate takes", 96, "Renamed", true},
                 {"a record of another plate size", 384, "", false},
                 {"a record without wells", 0, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Load(plan);
        auto* view = new RecordingView;
        doc->AddView(view);
        TAGPLATE record(c.wells, c.plateName);
        // The wells of a record count from 1, so its last well is at index c.wells; a record
        // without wells has none to fill.
        if (c.wells > 0) {
            std::strcpy(record.wells[1].sampleName, "after");
            std::strcpy(record.wells[c.wells].sampleName, "last");
        }
        EXPECT_EQ(0, Ask(*doc, SH_CMD_UPDATEPLATEWELLS, 0, Out(&record)));
        EXPECT_EQ(c.applied ? "after" : "before", std::string(Well(*doc, 1).sampleName));
        // For the 384-well record "last" sits in well 384, and well 96 of the document has to stay
        // unnamed, showing that nothing was applied in part.
        EXPECT_EQ(c.applied ? "last" : "", std::string(Well(*doc, 96).sampleName));
        // A changed well marks the document, as a well set one by one does.
        EXPECT_EQ(c.applied, doc->IsModified());
        TAGPLATE* own = nullptr;
        Ask(*doc, SH_CMD_GETPLATEWELLS, 0, Out(&own));
        ASSERT_NE(nullptr, own);
        if (c.applied) {
            EXPECT_EQ(c.plateName, own->name);
        }
        // The view is taken off the document before it is deleted, since the document outlives it
        // within the loop.
        doc->RemoveView(view);
        delete view;
    }
    auto doc = Load(plan);
    // A request without a record still answers 0 and leaves the wells as they were.
    EXPECT_EQ(0, Ask(*doc, SH_CMD_UPDATEPLATEWELLS, 0, 0));
    EXPECT_EQ("before", std::string(Well(*doc, 1).sampleName));
}

TEST_F(PlateRequestsTest, UpdatePlateWellsReachesAStudyPlateAndOnlyAPlateOfTheStudy)
{
    PlatePlan p1;
    p1.title = "P1";
    p1.detectors = {{"Fam", "FAM"}};
    p1.setup = {WellOf(1, {"Fam"}, "one")};
    PlatePlan p2 = p1;
    p2.title = "P2";
    p2.setup = {WellOf(1, {"Fam"}, "two")};
    auto doc = LoadStudy({p1, p2});
    PlateDirector& director = *doc->GetPlateDirector();
    // Reads the first well through the plate's setup, where wells count from 0, unlike the record
    // below, whose first well is wells[1].
    auto sample = [&](const char* plate) {
        TAGWELL well;
        director.GetPlateSetup(plate)->GetWell(0, &well);
        return std::string(well.sampleName);
    };
    TAGPLATE record(96, "P2");
    director.GetPlate(record);
    std::strcpy(record.wells[1].sampleName, "changed");
    Ask(*doc, SH_CMD_UPDATEPLATEWELLS, 0, Out(&record));
    EXPECT_EQ("changed", sample("P2"));
    EXPECT_EQ("one", sample("P1"));

    // In a study the name selects the plate and does not rename it, so an unknown name must change
    // neither plate. A single document takes the new name instead.
    record.name = "P9";
    std::strcpy(record.wells[1].sampleName, "nowhere");
    Ask(*doc, SH_CMD_UPDATEPLATEWELLS, 0, Out(&record));
    EXPECT_EQ("changed", sample("P2"));
    EXPECT_EQ("one", sample("P1"));
}

// ---------------------------------------------------------------- 4267

TEST_F(PlateRequestsTest, PureDyePlateSampleNamesAgainstTheDyeManagersList)
{
    struct Case {
        const char* name;
        std::vector<std::string> samples; // wells 1, 2, ...; "" leaves a well without one
        bool addCy5;                      // CY5 added with the Dye Manager first
        int answer;
    } cases[] = {
        {"every well a listed dye", {"FAM", "FAM", "VIC"}, false, 0},
        {"a dye in lower case", {"fam", "Rox"}, false, 0},
        {"wells without a sample name", {"FAM", "", "JOE"}, false, 0},
        {"one well with a non-dye name", {"FAM", "Water", "FAM"}, false, -8},
        {"a dye not yet in the list", {"CY5"}, false, -8},
        {"the same dye once the Dye Manager lists it", {"CY5"}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        CString dyeFolder;
        GetSystemFolder(12, dyeFolder, true);
        // Removed before the document is loaded, so that a CY5 saved by an earlier run or case
        // cannot turn the expected -8 into 0.
        fs::remove(fs::path(std::string(dyeFolder)) / "dyelist.bin", ec);
        PlatePlan plan;
        plan.assay = "PDye";
        plan.detectors = {};
        // Skipping an empty name keeps the well out of the setup; WellOf would call the second one
        // "S2", which is no dye. The numbering keeps the gap, so "JOE" in the third place is still
        // well 3.
        for (size_t i = 0; i < c.samples.size(); ++i)
            if (!c.samples[i].empty())
                plan.setup.push_back(WellOf(static_cast<int>(i) + 1, {}, c.samples[i]));
        auto doc = Load(plan);
        ASSERT_NE(nullptr, doc->m_pDyeManager);
        if (c.addCy5) {
            ASSERT_TRUE(doc->m_pDyeManager->AddDye("CY5"));
            doc->m_pDyeManager->SaveIfModified();
        }
        // Starts at a value that no case expects, so a request that writes nothing fails the
        // check.
        int answer = 5;
        // The request answers 0 even for a plate with a wrong name; the verdict, 0 or -8, arrives
        // only through the pointer.
        EXPECT_EQ(0, Ask(*doc, SH_CMD_CHECKPUREDYEPLATE, 0, Out(&answer)));
        EXPECT_EQ(c.answer, answer);
        // Nothing is written without a place for the answer.
        EXPECT_EQ(0, Ask(*doc, SH_CMD_CHECKPUREDYEPLATE, 0, 0));
        // The verdict is left to the caller: no message box may appear, not even for -8.
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    }
}

} // namespace plate_requests_test
