/*
 * Checks the plate director of single plates and of studies: the setup check, the detector lists
 * and analysis settings built on loading, the queries on them, the admission of further plates and
 * the same services reached by request. Plates are described as plans, written to real files and
 * loaded through LoadDocument, so a test covers the path from the stored record to the director's
 * answer. The setup check also depends on calibration files on disk, on the answer of the bound
 * application and on scripted box answers, and all of these have to be in place before the check
 * is called. Study tests share one set of three plates, and their expected lists follow from its
 * used and unused slots and its tasks.
 */
#include "HubFixture.h"
#include "RequestDoubles.h"
#include "StudyBuilder.h"

#include "AnalysisSettings.h"
#include "CSHDetectorsBlob.h"
#include "EndToEndPlate.h"
#include "CSHWellSetup.h"
#include "PlateDirector.h"
#include "PlateRecord.h"
#include "RQSQueryEntry.h"
#include "RequestIds.h"
#include "Studies.h"
#include "Util.h"
#include "WellRecord.h"

#include <memory>

using namespace hubtest;

namespace director_test {

// The first line of every calibration box, whichever calibration the plate was checked against.
const char kUncalibrated[] = "Plate setup has detectors containing dyes not calibrated.";

class DirectorTest : public HubTest {
protected:
    // The document read from path with its director loaded, as the open
    // procedure does, and the recording application bound.
    std::unique_ptr<CSHDoc> Load(const fs::path& path) { return LoadDocument(path, &application); }

    // The application's answer to the can-analyse query.
    void CanAnalyse(bool can)
    {
        // Answers this one query and lets every other event pass. The flag is captured by value,
        // since the handler is called long after CanAnalyse has returned.
        application.onEvent = [can](int32_t id, intptr_t param, intptr_t data) {
            if (id == AP_EVENT_ONCOMMAND && param == AP_CMD_CANANALYZE && data)
                *reinterpret_cast<int*>(data) = can ? 1 : 0;
        };
    }

    // Gives the names in the order the list holds them, which the tests compare as well.
    static CStringList Names(const CSHDetectorsBlob& list)
    {
        CStringList names;
        list.GetDetectorNames(names);
        return names;
    }

    // Takes well numbers counted from 1, as the plans do, while GetWell counts from 0: well 5 is
    // read at index 4.
    static std::vector<int> ValidFlags(CSHWellSetup& setup, std::initializer_list<int> wells)
    {
        std::vector<int> flags;
        for (int number : wells) {
            TAGWELL well;
            setup.GetWell(number - 1, &well);
            flags.push_back(well.valid);
        }
        return flags;
    }

    fs::path Docs() const { return HomeDir() / "docs"; }

