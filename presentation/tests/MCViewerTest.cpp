// The multicomponent viewer: the well it shows, its curves and their
// colours, the control strip's check boxes, the cycle window, the scale
// dialog's cycle checks, the picture and the printed footer.
#include "DialogGraphScale.h"
#include "QZColorSwatchButton.h"
#include "QZMCViewer.h"
#include "ViewerFixture.h"

#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace {

using namespace qztest;

// Puts made-up component values in the document, makes the viewer through the presentation's own
// maker and reads the result back through the static callbacks. A test stores its matrix first and
// then selects a well or calls Populate, because that call is what fills the graph. Wells are
// numbered from 1 in the document and in selections, but GetCurrentWell counts from 0.
class MCViewerTest : public ViewerTest {
protected:
    // A matrix of the dyes at the well, dye d's value at frame f being
    // 100 * (d + 1) + f.
    void PutMatrix(int well, std::vector<CString> names, int frames = 40)
    {
        // Sized from names while it still holds them: the last statement moves both vectors into
        // the matrix. Dye 2 at frame 39 gets 100 * 3 + 39 = 339, so a value tells which dye and
        // frame it came from.
        std::vector<std::vector<float>> values(names.size(), std::vector<float>(static_cast<size_t>(frames)));
        for (size_t d = 0; d < names.size(); ++d)
            for (int f = 0; f < frames; ++f)
                values[d][static_cast<size_t>(f)] = static_cast<float>(100 * (d + 1) + f);
        // A failed ASSERT here leaves only this helper; the calling test runs on without its
        // matrix.
        ASSERT_TRUE(doc.SetMCDataAt(new FakeMCMatrix(std::move(names), std::move(values)), well));
    }

    CQZMCViewer* MakeMC()
    {
        // The readings are the same everywhere because their values do not matter here. Their
        // count does: it sets the number of columns, whatever length the matrix has.
        SetReadings(readings, [](int, int) { return std::array<uint16_t, 4>{1, 2, 3, 4}; });
        return Make<CQZMCViewer>(&IQZ::CreateMCViewer);
    }

    static double Value(CQZGraph* g, int row, int column)
    {
        // The callback leaves the output untouched where there is no point, so a result of -1e300
        // means "no point" and cannot be mistaken for a measured 0.
        double v = -1e300;
        // Row and column count from 0 within what is shown: with a cycle window starting at 10,
        // column 0 is frame 10.
        CQZMCViewer::GetDataCallback(static_cast<int16_t>(row), static_cast<int16_t>(column), &v,
                                     reinterpret_cast<intptr_t>(g->GetViewer()));
        return v;
    }

    // Unchecked downcasts, right only because the viewer passed in is the multicomponent one,
    // which makes this graph and this control strip.
    static QZMCGraph& G(CQZMCViewer* v) { return *static_cast<QZMCGraph*>(v->GetGraphPtr()); }
    static QZMCViewerControl& Control(CQZMCViewer* v) { return *static_cast<QZMCViewerControl*>(v->GetViewerControlPtr()); }
};

TEST_F(MCViewerTest, MakerGivesTheViewerWithItsTitlesAndIds)
{
    CQZMCViewer* v = MakeMC();
    ASSERT_NE(v, nullptr);
    // The viewer answers to its own id, 2, and gives null for another.
    EXPECT_EQ(v->SearchID(2), v);
    EXPECT_EQ(v->SearchID(1), nullptr);
    EXPECT_EQ(v->GetViewerPanelTitle(), "Component");
    // -1 stands for no well, since 0 is already the first well.
    EXPECT_EQ(v->GetCurrentWell(), -1);
    ASSERT_NE(v->GetViewerControlPtr(), nullptr);
    EXPECT_EQ(v->GetGraphPtr()->GetScaleProperty(), 0x1001100);
    EXPECT_EQ(v->GetGraphPtr()->GetDlgCtrlID(), IDC_QZ_MC_GRAPH);
    char text[32];
    // The first pair is spelled out to fix the element type; the bare braces after it could not be
    // deduced alone. The callback gets 0 instead of a viewer, so these titles must not depend on
    // one. A kind without a title, such as 1, gives an empty text.
    for (auto [kind, expected] : {std::pair{0, "Component"}, {5, "Cycles"}, {6, "Fluorescence"}, {1, ""}}) {
        CQZMCViewer::GetStringCallback(static_cast<int16_t>(kind), text, sizeof text, 0);
        EXPECT_STREQ(text, expected) << kind;
    }
    // Without a well: the empty graph of one point, no names anywhere.
    EXPECT_FALSE(v->Populate(POPULATE_ACTIVATE));
    // Populate reports false, yet the graph keeps one row and one column rather than none.
    EXPECT_EQ(v->GetRows(), 1);
    EXPECT_EQ(v->GetCols(), 1);
    EXPECT_EQ(v->GetFooterDataLine(), "");
}

