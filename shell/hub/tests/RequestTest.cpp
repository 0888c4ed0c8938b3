/*
 * Checks how a CSHDoc answers the numbered requests sent to its DoCommand, and which events,
 * redraws and flag changes follow from them. The tests go through Ask, which takes an id and two
 * integers, often pointers to locals converted by Out, and then compare what was written with the
 * document's flags and the calls kept by the recording doubles. OpenPlate supplies a document
 * opened from a generated file, which the test deletes itself; simpler tests use a bare CSHDoc. A
 * view is reached only after AddView and has to be removed again before it is destroyed.
 * DocumentWindow adds real frames and a menu bar for the menu requests.
 */
#include "HubFixture.h"
#include "RequestDoubles.h"

#include "AcqData.h"
#include "CSHDetectorsBlob.h"
#include "CSHMarkersBlob.h"
#include "CSHWellSetup.h"
#include "CalibrationChunks.h"
#include "CalibrationFile.h"
#include "KVR2FileManager.h"
#include "PlateDirector.h"
#include "PlateRecord.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QGuiApplication>

#include <climits>
#include <functional>
#include <cstring>

using namespace hubtest;

namespace {

// Adds a ready plate and two short ways of asking to the hub fixture. Ask and Well are static and
// keep no state, so they work on a bare document as well as on an opened one.
class RequestTest : public HubTest {
protected:
    // A 96-well quantification plate opened with the test application bound:
    // well 1 holds sample "S1" with detector "D1".
    CSHDoc* OpenPlate(const std::string& name = "plate.kvr", DocShape shape = {})
    {
        InstallApp("app_aq");
        InstallInstrument("inst_806");
        // A negative count means "not set". A shape that names its own number, 0 included, keeps
        // it.
        if (shape.setupWells < 0)
            shape.setupWells = 96;
        // Sample and detector are filled in as a pair, and only when no sample is given. A shape
        // with its own sample keeps its detector field exactly as it came.
        if (!shape.sample) {
            shape.sample = "S1";
            shape.detector = "D1";
        }
        // The caller owns the document and deletes it; the tests check it for null before using
        // it.
        return Open(MakeDoc(name, shape));
    }

    // The document is also passed as the dispatcher, the first argument of DoCommand. The result
    // is the ID of the returned error: 0 for a request the host knows, -1 for one it does not.
    static long Ask(CSHDoc& doc, int32_t id, intptr_t param = 0, intptr_t data = 0)
    {
        return doc.DoCommand(&doc, id, param, data).GetID();
    }

    // Numbers start at 1. For a number outside the plate the request writes nothing, so the result
    // is then a freshly constructed record and not an error.
    static TAGWELL Well(CSHDoc& doc, int number)
    {
        TAGWELL well;
        Ask(doc, SH_CMD_GETWELL, number, Out(&well));
        return well;
    }
};

// ---------------------------------------------------------------- catalogue

TEST_F(RequestTest, EveryCatalogueIdAnswersZeroAndOthersMinusOneOnBareAndFullDocuments)
{
    // The sweep's boxes and dialogs answer their defaults.
    presenter.onUnexpected = nullptr;
    // AP_CMD_ANALYZE is among them because it is a command for the application, sent as the
    // parameter of an event, and not a request of the host.
    const int32_t unknown[] = {4004, 5909, 0, 5, 4362, -1, AP_CMD_ANALYZE, 6000};

    CSHDoc bare;
    // Both arguments are 0 here, and the document has no application, plate or view. A handler
    // that writes through its data pointer or calls the view therefore has to test for null first.
    for (int32_t id : kHostRequestCatalogue)
        EXPECT_EQ(0, Ask(bare, id)) << id;
    for (int32_t id : unknown)
        EXPECT_EQ(-1, Ask(bare, id)) << id;

    // The same sweep again on a document with a file, an application and a view, so that the
    // handlers get past their early exits and still meet null arguments.
    CSHDoc* full = OpenPlate("full.kvr", DocShape{.wellsWithData = 4});
    ASSERT_NE(nullptr, full);
    auto* view = new RecordingView;
    full->AddView(view);
    for (int32_t id : kHostRequestCatalogue)
        EXPECT_EQ(0, Ask(*full, id)) << id;
    for (int32_t id : unknown)
        EXPECT_EQ(-1, Ask(*full, id)) << id;
    // The view leaves the document before it is deleted, so the document holds no pointer to a
    // dead view when its own turn comes.
    full->RemoveView(view);
    delete view;
    delete full;
}

TEST_F(RequestTest, RequestsRunWithTheProgramsResourcesAndGiveTheCallersBack)
{
    RecordingApplication application;
    CSHDoc doc;
    doc.m_pApplication = &application;
    RecordingView view;
    doc.AddView(&view);
    {
        // The scope makes app_aq current, as if the request came from a plug-in. The event records
        // the module that is current while it is handled, and the check after the request proves
        // that the caller's module was put back.
        ResourceModuleScope plugin("app_aq");
        EXPECT_EQ(0, Ask(doc, SH_CMD_RESULTSCHANGED, 0, 1));
        ASSERT_EQ(std::vector<int32_t>{AP_EVENT_RESULTSCHANGED}, application.Ids());
        EXPECT_EQ("", application.events[0].module);
        EXPECT_EQ("app_aq", orvex::fw::CurrentResourceModule());

        // A handler that fails half-way: still answered, the caller's module back.
        view.throwOnLayout = true;
        EXPECT_EQ(0, Ask(doc, SH_CMD_RECALCLAYOUT));
        // The line in calls shows that the handler got as far as the view before it failed, so the
        // 0 above is the answer of a request that was really carried out in part.
        EXPECT_EQ("RecalcLayout", view.calls.back());
        EXPECT_EQ("app_aq", orvex::fw::CurrentResourceModule());
        // The way out for an unknown id has to restore the module too.
        EXPECT_EQ(-1, Ask(doc, 4004));
        EXPECT_EQ("app_aq", orvex::fw::CurrentResourceModule());
    }
    // An application's answer goes back to the sender; a throw never crosses.
    application.answers[AP_EVENT_RQOMIT] = 7;
    EXPECT_EQ(7, doc.SendEventToApplication(AP_EVENT_RQOMIT, 0, 0));
    // The same failure is seen from two sides. The direct sender gets -1, while the request that
    // raises the event still answers 0, because the outcome in the application does not change the
    // request's own answer.
    application.throwOn[AP_EVENT_RESULTSCHANGED] = true;
    EXPECT_EQ(-1, doc.SendEventToApplication(AP_EVENT_RESULTSCHANGED, 0, 0));
    EXPECT_EQ(0, Ask(doc, SH_CMD_RESULTSCHANGED, 0, 1));
    // The view was declared after the document and is destroyed before it, so it must be off the
    // document's list by then.
    doc.RemoveView(&view);
}

// ---------------------------------------------------------------- identity

TEST_F(RequestTest, PlugInObjectsAndIdentity)
{
    RecordingApplication application;
    CSHDoc doc;
    doc.m_pApplication = &application;
    // The engine is created before the table below, since the table takes the pointer from
    // GetEngine() at the moment it is built.
    doc.CreateEngine(false);
    struct Case {
        int32_t id;
        const void* expected;
    } cases[] = {{SH_CMD_GETKX, doc.GetEngine()},        {SH_CMD_GETQZ, nullptr},
                 {SH_CMD_GETAP, &application},           {SH_CMD_GETDC, nullptr},
                 {SH_CMD_GETFILEMANAGER, doc.GetFileManager()}, {SH_CMD_GETDOCUMENT, &doc}};
    for (const Case& c : cases) {
        // The variable starts with its own address, a value that no getter hands out. A null that
        // was written can so be told from an answer that never came.
        void* out = &out;
        EXPECT_EQ(0, Ask(doc, c.id, 0, Out(&out)));
        EXPECT_EQ(c.expected, out) << c.id;
    }

    // The instrument panel: nothing written while none is stored.
    void* panel = &panel;
    Ask(doc, SH_CMD_GETINSTRUMENTPANEL, 0, Out(&panel));
    EXPECT_EQ(&panel, panel);
    // The address of an int is enough for a panel here, because the two requests are checked only
    // for storing a pointer and handing it back.
    int token = 0;
    Ask(doc, SH_CMD_SETINSTRUMENTPANEL, 0, Out(&token));
    Ask(doc, SH_CMD_GETINSTRUMENTPANEL, 0, Out(&panel));
    EXPECT_EQ(&token, panel);
}

TEST_F(RequestTest, TextsAlwaysEndInsideTheCallersBuffer)
{
    CSHDoc doc;
    const std::string title = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ#@";
    // With 64 characters a buffer of 64 is exactly one too short, the case where a missing end
    // mark would show.
    ASSERT_EQ(64u, title.size());
    doc.SetTitle(title);
    doc.m_ApplicationName = title;
    // The last byte is always kept for a NUL: size 5 gives "0123" and one NUL, size 64 gives 63
    // characters and one NUL, size 1 gives the NUL alone. Sizes 0 and -3 leave no room for even
    // that, so nothing is written.
    struct Case {
        int size;
        size_t copied; // characters before the NULs; 0 with nothing written
        bool written;
    } cases[] = {{0, 0, false}, {1, 0, true}, {5, 4, true}, {64, 63, true}, {-3, 0, false}};
    for (int32_t id : {SH_CMD_GETTITLETEXT, SH_CMD_GETAPPLICATIONNAME}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + " size " + std::to_string(c.size));
            char buffer[80];
            // The buffer is larger than any size in the table and filled with a known letter, so
            // every byte written too far shows up, and buffer[64] can still be read.
            std::memset(buffer, 'x', sizeof buffer);
            // The buffer goes in param and its size in data, unlike SH_CMD_GETTITLE further down,
            // which takes its output pointer in data.
            EXPECT_EQ(0, Ask(doc, id, Out(buffer), c.size));
            if (!c.written) {
                EXPECT_EQ(std::string(80, 'x'), std::string(buffer, 80));
                continue;
            }
            EXPECT_EQ(title.substr(0, c.copied), std::string(buffer, c.copied));
            EXPECT_EQ(std::string(static_cast<size_t>(c.size) - c.copied, '\0'),
                      std::string(buffer + c.copied, static_cast<size_t>(c.size) - c.copied));
            EXPECT_EQ('x', buffer[c.size]) << "nothing past the buffer";
        }
        // A null buffer with a usable size has to be ignored as well.
        EXPECT_EQ(0, Ask(doc, id, 0, 5));
    }
    CString whole;
    Ask(doc, SH_CMD_GETTITLE, 0, Out(&whole));
    EXPECT_EQ(title, whole);
}

