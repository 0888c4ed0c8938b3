/*
 * Checks which plates a study document takes in or gives up, and what it tells the user and the
 * application meanwhile. Plates and studies are described as plans, written to real files under
 * the test's home folder and loaded through the normal document code. The presenter is scripted
 * with the file choice and the answers to the message boxes before AddStudyPlates runs. Afterwards
 * the tests compare the boxes shown, the plates in the file manager, the events the recording
 * application received and the modified flag. The last test compares thermal method records
 * directly, without any files.
 */
#include "HubFixture.h"
#include "RequestDoubles.h"
#include "StudyBuilder.h"

#include "CSHThermalProtocol.h"
#include "PlateDirector.h"
#include "RequestIds.h"
#include "Studies.h"

#include <algorithm>
#include <fstream>

using namespace hubtest;

namespace {

// A finished plate with one sample on detector D1 (FAM).
PlatePlan Plate(const std::string& title)
{
    PlatePlan p;
    p.title = title;
    p.detectors = {{"D1", "FAM"}};
    WellPlan w;
    w.sample = "S1";
    w.slotList = {SlotPlan{"D1"}};
    p.setup = {w};
    return p;
}

// The names that Plates(n) gives with its default prefix, followed by those expected to be added:
// Titles(8, {"A", "B"}) is Old1 to Old8, then A and B.
std::vector<CString> Titles(int n, std::vector<CString> more = {})
{
    std::vector<CString> titles;
    for (int i = 1; i <= n; ++i)
        titles.push_back("Old" + std::to_string(i));
    titles.insert(titles.end(), more.begin(), more.end());
    return titles;
}

std::vector<PlatePlan> Plates(int n, const std::string& prefix = "Old")
{
    std::vector<PlatePlan> plates;
    for (int i = 1; i <= n; ++i)
        plates.push_back(Plate(prefix + std::to_string(i)));
    return plates;
}

// A file chosen in the dialog: a plate written from its description, or bytes of
// another kind under a name.
struct Pick {
    PlatePlan plate;
    // Garbage and Truncated also begin as a properly written plate; Make damages the file
    // afterwards, so its name and place stay those of a plate.
    enum Kind { Written, Garbage, Truncated } kind = Written;
};

Pick Chosen(PlatePlan p) { return Pick{std::move(p), Pick::Written}; }

Pick Chosen(const std::string& title, Pick::Kind kind)
{
    PlatePlan p = Plate(title);
    return Pick{p, kind};
}

// One run of the add dialogue. The boxes are the exact texts in the order shown, and their number
// also sets how many answers are scripted. The after list is the complete plate list, not just the
// new plates, and overflow makes the file dialog report that more was chosen than it can return.
struct AdmitCase {
    const char* name;
    std::vector<PlatePlan> study;
    std::vector<Pick> picks;
    std::vector<std::string> boxes;
    std::vector<CString> after;
    bool overflow = false;
};

const char kFull[] = "This RQ Study already contains (10) plates, additional plates cannot be added.\n";

// The plan is taken by value, so the change touches only this copy and a case states just what
// sets its plate apart from a good one.
PlatePlan With(PlatePlan p, std::function<void(PlatePlan&)> change)
{
    change(p);
    return p;
}

class AdmissionTest : public HubTest {
protected:
    fs::path Folder() const { return HomeDir() / "picked"; }

    fs::path Make(const Pick& pick)
    {
        const fs::path path = WritePlate(Folder(), pick.plate);
        if (pick.kind == Pick::Garbage) {
            // Truncating on open discards the plate just written, so nothing but this text is left
            // under the plate's name.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a run document at all";
        } else if (pick.kind == Pick::Truncated) {
            // Keeps only the first 1100 bytes of the plate. Unlike the garbage file, this one is
            // expected to be dropped without a box.
            fs::resize_file(path, 1100);
        }
        return path;
    }

    // The study goes through a file so that the document starts in the state a user's opened study
    // would have. The path is the same for each call, so a later study replaces the earlier file.
    std::unique_ptr<CSHDoc> Study(const std::vector<PlatePlan>& plates)
    {
        const fs::path path = HomeDir() / "docs" / "study.kvm";
        WriteStudy(path, plates);
        return LoadDocument(path, &application);
    }

    // Asks the file manager rather than the plate director, so the answer is what the document's
    // file data holds.
    static std::vector<CString> PlatesOf(CSHDoc& doc)
    {
        CStringList names;
        CStringList modified;
        doc.GetFileManager()->GetMultiPlateList(names, modified);
        return {names.begin(), names.end()};
    }

