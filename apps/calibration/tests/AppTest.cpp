// The background application object on the calibration host: the module's
// exports, start-up, events and menu commands, the default well names, the
// tab tree of views and the plate grid cells.
#include "BKGInternal.h"
#include "BackgroundTestSupport.h"
#include "BKGResultsViewer.h"
#include "CalibrationTestSupport.h"
#include "DC.h"
#include "IAP.h"
#include "IQZ.h"
#include "Menu.h"
#include "PlugInModule.h"
#include "QZTabPanel.h"
#include "RequestIds.h"

#include <QImage>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

namespace {

using caltest::CalibrationTest;

// Flattens the recorded calls to their request ids in the order they were sent. Comparing the
// whole vector therefore pins the order as well as the set, and one extra or missing request fails
// the test.
std::vector<int32_t> Requests(const orvex::testing::RecordingHost& host)
{
    std::vector<int32_t> ids;
    for (const auto& c : host.Calls())
        ids.push_back(c.request);
    return ids;
}

// ---------------------------------------------------------------- module

const aptest::PlugInModule& Loaded() { return aptest::LoadedModule(BACKGROUND_MODULE); }

TEST(BackgroundModule, ExportsExactlyTheTwoEntryPoints)
{
    aptest::ExpectOnlyTheTwoEntryPoints(BACKGROUND_MODULE);
}

TEST(BackgroundModule, DescribesItself)
{
    ASSERT_NE(nullptr, Loaded().info) << dlerror();
    TAGAPPINFO info;
    // Filling the record with 0xFF first lets the test tell bytes the module wrote from bytes it
    // left alone.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(0, Loaded().info(&info));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    EXPECT_EQ(950, info.nType);
    EXPECT_EQ(0x0D13160C, info.nVersion);
    // The array holds 10 letters and the terminator, so sizeof name is 11. Indices 0 to 10 must
    // match, index 11 must be a further zero, and index 12 must still hold the 0xFF fill, which
    // shows that the rest of szName is not cleared.
    const char name[] = "Background";
    EXPECT_EQ(0, std::memcmp(info.szName, name, sizeof name));
    EXPECT_EQ(0, info.szName[sizeof name]);
    EXPECT_EQ(0xFF, static_cast<unsigned char>(info.szName[sizeof name + 1]));
    EXPECT_EQ(0, info.nReserved);
    // From byte 268 to the end of the record the fill must be gone, so the module has to clear
    // this tail itself.
    for (size_t i = 268; i < sizeof info; ++i)
        ASSERT_EQ(0, bytes[i]) << i;
}

class ModuleStart : public CalibrationTest {};

TEST_F(ModuleStart, AsksFileManagerEnginePresentationAndName)
{
    ASSERT_NE(nullptr, Loaded().create) << dlerror();
    orvex::util::SetProgramPathForTesting(std::string(CAL_TEST_BIN) + "/orvexk4q");
    MakeDocument();
    IAP* app = Loaded().create(host.get());
    ASSERT_NE(nullptr, app);
    // Drops whatever was asked while the object was being created, so that the list below holds
    // the requests of CreateApplication alone.
    host->ClearCalls();
    ASSERT_EQ(0, app->CreateApplication().GetID());
    EXPECT_EQ((std::vector<int32_t>{SH_CMD_GETFILEMANAGER, SH_CMD_GETKX, SH_CMD_GETQZ, SH_CMD_GETAPPLICATIONNAME}),
              Requests(*host));
    app->DestroyApplication();
}

// ---------------------------------------------------------------- events

class EventTest : public CalibrationTest {
protected:
    // The order matters: the menus must be registered and the document made before the application
    // starts, and the calls are cleared last so that each test sees the requests of its own events
    // and not those of start-up.
    void SetUp() override
    {
        CalibrationTest::SetUp();
        caltest::RegisterBackgroundResources();
        MakeDocument();
        app = Start<BKGInternal>();
        host->ClearCalls();
    }
    BKGInternal* app = nullptr;
};

TEST_F(EventTest, ActivateInstallsBothMenus)
{
    app->DoCommand(nullptr, AP_EVENT_ONACTIVATEVIEW, 0, 0);
    // The host answers the pre-read question with 0. The sequence is compared whole, so the menus
    // must go in after that question and before the well inspector request.
    EXPECT_EQ((std::vector<int32_t>{SH_CMD_HASPREREADDATA, SH_CMD_INSERTMENU, SH_CMD_INSERTFILESUBMENU,
                                    SH_CMD_SHOWWELLINSPECTOR}),
              Requests(*host));
    EXPECT_EQ(1, host->CallsOf(SH_CMD_SHOWWELLINSPECTOR)[0].data);
    ASSERT_EQ(2u, host->menus.size());
    EXPECT_EQ("&Analysis", host->menus[0].title);
    // The host's menu handler recorded id and text by position while the request was being served.
    // An entry with id 0 and empty text is a separator.
    EXPECT_EQ((std::vector<std::pair<UINT, std::string>>{{0, ""}, {5900, "&Extract Background"}}),
              host->menus[0].items);
    EXPECT_EQ("&Export", host->menus[1].title);
    EXPECT_EQ((std::vector<std::pair<UINT, std::string>>{{4007, "&Sample Setup..."}, {0, ""}, {4009, "S&pectra"}}),
              host->menus[1].items);
}

struct CommandCase {
    const char* name;
    int32_t event;
    intptr_t param;
    std::vector<int32_t> requests;
    intptr_t firstData; // the data of the first request (when there is one)
    // Text of the one message box the command must raise, or null when it must raise none.
    const char* message;
};

// A command the application does not know still returns 0 and sends nothing to the host; the
// message box is what sets it apart from 4400, which is accepted silently. Events that are not
// commands, such as the event 0, raise no box either.
const CommandCase kCommands[] = {
    {"DocumentSaved", AP_EVENT_ONDOCUMENTSAVED, 0, {SH_CMD_SETMODIFIED}, 1, nullptr},
    {"ExportSampleSetup", AP_EVENT_ONCOMMAND, 4007, {SH_CMD_EXPORTSAMPLESETUP}, 0, nullptr},
    {"ExportSpectra", AP_EVENT_ONCOMMAND, 4009, {SH_CMD_EXPORTSPECTRA}, 0, nullptr},
    {"Nothing", AP_EVENT_ONCOMMAND, 4400, {}, 0, nullptr},
    {"OmitWellIsNotOurs", AP_EVENT_ONCOMMAND, 4010, {}, 0, "Command Not Handled"},
    {"AnalysisSettingsIsNotOurs", AP_EVENT_ONCOMMAND, 5903, {}, 0, "Command Not Handled"},
    {"Unknown", AP_EVENT_ONCOMMAND, 1, {}, 0, "Command Not Handled"},
    {"ReportSettingsWithoutViewer", AP_EVENT_REPORTSETTINGS, 0, {}, 0, nullptr},
    {"UnknownEvent", 0, 0, {}, 0, nullptr},
    {"PaintIgnored", AP_EVENT_ONPAINT, 0, {}, 0, nullptr},
};

class CommandTest : public EventTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsWhatTheCommandAsks)
{
    const CommandCase& c = GetParam();
    // The answer has to be queued before the command runs, because the box is shown inside
    // DoCommand. Cases without a message queue nothing.
    if (c.message)
        presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ(0, app->DoCommand(nullptr, c.event, c.param, 0).GetID());
    EXPECT_EQ(c.requests, Requests(*host));
    if (!c.requests.empty()) {
        EXPECT_EQ(c.firstData, host->Calls()[0].data);
    }
    const auto boxes = presenter.MessageBoxes();
    // This is an assertion and not an expectation because boxes[0] is read next, which needs the
    // box to exist.
    ASSERT_EQ(c.message ? 1u : 0u, boxes.size());
    if (c.message) {
        EXPECT_EQ(c.message, boxes[0].text);
    }
}

