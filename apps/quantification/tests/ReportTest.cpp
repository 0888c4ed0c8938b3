// The printed report through the view's print protocol into a PDF, read
// back with pdftotext -bbox and pdfinfo, and rendered with pdftoppm.
#include "AnalysisSettings.h"
#include "Frame.h"
#include "PdfWords.h"
#include "QtTestSupport.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QUPanels.h"
#include "QUResultsViewer.h"
#include "QuantTestHost.h"
#include "RequestIds.h"
#include "RptSettings.h"
#include "APUtil.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qutest;
using aptest::FindWords;
using aptest::PdfWord;

namespace {

using orvex::testing::Drain;

// A graph page's panel: prints its name in the middle of the page.
class GraphPanel : public IPanel {
public:
    explicit GraphPanel(std::string name) : m_name(std::move(name)) {}
    // The reasons are kept so that a test can tell a panel populated once for printing from one
    // that was never asked.
    bool Populate(POPULATE_REASON reason) override
    {
        reasons.push_back(reason);
        return true;
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override
    {
        CFont font;
        // The size is in tenths of a point, so 120 is 12 pt.
        font.CreatePointFont(120, "Sans Serif");
        CFont* old = dc->SelectObject(&font);
        dc->TextOut(info->m_rectDraw.Width() / 2, info->m_rectDraw.Height() / 2, m_name);
        // The font is a local object, so the old one must go back into the DC before the font is
        // destroyed at the end of this method.
        dc->SelectObject(old);
    }
    std::vector<int> reasons;

private:
    std::string m_name;
};

// The host's view: the main panel's five printing operations.
class PanelView : public CView {
public:
    // The panel is borrowed: the view must not outlive it and never deletes it.
    explicit PanelView(IPanel* panel) : m_panel(panel) {}
    // The panel's own answer is not used; printing goes ahead in any case.
    BOOL OnPreparePrinting(CPrintInfo* info) override
    {
        m_panel->OnPreparePrinting(info);
        return TRUE;
    }
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override { m_panel->OnBeginPrinting(dc, info); }
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override { m_panel->OnPreparePrintDC(dc, info); }
    void OnPrint(CDC* dc, CPrintInfo* info) override { m_panel->OnPrint(dc, info); }
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override { m_panel->OnEndPrinting(dc, info); }

private:
    IPanel* m_panel;
};

// Each test gets its own host, application and report viewer over a six-well plate that is already
// analysed and selected. Tests then change the viewer's settings, the plate or the fixture's
// members, call Print, and read the PDF back.
class ReportTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        // A static initialiser runs once per process, so the resources are registered once
        // although SetUp runs before each test.
        static const bool registered = [] {
            orvex::qu::Description().registerResources(orvex::ap::ModuleName());
            return true;
        }();
        (void)registered;
        // A fixed name makes the header's User line the same on every machine; the first test
        // looks for its word "lab". TearDown takes it back, since the setting outlives the
        // fixture.
        orvex::ap::SetLogonUserNameForTesting("lab user");
        app = std::make_unique<CQUInternal>(&host, nullptr);
        parent.Create(nullptr, CRect(0, 0, 1100, 400), 0, true);
        LayOutPlate();
        AnswerReportRequests();
        viewer = dynamic_cast<CQUResultsViewer*>(
            orvex::qu::CreateReportPanel(app.get(), &host, CRect(0, 0, 1100, 400), &parent));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use viewer
        // without checking it.
        ASSERT_NE(viewer, nullptr);
        app->m_pAnalysis = new CQUAnalysis(app.get(), &host);
        app->m_pAnalysis->Analyze(0);
        ONSELECTWELL s;
        // Cleared first, so that the selection holds just wells 1 to 6, the ones LayOutPlate
        // fills.
        ClearWellSelection(s, 96);
        for (int w = 1; w <= 6; ++w)
            SelectWell(s, w);
        viewer->OnSelectWell(&s, true);
        Drain();
    }
    void TearDown() override
    {
        orvex::ap::SetLogonUserNameForTesting(nullptr);
        parent.DestroyWindow();
        app.reset();
    }
    // FAM1's two standards lie one decade apart with Cts of 30.0 and 26.7, which makes a slope of
    // -3.3 cycles per decade. The six Cts all differ, so sorting by Ct gives one definite row
    // order.
    void LayOutPlate()
    {
        struct {
            int well;
            const char* sample;
            const char* detector;
            const char* task;
            float quantity, ct;
        } layout[] = {{1, "Std10", "FAM1", "Standard", 10, 30.0f}, {2, "Std100", "FAM1", "Standard", 100, 26.7f},
                     {3, "Unk", "FAM1", "Unknown", 0, 28.0f},      {4, "Unk", "FAM1", "Unknown", 0, 28.4f},
                     {5, "VicSample", "VIC1", "Unknown", 0, 25.0f}, {6, "Empty", "FAM1", "NTC", 0, -999.1f}};
        for (const auto& s : layout) {
            host.Sample(s.well, s.sample);
            // Slot has to come before Cycles, which builds the reporter matrix from the detector
            // names it finds in the well.
            host.Slot(s.well, 0, s.detector, s.task, s.quantity, s.ct);
            host.Cycles(s.well, 40);
        }
        host.Document().SetReading(0, 1, {1, 2, 3, 4});
        const struct {
            const char* name;
            const char* reporter;
            COLORREF colour;
        } probes[] = {{"FAM1", "FAM", RGB(0, 0, 255)}, {"VIC1", "VIC", RGB(0, 200, 0)}};
        for (const auto& p : probes) {
            TAGPROBE probe;
            probe.Clear();
            // At most size - 1 characters are copied, so the last byte of the name keeps what
            // Clear left there.
            std::strncpy(probe.name, p.name, sizeof probe.name - 1);
            probe.reporter = p.reporter;
            probe.quencher = "TAMRA";
            probe.color = static_cast<int32_t>(p.colour);
            host.probes[p.name] = probe;
        }
        auto fam = std::make_unique<CAnalysisSettings>();
        fam->m_Threshold = 0.25f;
        // The automatic setting shows in print: the tests expect FAM1's threshold as <0.250000> in
        // angle brackets and VIC1's as a bare 0.200000.
        fam->m_AutoCt = 1;
        auto vic = std::make_unique<CAnalysisSettings>();
        vic->m_Threshold = 0.2f;
        vic->m_BaselineStart = 3;
        vic->m_BaselineEnd = 15;
        settings["FAM1"] = std::move(fam);
        settings["VIC1"] = std::move(vic);
        CQUInternal::Create_TAGTPROTOCOL(protocol);
    }
    // The handlers read comments, protocol, settings and graphs when a request comes, so a test
    // can change these members after SetUp and the next Print shows it.
    void AnswerReportRequests()
    {
        host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            // Here param is the text buffer and data its size in bytes; snprintf cuts a longer
            // title and still ends it with a zero.
            if (param && data > 0)
                std::snprintf(reinterpret_cast<char*>(param), static_cast<size_t>(data), "%s", "Plate7");
            return CXErr(0);
        });
        host.On(SH_CMD_GETGLOBALTEXT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            if (data)
                *reinterpret_cast<CString*>(data) = comments;
            return CXErr(0);
        });
        host.On(SH_CMD_GETTHERMALPROTOCOL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            if (data)
                *reinterpret_cast<TAGTPROTOCOL*>(data) = protocol;
            return CXErr(0);
        });
        host.On(SH_CMD_GETANALYSISSETTINGSMAP, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            if (data)
                *reinterpret_cast<CAnalysisSettingsMap**>(data) = &settings;
            return CXErr(0);
        });
        host.On(SH_CMD_SEARCHID, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            // An id without a panel is answered with null and success. The panels stay owned by
            // graphs.
            auto it = graphs.find(static_cast<int>(param));
            if (data)
                *reinterpret_cast<IPanel**>(data) = it == graphs.end() ? nullptr : it->second.get();
            return CXErr(0);
        });
        // The name carries the panel id, so a word such as Graph3 in the PDF proves which panel
        // drew that page.
        for (int id : {QZ_PANELID_SPECTRA, QZ_PANELID_AMPLIFICATION, QZ_PANELID_MELTING, QZ_PANELID_APP_SECOND})
            graphs[id] = std::make_unique<GraphPanel>("Graph" + std::to_string(id));
    }
    // Prints through the view into a PDF of the test output folder.
    std::string Print(const std::string& name, bool gray = false)
    {
        const std::string pdf = (fs::path(QUANT_TEST_OUT) / name).string();
        PanelView view(viewer);
        // The runner holds references to pdf and gray, which end with this call, so the previous
        // runner has to be put back before returning.
        auto previous = orvex::fw::SetPrintRunner([&](bool, const orvex::fw::PrintFn& page, const orvex::fw::PrintFn& begin) {
            return orvex::fw::PrintToPdf(pdf, page, QPageSize::A4, 300, begin, gray);
        });
        // A non-fatal check, so a failed print still reaches the line that restores the runner.
        EXPECT_TRUE(view.DoFilePrint(false));
        orvex::fw::SetPrintRunner(previous);
        return pdf;
    }

    // Declared before app, which is built with its address, so that it is destroyed after app.
    QuantHost host;
    std::unique_ptr<CQUInternal> app;
    CWnd parent;
    // Borrowed; the fixture does not delete it itself.
    CQUResultsViewer* viewer = nullptr;
    CString comments = "First comment line\nSecond";
    TAGTPROTOCOL protocol;
    CAnalysisSettingsMap settings;
    std::map<int, std::unique_ptr<GraphPanel>> graphs;
    orvex::testing::StrictPresenter presenter;
};