// ---------------------------------------------------------------- wells

TEST_F(RequestTest, WellsAreStoredOnlyInsideThePlateAndRedrawnOnlyOnAChange)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    RecordingView view;
    doc->AddView(&view);
    EXPECT_STREQ("S1", Well(*doc, 1).sampleName);
    EXPECT_STREQ("D1", Well(*doc, 1).detectorName[0]);

    int count = 0;
    Ask(*doc, SH_CMD_GETWELLCOUNT, 0, Out(&count));
    EXPECT_EQ(96, count);

    // 0 is outside the plate just like 97, because well numbers start at 1. INT_MAX catches an
    // addition that would overflow before the range is checked.
    for (int number : {0, -1, 97, INT_MAX}) {
        SCOPED_TRACE(number);
        TAGWELL untouched;
        std::strcpy(untouched.sampleName, "sentinel");
        Ask(*doc, SH_CMD_GETWELL, number, Out(&untouched));
        EXPECT_STREQ("sentinel", untouched.sampleName);
        // Cleared in each pass, so that a flag found set afterwards can only come from the refused
        // SETWELL.
        doc->SetModifiedFlag(FALSE);
        Ask(*doc, SH_CMD_SETWELL, number, Out(&untouched));
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(view.calls.empty());
    }

    // Well 14 is row 1, column 1 of the 8 x 12 plate.
    TAGWELL changed = Well(*doc, 14);
    std::strcpy(changed.sampleName, "S14");
    doc->SetModifiedFlag(FALSE);
    // Data 0 clears the results-changed flag without going through a view, so the flag checked
    // below is the work of SETWELL.
    Ask(*doc, SH_CMD_RESULTSCHANGED, 0, 0);
    Ask(*doc, SH_CMD_SETWELL, 14, Out(&changed));
    EXPECT_STREQ("S14", Well(*doc, 14).sampleName);
    // Rows and columns count from 0 here: 14 - 1 = 13 = 1 * 12 + 1, which is row 1, column 1. The
    // range names the same cell twice, as both corners are included.
    EXPECT_EQ(std::vector<std::string>{"RedrawWellRange 1,1,1,1"}, view.calls);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->IsResultsChanged());

    // The same record again changes nothing.
    doc->SetModifiedFlag(FALSE);
    Ask(*doc, SH_CMD_RESULTSCHANGED, 0, 0);
    Ask(*doc, SH_CMD_SETWELL, 14, Out(&changed));
    // The list was not cleared, so the single entry is still the redraw of the first store.
    EXPECT_EQ(1u, view.calls.size());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->IsResultsChanged());
    doc->RemoveView(&view);
    delete doc;
}

TEST_F(RequestTest, PlatesOfOtherWellCountsPassOnlyTheWellsBothHave)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    // The document has 96 wells, so the caller's plate is once smaller and once larger. Wells 1
    // and 3 exist on all of these plates and have to pass in both directions.
    for (int wells : {24, 384}) {
        SCOPED_TRACE(wells);
        // wells is indexed by the well number itself, so wells[1] is well 1 and wells[97] is the
        // first well the document does not have.
        TAGPLATE plate(wells, "caller");
        Ask(*doc, SH_CMD_GETPLATE, 0, Out(&plate));
        EXPECT_STREQ("S1", plate.wells[1].sampleName);
        if (wells > 96)
            std::strcpy(plate.wells[97].sampleName, "beyond");
        // The text names the well count, so the second pass cannot succeed with what the first one
        // left in the document.
        std::strcpy(plate.wells[3].sampleName, ("S3 of " + std::to_string(wells)).c_str());
        Ask(*doc, SH_CMD_SETPLATE, 0, Out(&plate));
        EXPECT_EQ("S3 of " + std::to_string(wells), std::string(Well(*doc, 3).sampleName));
    }
    // A plate without wells has nothing in common with the document; both requests must accept it
    // and copy nothing.
    TAGPLATE empty(0, "none");
    ASSERT_EQ(0, empty.wellCount);
    EXPECT_EQ(0, Ask(*doc, SH_CMD_GETPLATE, 0, Out(&empty)));
    EXPECT_EQ(0, Ask(*doc, SH_CMD_SETPLATE, 0, Out(&empty)));

    // The plate object itself; a single plate has no other, whatever name
    // is asked for.
    TAGPLATE* own = nullptr;
    // This hands out a pointer to the document's own plate and not a copy, so the test must not
    // delete it, and it is of no use once the document is gone.
    Ask(*doc, SH_CMD_GETPLATEWELLS, 0, Out(&own));
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(96, own->wellCount);
    TAGPLATE* named = nullptr;
    // The plate name goes in param. The unknown name "Plate 2" gives the same pointer as no name
    // at all.
    Ask(*doc, SH_CMD_GETPLATEWELLS, Out("Plate 2"), Out(&named));
    EXPECT_EQ(own, named);
    delete doc;
}