INSTANTIATE_TEST_SUITE_P(Background, CommandTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventTest, CanExtractAnswersThroughData)
{
    // The command returns its answer through the pointer in the last argument. Starting from 0
    // makes the 1 proof that it was written.
    int answer = 0;
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5901, reinterpret_cast<intptr_t>(&answer));
    EXPECT_EQ(1, answer);
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 5901, 0); // null: nothing written, nothing asked
    EXPECT_TRUE(host->Calls().empty());
}

TEST_F(EventTest, SelectionIsCopiedAndNullIgnored)
{
    ONSELECTWELL selection;
    ClearWellSelection(selection, 96);
    SelectWell(selection, 13);
    app->DoCommand(nullptr, AP_EVENT_SELECTIONCHANGED, 0, reinterpret_cast<intptr_t>(&selection));
    EXPECT_TRUE(IsWellSelected(app->m_Selection, 13));
    // A null selection must leave the earlier one standing: well 13 stays selected, and well 1,
    // which was never chosen, stays clear.
    app->DoCommand(nullptr, AP_EVENT_SELECTIONCHANGED, 0, 0);
    EXPECT_TRUE(IsWellSelected(app->m_Selection, 13));
    EXPECT_FALSE(IsWellSelected(app->m_Selection, 1));
}

