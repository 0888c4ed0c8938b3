// The tab container and the plate-grid panels of the Setup and Results tabs:
// what they forward, what they ask of the host, how they lay out, switch,
// draw and print.
#include "QZInternal.h"
#include "QZSetupViewer.h"
#include "QZTabPanel.h"
#include "QZTestHost.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using orvex::testing::RecordingHost;

using LoggingPanel = qztest::RecordingPanel;

// Tests a tab container and the two panels that stand for the host's plate grid, with a recording
// host in place of the application. Recording panels and the host's layout handler write into one
// log, so a test can compare the order of calls across panels and host. Tests set up tabs first,
// clear the log, then send a click, a message or a call and compare what was written. The
// plate-grid tests run once for the Setup panel and once for the Results panel and look at the
// requests that reach the host, at visibility and at the printed PDF. The last tests read the
// strip's pixels and colours.
class TabPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 640, 480), 0, true));
        // Layout requests go into the same log as the panels' calls, which makes their place in
        // the sequence visible.
        host.On(SH_CMD_RECALCLAYOUT, [this](CXDispatch*, int32_t, intptr_t, intptr_t) {
            log.push_back("host 4102");
            return CXErr(0);
        });
        IPanel* made = nullptr;
        ASSERT_EQ(qz.CreateTabPanel(CRect(0, 0, 600, 400), &parent, &made), CXErr(0));
        // The maker hands out the interface; the tests need the concrete class for its strip and
        // its tabs.
        tabs = dynamic_cast<CQZTabPanel*>(made);
        ASSERT_NE(tabs, nullptr);
    }
    // Runs before the members are destroyed. The log is declared last and so would be gone before
    // the parent window, while panels hold a pointer to it.
    void TearDown() override { parent.DestroyWindow(); }

    // Creates the panel as a hidden child of the tab panel, since switching tabs decides what is
    // shown. The 10 by 10 rectangle is a placeholder that the layout replaces, and the name marks
    // the panel's lines in the log.
    LoggingPanel* AddPanel(const std::string& name)
    {
        auto* p = new LoggingPanel(name, &log);
        EXPECT_TRUE(p->Create("", WS_CHILD, CRect(0, 0, 10, 10), tabs, 0xFFFF, nullptr));
        tabs->AddTab(name.c_str(), p);
        return p;
    }

    // The host comes before qz, which keeps its address, so it is also destroyed after qz.
    RecordingHost host;
    CQZInternal qz{&host, nullptr};
    CWnd parent;
    CQZTabPanel* tabs = nullptr;
    std::vector<std::string> log;
};

TEST_F(TabPanelTest, MadeHiddenByItsMakerUnderItsClassName)
{
    EXPECT_FALSE(tabs->IsWindowVisible());
    EXPECT_EQ(tabs->GetDlgCtrlID(), 0xFFFF);
    EXPECT_EQ(tabs->GetRuntimeClass()->m_lpszClassName, "CQZTabPanel");
    // Creation by class name gives an object without a window, so the test owns it and deletes it
    // through the unique_ptr.
    std::unique_ptr<CWnd> byName(CRuntimeClass::FromName("CQZTabPanel")->CreateObject());
    EXPECT_NE(dynamic_cast<CQZTabPanel*>(byName.get()), nullptr);
    ASSERT_NE(tabs->GetDlgItem(1), nullptr) << "the strip is child 1";
    EXPECT_EQ(tabs->GetDlgItem(1), &tabs->GetTabBeam());
    // The tab panel itself is still hidden, which hides the strip as well. isVisibleTo asks
    // whether the strip would appear once the tab panel does.
    EXPECT_TRUE(tabs->GetTabBeam().IsWindowVisible() || tabs->GetTabBeam().GetWidget()->isVisibleTo(tabs->GetWidget()));
}