TEST_F(RequestTest, WellDyesFromTheNamedDetectorsAndThePassiveReference)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    TAGWELL empty;
    TAGWELL unknown;
    std::strcpy(unknown.detectorName[0], "D1");
    std::strcpy(unknown.detectorName[2], "D9");
    TAGWELL full;
    // Every byte of the name is filled and no NUL ends it, so the reader has to stop at the size
    // of the field.
    std::memset(full.detectorName[1], 'N', sizeof full.detectorName[1]);
    // ROX is the plate's passive reference. It is added only when the well names some detector:
    // the empty well gives an empty list, while the other two give ROX although their names are
    // not all known.
    struct Case {
        const char* name;
        const TAGWELL* well;
        CStringList dyes;
    } cases[] = {{"no named detector", &empty, {}},
                 {"unknown detectors", &unknown, {"FAM", "ROX"}},
                 {"a name filling its field", &full, {"FAM", "ROX"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old entry must be gone afterwards. With the empty well this is the only proof that
        // the list was cleared and not just left alone.
        CStringList dyes = {"left over"};
        Ask(*doc, SH_CMD_GETWELLDYES, Out(&dyes), Out(c.well));
        EXPECT_EQ(c.dyes, dyes);
    }
    // Without a list to fill, the request still answers 0.
    EXPECT_EQ(0, Ask(*doc, SH_CMD_GETWELLDYES, 0, Out(&unknown)));

    CStringList detectors;
    Ask(*doc, SH_CMD_GETPLATEDETECTORS, Out(&detectors), 0);
    EXPECT_EQ(CStringList{"D1"}, detectors);
    delete doc;
}

// What the engine asks of the detectors before it unmixes follows the plate's
// detector list and the passive reference from one analysis to the next:
// nothing of an earlier answer is kept.
TEST_F(RequestTest, DyesAndDetectorsFollowTheDetectorListBetweenAnalyses)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    CSHDetectorsBlob* detectors = doc->GetDetectorsBlob(0);
    ASSERT_NE(nullptr, detectors);
    TAGPROBE d1;
    d1.SetName("D1");
    d1.reporter = "VIC";
    d1.quencher = "TAMRA";
    ASSERT_EQ(0, detectors->AddDetector(d1));
    TAGWELL well;
    // This record is never stored in the plate. It keeps naming "D1" through all the steps, also
    // after the detector of that name has been removed.
    std::strcpy(well.detectorName[0], "D1");

    // The steps build on each other and must stay in this order: each change works on the same
    // document and on the same d1. After the last one the well still names a detector but the
    // plate no longer has it, so only the passive reference MUSTANG is left.
    struct Step {
        const char* what;
        std::function<void()> change;
        CStringList wellDyes, plateDyes;
        const char* reporterOfD1; // null: D1 is not on the plate
    } steps[] = {
        {"as added", [] {}, {"FAM", "ROX", "TAMRA", "VIC"}, {"FAM", "ROX", "TAMRA", "VIC"}, "VIC"},
        {"its reporter changed",
         [&] {
             // d1 is captured by reference, so the new reporter stays for the later steps and goes
             // into the renamed copy. A failed ASSERT inside a lambda leaves only the lambda; the
             // checks of the loop still run.
             d1.reporter = "FAM";
             ASSERT_TRUE(detectors->ReplaceDetector(d1));
         },
         {"FAM", "ROX", "TAMRA"}, {"FAM", "ROX", "TAMRA"}, "FAM"},
        {"the passive reference changed", [&] { doc->SetPassiveReference("MUSTANG"); },
         {"FAM", "MUSTANG", "TAMRA"}, {"FAM", "MUSTANG", "TAMRA"}, "FAM"},
        {"renamed",
         [&] {
             TAGPROBE renamed = d1;
             renamed.SetName("D1 renamed");
             ASSERT_EQ(0, detectors->RemoveDetector("D1"));
             ASSERT_EQ(0, detectors->AddDetector(renamed));
         },
         {"MUSTANG"}, {"MUSTANG"}, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        CStringList dyes = {"left over"};
        Ask(*doc, SH_CMD_GETWELLDYES, Out(&dyes), Out(&well));
        EXPECT_EQ(step.wellDyes, dyes);
        CStringList plate;
        Ask(*doc, SH_CMD_GETPLATEDYES, Out(&plate), 0);
        EXPECT_EQ(step.plateDyes, plate);
        TAGPROBE asked;
        // A name that is not found must leave the caller's record alone, so the preset text is the
        // expected value once "D1" is gone.
        asked.reporter = "untouched";
        Ask(*doc, SH_CMD_GETDETECTORBYNAME, Out("D1"), Out(&asked));
        EXPECT_EQ(step.reporterOfD1 ? step.reporterOfD1 : "untouched", asked.reporter);
    }
    delete doc;
}

// The first melting reading the engine asks for is the file's answer after
// every change of the readings: frames appended, the newest filling in, an
// older one rewritten, the block made anew.
TEST_F(RequestTest, TheFirstMeltingReadingFollowsTheReadings)
{
    // The file holds frames 0 to 2, so frame 3 below is the first one to be appended.
    CSHDoc* doc = OpenPlate("melt.kvr", DocShape{.wellsWithData = 4, .frames = 3});
    ASSERT_NE(nullptr, doc);
    KVR2FileManager& fm = *doc->GetFileManager();
    // Writes one record for each listed well of a frame. Wells that are not listed keep what they
    // had, which is how a half-filled reading and the rewriting of a single well are made.
    const auto put = [&](int frame, std::initializer_list<int> wells, uint16_t stage) {
        for (int w : wells) {
            KVR2WellRecord record{};
            record.header[0] = static_cast<uint16_t>(w);
            record.header[4] = stage;
            ASSERT_TRUE(fm.SetAcqDataWellRecord(&record, frame, w, kRawDataType));
        }
    };
    constexpr uint16_t kCycle = 1, kMelt = 65000;
    // The expected value is the first frame with a melting reading, or -1 for none. One well with
    // stage 0 is enough to make a frame count: frame 3 is reported while its other wells are empty
    // and no longer once they are filled. With melting from frame 5 on, setting well 2 of frame 1
    // to stage 0 moves the answer to 1, and undoing it brings back 5 and not -1.
    struct Step {
        const char* what;
        std::function<void()> change;
        int first;
    } steps[] = {
        {"amplification only", [] {}, -1},
        {"a new reading filling in (its other wells still empty)", [&] { put(3, {1}, kCycle); }, 3},
        {"that reading filled", [&] { put(3, {2, 3, 4}, kCycle); }, -1},
        {"a melting reading", [&] { put(4, {1, 2, 3, 4}, kMelt); }, 4},
        {"the newest rewritten as amplification", [&] { put(4, {1, 2, 3, 4}, kCycle); }, -1},
        {"melting from reading 5 on", [&] {
             put(5, {1, 2, 3, 4}, kMelt);
             put(6, {1, 2, 3, 4}, kMelt);
         }, 5},
        {"an older reading rewritten as melting", [&] { put(1, {2}, 0); }, 1},
        {"back to amplification", [&] { put(1, {2}, kCycle); }, 5},
        {"the block made anew without melting", [&] {
             // The old block is removed and the well numbers are given again before any record is
             // written. An answer remembered from the old block would still be 5 here.
             fm.RemoveAcquisitionDataBlock(kRawDataType);
             const uint16_t wells[] = {1, 2, 3, 4};
             fm.InitAcqDataWellNumberArray(wells, 4, kRawDataType);
             put(0, {1, 2, 3, 4}, kCycle);
             put(1, {1, 2, 3, 4}, kCycle);
         }, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // -7 is neither a frame nor the "none" of -1, so an output that was not written is
        // noticed.
        int readings = 0, fromFile = -7;
        fm.FindPCRMeltingParams(nullptr, readings, fromFile);
        EXPECT_EQ(step.first, fromFile) << "the file's own answer";
        // Asked twice, so that an answer the document may have kept from the first time is checked
        // as well as the fresh one.
        for (int again = 0; again < 2; ++again) {
            int first = -7;
            Ask(*doc, SH_CMD_GETMELTPARAMS, 0, Out(&first));
            EXPECT_EQ(step.first, first) << again;
        }
    }
    delete doc;
}

// ---------------------------------------------------------------- run state

TEST_F(RequestTest, RunStateFlagsThroughARun)
{
    RecordingApplication application;
    CSHDoc doc;
    doc.m_pApplication = &application;
    RecordingView view;
    RecordingPanel panel;
    // Set directly on the view, so the panel is in place without a request that would have effects
    // of its own.
    view.mainPanel = &panel;
    doc.AddView(&view);

    // The answer is a single byte. The three bytes after it are preset, and the check on the next
    // one fails if a whole int is written.
    auto running = [&] {
        uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        Ask(doc, SH_CMD_ISRUNNING, 0, Out(bytes));
        EXPECT_EQ(0xAA, bytes[1]) << "one byte only";
        return int(bytes[0]);
    };
    // This answer is a full int, unlike the one of ISRUNNING. The preset 7 would show a request
    // that wrote nothing.
    auto finished = [&] {
        int value = 7;
        Ask(doc, SH_CMD_ISRUNFINISHED, 0, Out(&value));
        return value;
    };

    // The run type is set before the start because a pure-dye run is what sets
    // m_bPureDyeNotExtracted; the flag then stays until SH_CMD_SETANALYZED clears it.
    Ask(doc, SH_CMD_SETRUNTYPE, 0, kRunTypePureDye);
    EXPECT_EQ(0, running());
    Ask(doc, SH_CMD_RUNSTARTED);
    EXPECT_EQ(1, running());
    EXPECT_EQ(0, finished());
    EXPECT_TRUE(doc.m_bPureDyeNotExtracted);

    // The results flag, the modified flag and the recorded events are all reset, so that
    // everything checked next comes from SH_CMD_RUNFINISHED alone.
    Ask(doc, SH_CMD_RESULTSCHANGED, 0, 0);
    doc.SetModifiedFlag(FALSE);
    application.events.clear();
    // This one request ends the running state, sets the finished state, fills the panel once for
    // printing, tells the application about the results and marks the document as modified.
    Ask(doc, SH_CMD_RUNFINISHED);
    EXPECT_EQ(0, running());
    EXPECT_EQ(1, finished());
    EXPECT_EQ(std::vector<int>{POPULATE_PRINT}, panel.reasons);
    EXPECT_EQ(std::vector<int32_t>{AP_EVENT_RESULTSCHANGED}, application.Ids());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.IsResultsChanged());

    Ask(doc, SH_CMD_SETANALYZED);
    EXPECT_FALSE(doc.m_bPureDyeNotExtracted);
    int analysed = 0;
    Ask(doc, SH_CMD_ISANALYZED2, 0, Out(&analysed));
    EXPECT_EQ(1, analysed);

    // The cycle count ignores 0.
    Ask(doc, SH_CMD_SETCYCLECOUNT, 0, 40);
    Ask(doc, SH_CMD_SETCYCLECOUNT, 0, 0);
    int cycles = 0;
    Ask(doc, SH_CMD_GETCYCLECOUNT, 0, Out(&cycles));
    EXPECT_EQ(40, cycles);
    doc.RemoveView(&view);
}

TEST_F(RequestTest, UnsetRunTypeIsShownBeforeItIsGiven)
{
    CSHDoc doc;
    // The answer is queued before the request, because the message box opens while the request is
    // being handled.
    presenter.ScriptAnswer(orvex::IDOK);
    // The unset type is not only reported in the box but also written as 0, so the preset 9 has to
    // disappear.
    int type = 9;
    Ask(doc, SH_CMD_GETRUNTYPE, 0, Out(&type));
    EXPECT_EQ(0, type);
    ASSERT_EQ(1u, presenter.MessageBoxes().size());
    EXPECT_EQ("Invalid Run Type", presenter.MessageBoxes()[0].text);
    EXPECT_EQ("", presenter.MessageBoxes()[0].caption);
}

TEST_F(RequestTest, AnOpenedDocumentKeepsItsProfileAgainstTheDefault)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    TAGTPROTOCOL before{};
    Ask(*doc, SH_CMD_GETTHERMALPROTOCOL, 0, Out(&before));
    TAGTPROTOCOL other = before;
    // Picks a stage count that surely differs from the file's: 3 becomes 2, anything else becomes
    // 3. Without a difference the comparisons below would prove nothing.
    other.stageCount = static_cast<uint16_t>(before.stageCount == 3 ? 2 : 3);
    other.sampleVolume = 25;

    doc->SetModifiedFlag(FALSE);
    // With 2001 in param the opened document refuses the profile, and a null pointer is ignored.
    // The same profile with param 0 is stored further down, so it is the parameter and not the
    // content that is turned down.
    Ask(*doc, SH_CMD_SETTHERMALPROTOCO, 2001, Out(&other));
    Ask(*doc, SH_CMD_SETTHERMALPROTOCO, 0, 0);
    TAGTPROTOCOL now{};
    Ask(*doc, SH_CMD_GETTHERMALPROTOCOL, 0, Out(&now));
    EXPECT_EQ(0, std::memcmp(&before, &now, sizeof now));
    EXPECT_FALSE(doc->IsModified());

    Ask(*doc, SH_CMD_SETTHERMALPROTOCO, 0, Out(&other));
    Ask(*doc, SH_CMD_GETTHERMALPROTOCOL, 0, Out(&now));
    EXPECT_EQ(0, std::memcmp(&other, &now, sizeof now));
    EXPECT_TRUE(doc->IsModified());
    int stages = 0;
    Ask(*doc, SH_CMD_GETSTAGECOUNT, 0, Out(&stages));
    EXPECT_EQ(other.stageCount, stages);
    delete doc;
}

