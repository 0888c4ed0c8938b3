// The viewers' test host answers as the document does, and its window lays
// out a view's panel tree and the plate grid's place as the view does.
#include "AnalysisSettings.h"
#include "EndToEndPlate.h"
#include "QZInternal.h"
#include "QZSetupViewer.h"
#include "QZTabPanel.h"
#include "QZTestHost.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qztest::LayoutHostWindow;
using qztest::ViewerTestHost;

TEST(ViewerTestHost, AnswersFromAWholeTestPlateInTheDocumentsTypes)
{
    kxtest::EndToEndPlate source;
    ViewerTestHost host(source);
    // The host's return value is dropped; the tests look at what it writes through the addresses.
    auto ask = [&](int32_t request, intptr_t param, intptr_t data) {
        return host.DoCommand(nullptr, request, param, data);
    };

    int wells = 0;
    ask(SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&wells));
    EXPECT_EQ(wells, 96);
    KVR2FileManager* fm = nullptr;
    ask(SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&fm));
    // The same object as the document's and not a copy, so a viewer works on the plate's real
    // data.
    EXPECT_EQ(fm, &source.Document().Manager());

    int readings = -1;
    // A long beside an int: the host writes through bare addresses, so each variable must have
    // exactly the type the request expects.
    long plateSize = -1;
    ask(SH_CMD_GETPLATEINFO, reinterpret_cast<intptr_t>(&readings), reinterpret_cast<intptr_t>(&plateSize));
    EXPECT_EQ(readings, source.Frames());
    EXPECT_EQ(plateSize, 96);
    // Set back so that a write in the next call, which leaves out the second address, would be
    // noticed.
    readings = -1;
    ask(SH_CMD_GETPLATEINFO, reinterpret_cast<intptr_t>(&readings), 0);
    EXPECT_EQ(readings, -1) << "nothing unless both outputs are given";

    TAGWELL well;
    ask(SH_CMD_GETWELL, 1, reinterpret_cast<intptr_t>(&well));
    // Request number and array index are the same here: well 1 is wells[1].
    EXPECT_STREQ(well.detectorName[0], source.Host().plate.wells[1].detectorName[0]);
    // Fills the names with a known byte, so that an untouched structure can be told from an
    // answered one.
    std::memset(well.detectorName, 0x5A, sizeof well.detectorName);
    ask(SH_CMD_GETWELL, 97, reinterpret_cast<intptr_t>(&well));
    EXPECT_EQ(well.detectorName[0][0], 0x5A) << "a well beyond the plate is not answered";

    const char* detector = "FAM1";
    CAnalysisSettings* found = nullptr;
    // The name goes in as the address of the string pointer, not as the string itself.
    ask(SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&detector), reinterpret_cast<intptr_t>(&found));
    EXPECT_NE(found, nullptr);
    const char* unknown = "NOPE";
    ask(SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&unknown), reinterpret_cast<intptr_t>(&found));
    // found still held the result for FAM1, so null shows that an unknown name is written as null
    // and not merely skipped.
    EXPECT_EQ(found, nullptr);
    CAnalysisSettingsMap* map = nullptr;
    ask(SH_CMD_GETANALYSISSETTINGSMAP, 0, reinterpret_cast<intptr_t>(&map));
    EXPECT_EQ(map, fm->GetAnalysisSettingsMap(nullptr));

    CStringList names;
    // The list to fill goes in the first argument; the second is unused here.
    ask(SH_CMD_GETDOCDETECTORNAMES, reinterpret_cast<intptr_t>(&names), 0);
    EXPECT_EQ(names, (CStringList{"FAM1", "VIC1"}));
    CStringList onPlate;
    ask(SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&onPlate), 0);
    EXPECT_EQ(onPlate.size(), 2u);

    // This request takes the address of a CString, unlike the lookup above, and answers in a
    // single byte. Starting at 7 makes the 1 a written answer.
    CString name = "VIC1";
    uint8_t selected = 7;
    ask(SH_CMD_SELECTANALYSISDETECTOR, reinterpret_cast<intptr_t>(&name), reinterpret_cast<intptr_t>(&selected));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(host.selectedDetector, "VIC1");
}

