// The Report tab of a background document on the real grid, offscreen: its
// rows, sorting by a header click, the column settings, and the printed
// report read back from the PDF by poppler's tools.
#include "BKGInternal.h"
#include "BackgroundTestSupport.h"
#include "BKGResultsViewer.h"
#include "CalibrationTestSupport.h"
#include "Dialog.h"
#include "IQZ.h"
#include "DocumentQueries.h"
#include "KVR2FileManager.h"
#include "PdfWords.h"
#include "RequestIds.h"

#include <QFontMetrics>
#include <QImage>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Well 1 reads 160, 320, 480, 640 through filters A to D, well 13 80, 240,
// 400, 560; every other well 16 x its filter's slope of 10.
std::array<kxtest::FilterExposures, 4> Slopes(std::array<double, 4> slopes)
{
    auto reading = caltest::LineReading(100, 10);
    for (size_t f = 0; f < 4; ++f)
        for (size_t k = 0; k < 3; ++k)
            reading[f].counts[k] = 100 + slopes[f] * reading[f].exposureMs[k];
    return reading;
}

class ViewerTest : public caltest::CalibrationTest {
protected:
    void SetUp() override
    {
        CalibrationTest::SetUp();
        caltest::RegisterBackgroundResources();
        modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        MakeDocument();
        document->SetBackgroundReading(0, 1, Slopes({10, 20, 30, 40}), 16);
        document->SetBackgroundReading(0, 13, Slopes({5, 15, 25, 35}), 16);
        for (int w = 1; w <= 96; ++w) {
            char name[16];
            std::snprintf(name, sizeof name, "BKGD %d", w);
            host->plate.wells[w].SetSampleName(name);
        }
        app = Start<BKGInternal>();
        ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 700, 500), 0, false));
        viewer = new BKGResultsViewer(app, host.get());
        ASSERT_TRUE(viewer->Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 700, 500), &parent, 0, nullptr));
        app->m_pResultsViewer = viewer;
        parent.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        parent.DestroyWindow();
        CalibrationTest::TearDown();
    }

    void Select(std::initializer_list<int> wells)
    {
        ONSELECTWELL selection;
        ClearWellSelection(selection, 96);
        for (int w : wells)
            SelectWell(selection, w);
        viewer->OnSelectWell(&selection, true);
    }
    Rows GridRows() const { return caltest::GridRows(viewer->m_Grid); }
    void ClickHeader(ROWCOL col)
    {
        const CRect rc = viewer->m_Grid.CalcRectFromRowCol(0, col);
        QTest::mouseClick(viewer->m_Grid.View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
        QCoreApplication::processEvents();
    }

    BKGInternal* app = nullptr;
    CWnd parent;
    BKGResultsViewer* viewer = nullptr;
    orvex::fw::ScriptedModals modals;
};

// A value of the well's spectrum as the document gives it (one frame).
std::string Value(KVR2FileManager& manager, int well, int index)
{
    MartenSpectrum spectrum(0, well);
    manager.LoadSpectrum(&spectrum, nullptr);
    return std::to_string(spectrum.GetValues()[index]);
}

Rows TwoWells(KVR2FileManager& m)
{
    return {
        {"A1", "BKGD 1", Value(m, 1, 27)},  {" ", " ", Value(m, 1, 26)},  {" ", " ", Value(m, 1, 25)},
        {" ", " ", Value(m, 1, 24)},        {"B1", "BKGD 13", Value(m, 13, 27)}, {" ", " ", Value(m, 13, 26)},
        {" ", " ", Value(m, 13, 25)},       {" ", " ", Value(m, 13, 24)},
    };
}

