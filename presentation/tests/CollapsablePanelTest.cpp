// The collapsable stack of sections, its header buttons, and the colour
// swatch: what they ask of the host, how they share the height, and what
// the mouse does to them.
#include "QZCollapsablePanel.h"
#include "QZColorSwatchButton.h"
#include "QZInternal.h"
#include "QZTestHost.h"
#include "RequestIds.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qztest::LayoutHostWindow;
using qztest::RecordingPanel;
using qztest::ViewerTestHost;

// Passed to AddPanel in place of a panel to mark the section whose content is the host's plate
// grid. It is a marker and not a panel to use, which is why the share test keeps a null for that
// section.
IPanel* const kPlateGrid = CQZCollapsablePanel::PlateGridSection();

// Puts a real panel into a 600 by 500 host window for each test. The host records what the panel
// asks of it, and the sections write to log what the panel calls on them, so a test can check both
// sides. Tests clear these records after set-up steps that should not count.
class CollapsablePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<LayoutHostWindow>(host, CSize(600, 500));
        IPanel* made = nullptr;
        // The factory answers 0 for success and hands back only an IPanel, so the cast is needed
        // to reach the section functions.
        ASSERT_EQ(qz.CreateCollapsablePanel(CRect(0, 0, 600, 500), window.get(), &made), CXErr(0));
        panel = dynamic_cast<CQZCollapsablePanel*>(made);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->IsWindowVisible());
    }
    // log is declared after window and would be destroyed before it, while the section panels hold
    // its address. Resetting the window here lets it go while every member is still alive.
    void TearDown() override { window.reset(); }

    // The name becomes both the header's label and the start of each log entry. The 10 by 10
    // rectangle is only a start that the layout replaces.
    RecordingPanel* Section(const std::string& name, int weight)
    {
        auto* p = new RecordingPanel(name, &log);
        EXPECT_TRUE(p->Create("", WS_CHILD, CRect(0, 0, 10, 10), panel, 0xFFFF, nullptr));
        panel->AddPanel(name.c_str(), weight, p);
        return p;
    }
    // Keeps the request ids in the order the host got them and drops the parameters; a test that
    // needs a parameter reads host.Calls() itself.
    std::vector<int32_t> Requests() const
    {
        std::vector<int32_t> ids;
        for (const auto& c : host.Calls())
            ids.push_back(c.request);
        return ids;
    }
    CRect PlacedAt(IPanel* p)
    {
        CRect r;
        p->GetWindowRect(&r);
        return r;
    }

    ViewerTestHost host;
    // Takes the address of host, so host has to stay declared above it.
    CQZInternal qz{&host, nullptr};
    std::unique_ptr<LayoutHostWindow> window;
    CQZCollapsablePanel* panel = nullptr;
    std::vector<std::string> log;
};

// An empty panel needs no height, asks the host for nothing when shown or hidden, and answers
// Populate with true since no section can fail. The last call only has to get through an empty
// list.
TEST_F(CollapsablePanelTest, WithoutSectionsItOnlyShowsAndHides)
{
    EXPECT_EQ(panel->GetHeight(400), 0);
    host.ClearCalls();
    EXPECT_TRUE(panel->Activate());
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(panel->IsWindowVisible());
    panel->Deactivate();
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_FALSE(panel->IsWindowVisible());
    EXPECT_EQ(panel->SearchID(5), nullptr);
    EXPECT_TRUE(panel->Populate(POPULATE_ANALYSIS));
    panel->ManageGeometry();
}

TEST_F(CollapsablePanelTest, ActivationOpensTheExpandedSectionsAndThePlateGrid)
{
    Section("A", 1);
    panel->AddPanel("Plate", 1, kPlateGrid);
    Section("B", 2);
    ASSERT_EQ(panel->GetSectionCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(panel->GetHeader(i), nullptr);
        EXPECT_EQ(panel->GetHeader(i)->GetDlgCtrlID(), i + 1);
        EXPECT_EQ(panel->GetHeader(i)->GetCheck(), BST_CHECKED) << "added expanded";
    }
    EXPECT_EQ(panel->GetHeader(1)->GetWindowText(), "Plate");
    host.ClearCalls();

    EXPECT_TRUE(panel->Activate());
    // Three sections open, yet the layout is asked for once, after the grid request, and not once
    // per section.
    EXPECT_EQ(Requests(), (std::vector<int32_t>{SH_CMD_SHOWPLATEGRID, SH_CMD_RECALCLAYOUT}));
    EXPECT_EQ(host.Calls()[0].param, 3);
    // Each section panel is activated and populated in turn, then a second round populates them
    // again. The plate grid between A and B leaves no entry here because it shows up only as a
    // host request.
    EXPECT_EQ(log, (std::vector<std::string>{"A activate", "A populate 1", "B activate", "B populate 1",
                                             "A populate 1", "B populate 1"}));
    EXPECT_TRUE(panel->IsWindowVisible());

    host.ClearCalls();
    log.clear();
    panel->Deactivate();
    EXPECT_EQ(Requests(), (std::vector<int32_t>{SH_CMD_HIDEPLATEGRID, SH_CMD_RECALCLAYOUT}));
    EXPECT_EQ(log, (std::vector<std::string>{"A deactivate", "B deactivate"}));
    EXPECT_FALSE(panel->IsWindowVisible());
}