TEST_F(TabPanelTest, WithoutTabsItAnswersTheDefaultsAndIgnoresTheTabMessage)
{
    const int beam = tabs->GetTabBeam().GetHeight();
    EXPECT_GT(beam, 0);
    EXPECT_TRUE(tabs->Populate(POPULATE_ANALYSIS));
    // With no panel to ask, the height is the strip's alone, whatever is available.
    EXPECT_EQ(tabs->GetHeight(300), beam);
    EXPECT_EQ(tabs->SearchID(QZ_PANELID_RESULTS), nullptr);
    EXPECT_EQ(tabs->GetCurrentGraph(), nullptr);
    EXPECT_EQ(tabs->GetCurrentTab(), -1);
    // Setting up may already have asked the host something; from here on one recorded call would
    // mean that the message was acted upon.
    host.ClearCalls();
    tabs->SendMessage(WM_QZ_TABCHANGED, 3, 0);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(tabs->GetCurrentTab(), -1);
    // No current panel to print or enable: nothing happens.
    CPrintInfo info;
    tabs->OnPreparePrinting(&info);
    // The null device context, like the null selection below, shows that these calls end before
    // anything is read from their arguments.
    tabs->OnPrint(nullptr, &info);
    tabs->EnableAnalysis(true);
    tabs->OnSelectWell(nullptr, true);
}