// Page 0 stands for any page, and the match is on the whole word with its case. The result points
// into words, so the vector must outlive it, and it is null when the word is absent.
const PdfWord* First(const std::vector<PdfWord>& words, const std::string& text, int page = 0)
{
    for (const PdfWord& w : words)
        if (w.text == text && (page == 0 || w.page == page))
            return &w;
    return nullptr;
}

TEST_F(ReportTest, TextPagesThenGraphPagesEachInItsOrientation)
{
    RptSettings& s = viewer->Settings();
    s.m_nGraphOrientation[1] = 1; // the amplification plot in landscape
    const std::string pdf = Print("quant-report-default.pdf");
    // No melting data: no Dissociation page; the standards give the curve's.
    EXPECT_EQ(viewer->TextPages(), 1);
    EXPECT_EQ(viewer->GraphPages(), 3);
    // One text page and three graph pages. This check is fatal because the later ones address the
    // pages by number.
    ASSERT_EQ(aptest::PdfPageCount(pdf), 4);
    // A4 is 595 by 842 points. The text page is landscape here without the test asking for it,
    // while each graph page follows its own setting.
    EXPECT_EQ(aptest::PdfPageSize(pdf, 1), "842x595");
    EXPECT_EQ(aptest::PdfPageSize(pdf, 2), "595x842") << "Raw Spectra, portrait";
    EXPECT_EQ(aptest::PdfPageSize(pdf, 3), "842x595") << "Amplification Plot, landscape";
    EXPECT_EQ(aptest::PdfPageSize(pdf, 4), "595x842") << "Standard Curve, portrait";

    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty());
    for (const auto& [page, name] : std::vector<std::pair<int, std::string>>{{2, "Graph1"}, {3, "Graph3"}, {4, "Graph101"}})
        EXPECT_NE(First(words, name, page), nullptr) << name;
    // Exactly one entry: the panel was populated once, and for printing. The melting panel has no
    // page here and must not have been populated at all.
    EXPECT_EQ(graphs[QZ_PANELID_SPECTRA]->reasons, std::vector<int>{POPULATE_PRINT});
    EXPECT_TRUE(graphs[QZ_PANELID_MELTING]->reasons.empty());

    // Landscape A4: W = trunc(297 mm in twips - 1440) = 15397.
    const int W = 15397;
    // Twenty twips make a point, and the printable area starts 36 points in. "File:" at 3 * W / 6
    // = 7698 twips should thus begin at 36 + 384.9 = 420.9 points.
    const auto x = [](int twips) { return 36.0 + twips / 20.0; };
    const auto top = [](int line) { return 36.0 + 12.5 * line; };
    // The columns stand at sixths of the printable width; the added 180 twips are a 9-point inset,
    // so "Comments" begins at 45 points. First returns the first match, so each text here has to
    // be the page's first word with that spelling.
    const struct {
        const char* text;
        int x, line;
    } placed[] = {
        {"File:", 3 * W / 6, 0},      {"Plate7", 4 * W / 6, 0},       {"User:", 3 * W / 6, 1},
        {"lab", 4 * W / 6, 1},        {"Plate", 3 * W / 6, 2},        {"Absolute", 4 * W / 6, 2},
        {"PCR", 3 * W / 6, 3},        {"50", 4 * W / 6, 3},           {"Comments", 180, 5},
        {"First", 180, 7},            {"Second", 180, 8},             {"Stage", 180, 11},
        {"Temperature", W / 6 + 180, 11}, {"Ramp", 4 * W / 6 + 180, 11},
    };
    for (const auto& p : placed) {
        const PdfWord* w = First(words, p.text, 1);
        // Fatal, because the next lines read through the pointer.
        ASSERT_NE(w, nullptr) << p.text;
        EXPECT_NEAR(w->xMin, x(p.x), 1.0) << p.text;
        EXPECT_NEAR(w->yMin, top(p.line), 2.0) << p.text;
    }
    // The default profile: the steps on lines 13..16 after the heading box.
    const struct {
        const char* text;
        int x, line;
    } steps[] = {{"50.0", W / 6 + 180, 13},  {"2:00", 2 * W / 6 + 180, 13}, {"10:00", 2 * W / 6 + 180, 14},
                 {"40", 3 * W / 6 + 180, 15}, {"0:15", 2 * W / 6 + 180, 15}, {"1:00", 2 * W / 6 + 180, 16}};
    for (const auto& p : steps) {
        // Whole words are compared, so "50.0" does not match the "50" in the header.
        const PdfWord* w = First(words, p.text, 1);
        ASSERT_NE(w, nullptr) << p.text;
        EXPECT_NEAR(w->xMin, x(p.x), 1.0) << p.text;
        EXPECT_NEAR(w->yMin, top(p.line), 2.0) << p.text;
    }
    // The literal is split because C is a hex digit: written together, it would be read as part of
    // the \xB0 escape.
    EXPECT_NE(First(words, "\xC2\xB0" "C", 1), nullptr) << "the degree sign";
    EXPECT_NE(First(words, "Emulation", 1), nullptr);
    // Detector Setup: FAM1's automatic threshold, VIC1's own values.
    const PdfWord* autoThreshold = First(words, "<0.250000>", 1);
    ASSERT_NE(autoThreshold, nullptr);
    EXPECT_EQ(FindWords(words, "Auto", 1).size(), 3u) << "the Auto Increment heading and FAM1's two baselines";
    EXPECT_NE(First(words, "0.200000", 1), nullptr);
    // The footer, centred under the printable area.
    const PdfWord* footer = First(words, "Page", 1);
    ASSERT_NE(footer, nullptr);
    // The middle of the footer lies 18 points above the lower edge, half of the 36-point margin.
    // On this landscape page that is at about 595 - 18 = 577 points.
    EXPECT_NEAR(footer->yMin + (footer->yMax - footer->yMin) / 2, footer->pageHeight - 18, 2.0);
}

} // namespace