TEST_F(RequestTest, AFailedWriteOfTheRunStateLeavesFileAndDocumentAsTheyWere)
{
    CSHDoc* doc = OpenPlate("data.kvr", DocShape{.wellsWithData = 4});
    ASSERT_NE(nullptr, doc);
    const std::string path = doc->GetPathName();
    // The original bytes are kept, so the test can tell later that the failed writes did not touch
    // the first file either.
    const std::string bytes = orvex::testing::ReadAll(path);
    // A folder in the way of the file: the writer cannot put it there.
    const fs::path blocked = HomeDir() / "docs" / "blocked.kvr";
    // The inner folder lets the checks see whether a failed write has removed or emptied what
    // stood at the target's place.
    fs::create_directories(blocked / "inside");
    doc->SetPathName(blocked.string(), false);
    KVR2FileManager& fm = *doc->GetFileManager();
    // Both requests write the file. When that fails, the document must keep its 3 frames, its 4
    // wells and the status "DONE", so the change in memory may not outlast the failed write.
    for (int32_t id : {SH_CMD_CLEARACQUISITION, SH_CMD_STORECALIBRATION}) {
        SCOPED_TRACE(id);
        Ask(*doc, id, 0, 0);
        EXPECT_EQ(3, fm.GetDataFrameCount(kRawDataType));
        EXPECT_EQ(4, fm.GetWellCount(kRawDataType));
        EXPECT_EQ("DONE", fm.GetAcquisitionStatus());
        EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    }
    EXPECT_EQ(bytes, orvex::testing::ReadAll(path));

    // Written where it can be: the raw data are gone from file and document.
    doc->SetPathName(path, false);
    Ask(*doc, SH_CMD_CLEARACQUISITION);
    EXPECT_EQ(nullptr, fm.GetAcqDataBlock(kRawDataType));
    // A second manager reads the file again, so these checks see what is on the disk and not what
    // the document has in memory.
    KVR2FileManager back;
    ASSERT_EQ(0, back.ReadFromFile(path.c_str(), false));
    EXPECT_EQ("ZERO", back.GetAcquisitionStatus());
    EXPECT_EQ(nullptr, back.GetAcqDataBlock(kRawDataType));
    delete doc;
}

// The run's end state belongs to the run, not to the file: a file that
// cannot take it (a full disk) stays as it was, and the document keeps the
// state for the next save.
TEST_F(RequestTest, ARunEndTheFileCannotTakeIsKeptForTheNextSave)
{
    // Each case starts from a file in the opposite state, so the status checked later cannot be
    // the one it was opened with.
    struct Case {
        intptr_t finished;
        const char* status;
    };
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    for (const Case c : {Case{1, "DONE"}, Case{0, "PROG"}}) {
        SCOPED_TRACE(c.status);
        // A run that has not ended yet opens with its question.
        if (c.finished)
            presenter.ScriptAnswer(orvex::IDYES);
        // For finished 1 the file says "PROG" and has to end as "DONE"; for finished 0 it is the
        // other way round.
        CSHDoc* doc = Open(MakeDoc(c.status + std::string(".kvr"),
                                   DocShape{.status = c.finished ? "PROG" : "DONE", .wellsWithData = 4,
                                            .setupWells = 96, .sample = "S1", .detector = "D1"}));
        ASSERT_NE(nullptr, doc);
        presenter.Clear();
        const std::string path = doc->GetPathName();
        const fs::path blocked = HomeDir() / "docs" / "blocked.kvr";
        fs::create_directories(blocked / "inside");
        doc->SetPathName(blocked.string(), false);
        doc->SetModifiedFlag(FALSE);
        KVR2FileManager& fm = *doc->GetFileManager();

        Ask(*doc, SH_CMD_SETRUNSTATUS, 0, c.finished);
        EXPECT_TRUE(fs::is_directory(blocked / "inside"));
        // Unlike SH_CMD_CLEARACQUISITION above, the new status stays in memory although the write
        // failed, and the modified flag makes sure that the next save is still due.
        EXPECT_EQ(c.status, fm.GetAcquisitionStatus());
        EXPECT_EQ(3, fm.GetDataFrameCount(kRawDataType));
        EXPECT_TRUE(doc->IsModified());

        // Where there is room, the save writes it.
        doc->SetPathName(path, false);
        // The path was put back first. This save carries the status to the file and clears the
        // modified flag, while the 3 frames of raw data stay.
        ASSERT_TRUE(doc->OnSaveDocument(path.c_str()));
        KVR2FileManager back;
        ASSERT_EQ(0, back.ReadFromFile(path.c_str(), false));
        EXPECT_EQ(c.status, back.GetAcquisitionStatus());
        EXPECT_EQ(3, back.GetDataFrameCount(kRawDataType));
        EXPECT_FALSE(doc->IsModified());
        delete doc;
        // Takes away this pass's files and the blocking folder, so the next case starts from an
        // empty place.
        fs::remove_all(HomeDir() / "docs");
    }
}

// ---------------------------------------------------------------- calibration