// Builds a pop-up like the ones the application meets and sends it the init event twice, without
// and with plate information. Without it, "&Analyze" and the "Spectra" export must be greyed,
// while "Other" and "Sample Setup..." stay enabled both times.
TEST_F(EventTest, PopupItemsFollowPlateInformation)
{
    for (int hasInfo : {0, 1}) {
        host->hasPlateInfo = hasInfo;
        CMenu popup, exports;
        popup.CreatePopupMenu();
        exports.CreatePopupMenu();
        exports.AppendMenu(MF_STRING, 4007, "Sample Setup...");
        exports.AppendMenu(MF_STRING, 4009, "Spectra");
        popup.AppendMenu(MF_STRING, 1, "&Analyze");
        popup.AppendMenu(MF_STRING, 2, "Other");
        // Detach gives up the handle, so the local exports object no longer owns the submenu that
        // now hangs in popup. Without it both would lay claim to the same menu when the loop body
        // ends.
        popup.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(exports.Detach()), "&Export");
        app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, reinterpret_cast<intptr_t>(&popup));
        // Both bits are compared together: a greyed item must carry the two of them, and an
        // enabled item neither.
        const UINT off = MF_DISABLED | MF_GRAYED;
        EXPECT_EQ(hasInfo ? 0u : off, popup.GetMenuState(0, MF_BYPOSITION) & off) << hasInfo;
        EXPECT_EQ(0u, popup.GetMenuState(1, MF_BYPOSITION) & off);
        CMenu* sub = popup.GetSubMenu(2);
        ASSERT_NE(nullptr, sub);
        EXPECT_EQ(0u, sub->GetMenuState(0, MF_BYPOSITION) & off);
        EXPECT_EQ(hasInfo ? 0u : off, sub->GetMenuState(1, MF_BYPOSITION) & off);
    }
    app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, 0); // null pop-up
}

// ---------------------------------------------------------------- names

TEST_F(EventTest, UnnamedWellsAreNamedAndKeepTheirRecords)
{
    // Each well's own detector and omitted flag must survive the naming.
    host->plate.wells[7].omitted = 1;
    // Wells 7 and 9 differ from the rest in one field each. A record carried over from one well to
    // the next would show up as an omitted well 8 or a "FAM1" detector in well 10.
    host->plate.wells[9].SetDetector(0, "FAM1");
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, 0);
    ASSERT_EQ(96u, host->writtenWells.size());
    for (int w = 1; w <= 96; ++w) {
        // The host appends records as they arrive, so reading entry w - 1 for well w also demands
        // that the wells are written in the order 1 to 96, each exactly once.
        const auto& [well, record] = host->writtenWells[static_cast<size_t>(w - 1)];
        EXPECT_EQ(w, well);
        EXPECT_EQ("BKGD " + std::to_string(w), std::string(ArrayText(record.sampleName)));
        EXPECT_EQ(w == 7 ? 1 : 0, record.omitted) << w;
        EXPECT_EQ(w == 9 ? "FAM1" : "", std::string(ArrayText(record.detectorName[0]))) << w;
    }
    // No window yet: no views.
    EXPECT_EQ(0, host->CountOf(SH_CMD_SETMAINPANEL));
}

TEST_F(EventTest, OneNamedWellLeavesAllNames)
{
    // The name sits in the last well, so the application has to read all 96 records before it can
    // decide to leave the names alone. That is why 96 reads and no writes are expected.
    host->plate.wells[96].SetSampleName("water");
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, 0);
    EXPECT_EQ(0, host->CountOf(SH_CMD_SETWELL));
    EXPECT_EQ(96, host->CountOf(SH_CMD_GETWELL));
}

