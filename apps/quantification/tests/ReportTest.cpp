// The printed report through the view's print protocol into a PDF, read
// back with pdftotext -bbox and pdfinfo, and rendered with pdftoppm.
#include "AnalysisSettings.h"
#include "Frame.h"
#include "PdfWords.h"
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

void Drain()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A graph page's panel: prints its name in the middle of the page.
class GraphPanel : public IPanel {
public:
    explicit GraphPanel(std::string name) : m_name(std::move(name)) {}
    bool Populate(POPULATE_REASON reason) override
    {
        reasons.push_back(reason);
        return true;
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override
    {
        CFont font;
        font.CreatePointFont(120, "Sans Serif");
        CFont* old = dc->SelectObject(&font);
        dc->TextOut(info->m_rectDraw.Width() / 2, info->m_rectDraw.Height() / 2, m_name);
        dc->SelectObject(old);
    }
    std::vector<int> reasons;

private:
    std::string m_name;
};

// The host's view: the main panel's five printing operations.
class PanelView : public CView {
public:
    explicit PanelView(IPanel* panel) : m_panel(panel) {}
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

class ReportTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        static const bool registered = [] {
            orvex::qu::Description().registerResources(orvex::ap::ModuleName());
            return true;
        }();
        (void)registered;
        orvex::ap::SetLogonUserNameForTesting("lab user");
        app = std::make_unique<CQUInternal>(&host, nullptr);
        parent.Create(nullptr, CRect(0, 0, 1100, 400), 0, true);
        LayOutPlate();
        AnswerReportRequests();
        viewer = dynamic_cast<CQUResultsViewer*>(
            orvex::qu::CreateReportPanel(app.get(), &host, CRect(0, 0, 1100, 400), &parent));
        ASSERT_NE(viewer, nullptr);
        app->m_pAnalysis = new CQUAnalysis(app.get(), &host);
        app->m_pAnalysis->Analyze(0);
        ONSELECTWELL s;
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
            std::strncpy(probe.name, p.name, sizeof probe.name - 1);
            probe.reporter = p.reporter;
            probe.quencher = "TAMRA";
            probe.color = static_cast<int32_t>(p.colour);
            host.probes[p.name] = probe;
        }
        auto fam = std::make_unique<CAnalysisSettings>();
        fam->m_Threshold = 0.25f;
        fam->m_AutoCt = 1;
        auto vic = std::make_unique<CAnalysisSettings>();
        vic->m_Threshold = 0.2f;
        vic->m_BaselineStart = 3;
        vic->m_BaselineEnd = 15;
        settings["FAM1"] = std::move(fam);
        settings["VIC1"] = std::move(vic);
        CQUInternal::Create_TAGTPROTOCOL(protocol);
    }
    void AnswerReportRequests()
    {
        host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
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
            auto it = graphs.find(static_cast<int>(param));
            if (data)
                *reinterpret_cast<IPanel**>(data) = it == graphs.end() ? nullptr : it->second.get();
            return CXErr(0);
        });
        for (int id : {QZ_PANELID_SPECTRA, QZ_PANELID_AMPLIFICATION, QZ_PANELID_MELTING, QZ_PANELID_APP_SECOND})
            graphs[id] = std::make_unique<GraphPanel>("Graph" + std::to_string(id));
    }
    // Prints through the view into a PDF of the test output folder.
    std::string Print(const std::string& name, bool gray = false)
    {
        const std::string pdf = (fs::path(QUANT_TEST_OUT) / name).string();
        PanelView view(viewer);
        auto previous = orvex::fw::SetPrintRunner([&](bool, const orvex::fw::PrintFn& page, const orvex::fw::PrintFn& begin) {
            return orvex::fw::PrintToPdf(pdf, page, QPageSize::A4, 300, begin, gray);
        });
        EXPECT_TRUE(view.DoFilePrint(false));
        orvex::fw::SetPrintRunner(previous);
        return pdf;
    }

    QuantHost host;
    std::unique_ptr<CQUInternal> app;
    CWnd parent;
    CQUResultsViewer* viewer = nullptr;
    CString comments = "First comment line\nSecond";
    TAGTPROTOCOL protocol;
    CAnalysisSettingsMap settings;
    std::map<int, std::unique_ptr<GraphPanel>> graphs;
    orvex::testing::StrictPresenter presenter;
};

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
    ASSERT_EQ(aptest::PdfPageCount(pdf), 4);
    EXPECT_EQ(aptest::PdfPageSize(pdf, 1), "842x595");
    EXPECT_EQ(aptest::PdfPageSize(pdf, 2), "595x842") << "Raw Spectra, portrait";
    EXPECT_EQ(aptest::PdfPageSize(pdf, 3), "842x595") << "Amplification Plot, landscape";
    EXPECT_EQ(aptest::PdfPageSize(pdf, 4), "595x842") << "Standard Curve, portrait";

    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty());
    for (const auto& [page, name] : std::vector<std::pair<int, std::string>>{{2, "Graph1"}, {3, "Graph3"}, {4, "Graph101"}})
        EXPECT_NE(First(words, name, page), nullptr) << name;
    EXPECT_EQ(graphs[QZ_PANELID_SPECTRA]->reasons, std::vector<int>{POPULATE_PRINT});
    EXPECT_TRUE(graphs[QZ_PANELID_MELTING]->reasons.empty());

    // Landscape A4: W = trunc(297 mm in twips - 1440) = 15397.
    const int W = 15397;
    const auto x = [](int twips) { return 36.0 + twips / 20.0; };
    const auto top = [](int line) { return 36.0 + 12.5 * line; };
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
        const PdfWord* w = First(words, p.text, 1);
        ASSERT_NE(w, nullptr) << p.text;
        EXPECT_NEAR(w->xMin, x(p.x), 1.0) << p.text;
        EXPECT_NEAR(w->yMin, top(p.line), 2.0) << p.text;
    }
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
    EXPECT_NEAR(footer->yMin + (footer->yMax - footer->yMin) / 2, footer->pageHeight - 18, 2.0);
}

} // namespace