TEST_F(RequestTest, StoreCalibrationPutsTheSystemCalibrationAndTheUsedWellsIntoTheFile)
{
    // Both calibrations are saved into this system folder before the request is sent, since the
    // request copies what is there into the document's file.
    CString folder;
    ASSERT_TRUE(GetSystemFolder(11, folder, true));
    // Each value tells where it belongs: array 3 at index 9 holds 3009. Two arrays or wells that
    // are swapped on the way therefore cannot go unnoticed.
    std::vector<std::vector<float>> block(8, std::vector<float>(96));
    for (int a = 0; a < 8; ++a)
        for (int w = 0; w < 96; ++w)
            block[a][w] = 1000.0f * a + w;
    ASSERT_TRUE(SaveBackgroundCalibration(folder, 96, block[0].data(), block[1].data(), block[2].data(),
                                          block[3].data(), block[4].data(), block[5].data(), block[6].data(),
                                          block[7].data()));
    CDyeList dyes;
    for (const char* name : {"FAM", "ROX"})
        for (int w = 0; w < 96; ++w) {
            auto entry = std::make_unique<CDyeListEntry>();
            entry->m_Name = name;
            // The index counts from 0, so well 3 has index 2. Its second value is 1 * 2 + 2 = 4
            // for FAM and 2 * 2 + 2 = 6 for ROX.
            entry->m_Index = w;
            for (int v = 0; v < 4; ++v)
                entry->m_Values[v] = (name[0] == 'F' ? 1.0f : 2.0f) * (v + 1) + w;
            dyes.push_back(std::move(entry));
        }
    ASSERT_TRUE(SavePureDyeCalibration(folder, dyes));

    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    // These two wells are marked as omitted and have to be missing from the raw data's well
    // numbers later, which leaves 94 of the 96.
    for (int number : {5, 9}) {
        TAGWELL well = Well(*doc, number);
        well.omitted = 1;
        Ask(*doc, SH_CMD_SETWELL, number, Out(&well));
    }
    Ask(*doc, SH_CMD_SETRUNTYPE, 0, kRunTypeRealTime);
    Ask(*doc, SH_CMD_STORECALIBRATION);
    const std::string path = doc->GetPathName();
    // The document is gone before the file is read, so nothing below can come from its memory.
    delete doc;

    KVR2FileManager back;
    ASSERT_EQ(0, back.ReadFromFile(path.c_str(), false));
    const CAcqDataComp* raw = back.GetAcqDataBlock(kRawDataType);
    ASSERT_NE(nullptr, raw);
    std::vector<uint16_t> expected;
    for (uint16_t w = 1; w <= 96; ++w)
        if (w != 5 && w != 9)
            expected.push_back(w);
    EXPECT_EQ(expected, raw->GetWellNumbers());

    KVR2PureDye* pureDye = nullptr;
    KVR2BGC* background = nullptr;
    int pureDyes = 0, backgrounds = 0;
    ASSERT_EQ(0, back.GetCalibrationInfo(pureDye, &pureDyes, background, &backgrounds));
    // GetCalibrationInfo hands out objects that the caller has to delete, so both are put under an
    // owner before the next ASSERT can leave the test.
    std::unique_ptr<KVR2PureDye> ownedDye(pureDye);
    std::unique_ptr<KVR2BGC> ownedBackground(background);
    ASSERT_EQ(1, pureDyes);
    ASSERT_EQ(1, backgrounds);
    EXPECT_EQ(0, std::memcmp(background->m_Code, "BKGD", 4));
    // The background keeps an entry for all 96 wells; leaving out the omitted ones concerns only
    // the raw data.
    ASSERT_EQ(96, background->GetEntryCount());
    // The file keeps each float as a 32-bit word with the same bits. memcpy brings the bits back,
    // where a plain conversion would turn the word's integer value into a float.
    auto asFloat = [](uint32_t word) {
        float f;
        std::memcpy(&f, &word, sizeof f);
        return f;
    };
    // Entry 9 is well 10. Its eight values are 9, 1009, 2009 and so on up to 7009, one from each
    // array.
    const KVR2BGCEntry& well10 = background->m_Entries[9];
    ASSERT_EQ(8u, well10.m_Values.size());
    for (int a = 0; a < 8; ++a)
        EXPECT_FLOAT_EQ(block[a][9], asFloat(well10.m_Values[a])) << a;

    // The dyes follow one another with 96 entries each, so well 3 is entry 2 for FAM and entry 96
    // + 2 = 98 for ROX.
    ASSERT_EQ(2 * 96, pureDye->GetEntryCount());
    const KVR2PureDyeEntry& famWell3 = pureDye->m_Entries[2];
    const KVR2PureDyeEntry& roxWell3 = pureDye->m_Entries[96 + 2];
    EXPECT_EQ("FAM", famWell3.GetName());
    EXPECT_EQ("ROX", roxWell3.GetName());
    EXPECT_EQ(2, famWell3.m_EntryNumber);
    // The value with index 1 of ROX at index 2, which is 6 by the formula used when the dyes were
    // made.
    EXPECT_FLOAT_EQ(2.0f * 2 + 2, asFloat(roxWell3.m_Values[1]));
    // Colours are three 16-bit parts. Here the first dye gets red and the second one green.
    const uint16_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    EXPECT_EQ(0, std::memcmp(red, famWell3.m_Colour, sizeof red));
    EXPECT_EQ(0, std::memcmp(green, roxWell3.m_Colour, sizeof green));

    // A script outside the program goes through the saved file and reports by its exit status.
    // HUB_KVR_WALK has to be a string literal, as it is joined to its neighbours at compile time,
    // and the path is quoted for the shell.
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 " HUB_KVR_WALK " '" + path + "'");
    EXPECT_EQ(0, walk.status) << walk.output;
}

TEST_F(RequestTest, BackgroundCheckAgainstTheSystemCalibration)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    // No calibration has been saved yet, so the first check opens a box and needs an answer
    // waiting for it.
    presenter.ScriptAnswer(orvex::IDOK);
    int answer = 9;
    Ask(*doc, SH_CMD_CHECKBACKGROUNDFILE, 0, Out(&answer));
    // -2 stands for missing or damaged data, 0 further down for a usable calibration. The preset 9
    // is neither.
    EXPECT_EQ(-2, answer);
    ASSERT_EQ(1u, presenter.MessageBoxes().size());
    EXPECT_EQ("Background calibration data is missing or corrupt.\nPlease re-run the Background and try again.",
              presenter.MessageBoxes()[0].text);
    EXPECT_EQ(orvex::mb::ICONWARNING, presenter.MessageBoxes()[0].flags & orvex::mb::ICONMASK);

    CString folder;
    ASSERT_TRUE(GetSystemFolder(11, folder, true));
    std::vector<float> values(96, 1.0f);
    // One array serves for all eight, because only the presence of a readable calibration counts
    // here and not its values.
    ASSERT_TRUE(SaveBackgroundCalibration(folder, 96, values.data(), values.data(), values.data(), values.data(),
                                          values.data(), values.data(), values.data(), values.data()));
    Ask(*doc, SH_CMD_CHECKBACKGROUNDFILE, 0, Out(&answer));
    EXPECT_EQ(0, answer);
    // Still the one box from the first check: a successful check stays silent.
    EXPECT_EQ(1u, presenter.MessageBoxes().size());
    delete doc;
}

TEST_F(RequestTest, FirstSampleNameUpperCasedIntoTheUserSettings)
{
    // The sample is in lower case, so the "ROX" read back proves the change to capitals.
    CSHDoc* doc = OpenPlate("sim.kvr", DocShape{.sample = "rox", .detector = "D1"});
    ASSERT_NE(nullptr, doc);
    Ask(*doc, SH_CMD_STOREFIRSTSAMPLENAME);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true));
    EXPECT_STREQ("ROX", key.QueryString("Sim Dye Name", ""));
    key.Close();

    // An empty first sample leaves the value alone.
    TAGWELL first = Well(*doc, 1);
    // Cutting the name at its first character makes it an empty string while the rest of the
    // record stays as it was.
    first.sampleName[0] = 0;
    Ask(*doc, SH_CMD_SETWELL, 1, Out(&first));
    // Another value is put in place before the request. If the old "ROX" stood there, a value
    // written again could not be told from one left alone.
    WriteSimDyeName("FAM");
    Ask(*doc, SH_CMD_STOREFIRSTSAMPLENAME);
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true));
    EXPECT_STREQ("FAM", key.QueryString("Sim Dye Name", ""));
    delete doc;
}

// ---------------------------------------------------------------- events