    RecordingApplication application;
};

TEST_F(AdmissionTest, EveryStepOfTheAdmissionDialogue)
{
    const std::string conflictHead = "RQ Plate 'Rival' has conflicting detectors.\n\n"
                                     "The detectors listed below are already in the study, but have different dyes.\n"
                                     "Please edit the source RQ Plate setup and try again.\n\nConflict List:\nD1\n";
    const std::string accept = "Current RQ Study can accept RQ Plate with ";
    // The limit and the duplicate check refuse the whole selection: 8 plates and 3 more make 11,
    // so none of the three goes in, and New is left out because Old1 and Old2 came with it. The
    // checks on a file's content judge one plate at a time, so Good is added although Junk was
    // refused. An unfinished plate is refused as the first of a study but accepted once the study
    // has a plate.
    const AdmitCase cases[] = {
        {"a full study", Plates(10), {}, {kFull}, Titles(10)},
        {"more chosen than the dialog holds", Plates(1), {Chosen(Plate("New1"))},
         {"Unable to open all files selected, please select fewer plates and try again.\n"}, {"Old1"}, true},
        {"8 and 3", Plates(8), {Chosen(Plate("A")), Chosen(Plate("B")), Chosen(Plate("C"))},
         {"This RQ study already contains (8) plates\nand the request to add (3) plates will exceed the (10) plate "
          "limit."},
         Titles(8)},
        {"11 into an empty study", {}, [] {
             // N0 to N10 are eleven plates, one over the limit even for an empty study, which has
             // its own wording because there is no existing count to report.
             std::vector<Pick> p;
             for (int i = 0; i < 11; ++i)
                 p.push_back(Chosen(Plate("N" + std::to_string(i))));
             return p;
         }(),
         {"This RQ Study is limited to (10) plates, cannot add (11) plates, please try again."}, {}},
        {"8 and 2", Plates(8), {Chosen(Plate("A")), Chosen(Plate("B"))}, {}, Titles(8, {"A", "B"})},
        {"names the study has", Plates(2), {Chosen(Plate("Old1")), Chosen(Plate("New")), Chosen(Plate("Old2"))},
         {"This RQ Study already contains 'Old1.kvr, Old2.kvr'.\nDuplicate plates cannot be added to the study.\n"},
         {"Old1", "Old2"}},
        {"P1.kvr and P1.bak", {}, {Chosen(Plate("P1")), Chosen(With(Plate("P1"), [](PlatePlan& p) { p.extension = ".bak"; }))},
         {}, {"P1"}},
        {"not a run document", {}, {Chosen("Junk", Pick::Garbage), Chosen(Plate("Good"))},
         {"File not recognized as valid document format.\nPlease select valid file and try again"}, {"Good"}},
        {"another instrument's", {}, {Chosen(With(Plate("Alien"), [](PlatePlan& p) { p.instrument = "Othr"; }))},
         {"This KVR document was not generated with the TVQ Orvex K4Q KVR Software.\n"
          "Only TVQ Orvex K4Q documents are supported by this software"},
         {}},
        {"a truncated plate", {}, {Chosen("Cut", Pick::Truncated)}, {}, {}},
        {"not an RQ plate", {}, {Chosen(With(Plate("Abs"), [](PlatePlan& p) { p.assay = "AbsQ"; })),
                                 Chosen(With(Plate("Study"), [](PlatePlan& p) { p.assay = "RQSt"; }))},
         {"This KVR document is not an RQ Plate.\nOnly TVQ Orvex K4Q RQ Plate documents may be added to the RQ Study",
          "This KVR document is not an RQ Plate.\nOnly TVQ Orvex K4Q RQ Plate documents may be added to the RQ Study"},
         {}},
        {"an unfinished first plate", {}, {Chosen(With(Plate("Run"), [](PlatePlan& p) { p.status = "PROG"; }))},
         {"Cannot add documents with incomplete data"}, {}},
        {"an unfinished later plate", Plates(1), {Chosen(With(Plate("Run"), [](PlatePlan& p) { p.status = "PROG"; }))},
         {}, {"Old1", "Run"}},
        {"no samples", {}, {Chosen(With(Plate("Empty"), [](PlatePlan& p) { p.setup[0].sample.clear(); }))},
         {"Plate does not contain samples,\nplease open RQ Plate, correct setup and try again"}, {}},
        {"Z400 mode", Plates(1), {Chosen(With(Plate("Z4"), [](PlatePlan& p) { p.z400 = true; }))},
         {"RQ Plate Z4.kvr has conflict over \"Z500 vs Z400 mode\" with existing RQ Plate(s). \n" + accept +
          "Z500 mode only."},
         {"Old1"}},
        {"Z400 mode and volume", Plates(1), {Chosen(With(Plate("Z4"), [](PlatePlan& p) {
             // Two conflicts at once must be gathered into one numbered box, not shown as two
             // boxes one after the other.
             p.z400 = true;
             p.volume = 25;
         }))},
         {"RQ Plate Z4.kvr has conflict over \n 1> \"Z500 vs Z400 mode\" \n 2> \"Sample Volume\" \n with existing RQ "
          "Plate(s). \n" +
          accept + "Z500 mode and same Sample Volume only."},
         {"Old1"}},
        {"volume", Plates(1), {Chosen(With(Plate("V"), [](PlatePlan& p) { p.volume = 25; }))},
         {"RQ Plate V.kvr has conflict over \"Sample Volume\" with existing RQ Plate(s). \n" + accept +
          "same Sample Volume only."},
         {"Old1"}},
        {"a ramp differs", Plates(1), {Chosen(With(Plate("Ramp"), [](PlatePlan& p) { p.ramp = 50; }))}, {},
         {"Old1", "Ramp"}},
        {"a hold time differs", Plates(1), {Chosen(With(Plate("Hold"), [](PlatePlan& p) { p.hold = 16; }))},
         {"Thermal cycler method conflict.\nCannot add plate Hold.kvr"}, {"Old1"}},
        {"no profile", Plates(1), {Chosen(With(Plate("Bare"), [](PlatePlan& p) { p.profile = false; }))},
         {"Thermal cycler method conflict.\nCannot add plate Bare.kvr"}, {"Old1"}},
        {"conflicting detectors", Plates(1), {Chosen(With(Plate("Rival"), [](PlatePlan& p) { p.detectors[0].reporter = "VIC"; }))},
         {conflictHead}, {"Old1"}},
    };
    for (const AdmitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Files picked by an earlier case must not linger, since several cases use the same
        // titles. The error code overload keeps a folder that does not exist yet from throwing.
        fs::remove_all(Folder(), ec);
        auto doc = Study(c.study);
        std::vector<std::string> paths;
        for (const Pick& pick : c.picks)
            paths.push_back(Make(pick).string());
        presenter.Clear();
        if (c.overflow)
            presenter.ScriptFileDialog({orvex::IDOK, paths, true});
        else if (!c.picks.empty())
            presenter.ScriptFilePick(paths);
        // One OK is queued for each box the case expects; the comparison of the texts below then
        // finds a box too many or too few.
        for (size_t i = 0; i < c.boxes.size(); ++i)
            presenter.ScriptAnswer(orvex::IDOK);
        // Loading the study may already have sent events; from here on only those of
        // AddStudyPlates are counted.
        application.events.clear();
        doc->AddStudyPlates();
        EXPECT_EQ(c.boxes, Boxes());
        const std::vector<CString>& expected = c.after;
        EXPECT_EQ(expected, PlatesOf(*doc));
        // No case ends with fewer plates than it started with, so the unsigned subtraction cannot
        // wrap. For "8 and 2" it gives 10 - 8 = 2, and two plate events are expected, one for each
        // plate added.
        const size_t added = expected.size() - c.study.size();
        EXPECT_EQ(added, static_cast<size_t>(std::count_if(application.events.begin(), application.events.end(),
                                                           [](const auto& e) { return e.id == AP_EVENT_RQPLATESCHANGED; })));
        // A refused selection must leave the document unmodified, so the user is not asked to save
        // a study that did not change.
        EXPECT_EQ(added > 0, doc->IsModified());
    }
}

// The first plate sets the hold time the later ones must match: Second keeps the default and is
// refused, Third has 20 and is taken. The study is then saved and read back to see that order and
// profile reach the file.
TEST_F(AdmissionTest, AddedPlatesAreSavedInOrderWithTheFirstPlatesProfile)
{
    auto doc = Study({});
    PlatePlan first = Plate("First");
    first.hold = 20;
    first.wellsWithData = 2;
    first.frames = 5;
    const std::vector<std::string> paths = {WritePlate(HomeDir() / "picked", first).string(),
                                            WritePlate(HomeDir() / "picked", Plate("Second")).string()};
    // The second plate differs from the first's hold time: refused.
    presenter.ScriptFilePick(paths);
    presenter.ScriptAnswer(orvex::IDOK);
    doc->AddStudyPlates();
    EXPECT_EQ(std::vector<std::string>{"Thermal cycler method conflict.\nCannot add plate Second.kvr"}, Boxes());
    // The cycle count follows the five frames of the first plate; the study had no plates before
    // it.
    EXPECT_EQ(5, doc->m_nCycleCount);
    EXPECT_TRUE(doc->HasData());
    const auto ids = application.Ids();
    const auto at = std::find(ids.begin(), ids.end(), AP_EVENT_RESULTSCHANGED);
    // Stops here when the event is absent, because the next line searches onward from this
    // position to show that a plate event follows the results event.
    ASSERT_NE(ids.end(), at);
    EXPECT_NE(ids.end(), std::find(at, ids.end(), AP_EVENT_RQPLATESCHANGED));
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), AP_EVENT_RQLISTCALIBRATORS));
    PlatePlan third = Plate("Third");
    third.hold = 20;
    presenter.ScriptFilePick({WritePlate(HomeDir() / "picked", third).string()});
    doc->AddStudyPlates();
    EXPECT_EQ((std::vector<CString>{"First", "Third"}), PlatesOf(*doc));

    // Saved as the document saves, reopened by a fresh model.
    const fs::path saved = HomeDir() / "docs" / "saved.kvm";
    // The director's setups and detector lists have to be moved into the file manager first;
    // SaveToFile writes what the file manager holds.
    ASSERT_TRUE(doc->GetPlateDirector()->ExchangeWithDocument(true, doc.get(), doc->GetFileManager()));
    ASSERT_EQ(0, doc->GetFileManager()->SaveToFile(saved.c_str(), false));
    // A new file manager shares nothing with the open document, so what it reports can only come
    // from the saved file.
    KVR2FileManager back;
    ASSERT_EQ(0, back.ReadFromFile(saved.c_str(), false));
    CStringList names;
    CStringList modified;
    back.GetMultiPlateList(names, modified);
    EXPECT_EQ((CStringList{"First", "Third"}), names);
    CSHThermalProtocol profile;
    // With false the profile is read out of the file. Its hold time of 20 is the one First brought
    // in, now kept at study level.
    ASSERT_TRUE(profile.Transfer(false, &back));
    EXPECT_EQ(20, profile.stages[0].steps[0].holdTime);
    // A separate Python script walks the saved file as well, so the check does not rest on the
    // program's own reader alone. It needs python3 under /usr/bin, and its output is printed when
    // it fails.
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 " HUB_KVR_WALK " '" + saved.string() + "'");
    EXPECT_EQ(0, walk.status) << walk.output;
}