TEST_F(MCViewerTest, FirstMarkedWellIsShown)
{
    PutMatrix(3, {"FAM", "VIC"});
    PutMatrix(7, {"ROX"});
    CQZMCViewer* v = MakeMC();
    // Well 7 is named first on purpose: the lowest marked number wins, not the order of marking.
    // The two wells hold different dyes, so the footer shows which one was taken.
    ONSELECTWELL s = Selection({7, 3});
    v->OnSelectWell(&s, false);
    // Well 3 of the selection is index 2 here.
    EXPECT_EQ(v->GetCurrentWell(), 2);
    EXPECT_EQ(v->GetFooterDataLine(), "FAM, VIC");
    // An empty selection keeps the well.
    ONSELECTWELL none = Selection({});
    v->OnSelectWell(&none, true);
    EXPECT_EQ(v->GetCurrentWell(), 2);
    // The footer's well line asks the well inspector's text.
    host.ClearCalls();
    EXPECT_EQ(v->GetFooterWellsLine(), "Well: A3");
    // The recorded calls were cleared just before, so the one counted comes from the footer.
    // ASSERT also guards the [0] on the next line.
    ASSERT_EQ(host.CountOf(SH_CMD_GETWELLTEXT), 1);
    EXPECT_EQ(host.CallsOf(SH_CMD_GETWELLTEXT)[0].param, 1);
}