TEST_F(RequestTest, AnalyzeCountsAndCanAnalyzeNeedsTheApplicationsYes)
{
    CSHDoc alone;
    // One analysis is started directly and one through the request, so the count of 2 shows that
    // both ways are counted, even without an application.
    alone.Analyze(0);
    Ask(alone, SH_CMD_ANALYZE);
    EXPECT_EQ(2, alone.m_nAnalyseCount);
    EXPECT_FALSE(alone.CanAnalyze());

    // The application has to agree twice: it writes a value other than 0 through data, and it
    // answers 0. With 1 and the answer -1 the document may not analyse, and 5 is as good a yes as
    // 1.
    struct Case {
        int sets;
        long answer;
        bool can;
    } cases[] = {{1, 0, true}, {0, 0, false}, {1, -1, false}, {5, 0, true}};
    for (const Case& c : cases) {
        RecordingApplication application;
        application.answers[AP_EVENT_ONCOMMAND] = c.answer;
        // The hook runs inside DoCommand before the answer is looked up, so the value it writes
        // and the answer reach the document in the same call. It checks data because the address
        // comes from the sender.
        application.onEvent = [&](int32_t id, intptr_t param, intptr_t data) {
            if (id == AP_EVENT_ONCOMMAND && param == AP_CMD_CANANALYZE && data)
                *reinterpret_cast<int*>(data) = c.sets;
        };
        // Declared after the application and so destroyed before it: the document's pointer to the
        // application stays valid to the end.
        CSHDoc doc;
        doc.m_pApplication = &application;
        EXPECT_EQ(c.can, doc.CanAnalyze()) << c.sets << " " << c.answer;
    }

    // A plate read whose setting flag is clear is analysed with data 1.
    RecordingApplication application;
    CSHDoc doc;
    doc.m_pApplication = &application;
    for (int type : {kRunTypePlateRead, kRunTypeRealTime}) {
        // Emptied in each pass, so that events[0] belongs to this run type and the count of 1
        // covers this analysis only.
        application.events.clear();
        Ask(doc, SH_CMD_SETRUNTYPE, 0, type);
        Ask(doc, SH_CMD_ANALYZE);
        ASSERT_EQ(1u, application.events.size());
        EXPECT_EQ(AP_CMD_ANALYZE, application.events[0].param);
        EXPECT_EQ(type == kRunTypePlateRead ? 1 : 0, application.events[0].data);
    }
}

TEST_F(RequestTest, StudySettingsAreAnnouncedBeforeTheyAreStored)
{
    RecordingApplication application;
    CSHDoc doc;
    doc.m_pApplication = &application;
    doc.m_Calibrator = "old";
    doc.m_EndogenousControl = "old";
    doc.m_Confidence = "old";
    doc.m_nStudyAnalysisType = 1;
    std::vector<std::string> seen;
    // The hook runs while the setting is being changed, so it reads the old value from the
    // document and the new one from the event. "old->C2" would read "C2->C2" if the value were
    // stored first.
    application.onEvent = [&](int32_t id, intptr_t, intptr_t data) {
        switch (id) {
        case AP_EVENT_RQCALIBRATORCHANGED:
            seen.push_back(doc.m_Calibrator + "->" + reinterpret_cast<const char*>(data));
            break;
        case AP_EVENT_RQSETTING2CHANGED:
            seen.push_back(doc.m_EndogenousControl + "->" + reinterpret_cast<const char*>(data));
            break;
        case AP_EVENT_CONFIDENCECHANGED:
            seen.push_back(doc.m_Confidence + "->" + reinterpret_cast<const char*>(data));
            break;
        case AP_EVENT_RQANALYSISTYPECHANGED:
            seen.push_back(std::to_string(doc.m_nStudyAnalysisType) + "->" + std::to_string(data));
            break;
        }
    };
    doc.SetCalibrator("C2");
    const CString endogenous = "GAPDH";
    // The request takes a pointer to a CString, while the event carries plain characters, which
    // the hook reads as const char*.
    Ask(doc, SH_CMD_SETRQSETTING2, 0, Out(&endogenous));
    doc.SetConfidence("99.00");
    doc.SetStudyAnalysisType(3);
    EXPECT_EQ((std::vector<std::string>{"old->C2", "old->GAPDH", "old->99.00", "1->3"}), seen);

    CString text;
    Ask(doc, SH_CMD_GETRQCALIBRATOR, 0, Out(&text));
    EXPECT_EQ("C2", text);
    Ask(doc, SH_CMD_GETRQSETTING2, 0, Out(&text));
    EXPECT_EQ("GAPDH", text);

    // The confidence stored through the bus is not announced.
    application.events.clear();
    CString confidence = "97.00";
    Ask(doc, SH_CMD_SETCONFIDENCE, 0, Out(&confidence));
    EXPECT_TRUE(application.events.empty());
    EXPECT_EQ("97.00", doc.m_Confidence);

    // The study dialog's choices come from the application; the stored
    // text is what it shows selected.
    application.onEvent = [](int32_t id, intptr_t, intptr_t data) {
        if (id == AP_EVENT_RQLISTCALIBRATORS || id == AP_EVENT_RQLISTSETTING2)
            reinterpret_cast<CStringList*>(data)->push_back(id == AP_EVENT_RQLISTCALIBRATORS ? "C1" : "ACTB");
        if (id == AP_EVENT_RQGETANALYSISTYPE)
            *reinterpret_cast<int*>(data) = 2;
    };
    // Both calls append to this one list. It ends with "C1" and "ACTB", so the second call must
    // not clear what the first one found.
    CStringList choices;
    EXPECT_EQ("C2", doc.ListCalibrators(choices));
    EXPECT_EQ("GAPDH", doc.ListSecondSettings(choices));
    EXPECT_EQ((CStringList{"C1", "ACTB"}), choices);
    EXPECT_EQ(2, doc.AskStudyAnalysisType());
    CSHDoc alone;
    // Without an application there is nobody to ask, and -1 says so.
    EXPECT_EQ(-1, alone.AskStudyAnalysisType());

    // Types 0 and 3 belong to group 1, types 1 and 2 to group 0. The numbers just outside, -1 and
    // 4, give -1, and the preset 9 shows that this too is written.
    struct Group {
        int type, group;
    } groups[] = {{0, 1}, {3, 1}, {1, 0}, {2, 0}, {-1, -1}, {4, -1}};
    for (const Group& g : groups) {
        doc.m_nStudyAnalysisType = g.type;
        int group = 9;
        Ask(doc, SH_CMD_GETRQTYPEGROUP, 0, Out(&group));
        EXPECT_EQ(g.group, group) << g.type;
    }
}

TEST_F(RequestTest, QueryListReadyAndSelectionEvents)
{
    RecordingApplication application;
    CSHDoc doc;
    doc.m_pApplication = &application;
    CObList queries;
    // Data chooses which of the two events is sent; the list pointer in param is passed on to the
    // application unchanged.
    for (int data : {0, 1}) {
        application.events.clear();
        Ask(doc, SH_CMD_PREPAREQUERYLIST, Out(&queries), data);
        ASSERT_EQ(1u, application.events.size());
        EXPECT_EQ(data ? AP_EVENT_QUERYLISTREADY2 : AP_EVENT_QUERYLISTREADY, application.events[0].id);
        EXPECT_EQ(Out(&queries), application.events[0].param);
    }

    application.events.clear();
    ONSELECTWELL selection;
    selection.wellCount = 96;
    SelectWell(selection, 14);
    doc.SetWellSelection(selection);
    ASSERT_EQ(1u, application.events.size());
    EXPECT_EQ(AP_EVENT_SELECTIONCHANGED, application.events[0].id);
    // The event points to the selection the document has stored, not to the caller's record, so an
    // application that reads it sees the new state.
    EXPECT_EQ(Out(&doc.m_WellSelection), application.events[0].data);
    ONSELECTWELL back;
    Ask(doc, SH_CMD_GETWELLSELECTION, 0, Out(&back));
    EXPECT_EQ(0, std::memcmp(&selection, &back, sizeof back));
    // A null target is ignored and still answered with 0.
    EXPECT_EQ(0, Ask(doc, SH_CMD_GETWELLSELECTION, 0, 0));
}

// ---------------------------------------------------------------- windows