TEST_F(AdmissionTest, RemovingPlates)
{
    auto doc = Study(Plates(2));
    // These values differ from the ones expected after the last plate goes, so a reset that did
    // not happen would show.
    doc->m_Confidence = "99.00";
    doc->m_Calibrator = "S1";
    doc->m_nStudyAnalysisType = 1;
    doc->m_bDataFlag = true;
    // An unknown name must change nothing: same plates, no events, and the document still
    // unmodified.
    doc->RemoveStudyPlate("Nope");
    EXPECT_EQ((std::vector<CString>{"Old1", "Old2"}), PlatesOf(*doc));
    EXPECT_TRUE(application.events.empty());
    EXPECT_FALSE(doc->IsModified());

    // While a plate remains, the confidence and the data flag must survive; only the removed
    // plate's setup disappears from the director.
    doc->RemoveStudyPlate("Old1");
    EXPECT_EQ(std::vector<CString>{"Old2"}, PlatesOf(*doc));
    EXPECT_EQ(nullptr, doc->GetPlateDirector()->GetPlateSetup("Old1"));
    EXPECT_EQ("99.00", doc->m_Confidence);
    EXPECT_TRUE(doc->HasData());

    // Drops the events of the first removal, so that the list compared below belongs to the last
    // removal alone.
    application.events.clear();
    doc->RemoveStudyPlate("Old2");
    EXPECT_TRUE(PlatesOf(*doc).empty());
    EXPECT_EQ("95.00", doc->m_Confidence);
    EXPECT_EQ(-1, doc->m_nStudyAnalysisType);
    EXPECT_EQ("", doc->m_Calibrator);
    EXPECT_FALSE(doc->HasData());
    EXPECT_EQ(0, doc->m_nCycleCount);
    const auto ids = application.Ids();
    // The whole sequence is compared, so an added, missing or reordered event fails the test.
    const std::vector<int32_t> announced = {AP_EVENT_RESULTSCHANGED, AP_EVENT_RQPLATESCHANGED,
                                            AP_EVENT_RQCALIBRATORCHANGED, AP_EVENT_RQSETTING2CHANGED,
                                            AP_EVENT_RQANALYSISTYPECHANGED, AP_EVENT_CONFIDENCECHANGED,
                                            AP_EVENT_RQLISTCALIBRATORS};
    EXPECT_EQ(announced, ids);

    // Through the bus: 5908 takes the name in its data word.
    auto other = Study(Plates(1));
    // The command receives the address of this string as an integer, so the string has to live
    // until DoCommand returns. The removal is checked straight after the call and must therefore
    // be complete by then.
    const CString name = "Old1";
    EXPECT_EQ(0, other->DoCommand(other.get(), SH_CMD_REMOVESTUDYPLATE, 0, reinterpret_cast<intptr_t>(&name)).GetID());
    EXPECT_TRUE(PlatesOf(*other).empty());
}