TEST_F(CollapsablePanelTest, ForwardsToTheSectionPanelsOnly)
{
    RecordingPanel* a = Section("A", 1);
    panel->AddPanel("Plate", 1, kPlateGrid); // never called through
    RecordingPanel* b = Section("B", 1);
    b->populateAnswer = false;
    EXPECT_FALSE(panel->Populate(POPULATE_ANALYSIS));
    EXPECT_EQ(log, (std::vector<std::string>{"A populate 2", "B populate 2"})) << "every section is populated";
    log.clear();
    ONSELECTWELL sel;
    sel.wellCount = 96;
    panel->OnSelectWell(&sel, false);
    EXPECT_EQ(log, (std::vector<std::string>{"A select 1 96", "B select 1 96"})) << "passed on as stored";
    a->answersId = 3;
    // Both sections claim id 3, so getting A shows that the section added first wins. Nobody
    // claims 5, which gives null.
    b->answersId = 3;
    EXPECT_EQ(panel->SearchID(3), a);
    EXPECT_EQ(panel->SearchID(5), nullptr);
}

// How the sections share the panel, and what the host gives the plate grid:
// a table of weights at two window sizes.
struct ShareCase {
    const char* name;
    std::vector<int> weights; // -100: the plate-grid section, weight 1
    CSize window;
    int height;                    // GetHeight of the window's client height
    std::vector<int> sectionHeights; // as laid out
    // The grid takes the bottom of the client area, so this is also the height left to the panel.
    int gridTop;                   // -1: no plate grid shown
};

// The base fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class CollapsableShareTest : public CollapsablePanelTest, public ::testing::WithParamInterface<ShareCase> {};

// Lets the host lay out one row's sections, then walks down the panel, each piece starting where
// the last one ended. OneAndTwo gives a header from 0 to 20, a section to 173, a header to 193 and
// a section to 499; the pixel lost in rounding stays free at the bottom.
TEST_P(CollapsableShareTest, SectionsShareTheHeightByWeight)
{
    const ShareCase& c = GetParam();
    std::vector<IPanel*> sections;
    for (size_t i = 0; i < c.weights.size(); ++i) {
        if (c.weights[i] == -100) {
            panel->AddPanel("Plate", 1, kPlateGrid);
            // Keeps the index in step with the panel's section numbers: this section has a
            // rectangle to check but no window.
            sections.push_back(nullptr);
        } else {
            sections.push_back(Section("S" + std::to_string(i), c.weights[i]));
        }
    }
    window->MoveWindow(CRect(0, 0, c.window.cx, c.window.cy));
    host.DoCommand(nullptr, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(panel));
    CRect client;
    window->GetClientRect(&client);
    EXPECT_EQ(panel->GetHeight(client.Height()), c.height);
    if (c.gridTop < 0) {
        EXPECT_EQ(window->PlateGridRect(), CRect());
        EXPECT_EQ(window->MainPanelRect(), client);
    } else {
        EXPECT_EQ(window->PlateGridRect(), CRect(0, c.gridTop, client.Width(), client.Height()));
        EXPECT_EQ(window->MainPanelRect(), CRect(0, 0, client.Width(), c.gridTop));
    }
    int y = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        CRect header;
        panel->GetHeader(static_cast<int>(i))->GetWindowRect(&header);
        EXPECT_EQ(header, CRect(10, y, client.Width(), y + 20)) << i;
        y += 20;
        const CRect expected(0, y, client.Width(), y + c.sectionHeights[i]);
        EXPECT_EQ(panel->GetSectionRect(static_cast<int>(i)), expected) << i;
        if (sections[i]) {
            EXPECT_EQ(PlacedAt(sections[i]), expected) << i;
        }
        y += c.sectionHeights[i];
    }
}