TEST_F(RequestTest, ViewRequestsReachTheProgramsView)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    RecordingView view;
    RecordingPanel panel;
    doc->AddView(&view);

    // 0xFF00: the instrument is left alone; nobody is connected.
    Ask(*doc, SH_CMD_SETMAINPANEL, 0xFF00, 0);
    EXPECT_TRUE(view.calls.empty());
    Ask(*doc, SH_CMD_SETMAINPANEL, 0xFF00, Out(&panel));
    EXPECT_EQ(&panel, view.mainPanel);
    ASSERT_FALSE(app.statuses.empty());
    EXPECT_EQ("Disconnected", app.statuses.back());

    // An absolute quantification document is redrawn at once until it has
    // been analysed twice.
    view.calls.clear();
    // Three requests with an analysis between them. The count is 0 at the first and 1 at the
    // second, so both are followed by RedrawNow; at the third it is 2 and the redraw is left out.
    // The panel is filled all three times.
    Ask(*doc, SH_CMD_POPULATE, 0, POPULATE_DETECTORS);
    doc->Analyze(0);
    Ask(*doc, SH_CMD_POPULATE, 0, POPULATE_ANALYSIS);
    doc->Analyze(0);
    Ask(*doc, SH_CMD_POPULATE, 0, POPULATE_ANALYSIS);
    EXPECT_EQ((std::vector<int>{POPULATE_DETECTORS, POPULATE_ANALYSIS, POPULATE_ANALYSIS}), panel.reasons);
    EXPECT_EQ((std::vector<std::string>{"RedrawNow", "RedrawNow"}), view.calls);

    // Starts with an address that is not the panel's, so a result that was not written differs
    // from both a hit and a miss.
    IPanel* found = reinterpret_cast<IPanel*>(&found);
    Ask(*doc, SH_CMD_SEARCHID, 7, Out(&found));
    EXPECT_EQ(&panel, found);
    // An unknown ID writes a null; it does not leave the earlier hit in place.
    Ask(*doc, SH_CMD_SEARCHID, 8, Out(&found));
    EXPECT_EQ(nullptr, found);

    view.calls.clear();
    int mode = -1;
    Ask(*doc, SH_CMD_SHOWPLATEGRID, 2);
    Ask(*doc, SH_CMD_GETPLATEGRIDMODE, 0, Out(&mode));
    EXPECT_EQ(2, mode);
    Ask(*doc, SH_CMD_SHOWPLATEGRIDFIXED, 1, 120);
    // Hiding has no call of its own on the view. It arrives as ShowPlateGrid with mode 0, which is
    // also what the mode request then reports.
    Ask(*doc, SH_CMD_HIDEPLATEGRID);
    Ask(*doc, SH_CMD_GETPLATEGRIDMODE, 0, Out(&mode));
    EXPECT_EQ(0, mode);
    // Row and column share the data argument, the row in the upper 16 bits and the column in the
    // lower: (3 << 16) | 7 is row 3, column 7. The colour 0x00FF00 is 65280 in the recorded text.
    Ask(*doc, SH_CMD_SETWELLCOLOR, 0x00FF00, (3 << 16) | 7);
    const int range[4] = {0, 1, 2, 3};
    Ask(*doc, SH_CMD_SELECTWELLRANGE, 0, Out(range));
    // Without a range the view is not called, so the list below holds only one SelectWellRange.
    Ask(*doc, SH_CMD_SELECTWELLRANGE, 0, 0);
    // Not a real device context. The recording view never looks behind the pointer, so any address
    // that is not null will do.
    CDC* dc = reinterpret_cast<CDC*>(&mode);
    CPrintInfo info;
    Ask(*doc, SH_CMD_PRINTPLATEGRID, Out(dc), Out(&info));
    Ask(*doc, SH_CMD_RECALCLAYOUT);
    EXPECT_EQ((std::vector<std::string>{"ShowPlateGrid 2", "ShowPlateGrid 1 fixed 120", "ShowPlateGrid 0",
                                        "SetWellColor 65280 3,7", "SelectWellRange 0,1,2,3", "PrintPlateGrid",
                                        "RecalcLayout"}),
              view.calls);
    doc->RemoveView(&view);
    delete doc;
}

// A document shown the way the program shows it: a main frame whose child
// frame holds the document's view and brings a menu bar with "&File" and an
// "&Analysis" place for the application's pop-up.
class DocumentWindow {
public:
    // The main frame exists before the child is created in it, and the child gets its menu before
    // its creation. The view joins the document before InitialUpdateFrame, the last step, after
    // which the main frame has to show the child's bar.
    explicit DocumentWindow(CSHDoc& document) : m_doc(document)
    {
        CMenu bar;
        bar.CreateMenu();
        CMenu file;
        file.CreatePopupMenu();
        file.AppendMenu(MF_STRING, 0xE101, "&Open...");
        file.AppendMenu(MF_STRING, 0, "&Export");
        // Detach gives up the handle, so the local CMenu does not destroy a menu that now hangs in
        // the bar. The bar itself is passed to the member menuBar in the same way.
        bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(file.Detach()), "&File");
        bar.AppendMenu(MF_STRING, 0, "&Analysis");
        menuBar.Attach(bar.Detach());
        frame.CreateFrame("Main", true);
        child = new CMDIChildWnd;
        child->SetSharedMenu(menuBar);
        view = new RecordingView;
        child->CreateChild(&frame, view, &m_doc, "Doc");
        m_doc.AddView(view);
        child->InitialUpdateFrame(&m_doc, true);
    }
    ~DocumentWindow()
    {
        // The document lets go of the view before the child frame that holds it is deleted.
        m_doc.RemoveView(view);
        delete child;
    }

    // The bar outlives the frames that show it.
    CMenu menuBar;
    CMDIFrameWnd frame;
    CMDIChildWnd* child = nullptr;
    RecordingView* view = nullptr;

private:
    CSHDoc& m_doc;
};

// Lists one level of a menu only and marks an item that opens a pop-up with ">". A plain
// "&Analysis" and one with a menu behind it thus compare as different.
std::vector<std::string> Texts(HMENU menu)
{
    std::vector<std::string> texts;
    for (const MenuItem& item : CMenu::FromHandle(menu)->Items())
        texts.push_back(item.text + (item.popup ? ">" : ""));
    return texts;
}

class MenuRequestTest : public RequestTest {
protected:
    // What the application builds and destroys at once.
    static void AskWithPopup(CSHDoc& doc, int32_t request, const char* title)
    {
        // The menu ends with this function. Whatever the bar shows after the call must therefore
        // be independent of this handle.
        CMenu popup;
        popup.CreatePopupMenu();
        popup.AppendMenu(MF_STRING, AP_CMD_ANALYZE, "&Analyze");
        popup.AppendMenu(MF_STRING, AP_CMD_ANALYSISSETTINGS, "A&nalysis Settings...");
        Ask(doc, request, reinterpret_cast<intptr_t>(popup.GetSafeHmenu()), Out(title));
    }

    // The order of these members matters: the window keeps a reference to the document and has to
    // be built after it and destroyed before it, and frame refers into the window.
    CSHDoc doc;
    DocumentWindow window{doc};
    CMDIFrameWnd& frame = window.frame;
};

TEST_F(MenuRequestTest, AnApplicationsPopUpReplacesTheItemOfItsTitleAndKeepsItsIds)
{
    // Makes sure that the main frame shows the child's bar at all; the later comparisons read the
    // menu through the frame.
    ASSERT_EQ(window.menuBar.GetSafeHmenu(), frame.GetMenu());
    AskWithPopup(doc, SH_CMD_INSERTMENU, "&Analysis");
    EXPECT_EQ((std::vector<std::string>{"&File>", "&Analysis>"}), Texts(frame.GetMenu()));
    CMenu* bar = CMenu::FromHandle(frame.GetMenu());
    EXPECT_EQ((std::vector<std::string>{"&Analyze", "A&nalysis Settings..."}),
              Texts(bar->GetSubMenu(1)->GetSafeHmenu()));
    // The menu bar shows it.
    const QList<QAction*> actions = frame.GetMainWindow()->menuBar()->actions();
    ASSERT_EQ(2, actions.size());
    ASSERT_NE(nullptr, actions[1]->menu());
    EXPECT_EQ("&Analyze", actions[1]->menu()->actions().value(0)->text().toStdString());

    // Items by command: greyed, checked, read back.
    unsigned state = 0xFFFF;
    // Items are found by command id inside the pop-up that was just inserted, so this also shows
    // that the ids came through the insertion.
    Ask(doc, SH_CMD_ENABLEMENUITEM, AP_CMD_ANALYZE, MF_GRAYED);
    Ask(doc, SH_CMD_CHECKMENUITEM, AP_CMD_ANALYSISSETTINGS, MF_CHECKED);
    Ask(doc, SH_CMD_GETMENUSTATE, AP_CMD_ANALYZE, Out(&state));
    // Only the two bits in question are compared, since the state may carry others. The item is
    // grey but not checked, and the next one the reverse.
    EXPECT_EQ(MF_GRAYED, state & (MF_GRAYED | MF_CHECKED));
    Ask(doc, SH_CMD_GETMENUSTATE, AP_CMD_ANALYSISSETTINGS, Out(&state));
    EXPECT_EQ(MF_CHECKED, state & (MF_GRAYED | MF_CHECKED));
    Ask(doc, SH_CMD_ENABLEMENUITEM, AP_CMD_ANALYZE, MF_ENABLED);
    Ask(doc, SH_CMD_GETMENUSTATE, AP_CMD_ANALYZE, Out(&state));
    EXPECT_EQ(0u, state & MF_GRAYED);
    EXPECT_EQ(0, Ask(doc, SH_CMD_GETMENUSTATE, AP_CMD_ANALYZE, 0));

    // Inside "&File", by the item's title.
    AskWithPopup(doc, SH_CMD_INSERTFILESUBMENU, "&Export");
    // Only the item with the matching title has become a pop-up; its neighbour and the order stay.
    EXPECT_EQ((std::vector<std::string>{"&Open...", "&Export>"}), Texts(bar->GetSubMenu(0)->GetSafeHmenu()));
}