TEST_F(EventTest, FullWidthSampleNameIsReadWithinTheRecord)
{
    // The name fills its field with no terminator, so a plain string read would run on into the
    // fields behind it. The well must still count as named, and so nothing is written back.
    std::memset(host->plate.wells[3].sampleName, 'x', sizeof host->plate.wells[3].sampleName);
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, 0);
    EXPECT_EQ(0, host->CountOf(SH_CMD_SETWELL));
}

// ---------------------------------------------------------------- views

std::vector<std::string> TabLabels(CQZTabPanel* tabs)
{
    std::vector<std::string> labels;
    // A null panel yields an empty list, so a missing tab panel fails the comparison instead of
    // crashing the test.
    for (int i = 0; tabs && i < tabs->GetTabCount(); ++i)
        labels.push_back(tabs->GetTabBeam().GetTabLabel(i));
    return labels;
}

class ViewsTest : public EventTest {};

TEST_F(ViewsTest, TabTreeProfileRunTypeOnce)
{
    orvex::util::SetProgramPathForTesting(std::string(CAL_TEST_BIN) + "/orvexk4q");
    IQZ* qz = CreateDataPresentation(host.get());
    ASSERT_NE(nullptr, qz);
    // The host hands this pointer out when an application asks for SH_CMD_GETQZ, which happens in
    // CreateApplication. It must therefore be set before the application is started; the fixture's
    // own app was started earlier, so a second one is made here.
    host->qz = qz;
    auto* viewsApp = Start<BKGInternal>();
    {
        // Both windows live in an inner block so that they, and the panels inside them, are gone
        // before DestroyDataPresentation runs at the end.
        CWnd empty;
        ASSERT_TRUE(empty.Create(nullptr, CRect(0, 0, 0, 0), 0, false));
        viewsApp->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&empty));
        EXPECT_EQ(0, host->CountOf(SH_CMD_SETMAINPANEL)) << "no client area, no views";

        CWnd window;
        ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 640, 480), 0, false));
        viewsApp->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
        // The same event is sent twice on purpose. The second must not build another tab tree or
        // send the run type again, hence the single main panel and the single entry in runTypes.
        viewsApp->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
        ASSERT_EQ(1, host->CountOf(SH_CMD_SETMAINPANEL));
        const auto set = host->CallsOf(SH_CMD_SETMAINPANEL)[0];
        EXPECT_EQ(0xFF00, set.param);
        // The panel travelled as an integer made from an IPanel pointer, so it is turned back into
        // IPanel first and cast down afterwards. Going straight to CQZTabPanel would give a wrong
        // address if IPanel is not its first base.
        auto* main = static_cast<CQZTabPanel*>(reinterpret_cast<IPanel*>(set.data));
        ASSERT_NE(nullptr, main);
        EXPECT_EQ((std::vector<std::string>{"Setup", "Results"}), TabLabels(main));
        auto* setup = static_cast<CQZTabPanel*>(main->GetTabPanel(0));
        auto* results = static_cast<CQZTabPanel*>(main->GetTabPanel(1));
        EXPECT_EQ((std::vector<std::string>{"Plate"}), TabLabels(setup));
        EXPECT_EQ((std::vector<std::string>{"Plate", "Spectra", "Report"}), TabLabels(results));
        ASSERT_NE(nullptr, results->GetTabPanel(2));
        // The application keeps its own pointer to the viewer on the "Report" tab, and this must
        // be the same object as the one in the tree.
        EXPECT_EQ(viewsApp->m_pResultsViewer, results->GetTabPanel(2));

        ASSERT_EQ((std::vector<int>{3}), host->runTypes);
        ASSERT_TRUE(host->sentProtocol);
        const TAGTPROTOCOL& p = *host->sentProtocol;
        EXPECT_EQ(2001, host->CallsOf(SH_CMD_SETTHERMALPROTOCO)[0].param);
        EXPECT_EQ(1, p.stageCount);
        EXPECT_EQ(50, p.sampleVolume);
        EXPECT_EQ(1, p.z400Emulation);
        EXPECT_EQ(0, p.appendMelting);
        EXPECT_EQ(600, p.meltingStartTemp);
        EXPECT_EQ(1u, p.stages[0].cyclingFlag);
        EXPECT_EQ(1, p.stages[0].repetitions);
        EXPECT_EQ(1, p.stages[0].stepCount);
        EXPECT_EQ(4u, p.stages[0].steps[0].flags);
        EXPECT_EQ(100, p.stages[0].steps[0].ramp);
        EXPECT_EQ(600, p.stages[0].steps[0].temperature);
        EXPECT_EQ(600, p.stages[0].steps[0].holdTime);
        EXPECT_EQ(0, p.stages[0].steps[0].extensionTemp);
        EXPECT_EQ(0, p.stages[0].steps[0].extensionTime);
        // The later stages are unused, with no steps and no cycling, yet the first step of each
        // keeps a ramp of 100. Zeroing the whole protocol record would therefore not pass.
        for (int s = 1; s < kMaxThermalStages; ++s) {
            EXPECT_EQ(0u, p.stages[s].cyclingFlag);
            EXPECT_EQ(0, p.stages[s].stepCount);
            EXPECT_EQ(100, p.stages[s].steps[0].ramp);
        }
        // The window is destroyed by hand while the application is still there, so that the
        // clearing of its viewer pointer can be observed.
        window.DestroyWindow();
        EXPECT_EQ(nullptr, viewsApp->m_pResultsViewer) << "the viewer went with its window";
    }
    DestroyDataPresentation(qz);
}

