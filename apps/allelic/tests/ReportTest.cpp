// The printed report of the known-cluster plate, into a PDF (A4) that
// poppler's pdftotext reads back: the header's places, the analysis
// method, the detector setup's order, every results row once and in grid
// order across the pages, and the graph pages as selected.
#include "ADInternal.h"
#include "ADResultsViewer.h"
#include "DC.h"
#include "KVRAnalysisManager.h"
#include "PdfWords.h"
#include "PlateRead.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using aptest::KnownClusters;
using aptest::PlateReadOptions;

class ReportTest : public orvex::testing::TempRootTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PlateReadOptions options;
        options.preRead = GetParam();
        plate = std::make_unique<KnownClusters>(options);
        auto& host = plate->Host();
        host.title = "Cluster Run";
        // The plate's detectors as the document lists them: a detector of
        // M1, one without a marker, the other of M1.
        host.AddDetector("Loose", "ROX", "NFQ");
        host.detectorList = CStringList{"M1 VIC", "Loose", "M1 FAM"};
        engine = std::make_unique<KVRAnalysisManager>(&host);
        host.kx = engine.get();
        app = std::make_unique<CADInternal>(&host, nullptr);
        ASSERT_EQ(0, app->CreateApplication().GetID());
        TAGTPROTOCOL protocol;
        CADInternal::Create_TAGTPROTOCOL(protocol);
        host.protocols.push_back(protocol);
        app->OnAnalyze(0);
        parent.Create(nullptr, CRect(0, 0, 900, 500), 0, false);
        viewer = new CADResultsViewer(app.get(), &host);
        ASSERT_TRUE(viewer->Create("", WS_CHILD, CRect(0, 0, 900, 500), &parent, 0xFFFF, nullptr));
        ONSELECTWELL sel{};
        sel.wellCount = 96;
        for (int w = 1; w <= 96; ++w)
            SelectWell(sel, w);
        viewer->OnSelectWell(&sel, true);
    }
    void TearDown() override
    {
        parent.DestroyWindow();
        app.release()->DestroyApplication();
    }
    int Print(const std::string& pdf)
    {
        const orvex::fw::PrintFn begin = [this](CDC& dc, CPrintInfo& info) { viewer->OnBeginPrinting(&dc, &info); };
        const orvex::fw::PrintFn page = [this](CDC& dc, CPrintInfo& info) {
            viewer->OnPreparePrintDC(&dc, &info);
            viewer->OnPrint(&dc, &info);
            if (info.m_nCurPage == info.GetMaxPage())
                viewer->OnEndPrinting(&dc, &info);
        };
        EXPECT_TRUE(orvex::fw::PrintToPdf(pdf, page, QPageSize::A4, 300, begin));
        return aptest::PdfPageCount(pdf);
    }

    std::unique_ptr<KnownClusters> plate;
    std::unique_ptr<KVRAnalysisManager> engine;
    std::unique_ptr<CADInternal> app;
    CWnd parent;
    CADResultsViewer* viewer = nullptr;
};