TEST_F(TabPanelTest, ClickingTheSecondTabDeactivatesActivatesThenAsksForALayout)
{
    LoggingPanel* setup = AddPanel("Setup");
    LoggingPanel* results = AddPanel("Results");
    EXPECT_EQ(tabs->GetCurrentTab(), 0) << "the first tab added is current";
    EXPECT_EQ(tabs->GetTabBeam().GetCurSel(), 0);
    tabs->Activate();
    // Lays out the strip, so that its tabs have the regions the click is aimed at; clearing the
    // log then drops what activation wrote.
    tabs->ManageGeometry();
    log.clear();

    QZTabBeam& beam = tabs->GetTabBeam();
    CRgn second;
    beam.GetTabRgn(1, &second);
    // Inside the second tab, left of its label's centre, clear of the first.
    const POINT* c = second.Points().data();
    const QPoint at((c[1].x + c[2].x) / 2, beam.GetHeight() / 2);
    // Checks the aim first: a click that missed the tab would otherwise look like a failure to
    // switch.
    ASSERT_EQ(beam.TabFromPoint(CPoint(at.x(), at.y())), 1);
    QTest::mouseClick(beam.GetWidget(), Qt::LeftButton, {}, at);
    // Delivers posted messages before the log is read, so that a switch and a layout request still
    // in the queue are counted.
    orvex::fw::ProcessPosted();

    // The old panel leaves before the new one is activated and filled. The layout request comes
    // last, when the new panel is current and its height is the one that counts.
    const std::vector<std::string> expected = {"Setup deactivate", "Results activate", "Results populate 1",
                                               "host 4102"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(tabs->GetCurrentTab(), 1);
    EXPECT_FALSE(setup->IsWindowVisible());
    EXPECT_TRUE(results->IsWindowVisible());

    // The current tab again: nothing.
    log.clear();
    // The same point now lies on the current tab, so no panel may be deactivated or populated
    // again and no layout asked for.
    QTest::mouseClick(beam.GetWidget(), Qt::LeftButton, {}, at);
    orvex::fw::ProcessPosted();
    EXPECT_TRUE(log.empty());
}

TEST_F(TabPanelTest, ForwardsToTheCurrentTabAndSelectionToEveryTab)
{
    AddPanel("A");
    LoggingPanel* b = AddPanel("B");
    AddPanel("C");
    log.clear();

    tabs->Populate(POPULATE_ANALYSIS);
    tabs->EnableAnalysis(false);
    CPrintInfo info;
    tabs->OnPreparePrinting(&info);
    // The recording panels do not draw, so the printing calls can do without a device context.
    tabs->OnBeginPrinting(nullptr, &info);
    tabs->OnPreparePrintDC(nullptr, &info);
    tabs->OnPrint(nullptr, &info);
    tabs->OnEndPrinting(nullptr, &info);
    ONSELECTWELL sel;
    // The count turns up in the log: "select 1 96" is the flag true followed by 96 wells.
    sel.wellCount = 96;
    tabs->OnSelectWell(&sel, true);
    // Seven entries from A alone, then one selection entry per tab in the order they were added.
    // The 2 after populate is POPULATE_ANALYSIS.
    const std::vector<std::string> expected = {"A populate 2", "A enable 0", "A prepare",   "A begin",
                                               "A preparedc",  "A print",    "A end",       "A select 1 96",
                                               "B select 1 96", "C select 1 96"};
    EXPECT_EQ(log, expected) << "hidden tabs hear of the selection too";

    // The panel's answer is the tab panel's.
    b->populateAnswer = false;
    tabs->SendMessage(WM_QZ_TABCHANGED, 0, 0); // the strip still says tab 0
    EXPECT_EQ(tabs->GetCurrentTab(), 0);
    // The tab panel takes the new tab from the strip and not from the message: both messages carry
    // 0, yet after this line the second one switches to tab 1.
    tabs->GetTabBeam().SetCurSel(1);
    tabs->SendMessage(WM_QZ_TABCHANGED, 0, 0);
    EXPECT_EQ(tabs->GetCurrentTab(), 1);
    EXPECT_FALSE(tabs->Populate(POPULATE_ANALYSIS));
}

TEST_F(TabPanelTest, SearchAsksTheTabsInOrder)
{
    LoggingPanel* a = AddPanel("A");
    LoggingPanel* b = AddPanel("B");
    LoggingPanel* c = AddPanel("C");
    // Two tabs answer to 5 and the one added first wins. B and C are not current, so the search
    // reaches hidden tabs too.
    a->answersId = 3;
    b->answersId = 5;
    c->answersId = 5;
    EXPECT_EQ(tabs->SearchID(5), b);
    EXPECT_EQ(tabs->SearchID(3), a);
    EXPECT_EQ(tabs->SearchID(7), nullptr);
}

TEST_F(TabPanelTest, HeightIsTheCurrentPanelsPlusTheStrip)
{
    LoggingPanel* p = AddPanel("A");
    const int beam = tabs->GetTabBeam().GetHeight();
    struct Case {
        int panelHeight, available, expected;
    };
    // The panel's height is held to what is available before the strip is added: 500 with 300
    // available gives 300 plus the strip. A negative answer is passed on unchanged, without the
    // strip, even when nothing is available.
    const Case cases[] = {{100, 300, 100 + beam}, {0, 300, beam}, {500, 300, 300 + beam}, {-1, 300, -1}, {-7, 0, -7}};
    for (const Case& c : cases) {
        p->height = c.panelHeight;
        EXPECT_EQ(tabs->GetHeight(c.available), c.expected) << c.panelHeight;
    }
}

TEST_F(TabPanelTest, LayoutGivesTheStripTheTopAndTheCurrentPanelTheRest)
{
    LoggingPanel* a = AddPanel("A");
    LoggingPanel* b = AddPanel("B");
    const int beam = tabs->GetTabBeam().GetHeight();
    tabs->ShowWindow(SW_SHOW);
    // The second size is smaller in both directions, so the layout must shrink as well as grow.
    for (CSize size : {CSize(500, 350), CSize(320, 150)}) {
        // Counted afresh for each size, so that a layout from the previous round cannot satisfy
        // the check.
        a->layouts = b->layouts = 0;
        tabs->MoveWindow(CRect(0, 0, size.cx, size.cy)); // WM_SIZE lays out
        CRect strip;
        tabs->GetTabBeam().GetWindowRect(&strip);
        EXPECT_EQ(strip, CRect(0, 0, size.cx, beam)) << size.cx;
        EXPECT_EQ(a->placed, CRect(0, beam, size.cx, size.cy)) << size.cx;
        // At least one, because a single move may lay out more than once.
        EXPECT_GE(a->layouts, 1);
        EXPECT_EQ(b->layouts, 0) << "only the current tab is laid out";
    }
    // Shorter than the strip: the panel gets an empty band, not a negative one.
    tabs->MoveWindow(CRect(0, 0, 200, beam / 2));
    EXPECT_EQ(a->placed.Height(), 0);
}

TEST_F(TabPanelTest, OddTabsAreKeptAndHarmless)
{
    tabs->AddTab(nullptr, nullptr); // a tab without label or panel
    EXPECT_EQ(tabs->GetTabCount(), 1);
    EXPECT_EQ(tabs->GetCurrentTab(), 0);
    EXPECT_TRUE(tabs->Populate(POPULATE_ACTIVATE)) << "no panel: the default answer";
    EXPECT_EQ(tabs->GetHeight(200), tabs->GetTabBeam().GetHeight());
    EXPECT_EQ(tabs->GetCurrentGraph(), nullptr);
    tabs->ManageGeometry();
    EXPECT_TRUE(tabs->Activate());
    // Far longer than a label would be, to show that the strip keeps the text whole.
    const std::string longLabel(1000, 'L');
    tabs->AddTab(longLabel.c_str(), nullptr);
    for (int i = 0; i < 100; ++i)
        AddPanel("T" + std::to_string(i));
    // The tab without a label, the long one and the hundred from the loop. Tabs without a panel
    // count too and keep their index.
    EXPECT_EQ(tabs->GetTabCount(), 102);
    EXPECT_EQ(tabs->GetTabBeam().GetTabLabel(1), longLabel);
    EXPECT_EQ(tabs->GetTabBeam().GetTabLabel(0), "");
    // A stale index from the strip is ignored; the null panel tab switches quietly.
    tabs->GetTabBeam().SetCurSel(1);
    tabs->SendMessage(WM_QZ_TABCHANGED, 1, 0);
    EXPECT_EQ(tabs->GetCurrentTab(), 1);
    // No pixels are compared here; the drawing code has to get through an empty label, a very long
    // one and far more tabs than fit.
    tabs->GetWidget()->repaint();
    tabs->GetTabBeam().GetWidget()->grab();
}

// The Setup and Results panels stand for the host's plate grid.
struct PlateGridCase {
    const char* name;
    // Pointer to the factory method under test, called on the fixture's qz.
    CXErr (IQZ::*make)(const RECT&, CWnd*, IPanel**);
    // The number the host gets with the show request: 1 for Setup, 2 for Results.
    intptr_t showParam;
    DWORD style;
    // A function and not a pointer, because the panel does not exist yet when the cases are
    // listed. Setup answers null, Results answers itself.
    IPanel* (*expectedSearch)(IPanel* self);
};

// Gives each case its own host and parent window. There is no tab panel here, because the show and
// hide test puts the panel straight into the parent and the print test makes a tab panel itself.
class PlateGridPanelTest : public ::testing::TestWithParam<PlateGridCase> {
protected:
    void SetUp() override { ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 400, 300), 0, true)); }
    void TearDown() override { parent.DestroyWindow(); }
    RecordingHost host;
    CQZInternal qz{&host, nullptr};
    CWnd parent;
};