// The hub closes a document by destroying its application first, then the
// view windows with the report viewer in them.
TEST_F(ViewsTest, ViewerOutlivesItsApplication)
{
    orvex::util::SetProgramPathForTesting(std::string(CAL_TEST_BIN) + "/orvexk4q");
    IQZ* qz = CreateDataPresentation(host.get());
    ASSERT_NE(nullptr, qz);
    host->qz = qz;
    {
        auto* app = new BKGInternal(host.get(), nullptr);
        app->CreateApplication();
        CWnd window;
        ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 640, 480), 0, false));
        app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
        ASSERT_NE(nullptr, app->m_pResultsViewer);
        // The viewer is taken from the application beforehand, because app is not touched again
        // once DestroyApplication has been called.
        auto* viewer = app->m_pResultsViewer;
        app->DestroyApplication();
        // Rebuilt and drawn without it, then gone with the window.
        viewer->ApplyColumnSettings();
        window.DestroyWindow();
    }
    DestroyDataPresentation(qz);
}

// ---------------------------------------------------------------- cells

struct CellCase {
    const char* name;
    int mode;
    int well;
    bool selected;
    bool omitted;
    bool frames;
    // What the cell shows.
    bool filled;   // selected fill inside
    // The frame goes with the selection, not with the fill: in mode 3 a selected cell is framed
    // but not filled.
    bool framed;   // black frame at the edge
    bool crossed;  // a diagonal
    bool text;     // any dark pixel away from edge and diagonals
};

// Mode 0 draws nothing, even for a selected and omitted well. Modes 1 and 2 fill and frame a
// selected cell and show text, though mode 2 shows none for a well without frames. Mode 3 shows no
// text. Omission adds the diagonals in modes 1 and 3.
const CellCase kCells[] = {
    {"ModeNone", 0, 1, true, true, true, false, false, false, false},
    {"SetupSelected", 1, 1, true, false, true, true, true, false, true},
    {"SetupPlain", 1, 1, false, false, true, false, false, false, true},
    {"ResultsWithFrames", 2, 1, false, false, true, false, false, false, true},
    {"ResultsWithoutFrames", 2, 5, false, false, false, false, false, false, false},
    {"ResultsSelected", 2, 1, true, false, true, true, true, false, true},
    {"GraphsSelected", 3, 1, true, false, true, false, true, false, false},
    {"GraphsOmitted", 3, 1, false, true, true, false, false, true, false},
    {"SetupOmitted", 1, 1, false, true, true, false, false, true, true},
};

class CellTest : public EventTest, public ::testing::WithParamInterface<CellCase> {};

// All three channels must be below 80, so a pixel that is strong in one colour does not pass for a
// black line.
bool Dark(QRgb p) { return qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80; }