TEST(ViewerTestHost, FlagsTextsAndCursors)
{
    ViewerTestHost host;
    auto out = [&](int32_t request, intptr_t param = 0) {
        // Starts at -7, which none of the expected answers equals, and whose upper bytes are all
        // set; the one-byte check below depends on that.
        int value = -7;
        host.DoCommand(nullptr, request, param, reinterpret_cast<intptr_t>(&value));
        return value;
    };
    host.analyzed = 1;
    host.dataFlag = 0;
    host.dataFlag2 = 1;
    EXPECT_EQ(out(SH_CMD_ISANALYZED), 1);
    EXPECT_EQ(out(SH_CMD_GETDATAFLAG), 0);
    EXPECT_EQ(out(SH_CMD_GETDATAFLAG2), 1);
    EXPECT_EQ(out(SH_CMD_ISRUNFINISHED), 1);
    EXPECT_EQ(out(SH_CMD_GETCYCLECOUNT), 40);
    host.running = 1;
    // An out byte: only the first byte is written.
    EXPECT_EQ(out(SH_CMD_ISRUNNING) & 0xFF, 1);
    // -7 is 0xFFFFFFF9, and writing 1 into its first byte gives 0xFFFFFF01. Shifted right by 8,
    // both are -1, so the other three bytes were left alone.
    EXPECT_EQ(out(SH_CMD_ISRUNNING) >> 8, -7 >> 8);

    // The title: at most the buffer, NULs after it, no terminator forced.
    host.title = "plate 7.kvr";
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    host.DoCommand(nullptr, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(buf), sizeof buf);
    // Eight of the title's eleven characters fit and no NUL follows them, so the string must be
    // built with an explicit length.
    EXPECT_EQ(std::string(buf, sizeof buf), "plate 7.");
    char big[16];
    std::memset(big, 'x', sizeof big);
    host.DoCommand(nullptr, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(big), sizeof big);
    // Eleven characters and five NULs. The x filling shows that the NULs were written, and the
    // length of 16 keeps them in the comparison.
    EXPECT_EQ(std::string(big, sizeof big), std::string("plate 7.kvr\0\0\0\0\0", 16));

    host.wellText = "A1 FAM1";
    host.wellCaption = "Wells: A1-A3";
    CString text;
    host.DoCommand(nullptr, SH_CMD_GETWELLTEXT, 1, reinterpret_cast<intptr_t>(&text));
    // With 1 the host puts "Well: " before the well's text; with 0 it gives the caption as it
    // stands.
    EXPECT_EQ(text, "Well: A1 FAM1");
    host.DoCommand(nullptr, SH_CMD_GETWELLTEXT, 0, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "Wells: A1-A3");

    host.DoCommand(nullptr, SH_CMD_SETDRAGCURSOR, 0, 1);
    EXPECT_EQ(host.cursor, 170);
    host.DoCommand(nullptr, SH_CMD_SETDRAGCURSOR, 0, 0);
    EXPECT_EQ(host.cursor, 0) << "the kept cursor comes back";
    host.DoCommand(nullptr, SH_CMD_SETLOCKEDDRAGCURSOR, 0, 1);
    EXPECT_EQ(host.cursor, 186);
    host.DoCommand(nullptr, SH_CMD_SETMELTCURSOR, 0, 1);
    EXPECT_EQ(host.cursor, 171);
    // The cursor kept is the one in force when the melt cursor was set. That was 186, still on
    // from the request before, so 186 comes back and not 0.
    host.DoCommand(nullptr, SH_CMD_SETMELTCURSOR, 0, 0);
    EXPECT_EQ(host.cursor, 186);
}

// The skeleton of an application's view: a main tab panel with a Setup tab
// (the setup panel) and a Results tab (the results panel), in the window
// that plays the document view.
class ViewSkeletonTest : public ::testing::TestWithParam<CSize> {
protected:
    void SetUp() override
    {
        // The window comes first because it is the parent of the main panel and, through it, of
        // the whole tree.
        window = std::make_unique<LayoutHostWindow>(host, GetParam());
        // A placeholder; the layout gives the panels their real places.
        const CRect r(0, 0, 100, 100);
        IPanel* p = nullptr;
        ASSERT_EQ(qz.CreateTabPanel(r, window.get(), &p), CXErr(0));
        main = static_cast<CQZTabPanel*>(p);
        ASSERT_EQ(qz.CreateTabPanel(r, main, &p), CXErr(0));
        setupTab = static_cast<CQZTabPanel*>(p);
        ASSERT_EQ(qz.CreateTabPanel(r, main, &p), CXErr(0));
        resultsTab = static_cast<CQZTabPanel*>(p);
        ASSERT_EQ(qz.CreateSetupViewer(r, setupTab, &setup), CXErr(0));
        ASSERT_EQ(qz.CreateResultsPanel(r, resultsTab, &results), CXErr(0));
        setupTab->AddTab("Setup", setup);
        resultsTab->AddTab("Results", results);
        main->AddTab("Setup", setupTab);
        main->AddTab("Results", resultsTab);
        // Comes last: the host activates and lays out what it is given, so the tabs must be
        // complete by then. The test finds the setup grid already showing.
        host.DoCommand(nullptr, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(main));
    }
    // Takes the window down while the host and qz are still there; the panel pointers are not used
    // afterwards.
    void TearDown() override { window.reset(); }

