/*
 * Drives the plate grid with Qt mouse events and checks what reaches its surroundings: the
 * document's selection record, the panel, the main window's command, the application's draw event
 * and a printed page. Make builds a new document and grid; Press, Move, Release and Click turn a
 * row and column into a viewport position, with the headers at row 0 and column 0. Drain is called
 * after input and before results are read. Wells count from 1 along the rows, so row 2, column 3
 * of a 12-column plate is well 15.
 */
#include "CSHGrid.h"
#include "CSHTestDoc.h"
#include "Panel.h"
#include "QtTestSupport.h"
#include "RequestIds.h"

#include <QApplication>
#include <QImage>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <regex>

namespace {

using orvex::testing::Drain;

// The main window: counts the View > Well Inspector commands posted to it.
class MainWindow : public CWnd {
public:
    MainWindow()
    {
        OnCommandId(kCmdViewWellInspector, [this] { ++inspectorCommands; });
    }
    int inspectorCommands = 0;
};

class PanelSpy : public IPanel {
public:
    void OnSelectWell(ONSELECTWELL* selection, bool store) override
    {
        // Keeps a copy, so an entry in seen stays as it was at the call. stored has no such
        // history and holds the flag of the last call.
        seen.push_back(*selection);
        stored = store;
    }
    std::vector<ONSELECTWELL> seen;
    bool stored = false;
};

// Which wells a record selects, from 1.
std::vector<int> Wells(const ONSELECTWELL& sel)
{
    std::vector<int> wells;
    for (int w = 1; w <= sel.wellCount; ++w)
        if (IsWellSelected(sel, w))
            wells.push_back(w);
    return wells;
}

class PlateGridTest : public ::testing::Test {
public:
    // Replaces document and grid, so no earlier selection carries over; the panel belongs to the
    // fixture and keeps what it has seen. The default window of 501 by 261 gives 96 wells cells of
    // 40 by 30: 21 pixels come off each side, 20 of them for the header.
    void Make(int wells, int width = 12 * 40 + 21, int height = 8 * 30 + 21)
    {
        doc = std::make_unique<CSHTestDoc>(wells);
        grid = std::make_unique<CSHGrid>();
        grid->SetDocument(doc.get());
        grid->SetMainPanel(&panel);
        grid->SetWellCount(wells);
        ASSERT_TRUE(grid->Create(WS_VISIBLE, CRect(0, 0, width, height), nullptr, 1));
        Drain();
    }
    QWidget* Viewport() { return grid->View()->viewport(); }
    QPoint Centre(ROWCOL r, ROWCOL c)
    {
        const CRect rc = grid->CalcRectFromRowCol(r, c);
        return QPoint(rc.CenterPoint().x, rc.CenterPoint().y);
    }
    void Press(ROWCOL r, ROWCOL c, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(Viewport(), Qt::LeftButton, mods, Centre(r, c));
    }
    void Move(ROWCOL r, ROWCOL c)
    {
        const QPoint p = Centre(r, c);
        // Qt reports a move with NoButton as its cause and the held buttons apart, so LeftButton
        // goes into the second place; without it the move would not look like a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(Viewport()->mapToGlobal(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &move);
    }
    void Release(ROWCOL r, ROWCOL c) { QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, Centre(r, c)); }
    void Click(ROWCOL r, ROWCOL c, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Press(r, c, mods);
        Release(r, c);
        Drain();
    }

    // Members are destroyed in reverse order: the grid goes first, and the raw pointers it was
    // given to the document and the panel stay valid until then.
    PanelSpy panel;
    std::unique_ptr<CSHTestDoc> doc;
    std::unique_ptr<CSHGrid> grid;
};

TEST_F(PlateGridTest, CreationSizesThePlateToTheWindow)
{
    Make(96, 501, 261);
    EXPECT_EQ(grid->GetRowCount(), 8u);
    EXPECT_EQ(grid->GetColCount(), 12u);
    EXPECT_EQ(grid->GetValueRowCol(1, 0), "A");
    EXPECT_EQ(grid->GetValueRowCol(8, 0), "H");
    EXPECT_EQ(grid->GetValueRowCol(0, 12), "12");
    CGXStyle header;
    grid->ComposeStyleRowCol(0, 3, &header);
    EXPECT_TRUE(header.GetBold());
    EXPECT_EQ(grid->GetRowHeight(0), 20);
    EXPECT_EQ(grid->GetColWidth(0), 20);
    EXPECT_EQ(grid->GetRowHeight(1), (261 - 21) / 8);
    EXPECT_EQ(grid->GetColWidth(5), (501 - 21) / 12);
    grid->MoveAndShow(CRect(0, 0, 741, 181));
    Drain();
    EXPECT_EQ(grid->GetColWidth(5), 60);
    EXPECT_EQ(grid->GetRowHeight(8), 20);
    int t, l, b, r;
    grid->GetPrintMargins(t, l, b, r);
    EXPECT_EQ(t + l + b + r, 4 * 36);
    grid->Hide();
    EXPECT_FALSE(grid->IsWindowVisible());
}