namespace {

// The text pages as a reader sees them, in either orientation, with a file
// name too long for the header's value column and a long comment: no two
// words on top of each other, nothing printed past the printable width.
TEST_F(ReportTest, TextPagesReadCleanlyWithALongFileName)
{
    // This registration has to take the place of SetUp's short title; the search for "Bench" below
    // shows that it did.
    host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (param && data > 0)
            std::snprintf(reinterpret_cast<char*>(param), static_cast<size_t>(data), "%s",
                          "Bench 3 overnight standards of plate 12.kvr (Absolute Quant.)");
        return CXErr(0);
    });
    // The run of 300 letters has no space to wrap at, so wrapping between words alone could not
    // keep such a comment within the width.
    comments = CString(std::string(40, 'w') + " words of a comment long enough to wrap " + std::string(300, 'x'));
    RptSettings& s = viewer->Settings();
    for (BOOL& section : s.m_bAdditionalSelected)
        section = TRUE;
    // Without graph pages the PDF holds text pages only, and the two layout checks then look at
    // nothing else.
    for (BOOL& graph : s.m_bGraphSelected)
        graph = FALSE;
    for (const int orientation : {0, 1}) {
        SCOPED_TRACE(orientation ? "landscape" : "portrait");
        s.m_nReportOrientation = orientation;
        const std::string pdf = Print("quant-report-long-name-" + std::to_string(orientation) + ".pdf");
        const auto words = aptest::ReadPdfWords(pdf);
        // The two checks below expect an empty answer, which a blank page would also give, so the
        // long title is first shown to be on the page.
        ASSERT_NE(First(words, "Bench", 1), nullptr);
        EXPECT_EQ(aptest::OverlappingWords(words), "");
        EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf), "");
    }
}