    ViewerTestHost host;
    CQZInternal qz{&host, nullptr};
    std::unique_ptr<LayoutHostWindow> window;
    CQZTabPanel* main = nullptr;
    CQZTabPanel* setupTab = nullptr;
    CQZTabPanel* resultsTab = nullptr;
    IPanel* setup = nullptr;
    IPanel* results = nullptr;
};

TEST_P(ViewSkeletonTest, TheStripsOverThePlateGridWhichTakesTheRest)
{
    const CSize size = GetParam();
    const int beam = main->GetTabBeam().GetHeight();
    // Activation shows the setup panel, which shows the grid in setup mode.
    EXPECT_EQ(host.gridMode, 1);
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_TRUE(setup->IsWindowVisible());
    // The main strip plus the height of the Setup tab panel, which is its own strip plus 0 for the
    // setup panel. The grid begins where these two strips end.
    EXPECT_EQ(window->MainPanelRect(), CRect(0, 0, size.cx, 2 * beam));
    EXPECT_EQ(window->PlateGridRect(), CRect(0, 2 * beam, size.cx, size.cy));
    CRect r;
    main->GetTabBeam().GetWindowRect(&r);
    EXPECT_EQ(r, CRect(0, 0, size.cx, beam));
    setupTab->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(0, beam, size.cx, 2 * beam)) << "the Setup tab panel below the main strip";
    // Rectangles are relative to the parent: the setup panel starts one strip down inside the
    // Setup tab panel, although that is two strips down in the window.
    setup->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(0, beam, size.cx, beam)) << "the setup panel has no height of its own";

    // To the Results tab: the grid in results mode, laid out again.
    const int layouts = window->LayoutCount();
    // Setting the strip's selection and sending the message stands for a user's click on the
    // second tab.
    main->GetTabBeam().SetCurSel(1);
    main->SendMessage(WM_QZ_TABCHANGED, 1, 0);
    EXPECT_EQ(host.gridMode, 2);
    EXPECT_GT(window->LayoutCount(), layouts);
    EXPECT_FALSE(setupTab->IsWindowVisible());
    EXPECT_TRUE(resultsTab->IsWindowVisible());
    EXPECT_TRUE(results->IsWindowVisible());
    resultsTab->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(0, beam, size.cx, 2 * beam));

    // The host finds the results panel through the main panel.
    IPanel* found = nullptr;
    // The search goes down two levels, from the main panel to the Results tab panel and on to the
    // panel inside it.
    host.DoCommand(nullptr, SH_CMD_SEARCHID, QZ_PANELID_RESULTS, reinterpret_cast<intptr_t>(&found));
    EXPECT_EQ(found, results);

    // A fixed-height grid takes its height from the bottom; hidden, the
    // main panel has the whole area.
    host.DoCommand(nullptr, SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    EXPECT_EQ(window->PlateGridRect(), CRect(0, size.cy - 150, size.cx, size.cy));
    host.DoCommand(nullptr, SH_CMD_HIDEPLATEGRID, 0, 0);
    EXPECT_EQ(window->PlateGridRect(), CRect());
    EXPECT_EQ(window->MainPanelRect(), CRect(0, 0, size.cx, size.cy));
    int mode = -1;
    host.DoCommand(nullptr, SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&mode));
    // Hiding also resets the mode, so 0 means that no grid is shown.
    EXPECT_EQ(mode, 0);
}

// A roomy view and a small one. The width names the test, so two sizes of the same width would
// clash.
INSTANTIATE_TEST_SUITE_P(Sizes, ViewSkeletonTest, ::testing::Values(CSize(800, 600), CSize(420, 260)),
                         [](const auto& info) { return std::to_string(info.param.cx); });

} // namespace