    // Documents returned by Load are given its address, so it has to outlive them. The tests keep
    // documents in locals, which go before the fixture does.
    RecordingApplication application;
};

// ---------------------------------------------------------------- the plate setup check

struct CheckCase {
    const char* name;
    PlatePlan plate;
    std::vector<std::string> system; // system calibration dyes; empty: none written
    // True checks against the system calibration, false against the one stored in the document.
    bool useSystem;
    bool canAnalyse;
    // 0 means the plate passes. A box may accompany a code that is not about dyes, so code and
    // message are expected separately.
    int code;
    std::string message; // empty: no box
    // A fault inside one well clears that well's flag; a fault of the whole plate, such as a
    // missing dye, leaves the flags alone. Well 3 is in none of the plans and stays valid.
    std::vector<int> validFlags; // of wells 1, 2, 3
};

const DetectorPlan kFam{"Fam", "FAM"};
// Another name with the same dye as kFam: both in one well make a repeated reporter.
const DetectorPlan kFam2{"Fam2", "FAM"};
const DetectorPlan kVic{"Vic", "VIC"};
const DetectorPlan kRox{"RoxR", "ROX"};
// This and the empty reporter below count as having no dye, so they are neither repeated nor
// uncalibrated.
const DetectorPlan kNone{"NoDye", "(none)"};
const DetectorPlan kEmpty{"Blank", ""};

// The sample is named after the well, so well 5 gets S5, and every slot has the task Unknown. The
// used flag applies to all slots of the well; a test that needs a mixture edits the result.
WellPlan WellOf(int number, std::vector<std::string> detectors, bool omitted = false, bool used = true)
{
    WellPlan w;
    w.number = number;
    w.sample = "S" + std::to_string(number);
    for (const std::string& d : detectors)
        w.slotList.push_back(SlotPlan{d, "Unknown", used});
    w.omitted = omitted;
    return w;
}

// The calibrated dyes go into the document itself. The system calibration is written separately by
// WriteSystemCalibration.
PlatePlan PlateOf(std::vector<DetectorPlan> detectors, std::vector<WellPlan> wells,
                  std::vector<std::string> calibrated = {})
{
    PlatePlan p;
    p.assay = "AbsQ";
    p.detectors = std::move(detectors);
    p.setup = std::move(wells);
    p.calibratedDyes = std::move(calibrated);
    return p;
}

// Builds the whole box text for a check against the system calibration. Both arguments are
// ready-made lists with a blank and a line end after each dye, such as "FAM \nROX \n".
std::string SystemMessage(const std::string& calibrated, const std::string& missing)
{
    return std::string(kUncalibrated) + "\nThe dyes currently calibrated in system are : \n\n" + calibrated +
           "\nDyes not calibrated:\n\n" + missing;
}

TEST_F(DirectorTest, PlateSetupCheckTable)
{
    // Together in one well these bring seven different dyes, four of them reporters, with no
    // reporter repeated, so the failure can only come from their number.
    const std::vector<DetectorPlan> four = {{"A", "FAM", "TAMRA"}, {"B", "VIC", "BHQ"}, {"C", "NED", "MGB"}, {"D", "JOE"}};
    // Holds every dye the plates below use, ROX included, so a case that uses it cannot fail on
    // calibration.
    const std::vector<std::string> all = {"FAM", "VIC", "ROX", "TAMRA", "BHQ", "NED", "MGB", "JOE"};
    // ROX counts as a dye of each plate without any detector naming it, because it is the passive
    // reference: with no calibration at all, a plate with only a FAM detector misses FAM and ROX.
    // With FAM, VIC and ROX in use and FAM and ROX calibrated, VIC alone is missing. When a well
    // repeats a reporter and a dye is uncalibrated too, the box still appears, but the code
    // returned is that of the repeated reporter.
    const CheckCase cases[] = {
        {"calibrated plate", PlateOf({kFam, kVic}, {WellOf(1, {"Fam"}), WellOf(2, {"Vic"})}), all, true, true, 0, "",
         {1, 1, 1}},
        {"two detectors sharing FAM", PlateOf({kFam, kFam2, kVic}, {WellOf(1, {"Fam", "Fam2"}), WellOf(2, {"Vic"})}),
         all, true, true, kCheckRepeatedReporter, "", {0, 1, 1}},
        {"FAM, VIC, ROX against FAM and ROX", PlateOf({kFam, kVic}, {WellOf(1, {"Fam"}), WellOf(2, {"Vic"})}),
         {"FAM", "ROX"}, true, true, kCheckDyesNotCalibrated, SystemMessage("FAM \nROX \n", "VIC \n"), {1, 1, 1}},
        {"no used slot, dyes calibrated", PlateOf({kFam}, {WellOf(1, {"Fam"}, false, false)}), all, true, true,
         kCheckNoUsedDetector, "", {1, 1, 1}},
        {"repeated reporter and an uncalibrated dye",
         PlateOf({kFam, kFam2, kVic}, {WellOf(1, {"Fam", "Fam2"}), WellOf(2, {"Vic"})}), {"FAM", "ROX"}, true, true,
         kCheckRepeatedReporter, SystemMessage("FAM \nROX \n", "VIC \n"), {0, 1, 1}},
        {"omitted wells add no dye", PlateOf({kFam, kVic}, {WellOf(1, {"Fam"}), WellOf(2, {"Vic"}, true)}),
         {"FAM", "ROX"}, true, true, 0, "", {1, 0, 1}},
        {"four dyes and more in a well", PlateOf(four, {WellOf(1, {"A", "B", "C", "D"})}), all, true, true,
         kCheckTooManyDyes, "", {0, 1, 1}},
        {"a reporter that is the passive reference", PlateOf({kFam, kRox}, {WellOf(1, {"Fam"}), WellOf(2, {"RoxR"})}),
         all, true, true, kCheckReporterIsPassive, "", {1, 1, 1}},
        {"the application refuses", PlateOf({kFam}, {WellOf(1, {"Fam"})}), all, true, false,
         kCheckApplicationRefuses, "", {1, 1, 1}},
        {"no calibration at all", PlateOf({kFam}, {WellOf(1, {"Fam"})}), {}, true, true, kCheckDyesNotCalibrated,
         std::string(kUncalibrated) + "\nNo dyes have been calibrated.\n\nDyes not calibrated:\n\nFAM \nROX \n",
         {1, 1, 1}},
        {"the document's calibration", PlateOf({kFam, kVic}, {WellOf(1, {"Fam", "Vic"})}, {"FAM", "ROX"}), all, false,
         true, kCheckDyesNotCalibrated,
         std::string(kUncalibrated) + "\nThe dyes currently calibrated in document are : \n\nFAM \nROX \n"
                                      "\nDyes not calibrated:\n\nVIC \n",
         {1, 1, 1}},
        {"(none) and empty reporters, slotList naming unknown detectors",
         PlateOf({kFam, kNone, kEmpty}, {WellOf(1, {"Fam", "NoDye", "Blank", "Gone"}), WellOf(2, {"NoDye", "Blank"})}),
         {"FAM", "ROX"}, true, true, 0, "", {1, 1, 1}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Removes what earlier cases wrote. Without this the case with no calibration would still
        // find the dyes of the one before it.
        fs::remove_all(HomeDir() / "data", ec);
        CString folder;
        GetSystemFolder(11, folder, true);
        fs::remove_all(folder, ec);
        if (!c.system.empty())
            WriteSystemCalibration(c.system);
        presenter.Clear();
        // An answer is queued only where a box is due.
        if (!c.message.empty())
            presenter.ScriptAnswer(1);
        CanAnalyse(c.canAnalyse);
        auto doc = Load(WritePlate(Docs(), c.plate));
        EXPECT_EQ(c.code, doc->GetPlateDirector()->CheckPlateSetup(c.useSystem));
        EXPECT_EQ(c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message}, Boxes());
        // Read after the check, which is what sets these flags.
        EXPECT_EQ(c.validFlags, ValidFlags(*doc->GetPlateDirector()->GetPlateSetup(), {1, 2, 3}));
        // The valid flags are analysis state: the document stays unmodified.
        EXPECT_FALSE(doc->IsModified());
    }
}

// A saved plate reopened gets its detectors' analysis settings as stored,
// so that it can be analysed again; a second load keeps the settings (and
// Cts) already there.
TEST_F(DirectorTest, AReopenedPlateHasItsDetectorsAnalysisSettings)
{
    kxtest::EndToEndPlate run(kxtest::E2EOptions::QuantificationPlate(96));
    const fs::path path = Home() / "docs" / "standards.kvr";
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(run.WriteDocument(path.string()));
    auto doc = Load(path);
    CAnalysisSettingsMap* map = doc->GetAnalysisSettingsMap(nullptr);
    ASSERT_NE(nullptr, map);
    // Has to stop the test on failure, because the at() calls below throw for a missing detector.
    ASSERT_EQ(2u, map->size());
    // The thresholds differ, so settings given to the wrong detector would show.
    for (auto [name, threshold] : {std::pair{"FAM1", 0.2f}, std::pair{"VIC1", 0.3f}}) {
        SCOPED_TRACE(name);
        const CAnalysisSettings& s = *map->at(name);
        EXPECT_EQ(3, s.m_BaselineStart);
        EXPECT_EQ(15, s.m_BaselineEnd);
        EXPECT_FLOAT_EQ(threshold, s.m_Threshold);
        EXPECT_EQ(1, int(s.m_AutoBaseline));
        EXPECT_EQ(1, int(s.m_AutoCt));
    }
    EXPECT_FALSE(doc->IsModified());
    // A Ct that is not in the file. If the second load rebuilt the map from the stored record,
    // this value would be lost.
    map->at("FAM1")->SetCt(0, 25.0f);
    // With false this is the loading direction, run a second time on a document that already has
    // its settings.
    ASSERT_TRUE(doc->GetPlateDirector()->ExchangeWithDocument(false, doc.get(), doc->GetFileManager()));
    EXPECT_EQ(25.0f, doc->GetAnalysisSettingsMap(nullptr)->at("FAM1")->GetCt(0));
}

TEST_F(DirectorTest, DamagedSystemCalibrationCalibratesNothing)
{
    WriteSystemCalibration({"FAM", "ROX"});
    CString folder;
    GetSystemFolder(11, folder, true);
    // Cuts every calibration file down to 16 bytes: the files still exist but can no longer be
    // read as a calibration.
    for (const auto& entry : fs::directory_iterator(folder.c_str()))
        if (entry.is_regular_file())
            fs::resize_file(entry.path(), 16);
    presenter.ScriptAnswer(1);
    CanAnalyse(true);
    auto doc = Load(WritePlate(Docs(), PlateOf({kFam}, {WellOf(1, {"Fam"})})));
    EXPECT_EQ(kCheckDyesNotCalibrated, doc->GetPlateDirector()->CheckPlateSetup(true));
    ASSERT_EQ(1u, Boxes().size());
    // The box is the one for a system without any calibration, so damage is treated as nothing
    // calibrated and does not stop the check.
    EXPECT_NE(std::string::npos, Boxes()[0].find("\nNo dyes have been calibrated.\n")) << Boxes()[0];
}

// ---------------------------------------------------------------- studies

// Three plates: P1 and P2 share "Common" (P1 gives its record), P3 brings
// "Late"; samples on used and unused slotList, with tasks.
std::vector<PlatePlan> ThreePlates()
{
    PlatePlan p1;
    p1.title = "P1";
    p1.detectors = {{"Common", "FAM"}, {"First", "VIC"}};
    p1.setup = {WellOf(1, {"Common", "First"}), WellOf(2, {"First"})};
    // Gives First a Standard task in well 2 only; Late gets one in P3, and these two are what the
    // task queries find.
    p1.setup[1].slotList[0].task = "Standard";
    p1.calibratedDyes = {"FAM", "VIC", "ROX"};
    PlatePlan p2;
    p2.title = "P2";
    // Listed in another order than the study's, so a plate's own list can be told from a slice of
    // the union.
    p2.detectors = {{"Second", "VIC"}, {"Common", "FAM"}};
    // Common sits on an unused slot here, so S6 belongs to it only when unused slots count.
    p2.setup = {WellOf(5, {"Second"}), WellOf(6, {"Common"}, false, false)};
    p2.calibratedDyes = {"FAM", "VIC", "ROX"};
    PlatePlan p3;
    p3.title = "P3";
    p3.detectors = {{"Late", "FAM"}, {"Idle", "VIC"}};
    p3.setup = {WellOf(1, {"Late"}), WellOf(2, {"Idle"}, false, false)};
    p3.setup[0].slotList[0].task = "Standard";
    // VIC is left out although Idle reports with it, so P3 passes against a full system
    // calibration and fails against its own.
    p3.calibratedDyes = {"FAM", "ROX"};
    return {p1, p2, p3};
}

class StudyTest : public DirectorTest {
protected:
    std::unique_ptr<CSHDoc> LoadStudy(const std::vector<PlatePlan>& plates)
    {
        const fs::path path = Docs() / "study.kvm";
        WriteStudy(path, plates);
        return Load(path);
    }