TEST_F(ViewerTest, RowsOfTheSelectedWellsInWellOrder)
{
    Select({});
    EXPECT_EQ(0u, viewer->m_Grid.GetRowCount());
    Select({13, 1});
    const Rows expected = TwoWells(document->Manager());
    // Filters D to A of well 1 read about 640 down to 160.
    EXPECT_NEAR(640, std::stod(expected[0][2]), 1);
    EXPECT_NEAR(80, std::stod(expected[7][2]), 1);
    EXPECT_EQ(expected, GridRows());
    // Reasons other than a selection rebuild the same rows.
    viewer->Populate(POPULATE_ACTIVATE);
    EXPECT_EQ(expected, GridRows());
}

TEST_F(ViewerTest, IntensityHeaderSortsEveryRowWellRestores)
{
    Select({1, 13});
    ClickHeader(3);
    EXPECT_EQ(2, viewer->m_Grid.GetSortColumn());
    const Rows expected = TwoWells(document->Manager());
    Rows sorted = expected;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return std::stod(a[2]) < std::stod(b[2]); });
    // Well 13's filter A row first, well 1's filter D row last.
    ASSERT_EQ(expected[7], sorted[0]);
    ASSERT_EQ(expected[0], sorted[7]);
    EXPECT_EQ(sorted, GridRows());
    ClickHeader(1);
    EXPECT_EQ(expected, GridRows());
}

TEST_F(ViewerTest, LongSampleNameIsCut)
{
    host->plate.wells[1].SetSampleName(std::string(60, 'n'));
    Select({1});
    EXPECT_EQ(std::string(49, 'n'), GridRows()[0][1]);
}

TEST_F(ViewerTest, SettingsReapplyColumnsOnOkAndCancel)
{
    Select({1});
    // OK with "Sample Name" unticked: the column goes.
    modals.Add(RptSettings::IDD, [](CDialog& d) {
        QWidget* box = d.GetDlgItem(1038)->GetWidget();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QWidget* ok = d.GetDlgItem(IDOK)->GetWidget();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    app->DoCommand(nullptr, AP_EVENT_REPORTSETTINGS, 0, 0);
    EXPECT_EQ(1, viewer->m_Grid.IsColumnHidden(1));
    EXPECT_EQ(0, viewer->m_Grid.IsColumnHidden(0));
    // Cancel still applies what the settings hold.
    modals.Add(RptSettings::IDD, [](CDialog& d) {
        static_cast<RptSettings&>(d).m_bColumnSelected[1] = TRUE;
        d.EndDialog(IDCANCEL);
    });
    viewer->SendMessage(WM_COMMAND, 1003, 0);
    EXPECT_EQ(0, viewer->m_Grid.IsColumnHidden(1));
    EXPECT_EQ(2u, modals.Ran().size());
}

TEST_F(ViewerTest, GrabbedGridShowsHeadersInTheirColumns)
{
    Select({1, 13});
    viewer->m_Settings.m_bColumnSelected[1] = FALSE;
    viewer->ApplyColumnSettings();
    QCoreApplication::processEvents();
    const QImage grab = parent.GetWidget()->grab().toImage();
    const auto path = Base() / "viewer.png";
    ASSERT_TRUE(grab.save(QString::fromStdString(path.string())));
    // The PNG as written; "Intensity" in grid column 3 now sits right after
    // "Well", where "Sample Name" stood.
    QImage png(QString::fromStdString(path.string()));
    ASSERT_FALSE(png.isNull());
    const CRect well = viewer->m_Grid.CalcRectFromRowCol(0, 1);
    const CRect intensity = viewer->m_Grid.CalcRectFromRowCol(0, 3);
    EXPECT_EQ(well.right, intensity.left) << "the hidden column takes no room";
    const auto inked = [&](const CRect& r) {
        int dark = 0;
        for (int y = r.top + 2; y < r.bottom - 2; ++y)
            for (int x = r.left + 2; x < r.right - 2; ++x)
                if (qGray(png.pixel(x, y)) < 100)
                    ++dark;
        return dark;
    };
    EXPECT_GT(inked(well), 0);
    EXPECT_GT(inked(intensity), 0);
}

// The Report tab's headings whole at the panel's widths: every column at
// least as wide as its heading and the sort mark beside it ("Well" and
// "Sample Name" were clipped at the columns' share of the panel).
TEST_F(ViewerTest, HeadingsAreNotClipped)
{
    CFont font;
    font.CreateFont(-12, 400, "DejaVu Sans");
    const QFontMetrics fm(font.Font());
    for (const int width : {700, 400, 1200}) {
        SCOPED_TRACE(width);
        viewer->MoveWindow(0, 0, width, 500);
        viewer->ManageGeometry();
        QCoreApplication::processEvents();
        for (ROWCOL c = 1; c <= 3; ++c) {
            const std::string heading = viewer->m_Grid.GetValueRowCol(0, c);
            const CRect cell = viewer->m_Grid.CalcRectFromRowCol(0, c);
            EXPECT_GE(cell.Width(), fm.horizontalAdvance(QString::fromStdString(heading)) + CGXGridWnd::kSortMarkRoom + 4)
                << heading;
        }
    }
}

// ---------------------------------------------------------------- report

struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
    int page;
};

std::vector<Word> Words(const std::filesystem::path& pdf)
{
    const auto result = orvex::testing::RunCommand("pdftotext -bbox '" + pdf.string() + "' -");
    std::vector<Word> words;
    const std::regex token(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    int page = 0;
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), token);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[5].matched)
            words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                             std::stod((*it)[4]), page});
        else
            ++page;
    }
    return words;
}