TEST_P(PlateGridPanelTest, ShowsAndHidesTheHostsPlateGrid)
{
    const PlateGridCase& c = GetParam();
    IPanel* panel = nullptr;
    ASSERT_EQ((qz.*c.make)(CRect(0, 0, 300, 200), &parent, &panel), CXErr(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetStyle(), c.style);
    EXPECT_FALSE(panel->IsWindowVisible());
    EXPECT_EQ(panel->GetHeight(250), 0) << "the plate grid gets the whole area";
    // Making a panel can already call the host, as the setup viewer does for the file manager, so
    // counting starts at Activate.
    host.ClearCalls();

    EXPECT_TRUE(panel->Activate());
    // Asserted, since the next lines read the first call and an empty list has none.
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_EQ(host.Calls()[0].request, SH_CMD_SHOWPLATEGRID);
    EXPECT_EQ(host.Calls()[0].param, c.showParam);
    EXPECT_TRUE(panel->IsWindowVisible());

    panel->Deactivate();
    ASSERT_EQ(host.Calls().size(), 2u);
    EXPECT_EQ(host.Calls()[1].request, SH_CMD_HIDEPLATEGRID);
    EXPECT_FALSE(panel->IsWindowVisible());

    // Among these ids QZ_PANELID_RESULTS is the one that can find a panel, and there the answer
    // depends on the case.
    for (int id : {1, 2, 3, 5, 6, 7, 100})
        EXPECT_EQ(panel->SearchID(id), id == QZ_PANELID_RESULTS ? c.expectedSearch(panel) : nullptr) << id;
}

TEST_P(PlateGridPanelTest, PrintsTheHostsPlateGridOnOneLandscapePage)
{
    const PlateGridCase& c = GetParam();
    IPanel* made = nullptr;
    // The tab panel is made first because it is the panel's parent, and the printing calls go
    // through it as they would in a view.
    ASSERT_EQ(qz.CreateTabPanel(CRect(0, 0, 300, 200), &parent, &made), CXErr(0));
    auto* mainTabs = static_cast<CQZTabPanel*>(made);
    IPanel* panel = nullptr;
    ASSERT_EQ((qz.*c.make)(CRect(0, 0, 300, 200), mainTabs, &panel), CXErr(0));
    mainTabs->AddTab(c.name, panel);

    // Kept to show that the host receives the very device context and print info of the page and
    // not substitutes.
    CDC* printedDc = nullptr;
    CPrintInfo* printedInfo = nullptr;
    std::vector<std::pair<intptr_t, intptr_t>> requests;
    // The handler prints a text of its own, which is later looked for in the PDF as proof that the
    // host's drawing reached the page.
    host.On(SH_CMD_PRINTPLATEGRID, [&](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        requests.emplace_back(param, data);
        // The host draws its grid where it is told.
        reinterpret_cast<CDC*>(param)->TextOut(100, 100, "plate grid");
        return CXErr(0);
    });
    const std::string pdf = std::string(QZ_TEST_OUT) + "/plategrid-" + c.name + ".pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(
        pdf,
        [&](CDC& dc, CPrintInfo& info) {
            printedDc = &dc;
            printedInfo = &info;
            mainTabs->OnPrint(&dc, &info);
        },
        QPageSize::A4, 150,
        [&](CDC& dc, CPrintInfo& info) {
            // This callback prepares the job and the one before it prints a page. The begin hook
            // turns the page to landscape, which has to be settled before a page is drawn.
            mainTabs->OnPreparePrinting(&info);
            EXPECT_EQ(info.GetMaxPage(), 1u);
            info.SetMaxPage(3); // the panel's begin hook must not care
            info.SetMaxPage(1);
            mainTabs->OnBeginPrinting(&dc, &info);
            EXPECT_EQ(info.m_DevMode.dmOrientation, DMORIENT_LANDSCAPE);
        }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, reinterpret_cast<intptr_t>(printedDc));
    EXPECT_EQ(requests[0].second, reinterpret_cast<intptr_t>(printedInfo));

    const auto info = orvex::testing::RunCommand("pdfinfo '" + pdf + "'");
    ASSERT_EQ(info.status, 0) << info.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info.output, m, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+))")));
    // pdfinfo gives width before height in points. A4 is about 595 x 842 upright, so on a
    // landscape page the first number is the larger.
    EXPECT_GT(std::stod(m[1]), std::stod(m[2])) << "landscape: " << info.output;
    EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
    const auto text = orvex::testing::RunCommand("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.output.find("plate grid"), std::string::npos);
}