TEST_F(MCViewerTest, CurvesTakeTheColourOfTheirComponentsPlace)
{
    // "(none)" takes no row but keeps its place. ROX therefore moves up to row 1 while its check
    // box, swatch and colour stay those of the third place.
    PutMatrix(1, {"FAM", "(none)", "ROX"});
    CQZMCViewer* v = MakeMC();
    ONSELECTWELL s = Selection({1});
    v->OnSelectWell(&s, false);
    CQZGraph* g = v->GetGraphPtr();
    ASSERT_EQ(g->GetRows(), 2);
    ASSERT_EQ(g->GetCols(), 40);
    EXPECT_EQ(Value(g, 0, 0), 100);
    // The third dye's values start at 300, so 339 shows that row 1 reads matrix row 2 and not the
    // skipped one.
    EXPECT_EQ(Value(g, 1, 39), 300 + 39) << "ROX is the matrix's third dye";
    COLORREF c0 = 0, c1 = 0;
    g->GetSeries_Color(0, c0);
    g->GetSeries_Color(1, c1);
    // A COLORREF holds red in its lowest byte: 0x0000FF is pure red and 0x00C000 is green at 192.
    EXPECT_EQ(c0, 0x0000FFu);
    EXPECT_EQ(c1, 0x00C000u);
    EXPECT_FALSE(g->IsUsingDefaultLineColors());

    QZMCViewerControl& control = Control(v);
    const int boxes[4] = {IDC_QZ_MC_COMPONENT1, IDC_QZ_MC_COMPONENT2, IDC_QZ_MC_COMPONENT3, IDC_QZ_MC_COMPONENT4};
    // Places 0 and 2 have names; place 1 is the "(none)" and place 3 lies past the matrix.
    const bool visible[4] = {true, false, true, false};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(control.GetDlgItem(boxes[k])->IsWindowVisible() != 0, visible[k]) << k;
    EXPECT_EQ(control.GetDlgItemText(IDC_QZ_MC_COMPONENT3), "ROX");
    EXPECT_EQ(control.m_Swatches[2].GetColor(), 0x00C000u);
    EXPECT_EQ(v->GetFooterDataLine(), "FAM, ROX");
    // The swatches are the library's colour swatch buttons, in their
    // template places, shown beside the names only and drawn in the curves'
    // colours.
    const int swatches[4] = {IDC_QZ_MC_SWATCH1, IDC_QZ_MC_SWATCH2, IDC_QZ_MC_SWATCH3, IDC_QZ_MC_SWATCH4};
    for (int k = 0; k < 4; ++k) {
        CWnd* swatch = control.GetDlgItem(swatches[k]);
        // Comparing addresses proves that the dialog item is the member object itself, so a colour
        // set on m_Swatches reaches the control on screen.
        ASSERT_EQ(swatch, static_cast<CWnd*>(&control.m_Swatches[k])) << k;
        EXPECT_NE(dynamic_cast<CQZColorSwatchButton*>(swatch), nullptr) << k;
        EXPECT_EQ(swatch->IsWindowVisible() != 0, visible[k]) << k;
    }
    CWnd* mse = control.GetDlgItem(IDC_QZ_MC_MSE_SWATCH);
    EXPECT_EQ(mse, static_cast<CWnd*>(&control.m_MSESwatch));
    EXPECT_NE(dynamic_cast<CQZColorSwatchButton*>(mse), nullptr);
    // This swatch exists in the strip but stays hidden.
    EXPECT_FALSE(control.m_MSESwatch.IsWindowVisible());
    const QImage drawn = control.GetWidget()->grab().toImage();
    for (int k : {0, 2}) {
        QWidget* swatch = control.m_Swatches[k].GetWidget();
        // The picture is of the whole strip, so the swatch's centre has to be turned into the
        // strip's coordinates first.
        const QPoint centre = swatch->mapTo(control.GetWidget(), swatch->rect().center());
        // QColor takes red first, so these are the same two colours as the COLORREF values above.
        const QColor want = k == 0 ? QColor(255, 0, 0) : QColor(0, 192, 0);
        EXPECT_EQ(drawn.pixelColor(centre), want) << k;
    }
    // A click on a swatch changes nothing.
    QTest::mouseClick(control.m_Swatches[0].GetWidget(), Qt::LeftButton);
    EXPECT_EQ(control.m_nShown[0], 1);

    // Unchecking the first component redraws without it; the footer keeps
    // every name.
    QTest::mouseClick(control.GetDlgItem(IDC_QZ_MC_COMPONENT1)->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(control.m_nShown[0], 0);
    ASSERT_EQ(g->GetRows(), 1);
    // ROX is now row 0 and still green: the colour goes with the component's place, not with the
    // row number.
    EXPECT_EQ(Value(g, 0, 0), 300);
    g->GetSeries_Color(0, c0);
    EXPECT_EQ(c0, 0x00C000u);
    EXPECT_EQ(v->GetFooterDataLine(), "FAM, ROX");
}

TEST_F(MCViewerTest, ShortMatricesAndOddNamesLeaveNoRowWithoutContent)
{
    // The row count is 1 even where nothing can be drawn, as for the viewer without a well. The
    // 1000-character name must reach the footer uncut.
    struct Case {
        const char* what;
        std::vector<CString> names;
        int matrixFrames;
        int rows;
        std::string footer;
    } cases[] = {
        {"no components", {}, 40, 1, ""},
        {"(none) everywhere", {"(none)", "(none)"}, 40, 1, ""},
        {"a long name", {std::string(1000, 'x')}, 40, 1, std::string(1000, 'x')},
        {"fewer values than frames", {"FAM"}, 10, 1, "FAM"},
    };
    // One viewer serves all the cases, so each also checks that nothing of the previous one is
    // left, such as its names in the footer.
    CQZMCViewer* v = MakeMC();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.CreateAnalysisStorage(1);
        PutMatrix(1, c.names, c.matrixFrames);
        ONSELECTWELL s = Selection({1});
        v->OnSelectWell(&s, false);
        EXPECT_EQ(v->GetRows(), c.rows);
        EXPECT_EQ(v->GetFooterDataLine(), c.footer);
    }
    // The short matrix: its ten values, then no points.
    EXPECT_EQ(v->GetCols(), 40);
    // These checks rely on the short matrix being the last case of the table. Its last value is
    // 100 + 9 = 109; column 10 is within the 40 frames but past the matrix.
    EXPECT_EQ(Value(v->GetGraphPtr(), 0, 9), 109);
    EXPECT_EQ(Value(v->GetGraphPtr(), 0, 10), -1e300);
    // Not analysed: nothing, whatever the matrix.
    analysed = 0;
    // The flag is read at each refill, so no new selection is needed for it to take effect.
    EXPECT_FALSE(v->Populate(POPULATE_ANALYSIS));
    EXPECT_EQ(v->GetFooterDataLine(), "");
}