TEST_F(ReportTest, GraphPagesFollowTheSettingsAndTheData)
{
    // The graph count adds up from the data: spectra, amplification and standard curve make 3,
    // melting data adds the dissociation page for 4, and unchecking it or losing the standards
    // takes one away again. The cases share one fixture and build on each other, so their order
    // matters.
    const struct {
        const char* what;
        bool melting, standards, dissociation;
        int graphs;
    } cases[] = {
        {"standards, no melting data", false, true, true, 3},
        {"melting data", true, true, true, 4},
        {"Dissociation unchecked", true, true, false, 3},
        {"no standards (the melting data stays)", true, false, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Melting data stays on the well once set, so each case after the first one with it has it
        // too.
        if (c.melting)
            host.Melting(3);
        // Nothing turns these wells back into standards, so a case without standards has to come
        // last.
        if (!c.standards)
            for (int w : {1, 2})
                host.Well(w).SetTask(0, "Unknown");
        // The plate may just have changed, so the analysis runs again before the report is printed
        // from it.
        app->m_pAnalysis->Analyze(0);
        viewer->Settings().m_bGraphSelected[2] = c.dissociation;
        const std::string pdf = Print("quant-report-graphs.pdf");
        EXPECT_EQ(viewer->GraphPages(), c.graphs);
        EXPECT_EQ(aptest::PdfPageCount(pdf), viewer->TextPages() + c.graphs);
        const auto words = aptest::ReadPdfWords(pdf);
        // The dissociation page needs both its data and its check mark.
        EXPECT_EQ(First(words, "Graph6") != nullptr, c.melting && c.dissociation);
        EXPECT_EQ(First(words, "Graph101") != nullptr, c.standards);
    }
}

TEST_F(ReportTest, TheTableFollowsTheGridsColumnsAndRows)
{
    // Detector dragged in front of Well, the table sorted by Ct.
    viewer->Grid().MoveCols(3, 3, 1);
    // Row 0 is the heading row. The Ct column is looked up by its identifier after the move, so
    // the click does not depend on where the drag left it.
    viewer->Grid().OnLButtonClickedRowCol(0, viewer->Grid().GridColumn(QU_COL_CT), 0, CPoint());
    Drain();
    viewer->Settings().m_bAdditionalSelected[0] = viewer->Settings().m_bAdditionalSelected[1] = FALSE;
    const std::string pdf = Print("quant-report-table.pdf");
    const auto words = aptest::ReadPdfWords(pdf);
    // The table's headings: the last "Detector" of the page (the Detector
    // Setup section has one before it).
    const PdfWord* detector = nullptr;
    for (const PdfWord& w : words)
        if (w.page == 1 && w.text == "Detector")
            detector = &w;
    const PdfWord* well = First(words, "Well", 1);
    const PdfWord* ct = First(words, "Ct", 1);
    ASSERT_TRUE(detector && well && ct);
    // The 36-point margin plus the 9-point inset of 180 twips.
    EXPECT_NEAR(detector->xMin, 36 + 9, 1.0) << "the first grid column's place";
    EXPECT_LT(detector->xMin, well->xMin);
    // The rows in the grid's order, each cell under its heading.
    std::vector<std::string> order;
    // Well names are recognised by their place under the "Well" heading and their first letter;
    // wells 1 to 6 are A1 to A6. The list takes the order in which the words were read from the
    // PDF.
    for (const PdfWord& w : words)
        if (w.page == 1 && std::abs(w.xMin - well->xMin) < 1.0 && w.yMin > well->yMin && w.text[0] == 'A')
            order.push_back(w.text);
    // By Ct: A6 with -999.1, A5 with 25.0, A2 with 26.7, A3 with 28.0, A4 with 28.4 and A1 with
    // 30.0.
    EXPECT_EQ(order, (std::vector<std::string>{"A6", "A5", "A2", "A3", "A4", "A1"})) << "Undet. first, then by Ct";
    // The height test leaves out the same names in the Detector Setup section, which stands above
    // the table.
    for (const PdfWord& w : words)
        if (w.page == 1 && (w.text == "FAM1" || w.text == "VIC1") && w.yMin > detector->yMin) {
            EXPECT_NEAR(w.xMin, detector->xMin, 1.0) << w.text << " at " << w.yMin;
        }

    // Every column hidden: no heading, the same page count.
    const int pages = viewer->TextPages();
    for (BOOL& shown : viewer->Settings().m_bColumnSelected)
        shown = FALSE;
    viewer->ApplyColumnSettings();
    const std::string hidden = Print("quant-report-no-columns.pdf");
    EXPECT_EQ(viewer->TextPages(), pages);
    // Only the heading can match: the sample name VicSample is a different whole word.
    EXPECT_EQ(First(aptest::ReadPdfWords(hidden), "Sample"), nullptr);
}

TEST_F(ReportTest, StepIncrementsAndTimes)
{
    // Tenths of a degree: -5 is printed as -0.5. Stage and step count from 0, so this is the
    // second step of the third stage.
    protocol.stages[2].steps[1].extensionTemp = -5;
    // Seconds, printed as minutes and seconds: 75 becomes 1:15.
    protocol.stages[2].steps[1].holdTime = 75;
    protocol.appendMelting = 1;
    // The word "Emulation", which the default profile prints, must go with this flag.
    protocol.z400Emulation = 0;
    const auto words = aptest::ReadPdfWords(Print("quant-report-increments.pdf"));
    EXPECT_NE(First(words, "-0.5", 1), nullptr);
    EXPECT_NE(First(words, "1:15", 1), nullptr);
    EXPECT_NE(First(words, "60.0->95.0", 1), nullptr) << "the dissociation line";
    EXPECT_NE(First(words, "20:00", 1), nullptr);
    EXPECT_NE(First(words, "Z500", 1), nullptr);
    EXPECT_EQ(First(words, "Emulation", 1), nullptr);
}

// Swatches and detector-coloured rows only on a colour device.
TEST_F(ReportTest, ColourOnlyOnAColourDevice)
{
    viewer->Settings().m_nRowStyle = 1;
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "grayscale" : "colour");
        const std::string name = gray ? "quant-report-gray" : "quant-report-colour";
        const std::string pdf = Print(name + ".pdf", gray);
        const std::string png = (fs::path(QUANT_TEST_OUT) / name).string();
        // At 72 dots per inch a pixel is a point. With -singlefile the output is named just
        // name.png, without a page number, which is the file loaded next. A missing tool gives a
        // non-zero status and ends the test here.
        ASSERT_EQ(std::system(("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + pdf + "' '" + png + "'").c_str()), 0);
        const QImage page(QString::fromStdString(png + ".png"));
        ASSERT_FALSE(page.isNull());
        int coloured = 0, blue = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                // A grey pixel has three equal channels, so a single unequal one counts as colour,
                // and the grayscale page must have none.
                if (c.red() != c.green() || c.green() != c.blue())
                    ++coloured;
                // FAM1 is pure blue, RGB(0, 0, 255); the limits leave some room for softened
                // edges.
                if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
                    ++blue;
            }
        if (gray)
            EXPECT_EQ(coloured, 0);
        else
            EXPECT_GT(blue, 100) << "FAM1's swatch and rows";
        // The detector names move right by the swatch's room on colour.
        const auto words = aptest::ReadPdfWords(pdf);
        const PdfWord* name1 = First(words, "Name", 1); // "Detector Name", before the table's "Sample Name"
        ASSERT_NE(name1, nullptr);
        const PdfWord* heading = nullptr;
        // The page has more than one "Detector", so the one on the same line as "Name" is taken,
        // within a point of height.
        for (const PdfWord& w : words)
            if (w.page == 1 && w.text == "Detector" && std::abs(w.yMin - name1->yMin) < 1)
                heading = &w;
        ASSERT_NE(heading, nullptr);
        // The swatch takes 18 points: the heading starts at 36 + 27 = 63 in colour and at 36 + 9 =
        // 45 in grayscale.
        EXPECT_NEAR(heading->xMin, 36 + (gray ? 9 : 27), 1.0);
    }
}

} // namespace