const Word* Find(const std::vector<Word>& words, const std::string& text, int page = 1)
{
    for (const Word& w : words)
        if (w.text == text && w.page == page)
            return &w;
    return nullptr;
}

class ReportTest : public ViewerTest {
protected:
    // Prints the report into a PDF; the page count.
    int Print(const std::filesystem::path& pdf)
    {
        int pages = 0;
        EXPECT_TRUE(orvex::fw::PrintToPdf(
            pdf.string(),
            [&](CDC& dc, CPrintInfo& info) {
                viewer->OnPreparePrintDC(&dc, &info);
                viewer->OnPrint(&dc, &info);
                pages = static_cast<int>(info.m_nCurPage);
            },
            QPageSize::A4, 300, [&](CDC& dc, CPrintInfo& info) { viewer->OnBeginPrinting(&dc, &info); }));
        viewer->OnEndPrinting(nullptr, nullptr);
        return pages;
    }
    static int PdfPages(const std::filesystem::path& pdf)
    {
        const auto info = orvex::testing::RunCommand("pdfinfo '" + pdf.string() + "'");
        std::smatch m;
        return std::regex_search(info.output, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : -1;
    }
};

// Every page as a reader sees it, the graph page too, with a file name too
// long for the header's value column: no two words on top of each other,
// nothing printed past the printable width.
TEST_F(ReportTest, EveryPageReadsCleanlyWithALongFileName)
{
    host->title = "Bench 3 background of the new block, after the lamp change.kvr";
    orvex::cal::MakeCalibrationProfile(host->protocol, 600);
    Select({1, 13, 96});
    for (BOOL& section : viewer->m_Settings.m_bAdditionalSelected)
        section = TRUE;
    viewer->m_Settings.m_bGraphSelected[0] = TRUE;
    const auto pdf = Base() / "long-name.pdf";
    EXPECT_EQ(2, Print(pdf));
    const auto words = aptest::ReadPdfWords(pdf.string());
    ASSERT_FALSE(aptest::FindWords(words, "Bench", 1).empty());
    EXPECT_EQ(aptest::OverlappingWords(words), "");
    EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf.string()), "");
}