TEST_F(MCViewerTest, NonFiniteValuesAreNoPointsAndBigPlatesFindTheirWell)
{
    // The plate size is set before the storage, the matrix and the viewer, as well 300 would not
    // exist on a plate of 96.
    wells = 384;
    // Four characters exactly; the literal's closing null is not copied.
    std::memcpy(doc.GetHeader().m_PlateType, "p3C ", 4);
    doc.CreateAnalysisStorage(1);
    std::vector<float> fam(40, 5.0f);
    fam[3] = std::nanf("");
    fam[4] = INFINITY;
    ASSERT_TRUE(doc.SetMCDataAt(new FakeMCMatrix({"FAM"}, {fam}), 300));
    CQZMCViewer* v = MakeMC();
    ONSELECTWELL s = Selection({300, 310});
    v->OnSelectWell(&s, false);
    EXPECT_EQ(v->GetCurrentWell(), 299);
    EXPECT_EQ(Value(v->GetGraphPtr(), 0, 2), 5.0);
    EXPECT_EQ(Value(v->GetGraphPtr(), 0, 3), -1e300) << "NaN is no point";
    // Unlike NaN, infinity is handed on to the graph. An untouched -1e300 would fail this check,
    // being finite.
    EXPECT_TRUE(std::isinf(Value(v->GetGraphPtr(), 0, 4))) << "the renderer leaves out what is not finite";
    QApplication::processEvents();
    // Grabbing forces a paint, which takes the renderer through the infinite value.
    v->GetWidget()->grab(); // draws without a fault
}

TEST_F(MCViewerTest, FiveComponentsWarnAtEveryRefillAndDrawFour)
{
    PutMatrix(1, {"A", "B", "C", "D", "E"});
    CQZMCViewer* v = MakeMC();
    ONSELECTWELL s = Selection({1});
    for (int refill = 1; refill <= 2; ++refill) {
        // The answer has to be waiting before the selection, because the warning comes up inside
        // OnSelectWell.
        presenter.ScriptAnswer(IDOK);
        v->OnSelectWell(&s, false);
        const auto boxes = presenter.MessageBoxes();
        // The presenter keeps every box it was shown, so the total equals the number of refills
        // only if each one warns exactly once.
        ASSERT_EQ(boxes.size(), static_cast<size_t>(refill));
        EXPECT_EQ(boxes.back().text, "Warning: Too many components used in this analysis for proper graph display...");
        EXPECT_EQ(boxes.back().caption, "K4Q KVR");
        // The mask keeps the icon bits of the flags and drops those for buttons and defaults.
        EXPECT_EQ(boxes.back().flags & 0xF0u, orvex::mb::ICONEXCLAMATION);
        EXPECT_EQ(v->GetRows(), 4);
    }
    // The fifth component is missing from the footer as well as from the graph.
    EXPECT_EQ(v->GetFooterDataLine(), "A, B, C, D");
}