// Each case changes one property of the same base method and states whether the records still
// count as equal. Ramp and volume do not count: a plate with another ramp is admitted above, while
// another volume is refused there by a check of its own with its own message.
TEST_F(AdmissionTest, MethodRecordComparison)
{
    CSHThermalProtocol base;
    base.stageCount = 2;
    base.stages[0].repetitions = 1;
    base.stages[0].stepCount = 1;
    base.stages[0].steps[0] = {0, 100, 950, 600, 0, 0, 0};
    base.stages[1].repetitions = 40;
    base.stages[1].stepCount = 2;
    base.stages[1].steps[0] = {0, 100, 950, 15, 0, 0, 0};
    base.stages[1].steps[1] = {0, 100, 600, 60, 2, 1, 0};
    // Takes the protocol by value and copies the fixed-size record into a vector, the form
    // CompareMethodRecords accepts. The record starts zeroed, so bytes that ToMethodRecord leaves
    // alone cannot differ by chance.
    const auto record = [](CSHThermalProtocol p) {
        CSHThermalProtocol::MethodRecord r{};
        EXPECT_TRUE(p.ToMethodRecord(r));
        return std::vector<uint8_t>(r.begin(), r.end());
    };
    const auto a = record(base);
    struct Case {
        const char* name;
        std::function<void(CSHThermalProtocol&)> change;
        bool equal;
    } cases[] = {
        {"the same", [](CSHThermalProtocol&) {}, true},
        {"a ramp", [](CSHThermalProtocol& p) { p.stages[1].steps[0].ramp = 40; }, true},
        {"the volume", [](CSHThermalProtocol& p) { p.sampleVolume = 20; }, true},
        {"a hold time", [](CSHThermalProtocol& p) { p.stages[1].steps[0].holdTime = 16; }, false},
        {"a temperature", [](CSHThermalProtocol& p) { p.stages[1].steps[1].temperature = 580; }, false},
        {"an extension time", [](CSHThermalProtocol& p) { p.stages[1].steps[1].extensionTime = 3; }, false},
        {"an extension temperature", [](CSHThermalProtocol& p) { p.stages[1].steps[1].extensionTemp = 2; }, false},
        {"repetitions", [](CSHThermalProtocol& p) { p.stages[1].repetitions = 45; }, false},
        {"a step more", [](CSHThermalProtocol& p) {
             // The count and the step are set together, so the third step is a real one and not an
             // unused slot.
             p.stages[1].stepCount = 3;
             p.stages[1].steps[2] = {0, 100, 720, 30, 0, 0, 0};
         },
         false},
        {"a stage less", [](CSHThermalProtocol& p) { p.stageCount = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the base again keeps the changes of earlier cases from adding up.
        CSHThermalProtocol p = base;
        c.change(p);
        EXPECT_EQ(c.equal, CSHDoc::CompareMethodRecords(a, record(p)));
    }
    // The first 100 bytes are identical, so only the length can tell the two apart: a matching
    // beginning is not enough. The full record has to be longer than 100 bytes for this to hold.
    EXPECT_FALSE(CSHDoc::CompareMethodRecords(a, std::vector<uint8_t>(a.begin(), a.begin() + 100)));
}

} // namespace