    // The keys come in the map's sorted order, not in study order. A missing map gives an empty
    // list, just as an empty one does.
    static std::vector<std::string> SettingsKeys(const CAnalysisSettingsMap* map)
    {
        std::vector<std::string> keys;
        if (map)
            for (const auto& [name, settings] : *map)
                keys.push_back(name);
        return keys;
    }
};

TEST_F(StudyTest, LoadingBuildsThePlateMapsTheUnionAndTheSettingsMaps)
{
    auto doc = LoadStudy(ThreePlates());
    PlateDirector& d = *doc->GetPlateDirector();
    EXPECT_EQ((std::vector<CString>{"P1", "P2", "P3"}), d.GetStudyPlateNames());
    for (const char* plate : {"P1", "P2", "P3"}) {
        ASSERT_NE(nullptr, d.GetPlateSetup(plate)) << plate;
        ASSERT_NE(nullptr, d.GetDetectorStore(plate)) << plate;
    }
    // An unknown plate name gives null and not the study's own plate.
    EXPECT_EQ(nullptr, d.GetPlateSetup("P4"));
    EXPECT_EQ((CStringList{"Second", "Common"}), Names(*d.GetDetectorStore("P2")));
    // The study's own plate is ".", never one of the plates.
    TAGPLATE* own = nullptr;
    d.GetPlatePtr(nullptr, own);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(".", own->name);

    // The union in study order; the first plate gives the record.
    EXPECT_EQ((CStringList{"Common", "First", "Second", "Late", "Idle"}), Names(*d.GetDetectorStore()));
    // The same five names, sorted: this is the map for the whole study, and the following ones
    // belong to single plates.
    EXPECT_EQ((std::vector<std::string>{"Common", "First", "Idle", "Late", "Second"}),
              SettingsKeys(doc->GetAnalysisSettingsMap(nullptr)));
    EXPECT_EQ((std::vector<std::string>{"Common", "First"}), SettingsKeys(doc->GetAnalysisSettingsMap("P1")));
    EXPECT_EQ((std::vector<std::string>{"Common", "Second"}), SettingsKeys(doc->GetAnalysisSettingsMap("P2")));
    EXPECT_EQ((std::vector<std::string>{"Idle", "Late"}), SettingsKeys(doc->GetAnalysisSettingsMap("P3")));
    CStringList detectors;
    d.GetPlateDetectors("P1", detectors);
    EXPECT_EQ((CStringList{"Common", "First"}), detectors);
}

TEST_F(StudyTest, DetectorAndSampleQueries)
{
    auto doc = LoadStudy(ThreePlates());
    PlateDirector& d = *doc->GetPlateDirector();
    const CString standard = "Standard";
    struct Case {
        const char* name;
        // Null means that the task does not matter.
        const CString* task;
        bool withSamples;
        bool usedOnly;
        // Idle drops out when only used slots count, because its one slot is unused. Common stays:
        // it is unused in P2 but used in P1.
        CStringList expected;
    } cases[] = {
        {"every detector", nullptr, false, false, {"Common", "First", "Second", "Late", "Idle"}},
        {"with samples", nullptr, true, false, {"Common", "First", "Second", "Late", "Idle"}},
        {"with samples in used slotList", nullptr, true, true, {"Common", "First", "Second", "Late"}},
        {"with a task, in plate order", &standard, false, false, {"First", "Late"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringList names;
        d.GetStudyDetectors(names, c.task, c.withSamples, c.usedOnly);
        EXPECT_EQ(c.expected, names);
    }

    CStringList all;
    d.GetDetectorSamples("Common", all, false);
    // S1 comes from well 1 of P1 and S6 from the unused slot in well 6 of P2, which the used-only
    // query below leaves out.
    EXPECT_EQ((CStringList{"S1", "S6"}), all);
    CStringList used;
    d.GetDetectorSamples("Common", used, true);
    EXPECT_EQ(CStringList{"S1"}, used);

    CStringList texts;
    CObList pairs;
    d.GetDetectorSamplePairs(texts, &pairs);
    // "Late" with S1 and "Common" with S1 are distinct pairs; the unused
    // slot of well 6 gives none.
    EXPECT_EQ((CStringList{"CommonS1", "FirstS1", "FirstS2", "SecondS5", "LateS1"}), texts);
    ASSERT_EQ(5u, pairs.size());
    // The list holds base class pointers, so the cast also proves the type of the entry.
    auto* first = dynamic_cast<CRQSQueryEntry*>(pairs.front());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("Common", first->m_Detector);
    EXPECT_EQ("S1", first->m_Sample);
    // The entries belong to the caller, and the list does not free them by itself.
    FreeObList(pairs);
}

TEST_F(StudyTest, StudyDetectorUseReachesTheEmbeddedPlateFile)
{
    auto doc = LoadStudy(ThreePlates());
    doc->GetPlateDirector()->SetStudyDetectorUse("P1", "First", 1, true);
    const fs::path saved = Docs() / "saved.kvm";
    // Saved straight through the file manager, so the change must already have reached the
    // embedded plate and not just the director's own lists.
    ASSERT_EQ(0, doc->GetFileManager()->SaveToFile(saved.c_str(), false));

    // Reading into a fresh manager shows what is in the file and not what is still in memory.
    KVR2FileManager back;
    ASSERT_EQ(0, back.ReadFromFile(saved.c_str(), false));
    KVR2FileManager* plate = back.GetSinglePlatePtrByName("P1");
    ASSERT_NE(nullptr, plate);
    KVR2PlateSetup setup;
    ASSERT_EQ(0, plate->GetPlateSetupInfo(&setup));
    const auto& slotList = setup.Well(0).m_Detectors;
    ASSERT_EQ(2u, slotList.size());
    // In the first well of P1 the slot of Common keeps its use, while that of First, changed
    // above, is now 0.
    EXPECT_EQ(1u, slotList.front()->m_Use);
    EXPECT_EQ(0u, slotList.back()->m_Use);
    // A separate script walks the saved file, so its structure is not judged only by the code that
    // wrote it.
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 " HUB_KVR_WALK " '" + saved.string() + "'");
    EXPECT_EQ(0, walk.status) << walk.output;
}

TEST_F(StudyTest, ConflictingStoredPlateGetsAnEmptyListAndTheStudyStillLoads)
{
    auto plates = ThreePlates();
    plates[1].detectors[1].reporter = "VIC"; // "Common" with another reporter
    plates[2].detectors[0].name = "common";  // differs from "Common" only in case
    auto doc = LoadStudy(plates);
    PlateDirector& d = *doc->GetPlateDirector();
    ASSERT_NE(nullptr, d.GetDetectorStore("P2"));
    // The list exists but is empty. One conflicting detector costs the plate all of its detectors,
    // so Second is missing as well.
    EXPECT_EQ(0, d.GetDetectorStore("P2")->GetCount());
    EXPECT_EQ(0, d.GetDetectorStore("P3")->GetCount());
    // Neither rejected plate adds anything to the union, which leaves just the detectors of P1.
    EXPECT_EQ((CStringList{"Common", "First"}), Names(*d.GetDetectorStore()));
}

TEST_F(StudyTest, StudyCheckStopsAtTheFirstFailingPlate)
{
    auto plates = ThreePlates();
    // Both wells use only P2's own detectors, since the names are changed below.
    plates[1].setup = {WellOf(5, {"Second", "Common"}), WellOf(6, {"Second"})};
    plates[1].detectors[1].reporter = "VIC"; // a repeated reporter in well 5
    // Renamed because Common with VIC would conflict with P1 and empty the plate's list on
    // loading; the repeated reporter would then never be checked. The slot has to be renamed along
    // with it.
    plates[1].detectors[1].name = "Other";
    plates[1].setup[0].slotList[1].detector = "Other";
    WriteSystemCalibration({"FAM", "VIC", "ROX"});
    auto doc = LoadStudy(plates);
    EXPECT_EQ(kCheckRepeatedReporter, doc->GetPlateDirector()->CheckPlateSetup(true));
    // P1 has passed by now. In P2 well 5 has VIC twice, through Second and Other, while well 6 has
    // it once and stays valid.
    EXPECT_EQ((std::vector<int>{0, 1}), ValidFlags(*doc->GetPlateDirector()->GetPlateSetup("P2"), {5, 6}));
    // The application is not asked: its refusal is for single plates.
    for (const auto& e : application.events)
        EXPECT_NE(AP_EVENT_ONCOMMAND, e.id);


    // Each plate against its own document's calibration: P3 has no VIC for
    // "Idle" (on an unused slot, its dye still counts).
    auto good = LoadStudy(ThreePlates());
    // The system calibration written above covers FAM, VIC and ROX, so all three plates pass.
    EXPECT_EQ(0, good->GetPlateDirector()->CheckPlateSetup(true));
    presenter.ScriptAnswer(1);
    // P1 and P2 hold all three dyes and pass. P3 holds FAM and ROX, and the box shows its list.
    EXPECT_EQ(kCheckDyesNotCalibrated, good->GetPlateDirector()->CheckPlateSetup(false));
    EXPECT_EQ(std::vector<std::string>{std::string(kUncalibrated) +
                                       "\nThe dyes currently calibrated in document are : \n\nFAM \nROX \n"
                                       "\nDyes not calibrated:\n\nVIC \n"},
              Boxes());
}

// ---------------------------------------------------------------- admission

TEST_F(StudyTest, CandidatePlateChecksAndTheConflictBox)
{
    auto doc = LoadStudy(ThreePlates());
    PlateDirector& d = *doc->GetPlateDirector();
    CStringList conflicts;
    // Without a file there is nothing to examine: the same code as for a plate with no detector in
    // any well.
    EXPECT_EQ(-5, d.CheckStudyPlate("X", nullptr, conflicts));

    PlatePlan empty;
    empty.title = "Empty";
    // This would conflict with the study's Common, yet the conflict list stays empty: a plate
    // without filled wells is turned down before its detectors are compared.
    empty.detectors = {{"Common", "VIC"}};
    empty.setup = {WellOf(1, {})};
    KVR2FileManager emptyFile;
    ASSERT_EQ(0, emptyFile.ReadFromFile(WritePlate(Docs(), empty).c_str(), false));
    EXPECT_EQ(-5, d.CheckStudyPlate("Empty", &emptyFile, conflicts));
    EXPECT_TRUE(conflicts.empty());

    // The box lists at most ten names. Twelve conflicts go over that and add the closing line,
    // while ten fit exactly and must not.
    for (int count : {12, 10}) {
        SCOPED_TRACE(count);
        // A study whose list holds D0..D<count-1> with FAM.
        PlatePlan base;
        base.title = "Base";
        PlatePlan rival;
        rival.title = "Rival";
        for (int i = 0; i < count; ++i) {
            base.detectors.push_back({"D" + std::to_string(i), "FAM"});
            rival.detectors.push_back({"D" + std::to_string(i), "VIC"});
        }
        // Only D0 is placed in a well, yet every detector of the list counts as a conflict, used
        // or not.
        base.setup = {WellOf(1, {"D0"})};
        rival.setup = {WellOf(1, {"D0"})};
        auto study = LoadStudy({base});
        KVR2FileManager rivalFile;
        ASSERT_EQ(0, rivalFile.ReadFromFile(WritePlate(Docs(), rival).c_str(), false));
        CStringList found;
        EXPECT_EQ(-1, study->GetPlateDirector()->CheckStudyPlate("Rival", &rivalFile, found));
        // The list returned is complete; only the box shortens it.
        EXPECT_EQ(static_cast<size_t>(count), found.size());
        presenter.Clear();
        presenter.ScriptAnswer(1);
        EXPECT_TRUE(study->GetPlateDirector()->ShowStudyConflicts("Rival", &rivalFile, found));
        std::string expected = "RQ Plate 'Rival' has conflicting detectors.\n\n"
                               "The detectors listed below are already in the study, but have different dyes.\n"
                               "Please edit the source RQ Plate setup and try again.\n\nConflict List:\n";
        for (int i = 0; i < 10; ++i)
            expected += "D" + std::to_string(i) + "\n";
        if (count > 10)
            expected += "... (more detectors in conflict)";
        EXPECT_EQ(std::vector<std::string>{expected}, Boxes());
    }
    // With no file and no conflicts there is nothing to show, and the call says so by returning
    // false.
    EXPECT_FALSE(d.ShowStudyConflicts("X", nullptr, CStringList{}));
}

// ---------------------------------------------------------------- requests

TEST_F(StudyTest, DirectorRequestsOnAStudyAndOnAPlate)
{
    WriteSystemCalibration({"FAM", "VIC", "ROX"});
    auto study = LoadStudy(ThreePlates());
    // Sends a request and returns the ID of its result; the answer itself arrives through the
    // pointers passed in.
    auto ask = [](CSHDoc& doc, int32_t id, intptr_t param, intptr_t data) {
        return doc.DoCommand(&doc, id, param, data).GetID();
    };
    CStringList names;
    EXPECT_EQ(0, ask(*study, SH_CMD_GETSTUDYDETECTORS, Out(&names), 0));
    EXPECT_EQ((CStringList{"Common", "First", "Second", "Late", "Idle"}), names);
    names.clear();
    const CString standard = "Standard";
    ask(*study, SH_CMD_GETSTUDYDETECTORS, Out(&names), Out(&standard));
    EXPECT_EQ((CStringList{"First", "Late"}), names);
    names.clear();
    ask(*study, SH_CMD_GETUSEDSTUDYDETECTORS, Out(&names), 0);
    // Idle is included although its slot is unused: this request matches the query for detectors
    // with samples, not the one for used slots.
    EXPECT_EQ((CStringList{"Common", "First", "Second", "Late", "Idle"}), names);
    CStringList samples;
    ask(*study, SH_CMD_GETDETECTORSAMPLES, Out("Common"), Out(&samples));
    // Only used slots count here, so S6 is missing.
    EXPECT_EQ(CStringList{"S1"}, samples);
    // Without a detector name the request leaves the list as it was.
    ask(*study, SH_CMD_GETDETECTORSAMPLES, 0, Out(&samples));
    EXPECT_EQ(CStringList{"S1"}, samples);
    names.clear();
    ask(*study, SH_CMD_GETPLATEDETECTORS, Out(&names), Out("P2"));
    EXPECT_EQ((CStringList{"Second", "Common"}), names);
    TAGPLATE* plate = nullptr;
    ask(*study, SH_CMD_GETPLATEWELLS, Out("P3"), Out(&plate));
    ASSERT_NE(nullptr, plate);
    EXPECT_EQ("P3", plate->name);
    // Starts at a value other than 0, so that the 0 expected below must have been written by the
    // request.
    int code = 7;
    // The 1 asks for the system calibration; against its own calibration P3 would fail for want of
    // VIC.
    ask(*study, SH_CMD_CHECKPLATESETUP, Out(&code), 1);
    EXPECT_EQ(0, code);

    // A single plate: the study queries find nothing, the check runs.
    CanAnalyse(true);
    auto single = Load(WritePlate(Docs(), PlateOf({kFam, kFam2}, {WellOf(1, {"Fam", "Fam2"})})));
    names.clear();
    ask(*single, SH_CMD_GETUSEDSTUDYDETECTORS, Out(&names), 0);
    EXPECT_TRUE(names.empty());
    ask(*single, SH_CMD_GETDETECTORSAMPLES, Out("Fam"), Out(&samples));
    EXPECT_EQ(CStringList{"S1"}, samples);
    code = 0;
    ask(*single, SH_CMD_CHECKPLATESETUP, Out(&code), 1);
    EXPECT_EQ(kCheckRepeatedReporter, code);
    // Without a place for the code the request still returns 0, even though this plate fails the
    // check.
    EXPECT_EQ(0, ask(*single, SH_CMD_CHECKPLATESETUP, 0, 1));
}

} // namespace director_test