// The last lambda turns the case's name into the test's name; gtest accepts letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Panels, PlateGridPanelTest,
    ::testing::Values(PlateGridCase{"Setup", &IQZ::CreateSetupViewer, 1, WS_CHILD | WS_DLGFRAME,
                                    [](IPanel*) -> IPanel* { return nullptr; }},
                      PlateGridCase{"Results", &IQZ::CreateResultsPanel, 2, WS_CHILD,
                                    [](IPanel* self) { return self; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupViewer, AsksForTheFileManagerWhenMadeAndCopesWithoutAnswer)
{
    RecordingHost host;
    CQZInternal qz{&host, nullptr};
    CQZSetupViewer unanswered(&qz);
    EXPECT_EQ(host.CountOf(SH_CMD_GETFILEMANAGER), 1);
    // Without a host there is nobody to ask or to draw the grid: Populate gives its default
    // answer, and printing returns even with null for the device context and the info.
    CQZSetupViewer noHost(nullptr);
    EXPECT_TRUE(noHost.Populate(POPULATE_ACTIVATE));
    CPrintInfo info;
    noHost.OnPrint(nullptr, &info);
    noHost.OnBeginPrinting(nullptr, nullptr);
}

// What the strip shows: the current tab in the window colour, joined to the
// sheet below; the others in the button face; each label inside its tab.
TEST_F(TabPanelTest, TheStripDrawsTheCurrentTabJoinedToTheSheet)
{
    AddPanel("Setup");
    AddPanel("Results");
    tabs->ShowWindow(SW_SHOW);
    tabs->ManageGeometry();
    QZTabBeam& beam = tabs->GetTabBeam();
    tabs->GetTabBeam().SetCurSel(1);
    tabs->SendMessage(WM_QZ_TABCHANGED, 0, 0);
    // RGB32 has no alpha to consider, so pixel values can be compared directly.
    const QImage img = beam.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    img.save(QString(QZ_TEST_OUT) + "/tabbeam.png");
    const int h = beam.GetHeight();
    ASSERT_EQ(img.height(), h);
    // Qt keeps red in the higher byte and COLORREF in the lowest, so the channels are put together
    // again before comparing.
    auto colorAt = [&](int x, int y) {
        const QRgb p = img.pixel(x, y);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    };
    const COLORREF window = GetSysColor(COLOR_WINDOW), face = GetSysColor(COLOR_BTNFACE);
    // If both colours were the same, the checks below could not tell the current tab from the
    // others.
    ASSERT_NE(window, face);
    for (int tab : {0, 1}) {
        CRgn rgn;
        beam.GetTabRgn(tab, &rgn);
        // Points 1 and 2 are the upper left and upper right corners. The reference is valid as
        // long as rgn lives, which is this round of the loop.
        const auto& pts = rgn.Points();
        const bool current = tab == 1;
        // Just inside the top edge, clear of the label.
        EXPECT_EQ(colorAt(pts[1].x + 2, 2), current ? window : face) << tab;
        // The bottom row under the middle of the tab: joined for the current tab.
        const int mid = (pts[1].x + pts[2].x) / 2;
        EXPECT_EQ(colorAt(mid, h - 1) == window, current) << tab;
        // The label's dark pixels all lie within the tab, and there are some.
        int inked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = pts[1].x + 2; x < pts[2].x - 2; ++x)
                if (qGray(img.pixel(x, y)) < 80) {
                    ++inked;
                    EXPECT_TRUE(rgn.PtInRegion(x, y)) << x << "," << y;
                }
        EXPECT_GT(inked, 10) << tab;
    }
    // Right of the last tab: the strip's face over the sheet's edge.
    EXPECT_EQ(colorAt(img.width() - 3, 2), face);
    // In the bottom row beside the tabs the sheet's edge is drawn, so the window colour must not
    // show there as it does under the current tab.
    EXPECT_NE(colorAt(img.width() - 3, h - 1), window);
}

TEST_F(TabPanelTest, TheStripTakesTheSystemColoursAgainWhenTheyChange)
{
    QZTabBeam& beam = tabs->GetTabBeam();
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow in the same process.
    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Base, QColor(10, 200, 30));
    // A running application tells every widget; the test's never runs its
    // loop, so the strip is told as the application would tell it.
    auto tell = [&] {
        QEvent e(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(beam.GetWidget(), &e);
    };
    QApplication::setPalette(changed);
    tell();
    EXPECT_EQ(beam.m_clrWindow, RGB(10, 200, 30));
    // The brush has to be made again along with the colour value, or the strip would go on filling
    // with the old one.
    EXPECT_EQ(beam.m_brWindow.m_color, RGB(10, 200, 30));
    QApplication::setPalette(saved);
    tell();
    EXPECT_EQ(beam.m_clrWindow, GetSysColor(COLOR_WINDOW));
}

} // namespace