TEST_F(ReportTest, HeaderProfileAndTableWhereTheyBelong)
{
    host->title = "Background.kvr";
    TAGTPROTOCOL& p = host->protocol;
    orvex::cal::MakeCalibrationProfile(p, 600);
    p.stageCount = 2;
    p.stages[1].repetitions = 3;
    p.stages[1].stepCount = 1;
    p.stages[1].steps[0].temperature = 950;
    p.stages[1].steps[0].holdTime = 75;
    p.stages[1].steps[0].ramp = 0;
    Select({1, 13});
    viewer->m_Settings.m_bGraphSelected[0] = FALSE;
    const auto pdf = Base() / "report.pdf";
    EXPECT_EQ(1, Print(pdf));
    const auto words = Words(pdf);
    ASSERT_FALSE(words.empty());

    // A4 in twips less the margins, as the report measures it.
    const double W = static_cast<int>(210 * 0.03937007874015748 * 1440) - 1440;
    const auto at = [&](const char* text) {
        const Word* w = Find(words, text);
        EXPECT_NE(nullptr, w) << text;
        return w ? *w : Word{};
    };
    const double pt = 1.0 / 20; // twips to points
    // Header lines 0 to 3: labels at 2W/3, values at 5W/6 (+ the margin).
    const char* labels[] = {"File:", "User:", "Plate", "PCR"};
    for (int j = 0; j < 4; ++j) {
        const Word w = at(labels[j]);
        EXPECT_NEAR((2 * W / 3 + 720) * pt, w.xMin, 1.5) << labels[j];
        EXPECT_NEAR(36 + 12.5 * j, w.yMin, 3.0) << labels[j];
    }
    EXPECT_NEAR((5 * W / 6 + 720) * pt, at("Background.kvr").xMin, 1.5);
    EXPECT_NEAR((5 * W / 6 + 720) * pt, at("Background").xMin, 1.5);
    EXPECT_NE(nullptr, Find(words, "50"));
    EXPECT_NE(nullptr, Find(words, "uL"));
    for (const char* text : {"60.0", "°C", "10:00", "95.0", "1:15", "Auto", "Z400", "Emulation", "Intensity",
                             "Comments", "Stage", "Repeat", "BKGD"})
        EXPECT_NE(nullptr, Find(words, text)) << text;
    EXPECT_NE(nullptr, Find(words, Value(document->Manager(), 1, 27)));
    EXPECT_NE(nullptr, Find(words, Value(document->Manager(), 13, 24)));
    // The footer centred below the page area.
    const Word* page = Find(words, "Page");
    ASSERT_NE(nullptr, page);
    const Word* dash = Find(words, "-");
    ASSERT_NE(nullptr, dash);
    const Word* title = nullptr;
    for (const Word& w : words)
        if (w.text == "Background.kvr" && w.yMin > 700)
            title = &w;
    ASSERT_NE(nullptr, title);
    const double left = title->xMin, right = page->xMax + 8;
    EXPECT_NEAR(297.6, (left + right) / 2, 8.0);
    EXPECT_GT(page->yMin, 36 + (static_cast<int>(297 * 0.03937007874015748 * 1440) - 1440) * pt - 2);
}

TEST_F(ReportTest, BandsOnRowsFiveToEightOfEveryEight)
{
    std::vector<int> wells;
    Select({1, 2, 3, 4});
    viewer->m_Settings.m_bGraphSelected[0] = FALSE;
    viewer->m_Settings.m_bAdditionalSelected[0] = FALSE;
    viewer->m_Settings.m_bAdditionalSelected[1] = FALSE;
    const auto pdf = Base() / "bands.pdf";
    Print(pdf);
    const auto words = Words(pdf);
    const Word* heading = Find(words, "Intensity");
    ASSERT_NE(nullptr, heading);
    const auto png = Base() / "bands";
    ASSERT_EQ(0, orvex::testing::RunCommand("pdftoppm -r 72 -png -f 1 -l 1 '" + pdf.string() + "' '" + png.string() +
                                            "'")
                     .status);
    QImage image(QString::fromStdString(png.string() + "-1.png"));
    ASSERT_FALSE(image.isNull());
    // Table rows follow the heading's line pair; row r (from 1) at
    // heading + 2 lines + (r - 1) lines.
    const double first = heading->yMin + 2 * 12.5;
    for (int r = 1; r <= 16; ++r) {
        const int y = static_cast<int>(first + (r - 1) * 12.5 + 6);
        const QRgb p = image.pixel(500, y);
        const bool grey = qGray(p) < 250;
        EXPECT_EQ((r - 1) % 8 >= 4, grey) << "row " << r << " gray " << qGray(p);
    }
}