// WithPlateGridSmall, traced: three headers take 60 of 200, and a quarter of the remaining 140 is
// 35, so the grid starts at 165. The panel then has 165 - 60 = 105 free, one unit is 105 / 4 = 26,
// and the weights 1, 1 and 2 give 26, 26 and 52. In Negative the -5 counts as 0, so the other
// section gets all 460.
INSTANTIATE_TEST_SUITE_P(
    Weights, CollapsableShareTest,
    ::testing::Values(
        // 500 - 2 headers = 460 free; one unit 460 / 3 = 153.
        ShareCase{"OneAndTwo", {1, 2}, {600, 500}, 500, {153, 306}, -1},
        ShareCase{"OneAndTwoSmall", {1, 2}, {300, 200}, 200, {53, 106}, -1},
        // No weight: twice the headers' height.
        ShareCase{"AllZero", {0, 0, 0}, {600, 500}, 120, {0, 0, 0}, -1},
        // The grid's share of (500 - 60) by weight 1 of 4 goes to the grid:
        // the panel keeps 500 - 110 = 390, with headers 330 free, unit 82.
        ShareCase{"WithPlateGrid", {1, -100, 2}, {600, 500}, 390, {82, 82, 164}, 390},
        ShareCase{"WithPlateGridSmall", {1, -100, 2}, {300, 200}, 165, {26, 26, 52}, 165},
        // Weights that overflow an int when added or multiplied.
        ShareCase{"Huge", {1000000000, 1000000000, 1000000000}, {600, 500}, 500, {0, 0, 0}, -1},
        ShareCase{"Negative", {-5, 1}, {600, 500}, 500, {0, 460}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Collapsing an ordinary section deactivates its panel and asks only for a new layout. The grid
// has no panel to deactivate, so its header sends a hide or show request before the layout
// request.
TEST_F(CollapsablePanelTest, ClickingAHeaderCollapsesItsSection)
{
    RecordingPanel* a = Section("A", 1);
    panel->AddPanel("Plate", 1, kPlateGrid);
    RecordingPanel* b = Section("B", 1);
    host.DoCommand(nullptr, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(panel));
    // Becoming the main panel has already brought up the sections and the grid, so the records are
    // cleared to leave only what the clicks cause.
    ASSERT_EQ(host.gridMode, 3);
    host.ClearCalls();
    log.clear();

    QWidget* header = panel->GetHeader(0)->GetWidget();
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(8, header->height() / 2));
    EXPECT_EQ(panel->GetHeader(0)->GetCheck(), BST_UNCHECKED);
    EXPECT_FALSE(panel->IsExpanded(0));
    EXPECT_EQ(log, (std::vector<std::string>{"A deactivate"}));
    EXPECT_EQ(Requests(), (std::vector<int32_t>{SH_CMD_RECALCLAYOUT}));
    EXPECT_FALSE(a->IsWindowVisible());
    EXPECT_EQ(panel->GetSectionRect(0), CRect()) << "the host's layout gave the rest to the others";
    EXPECT_GT(PlacedAt(b).Height(), 0);

    // The plate grid's header hides and shows the grid.
    host.ClearCalls();
    QWidget* gridHeader = panel->GetHeader(1)->GetWidget();
    QTest::mouseClick(gridHeader, Qt::LeftButton, {}, QPoint(8, gridHeader->height() / 2));
    EXPECT_EQ(Requests(), (std::vector<int32_t>{SH_CMD_HIDEPLATEGRID, SH_CMD_RECALCLAYOUT}));
    EXPECT_EQ(window->PlateGridRect(), CRect());
    host.ClearCalls();
    QTest::mouseClick(gridHeader, Qt::LeftButton, {}, QPoint(8, gridHeader->height() / 2));
    EXPECT_EQ(Requests(), (std::vector<int32_t>{SH_CMD_SHOWPLATEGRID, SH_CMD_RECALCLAYOUT}));
    EXPECT_EQ(host.Calls()[0].param, 3);

    // Clicking A again opens it.
    log.clear();
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(8, header->height() / 2));
    EXPECT_TRUE(panel->IsExpanded(0));
    EXPECT_EQ(log.front(), "A activate");
    EXPECT_TRUE(a->IsWindowVisible());
}

TEST_F(CollapsablePanelTest, ManySectionsAndOddLabels)
{
    // A null label has to turn into an empty one, and a null panel into a section with nothing
    // behind its header. The calls at the end of the test run over such sections too.
    panel->AddPanel(nullptr, 1, nullptr);
    const std::string longLabel(1000, 'x');
    panel->AddPanel(longLabel.c_str(), 1, nullptr);
    for (int i = 0; i < 48; ++i)
        Section("S" + std::to_string(i), i % 3);
    ASSERT_EQ(panel->GetSectionCount(), 50);
    EXPECT_EQ(panel->GetHeader(0)->GetWindowText(), "");
    EXPECT_EQ(panel->GetHeader(1)->GetWindowText(), longLabel);
    EXPECT_EQ(panel->GetHeader(49)->GetDlgCtrlID(), 50);
    // 50 headers do not fit: the sections get nothing, nothing goes negative.
    EXPECT_EQ(panel->GetHeight(500), 500);
    // The headers alone need 50 x 20 = 1000 in a height of 500, so the free height would be -500
    // if it had no lower limit.
    panel->Activate();
    panel->ManageGeometry();
    for (int i = 0; i < 50; ++i)
        EXPECT_GE(panel->GetSectionRect(i).Height(), 0) << i;
    panel->Deactivate();
}

// A parent that counts its buttons' clicks.
class ClickCounter : public CWnd {
public:
    ClickCounter()
    {
        // The buttons in both tests below use id 7; a click from another id would not be counted.
        MapNotify(BN_CLICKED, 7, [this] { ++clicks; });
    }
    int clicks = 0;
};

// Renders the widget and reads one pixel, counted from the widget's own corner and not the
// parent's.
QRgb PixelAt(CWnd& w, int x, int y) { return w.GetWidget()->grab().toImage().pixel(x, y); }

// The swatch is 40 by 20, so (0, 0) and (39, 19) are opposite corners and the colour must reach
// both. Mouse clicks must neither reach the parent nor leave the capture set.
TEST(ColorSwatchButton, ShowsItsColourAndIgnoresTheMouse)
{
    ClickCounter parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 100, 60), 0, true));
    CQZColorSwatchButton swatch;
    EXPECT_EQ(swatch.GetColor(), RGB(0, 0, 0));
    ASSERT_TRUE(swatch.CreateOwnerDraw("", CRect(5, 5, 45, 25), &parent, 7));
    EXPECT_EQ(swatch.SetColor(RGB(200, 30, 60)), RGB(200, 30, 60));
    EXPECT_EQ(PixelAt(swatch, 20, 10), qRgb(200, 30, 60));
    EXPECT_EQ(PixelAt(swatch, 0, 0), qRgb(200, 30, 60)) << "the whole item";
    swatch.SetColor(RGB(0, 0, 255));
    EXPECT_EQ(PixelAt(swatch, 39, 19), qRgb(0, 0, 255));
    QTest::mouseClick(swatch.GetWidget(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(swatch.GetWidget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(parent.clicks, 0);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);

    // A plain owner-drawn button does tell its parent.
    CButton plain;
    // This button has the same parent and id as the swatch, so its click arriving shows that the
    // zero above is the swatch's doing and not a deaf counter's.
    ASSERT_TRUE(plain.CreateOwnerDraw("", CRect(50, 5, 90, 25), &parent, 7));
    QTest::mouseClick(plain.GetWidget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(parent.clicks, 1);
    // Released outside: no click.
    QTest::mousePress(plain.GetWidget(), Qt::LeftButton, {}, QPoint(10, 10));
    // The button is 40 wide, so x = 60 lies outside it.
    QTest::mouseRelease(plain.GetWidget(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(parent.clicks, 1);
}

TEST(CollapsableButton, DrawsTheLibraryImagesNormalAndPressed)
{
    const QImage normal = CQZCollapsableButton::LibraryBitmap(907);
    const QImage selected = CQZCollapsableButton::LibraryBitmap(908);
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(selected.isNull());
    EXPECT_NE(normal, selected);
    EXPECT_TRUE(CQZCollapsableButton::LibraryBitmap(906).isNull());

    ClickCounter parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 100, 60), 0, true));
    CQZCollapsableButton button;
    ASSERT_TRUE(button.CreateOwnerDraw("", CRect(0, 0, 16, 16), &parent, 7));
    EXPECT_TRUE(button.IsOwnerDraw());
    // QImage's comparison also looks at the pixel format, so both sides are brought to RGB32
    // first. The sizes must agree as well, which ties the pictures to the button's 16 by 16.
    auto shown = [&] { return button.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    EXPECT_EQ(shown(), normal.convertToFormat(QImage::Format_RGB32));
    QTest::mousePress(button.GetWidget(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(shown(), selected.convertToFormat(QImage::Format_RGB32));
    QTest::mouseRelease(button.GetWidget(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(shown(), normal.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(parent.clicks, 1);
}

} // namespace