TEST_F(MCViewerTest, CycleWindowFollowsTheFrameCount)
{
    // A plate read: two frames, no cycles.
    cycles = 0;
    // The counts are set before MakeMC, which passes this number on to SetReadings.
    readings = 2;
    PutMatrix(1, {"FAM"}, 2);
    CQZMCViewer* v = MakeMC();
    ONSELECTWELL s = Selection({1});
    v->OnSelectWell(&s, false);
    EXPECT_EQ(v->GetCols(), 2);

    // Forty frames: a window of 10 to 20 stays over refills...
    cycles = 40;
    doc.CreateAnalysisStorage(1);
    // The matrix is longer than the 40 readings on purpose: 40 columns then prove that the
    // readings decide. It also has values ready for the later step to 45.
    PutMatrix(1, {"FAM"}, 45);
    SetReadings(40, [](int, int) { return std::array<uint16_t, 4>{1, 2, 3, 4}; });
    v->Populate(POPULATE_ANALYSIS);
    CQZGraph* g = v->GetGraphPtr();
    ASSERT_EQ(g->GetCols(), 40);
    // Both ends count, from 1: 10 to 20 gives 20 - 10 + 1 = 11 columns.
    g->SetSelectableColumns(10, 20);
    for (int i = 0; i < 2; ++i) {
        v->Populate(POPULATE_ANALYSIS);
        EXPECT_EQ(g->GetCols(), 11);
        EXPECT_EQ(Value(g, 0, 0), 100 + 9) << "frame 10 first";
        char label[16];
        // Row -1 asks for a column's label instead of a point's. Column 0 has to be labelled with
        // its true cycle, 10, not with its place in the window.
        CQZMCViewer::GetLabelCallback(-1, 0, label, sizeof label, reinterpret_cast<intptr_t>(v));
        EXPECT_STREQ(label, "10");
    }
    // The limit remains the full frame count while the window is narrower.
    EXPECT_EQ(g->GetColumnLimit(), 40);
    // ...until the frame count changes.
    SetReadings(45, [](int, int) { return std::array<uint16_t, 4>{1, 2, 3, 4}; });
    v->Populate(POPULATE_ANALYSIS);
    // The old window is dropped whole, not stretched: it runs from 1 to the new count.
    EXPECT_EQ(g->GetFirstSelectableColumn(), 1);
    EXPECT_EQ(g->GetLastSelectableColumn(), 45);
}

TEST_F(MCViewerTest, ScaleDialogChecksTheCycleWindow)
{
    PutMatrix(1, {"FAM"});
    CQZMCViewer* v = MakeMC();
    ONSELECTWELL s = Selection({1});
    v->OnSelectWell(&s, false);
    CQZGraph* g = v->GetGraphPtr();
    // Clicks the automatic box off, as a user would, before typing the limits. It clicks only if
    // the box is checked, since a second click would turn it on again.
    auto enter = [](CDialog& d, const char* lo, const char* hi) {
        if (d.IsDlgButtonChecked(IDC_QZ_X_AUTOSCALE))
            QTest::mouseClick(d.GetDlgItem(IDC_QZ_X_AUTOSCALE)->GetWidget(), Qt::LeftButton);
        d.SetDlgItemText(IDC_QZ_X_MIN, lo);
        d.SetDlgItemText(IDC_QZ_X_MAX, hi);
    };
    // The script is stored first and runs when DoDialogGraphScale opens the dialog. Each answer is
    // queued before the click on OK because the message box appears during that click.
    scripts.Add(IDD_QZ_GRAPH_SCALE, [&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_QZ_X_MAX), "40") << "automatic X: 1 to the columns";
        enter(d, "20", "10");
        presenter.ScriptAnswer(IDOK);
        QTest::mouseClick(d.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
        EXPECT_TRUE(d.GetSafeHwnd() && d.IsWindowVisible()) << "stays open";
        // A text that is no number reads as 0 and is corrected like it.
        enter(d, "abc", "10");
        presenter.ScriptAnswer(IDOK);
        QTest::mouseClick(d.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
    });
    g->DoDialogGraphScale();
    // The minimum read as 0 is raised to 1, while the typed maximum of 10 stands.
    EXPECT_EQ(g->GetFirstSelectableColumn(), 1);
    EXPECT_EQ(g->GetLastSelectableColumn(), 10);
    scripts.Add(IDD_QZ_GRAPH_SCALE, [&](CDialog& d) {
        // Both ends are out of range this time: 0 becomes 1 and 50 becomes 40, which brings the
        // full window back.
        enter(d, "0", "50");
        presenter.ScriptAnswer(IDOK);
        QTest::mouseClick(d.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
    });
    g->DoDialogGraphScale();
    const auto boxes = presenter.MessageBoxes();
    // Two boxes from the first dialog, for 20 to 10 and for "abc", and one from the second.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text,
              "Min Cycle number is equal to or greater than Max Cycle number. Please enter valid Cycle numbers.");
    EXPECT_EQ(boxes[1].text, "Enter a valid Cycle number [1,40]. However graph is being processed with Cycle number "
                             "[1,10].");
    // rfind with position 0 tests only the start of the text. With the find below, the wording
    // between the two parts stays free.
    EXPECT_EQ(boxes[2].text.rfind("Enter a valid Cycle number [1,40]. ", 0), 0u) << boxes[2].text;
    EXPECT_NE(boxes[2].text.find("processed with Cycle number [1,40]."), std::string::npos) << boxes[2].text;
    EXPECT_EQ(g->GetFirstSelectableColumn(), 1);
    EXPECT_EQ(g->GetLastSelectableColumn(), 40);
    EXPECT_EQ(g->GetCols(), 40);
}