// A dark pixel within two pixels of (x, y) down the column.
bool DarkNear(const QImage& image, int x, int y)
{
    // Rows outside the image are skipped, so a probe near the edge scans fewer rows: y = 1 looks
    // at rows 0 to 3.
    for (int d = -2; d <= 2; ++d)
        if (y + d >= 0 && y + d < image.height() && Dark(image.pixel(x, y + d)))
            return true;
    return false;
}

TEST_P(CellTest, DrawsWhatTheModeShows)
{
    const CellCase& c = GetParam();
    // A case without frames needs a different document, made with its well in the list. The
    // application is started again so that it works on this document and not on the fixture's.
    if (!c.frames) {
        MakeDocument(950, 96, {c.well});
        app = Start<BKGInternal>();
    }
    host->gridMode = c.mode;
    host->plate.wells[c.well].SetSampleName("BKGD");
    host->plate.wells[c.well].omitted = c.omitted ? 1 : 0;
    ONSELECTWELL selection;
    ClearWellSelection(selection, 96);
    if (c.selected)
        SelectWell(selection, c.well);
    app->DoCommand(nullptr, AP_EVENT_SELECTIONCHANGED, 0, reinterpret_cast<intptr_t>(&selection));
    // Well 1's cell loads the display table.
    const auto draw = [&](int well) {
        // Each call draws on a fresh white surface, so nothing from well 1 can show in the image
        // under test. The image is copied because the surface is destroyed when the lambda
        // returns.
        COffscreenDC surface(100, 80, RGB(255, 255, 255));
        orvex::cal::CalibrationCell cell{&surface.DC(), {0, 0, 100, 80}, well};
        app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
        return surface.Image().copy();
    };
    // A case on another well draws well 1 first and throws the picture away; it is needed for what
    // it loads, not for what it shows.
    if (c.well != 1)
        draw(1);
    const QImage image = draw(c.well);
    const COLORREF fill = GetSysColor(COLOR_SCROLLBAR);
    // The point (90, 70) lies inside the frame and beyond the text scan, which stops at 59, so
    // here the background of the cell is seen. The colours are compared channel by channel because
    // COLORREF and QRgb keep red and blue in opposite places.
    const QRgb inside = image.pixel(90, 70);
    EXPECT_EQ(c.filled, qRed(inside) == GetRValue(fill) && qGreen(inside) == GetGValue(fill) &&
                            qBlue(inside) == GetBValue(fill))
        << std::hex << inside;
    // The frame is probed at the top centre and halfway down the left and right edges.
    EXPECT_EQ(c.framed, DarkNear(image, 50, 2) && Dark(image.pixel(1, 40)) && Dark(image.pixel(98, 40)));
    // The centre (50, 40) lies on both diagonals. The second probe, (25, 60), lies on the one
    // rising to the right, since 80 - 25 * 80 / 100 = 60.
    EXPECT_EQ(c.crossed, DarkNear(image, 50, 40) && DarkNear(image, 25, 60));
    // Text is any dark pixel in columns and rows 4 to 59 that is more than four rows away from
    // both diagonals. At (20, 20) the first term is 1600 - 2000 = -400, so the pixel is skipped;
    // at (20, 22) it is -600 and the other is 4200, so it counts.
    bool text = false;
    for (int y = 4; y < 60 && !text; ++y)
        for (int x = 4; x < 60 && !text; ++x)
            if (std::abs(x * 80 - y * 100) > 400 && std::abs((100 - x) * 80 - y * 100) > 400)
                text = Dark(image.pixel(x, y));
    EXPECT_EQ(c.text, text);
}

INSTANTIATE_TEST_SUITE_P(Background, CellTest, ::testing::ValuesIn(kCells),
                         [](const auto& info) { return std::string(info.param.name); });

// There is nothing to compare here: the test passes when a null record and the well numbers 0, 97
// and -3, all outside 1 to 96, are taken without a crash.
TEST_F(EventTest, CellOutsideThePlateAndNullRecord)
{
    host->gridMode = 2;
    app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, 0);
    COffscreenDC surface(40, 40, RGB(255, 255, 255));
    for (int well : {0, 97, -3}) {
        orvex::cal::CalibrationCell cell{&surface.DC(), {0, 0, 40, 40}, well};
        app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
    }
}

} // namespace