TEST_F(PlateGridTest, SelectionsBecomeTheRecord)
{
    struct Case {
        const char* name;
        std::function<void(PlateGridTest&)> act;
        std::vector<int> wells;
    };
    std::vector<int> column12, rowsBtoE, rowsBtoC;
    for (int r = 0; r < 8; ++r)
        column12.push_back(r * 12 + 12);
    for (int w = 13; w <= 60; ++w)
        rowsBtoE.push_back(w);
    for (int w = 13; w <= 36; ++w)
        rowsBtoC.push_back(w);
    const Case cases[] = {
        {"cell", [](PlateGridTest& t) { t.Click(2, 3); }, {15}},
        {"column header", [](PlateGridTest& t) { t.Click(0, 12); }, column12},
        {"ctrl inside a block",
         [](PlateGridTest& t) {
             // The drag selects the block 14, 15, 26, 27; the Ctrl click on 14 then takes out that
             // one well and leaves the other three.
             t.Press(2, 2);
             t.Move(3, 3);
             t.Release(3, 3);
             t.Click(2, 2, Qt::ControlModifier);
         },
         {15, 26, 27}},
        {"ctrl column header twice",
         [](PlateGridTest& t) {
             // Well 1 is selected already, so the first Ctrl click on header 1 completes its
             // column, the next adds column 2, and the last finds column 1 full and removes it.
             // Column 2 remains.
             t.Click(1, 1);
             t.Click(0, 1, Qt::ControlModifier);
             t.Click(0, 2, Qt::ControlModifier);
             t.Click(0, 1, Qt::ControlModifier);
         },
         {2, 14, 26, 38, 50, 62, 74, 86}},
        {"ctrl row header takes the rest of a row",
         [](PlateGridTest& t) {
             t.Click(1, 1);
             t.Click(1, 0, Qt::ControlModifier);
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"row drag",
         [](PlateGridTest& t) {
             t.Press(2, 0);
             t.Move(5, 0);
             t.Release(5, 0);
         },
         rowsBtoE},
        {"row drag back",
         [](PlateGridTest& t) {
             // Moving back from row 5 to row 3 gives rows 4 and 5 up again: the selection spans
             // from the pressed row to the current one.
             t.Press(2, 0);
             t.Move(5, 0);
             t.Move(3, 0);
             t.Release(3, 0);
         },
         rowsBtoC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(96);
        c.act(*this);
        Drain();
        EXPECT_EQ(Wells(doc->selection), c.wells);
        ASSERT_FALSE(panel.seen.empty());
        EXPECT_EQ(Wells(panel.seen.back()), c.wells);
        EXPECT_TRUE(panel.stored);
        // The panel outlives Make; without clearing, a case that sent nothing would find the
        // record of the case before it.
        panel.seen.clear();
    }
}

TEST_F(PlateGridTest, RecordBitsFollowTheColumns)
{
    // A word takes as many bits as the plate has rows, filled with the wells in their order along
    // the rows: with n = well - 1, the word is n / rows and the bit n % rows. Row 2, column 3 of
    // 96 is n = 14, so word 14 / 8 = 1 and bit 6; the last well of 384 is n = 383, so word 383 /
    // 16 = 23 and bit 15.
    struct Case {
        int wells;
        ROWCOL row, col;
        int word, bit;
    } cases[] = {{96, 2, 3, 1, 6}, {96, 8, 12, 11, 7}, {384, 16, 24, 23, 15}, {384, 1, 1, 0, 0}};
    for (const Case& c : cases) {
        Make(c.wells, 24 * 20 + 21, 16 * 16 + 21);
        Click(c.row, c.col);
        SCOPED_TRACE(std::to_string(c.wells) + " wells, cell " + std::to_string(c.row) + "," + std::to_string(c.col));
        EXPECT_EQ(doc->selection.wellCount, c.wells);
        for (int w = 0; w < kSelectWellWords; ++w)
            EXPECT_EQ(doc->selection.bits[w], w == c.word ? (1u << c.bit) : 0u) << "word " << w;
    }
}

TEST_F(PlateGridTest, AnUnchangedSelectionIsNotToldAgain)
{
    Make(96);
    // The corner cell selects the whole plate. A second click leaves the same 96 wells selected,
    // so neither document nor panel hears of it; the different selection of cell 4,4 is sent
    // again.
    Click(0, 0);
    EXPECT_EQ(doc->selections.size(), 1u);
    EXPECT_EQ(Wells(doc->selection).size(), 96u);
    Click(0, 0);
    EXPECT_EQ(doc->selections.size(), 1u);
    EXPECT_EQ(panel.seen.size(), 1u);
    Click(4, 4);
    EXPECT_EQ(doc->selections.size(), 2u);
}

TEST_F(PlateGridTest, DoubleClickSendsTheClickAndOpensTheInspectorInSomeModes)
{
    MainWindow main;
    ASSERT_TRUE(main.Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    orvex::fw::SetMainWnd(&main);
    // The low 16 bits of the mode decide: 0x10002 acts like 2 and 0x20000 like 0. Of the values
    // here, 1 and 2 open the inspector.
    struct Case {
        int32_t mode;
        int commands;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {0x10002, 1}, {0x20000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Make(96);
        // Set after Make, because the host that answers belongs to the document Make has just
        // created.
        doc->host.AnswerData<int32_t>(SH_CMD_GETPLATEGRIDMODE, c.mode);
        main.inspectorCommands = 0;
        QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, Centre(3, 5));
        Drain();
        orvex::fw::ProcessPosted();
        EXPECT_EQ(main.inspectorCommands, c.commands);
        std::vector<CSHTestDoc::Event> clicks;
        for (const auto& e : doc->events)
            if (e.event == AP_EVENT_ONGRIDCLICK)
                clicks.push_back(e);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].data, 3 * 65536 + 5);
        EXPECT_TRUE(clicks[0].param & MK_CONTROL);
    }
    // main is a local, so the global pointer to it is withdrawn before it goes out of scope.
    orvex::fw::SetMainWnd(nullptr);
}

TEST_F(PlateGridTest, EveryWellIsDrawnOnceByTheApplication)
{
    for (int wells : {96, 384}) {
        SCOPED_TRACE(wells);
        Make(wells, 24 * 20 + 21, 16 * 16 + 21);
        std::map<int, CRect> drawn;
        int calls = 0;
        doc->application = [&](int32_t event, intptr_t, intptr_t data) -> long {
            if (event == AP_EVENT_DRAWWELL) {
                const auto* d = reinterpret_cast<const SHDRAWWELL*>(data);
                drawn[d->well] = d->rect;
                // The map would hide a well drawn twice, since the second entry replaces the
                // first; the count of calls shows it.
                ++calls;
            }
            return 0;
        };
        grid->GetWidget()->grab();
        EXPECT_EQ(calls, wells);
        ASSERT_EQ(drawn.size(), static_cast<size_t>(wells));
        const int cols = static_cast<int>(grid->GetColCount());
        for (const auto& [well, rect] : drawn) {
            const CRect cell = grid->CalcRectFromRowCol(static_cast<ROWCOL>((well - 1) / cols + 1),
                                                        static_cast<ROWCOL>((well - 1) % cols + 1));
            ASSERT_EQ(rect, CRect(cell.left, cell.top, cell.right - 1, cell.bottom - 1)) << "well " << well;
        }
        // The handler refers to drawn and calls, which end with this pass of the loop.
        doc->application = nullptr;
    }
}

// Gives each well of a 96 plate its own colour with parts that fit a byte: well 96 is (192, 63,
// 224).
COLORREF WellColour(int well) { return RGB(well * 2, 255 - well * 2, (well * 37) % 256); }

TEST_F(PlateGridTest, GrabbedPlateShowsWhatTheApplicationPaints)
{
    Make(96);
    doc->application = [](int32_t event, intptr_t, intptr_t data) -> long {
        if (event == AP_EVENT_DRAWWELL) {
            const auto* d = reinterpret_cast<const SHDRAWWELL*>(data);
            d->dc->FillSolidRect(d->rect, WellColour(d->well));
        }
        return 0;
    };
    const QImage img = grid->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    img.save(QString(SETUP_TEST_OUT) + "/plate96.png");
    for (int well = 1; well <= 96; ++well) {
        const QPoint c = Centre(static_cast<ROWCOL>((well - 1) / 12 + 1), static_cast<ROWCOL>((well - 1) % 12 + 1));
        const COLORREF want = WellColour(well);
        ASSERT_EQ(img.pixel(c), qRgb(GetRValue(want), GetGValue(want), GetBValue(want))) << "well " << well;
    }
    doc->application = nullptr;
}

TEST_F(PlateGridTest, PrintedPlateHasItsHeaders)
{
    Make(96);
    orvex::testing::ScopedTempRoots roots;
    const std::string out = (roots.Base() / "plate.pdf").string();
    // These margins add up to 10, unlike the grid's own 144, so the sum after printing tells
    // whether the grid's own were put back.
    grid->SetPrintMargins(1, 2, 3, 4);
    ASSERT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { grid->PrintGrid(&dc, &info); }));
    int t, l, b, r;
    grid->GetPrintMargins(t, l, b, r);
    EXPECT_EQ(t + l + b + r, 4 * 36); // back to the grid's own after printing
    const auto result = orvex::testing::RunCommand("pdftotext -layout '" + out + "' -");
    ASSERT_EQ(result.status, 0);
    std::vector<std::string> words;
    const std::regex word(R"(\S+)");
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(it->str());
    const std::vector<std::string> columns = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    ASSERT_GE(words.size(), 20u) << result.output;
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 12), columns);
    EXPECT_EQ(std::vector<std::string>(words.begin() + 12, words.begin() + 20),
              (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
}

} // namespace