TEST_P(ReportTest, TextPagesThenTheGraphPages)
{
    const std::string pdf = (Base() / "report.pdf").string();
    const int pages = Print(pdf);
    const int text = viewer->TextPages();
    ASSERT_GE(text, 2) << "the plate's rows need more than one page";
    EXPECT_EQ(2, viewer->GraphPages());
    EXPECT_EQ(text + 2, pages);
    EXPECT_EQ("595x842", aptest::PdfPageSize(pdf, 1)) << "A4 portrait";
    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty());

    // Header: the values at 5W/6 after the half-inch margin (points: twips / 20).
    const double W = viewer->Printer().Width();
    const auto type = aptest::FindWords(words, "Discrimination", 1);
    ASSERT_FALSE(type.empty());
    const auto allelic = aptest::FindWords(words, "Allelic", 1);
    ASSERT_FALSE(allelic.empty());
    EXPECT_NEAR((720 + 5 * W / 6) / 20, allelic.front().xMin, 1.5);
    const auto file = aptest::FindWords(words, "Cluster", 1);
    ASSERT_FALSE(file.empty());
    EXPECT_NEAR((720 + 5 * W / 6) / 20, file.front().xMin, 1.5);
    const auto label = aptest::FindWords(words, "File:", 1);
    ASSERT_FALSE(label.empty());
    EXPECT_NEAR((720 + 4 * W / 6) / 20, label.front().xMin, 1.5);

    // Analysis method by the pre-read state.
    EXPECT_EQ(GetParam() ? 1u : 0u, aptest::FindWords(words, "corrected", 1).size());
    EXPECT_EQ(GetParam() ? 0u : 1u, aptest::FindWords(words, "Reading", 1).size());

    // Detector setup: M1's allele X (the VIC detector), its allele Y, then
    // the detector without a marker.
    std::vector<double> lines;
    for (const char* reporter : {"VIC", "FAM", "NFQ"}) {
        const auto found = aptest::FindWords(words, reporter, 1);
        ASSERT_FALSE(found.empty()) << reporter;
        lines.push_back(found.back().yMin);
    }
    EXPECT_LT(lines[0], lines[1]);
    EXPECT_LT(lines[1], lines[2]);

    // Every grid row once, in grid order across the text pages.
    std::vector<std::string> printed;
    for (const auto& w : words)
        if (w.page <= text && w.text.size() >= 2 && w.text[0] >= 'A' && w.text[0] <= 'H' &&
            std::all_of(w.text.begin() + 1, w.text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            printed.push_back(w.text);
    std::vector<std::string> grid;
    CADResultsGrid& g = viewer->Grid();
    for (ROWCOL r = 1; r <= g.GetRowCount(); ++r)
        grid.push_back(g.GetValueRowCol(r, g.GridColumn(0)));
    ASSERT_GT(grid.size(), 90u);
    EXPECT_EQ(grid, printed);
    // The footer on every page.
    for (int p = 1; p <= pages; ++p)
        EXPECT_EQ(1u, aptest::FindWords(words, "Page", p).size()) << p;
}

// The report's places are fixed in twips for the faces it names: printed
// in a face of other widths, headings run together ("Delta RnCall") and the
// profile's last heading runs past the printable edge. The results headings
// are words of their own and the profile's end inside the printable width.
TEST_P(ReportTest, HeadingsStandApartAndInsideThePrintableWidth)
{
    const std::string pdf = (Base() / "faces.pdf").string();
    ASSERT_GT(Print(pdf), 0);
    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty());
    const auto well = aptest::FindWords(words, "Well", 1);
    ASSERT_FALSE(well.empty()) << "no results heading";
    std::vector<std::string> heading;
    for (const auto& w : words)
        if (w.page == 1 && std::fabs(w.yMin - well.front().yMin) < 1)
            heading.push_back(w.text);
    const std::vector<std::string> apart = GetParam()
        ? std::vector<std::string>{"Well", "Sample", "Name", "Marker", "Allele", "X", "Delta", "Rn",
                                   "Allele", "Y", "Delta", "Rn", "Call"}
        : std::vector<std::string>{"Well", "Sample", "Name", "Marker", "Allele", "X", "Rn",
                                   "Allele", "Y", "Rn", "Call"};
    EXPECT_EQ(apart, heading);
    // Half-inch margins: the printable width ends half an inch from the
    // edge. The profile's headings are the widest row of fixed places.
    const auto increment = aptest::FindWords(words, "Increment", 1);
    ASSERT_FALSE(increment.empty());
    EXPECT_LE(increment.front().xMax, (720 + viewer->Printer().Width()) / 20.0 + 0.5);
}

// Every page as a reader sees it, with every section and graph and a file
// name too long for the header's value column: no two words on top of each
// other, nothing printed past the printable width.
TEST_P(ReportTest, EveryPageReadsCleanlyWithALongFileName)
{
    plate->Host().title = "Bench 3 overnight genotyping of plate 12.kvr (Allelic Discrim.)";
    for (BOOL& section : viewer->Settings().m_bAdditionalSelected)
        section = TRUE;
    for (BOOL& graph : viewer->Settings().m_bGraphSelected)
        graph = TRUE;
    const std::string pdf = (Base() / "long-name.pdf").string();
    const int pages = Print(pdf);
    ASSERT_EQ(pages, viewer->TextPages() + 2);
    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(aptest::FindWords(words, "Bench", 1).empty());
    EXPECT_EQ(aptest::OverlappingWords(words), "");
    // On A4 "Allelic Discrimination" at the value column (5W/6) ends 3 pt
    // into the right margin: its fixed place puts it there, and it is whole.
    EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf, 33), "");
}

TEST_P(ReportTest, GraphPagesAsSelected)
{
    for (auto [raw, ad, extra] : {std::tuple{FALSE, FALSE, 0}, {TRUE, FALSE, 1}, {FALSE, TRUE, 1}}) {
        viewer->Settings().m_bGraphSelected[0] = raw;
        viewer->Settings().m_bGraphSelected[1] = ad;
        const std::string pdf = (Base() / ("graphs" + std::to_string(raw) + std::to_string(ad) + ".pdf")).string();
        EXPECT_EQ(viewer->TextPages() + extra, Print(pdf)) << raw << ad;
        EXPECT_EQ(extra, viewer->GraphPages());
    }
    // The graph pages ask the host for their panels by identifier.
    std::vector<intptr_t> asked;
    for (const auto& c : plate->Host().CallsOf(SH_CMD_SEARCHID))
        asked.push_back(c.param);
    EXPECT_EQ((std::vector<intptr_t>{1, 100}), asked);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReportTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "PreAndPost" : "PostOnly"; });

} // namespace