namespace {

// No printer: the fonts are made and nothing is counted. Row counts at the
// ends of their range band no row or every row past the white ones.
TEST_F(ReportTest, NoPrinterAndExtremeRowCounts)
{
    CPrintInfo info;
    // With no DC there is nothing to measure pages with, yet the call must get through and leave
    // both counts at 0.
    viewer->OnBeginPrinting(nullptr, &info);
    EXPECT_NE(viewer->Printer().NormalFont(), nullptr);
    EXPECT_EQ(viewer->TextPages(), 0);
    EXPECT_EQ(viewer->GraphPages(), 0);
    // Closes the begun job before the loop below prints again with the same viewer.
    viewer->OnEndPrinting(nullptr, &info);

    // 4294967295 is the largest 32-bit unsigned value. In the last two pairs white plus gray wraps
    // round to 0, so a band period taken from a plain 32-bit sum would be zero.
    for (const auto& [white, gray] : std::vector<std::pair<unsigned, unsigned>>{{0, 4}, {4294967295u, 1}, {1, 4294967295u}}) {
        viewer->Settings().m_nWhiteRows = white;
        viewer->Settings().m_nGrayRows = gray;
        const std::string pdf = Print("quant-report-rows.pdf");
        EXPECT_EQ(aptest::PdfPageCount(pdf), viewer->TextPages() + viewer->GraphPages()) << white << " " << gray;
        int bands = 0;
        const ReportLineList lines = viewer->BuildReportLines(nullptr);
        // The comparison adds 1 for a band line and 0 for another.
        for (const ReportLine& l : lines.Lines())
            bands += l.kind == RPT_BAND;
        // Of the six rows, one white row leaves five to be banded. No white rows means no bands at
        // all, and with 4294967295 of them the first gray row is never reached.
        EXPECT_EQ(bands, white == 1 ? 5 : 0) << white << " " << gray;
    }
}

} // namespace