TEST_F(ReportTest, TableEndingAtAPageBoundaryKeepsEveryRowAndNoBlankPage)
{
    viewer->m_Settings.m_bGraphSelected[0] = FALSE;
    viewer->m_Settings.m_bAdditionalSelected[1] = FALSE;
    // Lines on a page: A4 less the margins over 250 twips.
    const int perPage = (static_cast<int>(297 * 0.03937007874015748 * 1440) - 1440) / 250;
    // Header 4, the comments' heading 2, the empty line, the table's heading
    // 3, then 4 rows a well: the wells chosen so that the last row is the
    // last line of page 2.
    const int rows = 2 * perPage - 10;
    ASSERT_EQ(0, rows % 4) << "the page does not end on a well; choose another size";
    std::vector<int> wells;
    ONSELECTWELL selection;
    ClearWellSelection(selection, 96);
    for (int w = 1; w <= rows / 4; ++w)
        SelectWell(selection, w);
    viewer->OnSelectWell(&selection, true);
    ASSERT_EQ(static_cast<ROWCOL>(rows), viewer->m_Grid.GetRowCount());
    const auto pdf = Base() / "boundary.pdf";
    EXPECT_EQ(2, Print(pdf));
    EXPECT_EQ(2, PdfPages(pdf));
    const auto words = Words(pdf);
    const std::string last = orvex::cal::WellName(rows / 4, 96);
    EXPECT_NE(nullptr, Find(words, last, 2)) << last;
    // Every well's name printed once.
    for (int w = 1; w <= rows / 4; ++w) {
        const std::string name = orvex::cal::WellName(w, 96);
        int found = 0;
        for (const Word& word : words)
            found += word.text == name;
        EXPECT_EQ(1, found) << name;
    }
}

TEST_F(ReportTest, GraphPageFromTheSpectraPanel)
{
    orvex::util::SetProgramPathForTesting(std::string(CAL_TEST_BIN) + "/orvexk4q");
    IQZ* qz = CreateDataPresentation(host.get());
    ASSERT_NE(nullptr, qz);
    IPanel* spectra = nullptr;
    ASSERT_EQ(0, qz->CreateSpectralViewer(CRect(0, 0, 600, 400), &parent, &spectra).GetID());
    host->mainPanel = spectra;
    Select({1});
    const auto pdf = Base() / "graph.pdf";
    EXPECT_EQ(2, Print(pdf));
    EXPECT_EQ(2, PdfPages(pdf));
    const auto words = Words(pdf);
    bool graphText = false;
    for (const Word& w : words)
        graphText = graphText || w.page == 2;
    EXPECT_TRUE(graphText) << "the spectra panel printed nothing on page 2";
    parent.DestroyWindow();
    DestroyDataPresentation(qz);
}

} // namespace

namespace {

// The thermal profile's texts as the report prints them (Latin-1 degree).
TEST(ReportTexts, ProfileFields)
{
    using namespace orvex::cal;
    const struct {
        std::string got, want;
    } rows[] = {
        {FormatHold(75), "1:15"},
        {FormatHold(600), "10:00"},
        {FormatHold(5), "0:05"},
        {FormatRamp(0), "Auto"},
        {FormatRamp(100), "100"},
        {FormatTemperature(600), "60.0 \xB0" "C"},
        {FormatIncrement(-5, 0), "-0.5\xB0" "C"},
        {FormatIncrement(5, 90), "0.5\xB0" "C; 1:30"},
        {FormatIncrement(0, -30), "-0:30"},
        {FormatIncrement(0, 0), ""},
        {FromLatin1("60.0 \xB0" "C"), "60.0 \u00B0C"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.want, r.got);
}

} // namespace