TEST_F(MCViewerTest, PictureShowsEachCurveInItsColour)
{
    PutMatrix(1, {"FAM", "(none)", "ROX"});
    CQZMCViewer* v = MakeMC();
    QTest::mouseClick(v->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ONSELECTWELL s = Selection({1});
    v->OnSelectWell(&s, false);
    QApplication::processEvents();
    const QImage whole = v->GetWidget()->grab().toImage();
    whole.save(QString(QZ_TEST_OUT) + "/mc-fam-rox.png");
    CQZGraph* g = v->GetGraphPtr();
    // The graph is grabbed by itself so that WorldToDevice's positions can be used directly as
    // pixels of this image; in the whole viewer's picture they would be shifted.
    const QImage image = g->GetWidget()->grab().toImage();
    CRect f;
    G(v).GetFrameDeviceRect(f);
    ASSERT_GT(f.Width(), 100);
    for (int column : {5, 20, 35}) {
        // Column c is cycle c + 1; FAM's value there is 100 + c, ROX's 300 + c.
        CPoint fam, rox;
        // Column 5 is cycle 6, where FAM should pass through 105 and ROX through 305.
        ASSERT_TRUE(G(v).WorldToDevice(static_cast<float>(column + 1), 100.0f + column, fam));
        ASSERT_TRUE(G(v).WorldToDevice(static_cast<float>(column + 1), 300.0f + column, rox));
        EXPECT_TRUE(ColourAround(image, fam.x, fam.y, 0x0000FF)) << "FAM red at cycle " << column + 1;
        EXPECT_TRUE(ColourAround(image, rox.x, rox.y, 0x00C000)) << "ROX green at cycle " << column + 1;
    }
}

TEST_F(MCViewerTest, PrintedFooterPutsEachNameBesideItsSwatch)
{
    PutMatrix(1, {"FAM", "(none)", "ROX"});
    CQZMCViewer* v = MakeMC();
    ONSELECTWELL s = Selection({1});
    v->OnSelectWell(&s, false);
    const std::string pdf = std::string(QZ_TEST_OUT) + "/mc-footer.pdf";
    int left = 0, width = 0;
    // The page's resolution and width are known only while printing, so the callback stores them
    // for the checks that follow.
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) {
        const int dpi = dc.GetDeviceCaps(LOGPIXELSX);
        left = dpi / 2;
        // Half an inch is left free on either side, one inch in all.
        width = dc.GetDeviceCaps(HORZRES) - dpi;
        v->OnPrint(&dc, &info);
    }));
    const auto words = PdfWords(pdf);
    const PdfWord* fam = FindWord(words, "FAM");
    const PdfWord* rox = FindWord(words, "ROX");
    ASSERT_TRUE(fam && rox);
    const int w = width / 6;
    // Turns printer pixels at 600 to the inch into PDF points at 72 to the inch: 360 pixels are
    // 43.2 points.
    const double pt = 72.0 / 600;
    // Swatch k starts at left + k * (w + 60); its name 60 pixels on.
    EXPECT_NEAR(fam->x0, (left + 60) * pt, 1.5);
    // ROX is printed in the second slot, k = 1: unlike the strip on screen, the footer leaves no
    // gap for "(none)".
    EXPECT_NEAR(rox->x0, (left + (w + 60) + 60) * pt, 1.5);
    EXPECT_NEAR(fam->y0, rox->y0, 0.5);
    EXPECT_NE(FindWord(words, "A3"), nullptr) << "the wells line";
}

} // namespace