TEST_F(MenuRequestTest, UnknownHandlesAndTitlesChangeNothing)
{
    const std::vector<std::string> before = Texts(frame.GetMenu());
    AskWithPopup(doc, SH_CMD_INSERTMENU, "&Nowhere");
    // The title exists in the bar but not inside "&File", which is the only place this request may
    // search.
    AskWithPopup(doc, SH_CMD_INSERTFILESUBMENU, "&Analysis");
    int notAMenu = 0;
    // The address of an int passed as a menu handle. It must be recognised as unknown and not be
    // followed as a pointer.
    Ask(doc, SH_CMD_INSERTMENU, Out(&notAMenu), Out("&Analysis"));
    Ask(doc, SH_CMD_INSERTMENU, 0, Out("&Analysis"));
    AskWithPopup(doc, SH_CMD_INSERTMENU, nullptr);
    EXPECT_EQ(before, Texts(frame.GetMenu()));
}

TEST_F(RequestTest, TheTestApplicationPutsItsPopUpIntoTheBarOnActivation)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    {
        // The inner block ends the window before the document is deleted, as the window's
        // destructor still uses the document.
        DocumentWindow window(*doc);
        // Opening the plate may have left entries in the log. They go, so that the single line
        // expected at the end is the activation.
        ClearLogs();
        // What the view sends as it is activated.
        EXPECT_EQ(0, doc->SendEventToApplication(AP_EVENT_ONACTIVATEVIEW, 0, Out(window.view)));
        EXPECT_EQ((std::vector<std::string>{"&File>", "&Analysis>"}), Texts(window.frame.GetMenu()));
        QMenuBar* bar = window.frame.GetMainWindow()->menuBar();
        const QList<QAction*> actions = bar->actions();
        ASSERT_EQ(2, actions.size());
        ASSERT_NE(nullptr, actions[1]->menu());
        ASSERT_EQ(2, actions[1]->menu()->actions().size());
        EXPECT_EQ("A&nalysis Settings...", actions[1]->menu()->actions()[1]->text().toStdString());
        // The bar is drawn into an image, which proves that it can be painted, and the picture is
        // kept in the test's folder for a look by eye.
        const QImage shot = bar->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QString::fromStdString((Base() / "menubar.png").string()), "PNG"));
        EXPECT_EQ(std::vector<std::string>{"app_aq event 4000 0"}, AppLog());
    }
    delete doc;
}

TEST_F(RequestTest, CursorsChangeOnlyForTheProgramsOwnCode)
{
    CSHDoc doc;
    // Override cursors belong to the whole Qt application, so one left by an earlier test would
    // spoil every check below.
    ASSERT_EQ(nullptr, QGuiApplication::overrideCursor());
    Ask(doc, SH_CMD_SETLOCKEDDRAGCURSOR, 0, 1);
    ASSERT_NE(nullptr, QGuiApplication::overrideCursor());
    EXPECT_EQ(Qt::ClosedHandCursor, QGuiApplication::overrideCursor()->shape());
    // Qt keeps override cursors on a stack. One request with 0 has to bring back the normal cursor
    // after two settings, so the second cursor must replace the first and not be stacked on it.
    Ask(doc, SH_CMD_SETMELTCURSOR, 0, 1);
    EXPECT_EQ(Qt::SplitHCursor, QGuiApplication::overrideCursor()->shape());
    Ask(doc, SH_CMD_SETLOCKEDDRAGCURSOR, 0, 0);
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
    {
        // With the application's module current, both cursor requests are ignored and no override
        // appears.
        ResourceModuleScope plugin("app_aq");
        Ask(doc, SH_CMD_SETDRAGCURSOR, 0, 1);
        Ask(doc, SH_CMD_SETARROWCURSOR);
        EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
    }
    {
        // Requests made under this module are honoured, unlike those under app_aq.
        ResourceModuleScope presentation("qz");
        Ask(doc, SH_CMD_SETARROWCURSOR);
        ASSERT_NE(nullptr, QGuiApplication::overrideCursor());
        EXPECT_EQ(Qt::ArrowCursor, QGuiApplication::overrideCursor()->shape());
        // Data 2 sets no cursor of its own here; it takes the arrow away again, as the check after
        // the block shows.
        Ask(doc, SH_CMD_SETTOOLCURSOR, 0, 2);
    }
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
}


TEST_F(RequestTest, MarkersComeFromThePlatesDetectors)
{
    CSHDoc* doc = OpenPlate();
    ASSERT_NE(nullptr, doc);
    CSHDetectorsBlob* plate = doc->GetPlateDirector()->GetDetectorStore();
    ASSERT_NE(nullptr, plate);
    ASSERT_EQ(doc->GetDetectorsBlob(0), plate);
    // The detectors that came with the file are removed, so the markers counted below come from
    // the three added here.
    plate->RemoveAll();
    // "M" and "m" differ only in case and become one marker, spelled as the first detector has it,
    // with D1 and D2 as its detectors. P has no locus and belongs to no marker.
    for (auto [name, locus] : {std::pair{"D1", "M"}, std::pair{"D2", "m"}, std::pair{"P", ""}}) {
        TAGPROBE d;
        d.SetName(name);
        d.locus = locus;
        ASSERT_EQ(0, plate->AddDetector(d));
    }
    TAGWELL w = Well(*doc, 1);
    w.SetDetector(1, "P");
    w.SetDetector(2, "D2");
    Ask(*doc, SH_CMD_SETWELL, 1, Out(&w));
    // The store is rebuilt first, because the wells take their marker names from it.
    doc->RebuildMarkerStore();
    doc->UpdateWellMarkers();
    EXPECT_STREQ("M", Well(*doc, 1).markerName[0]);
    // Position 1 holds P, which has no marker, so its name stays empty.
    EXPECT_STREQ("", Well(*doc, 1).markerName[1]);

    int count = -1;
    Ask(*doc, SH_CMD_GETDOCMARKERCOUNT, 0, Out(&count));
    EXPECT_EQ(1, count);
    TAGMARKER m;
    EXPECT_EQ(0, Ask(*doc, SH_CMD_GETDOCMARKER, 0, Out(&m)));
    EXPECT_EQ("M", m.name);
    EXPECT_EQ("D1", m.detector1);
    EXPECT_EQ("D2", m.detector2);
    // The store has one marker at index 0, so these are the nearest indexes on either side of it.
    // Both must leave the caller's record as it is.
    for (intptr_t index : {intptr_t{-1}, intptr_t{1}}) {
        TAGMARKER untouched;
        untouched.name = "keep";
        Ask(*doc, SH_CMD_GETDOCMARKER, index, Out(&untouched));
        EXPECT_EQ("keep", untouched.name);
    }
    // The well inspector's reading of the store.
    CSHMarkerList* list = nullptr;
    Ask(*doc, SH_CMD_GETMARKERSTORE, 0, Out(&list));
    ASSERT_NE(nullptr, list);
    CSHInspectorMarker seen;
    ASSERT_TRUE(list->FindMarker("M", seen));
    EXPECT_EQ("D2", seen.detector2);
    ASSERT_TRUE(list->GetMarkerAt(0, seen));
    EXPECT_FALSE(list->GetMarkerAt(1, seen));
    TAGMARKER byName;
    // Asked in lower case although the marker is stored as "M": the search by name ignores case,
    // like the grouping of the detectors.
    Ask(*doc, SH_CMD_GETWELLMARKER, reinterpret_cast<intptr_t>("m"), Out(&byName));
    EXPECT_EQ("D2", byName.detector2);
    EXPECT_EQ(0, Ask(*doc, SH_CMD_GETWELLMARKER, 0, Out(&byName)));
    EXPECT_EQ(0, Ask(*doc, SH_CMD_GETDOCMARKER, 0, 0));

    // A quantification plate takes no marker; detectors missing from the
    // library are not added.
    CString conflict;
    EXPECT_EQ(2, doc->CanAddMarker(m, conflict));
    TAGMARKER other;
    other.name = "N";
    other.detector1 = "E1";
    other.detector2 = "E2";
    // The marker itself is accepted even without a library, although its detectors cannot be
    // supplied; the return value therefore says nothing about them.
    EXPECT_TRUE(doc->AddMarker(other));
    TAGPROBE missing;
    EXPECT_FALSE(plate->FindDetector("E1", missing));
    CSHDetectorsBlob library;
    for (const char* name : {"E1", "E2"}) {
        TAGPROBE d;
        d.SetName(name);
        library.AddDetector(d);
    }
    // The same marker a second time, now with a library to take E1 and E2 from. The detectors
    // arrive on the plate with the marker's name as their locus.
    EXPECT_TRUE(doc->AddMarker(other, &library));
    TAGPROBE added;
    ASSERT_TRUE(plate->FindDetector("E2", added));
    EXPECT_EQ("N", added.locus);
    Ask(*doc, SH_CMD_GETDOCMARKERCOUNT, 0, Out(&count));
    // M and N: adding N twice has not made it two markers.
    EXPECT_EQ(2, count);
    delete doc;
}

} // namespace
