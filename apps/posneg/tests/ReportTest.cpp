// The printed plus/minus report of a whole 96-well plate, printed into a
// PDF and read back with poppler's pdftotext: header and method texts, every
// results row once across the pages at the line pitch, the footer of every
// page, and the spectra page only when it is chosen.
#include "PMAnalysis.h"
#include "PMInternal.h"
#include "PMResultsViewer.h"
#include "PMTestHost.h"
#include "PdfWords.h"

#include "AppFakes.h"
#include "DC.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>

using pmtest::PMHost;

namespace {

class ReportTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        host.kx = &kx;
        host.Reading(true, true);
        host.hasPreRead = 1;
        host.confidence = CString("99.70");
        host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t size) {
            if (param && size > 0)
                std::snprintf(reinterpret_cast<char*>(param), static_cast<size_t>(size), "%s", "Run 7");
            return CXErr(0);
        });
        // Twelve NTCs in column 1, unknowns everywhere else.
        std::vector<int> read;
        for (int w = 1; w <= 96; ++w) {
            const bool ntc = (w - 1) % 12 == 0;
            host.Slot(w, 0, "T", ntc ? "NTC" : "Unknown");
            host.Reads(w, {{0, ntc ? 1.0f + 0.01f * float(w % 5) : float(w % 3)}});
            read.push_back(w);
        }
        host.RawData(read);
        app = new CPMInternal(&host, nullptr);
        ASSERT_EQ(0, app->CreateApplication().GetID());
        app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
        ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 800, 400), 0, false));
        viewer = new CPMResultsViewer(app, &host);
        ASSERT_TRUE(viewer->Create("", WS_CHILD, CRect(0, 0, 800, 400), &parent, 0xFFFF, nullptr));
        ONSELECTWELL all;
        ClearWellSelection(all, 96);
        for (int w = 1; w <= 96; ++w)
            SelectWell(all, w);
        viewer->OnSelectWell(&all, true);
    }
    void TearDown() override
    {
        parent.DestroyWindow();
        app->DestroyApplication();
    }

    // Prints the report as the view's print job drives a panel.
    std::string Print(const char* name)
    {
        const std::string pdf = (Base() / name).string();
        const orvex::fw::PrintFn begin = [&](CDC& dc, CPrintInfo& info) {
            viewer->OnPreparePrinting(&info);
            viewer->OnBeginPrinting(&dc, &info);
        };
        const orvex::fw::PrintFn page = [&](CDC& dc, CPrintInfo& info) {
            viewer->OnPreparePrintDC(&dc, &info);
            viewer->OnPrint(&dc, &info);
            if (info.m_nCurPage == info.GetMaxPage())
                viewer->OnEndPrinting(&dc, &info);
        };
        EXPECT_TRUE(orvex::fw::PrintToPdf(pdf, page, QPageSize::A4, 300, begin));
        return pdf;
    }

    PMHost host;
    aptest::RecordingKX kx;
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scope{presenter};
    CPMInternal* app = nullptr;
    CWnd parent;
    CPMResultsViewer* viewer = nullptr;
};

// The words on the line of one word, joined left to right without blanks.
std::string LineOf(const std::vector<aptest::PdfWord>& words, const aptest::PdfWord& on)
{
    std::vector<aptest::PdfWord> line;
    for (const auto& w : words)
        if (w.page == on.page && std::fabs(w.yMin - on.yMin) < 1)
            line.push_back(w);
    std::sort(line.begin(), line.end(), [](const auto& a, const auto& b) { return a.xMin < b.xMin; });
    std::string text;
    for (const auto& w : line)
        text += w.text;
    return text;
}

// The words with pdftotext's "fi" ligature spelled out.
std::vector<aptest::PdfWord> Spelled(std::vector<aptest::PdfWord> words)
{
    for (auto& w : words)
        for (size_t at; (at = w.text.find("\xEF\xAC\x81")) != std::string::npos;)
            w.text.replace(at, 3, "fi");
    return words;
}

// The text of the first line holding a word that begins with key, its
// words joined without blanks (pdftotext may join a label and its value).
std::string LineWith(std::vector<aptest::PdfWord> words, const std::string& key)
{
    words = Spelled(std::move(words));
    const auto found = std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.text.rfind(key, 0) == 0; });
    if (found == words.end())
        return "(no " + key + ")";
    return LineOf(words, *found);
}

TEST_F(ReportTest, HeaderMethodsRowsAndFooters)
{
    viewer->GetReportSettings()->m_bGraphSelected[0] = FALSE;
    const std::string pdf = Print("report.pdf");
    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty()) << "pdftotext read nothing";
    // Label and value of each line, blanks aside.
    const std::pair<const char*, const char*> expectedLines[] = {
        {"Type:", "PlateType:PlusMinus"},     {"Confidence", "CallConfidence:99.70"},
        {"Method:", "CallMethod:AutoCall"},   {"method:", "Rnmethod:Pre-readcorrected"},
        {"File:", "File:Run7"},
    };
    for (const auto& [key, expected] : expectedLines)
        EXPECT_EQ(expected, LineWith(words, key));

    const int pages = aptest::PdfPageCount(pdf);
    EXPECT_EQ(viewer->GetTextPageCount(), pages);
    ASSERT_GE(pages, 2) << "96 rows fill more than one A4 page";
    // Every well's row once, each line 12.5 pt under the one before on its page.
    const aptest::PdfWord* previous = nullptr;
    for (int w = 1; w <= 96; ++w) {
        char position[8];
        std::snprintf(position, sizeof position, "%c%d", 'A' + (w - 1) / 12, (w - 1) % 12 + 1);
        const auto found = aptest::FindWords(words, position);
        ASSERT_EQ(1u, found.size()) << position;
        const auto* row = &*std::find_if(words.begin(), words.end(), [&](const aptest::PdfWord& x) {
            return x.text == position;
        });
        if (previous && previous->page == row->page) {
            EXPECT_NEAR(12.5, row->yMin - previous->yMin, 0.6) << position;
        }
        previous = row;
    }
    // The calls stand in the rows: the NTC rows have none.
    EXPECT_FALSE(aptest::FindWords(words, "(+)").empty());
    // The footer, centred on every page.
    for (int p = 1; p <= pages; ++p) {
        const auto labels = aptest::FindWords(words, "Page", p);
        ASSERT_FALSE(labels.empty()) << "page " << p;
        std::vector<aptest::PdfWord> line;
        for (const auto& w : words)
            if (w.page == p && std::fabs(w.yMin - labels.back().yMin) < 1)
                line.push_back(w);
        std::sort(line.begin(), line.end(), [](const auto& a, const auto& b) { return a.xMin < b.xMin; });
        std::string text;
        for (const auto& w : line)
            text += (text.empty() ? "" : " ") + w.text;
        EXPECT_EQ("Run 7 - Page " + std::to_string(p), text);
        EXPECT_NEAR(line.front().pageWidth / 2, (line.front().xMin + line.back().xMax) / 2, 3.0) << p;
    }
}

// Each label of the header and of the analysis methods is a word of its
// own, with its value clear to its right on the same line: the report's
// face may be substituted by a wider one, and a value placed where the
// narrower face ends would run into its label.
// A well with two detectors prints its two rows on one page: no page
// begins with a well's second row (the page's line count is odd, so a
// table over several pages meets that at one page end or the next).
TEST_F(ReportTest, AWellsTwoRowsStayOnOnePage)
{
    for (int w = 1; w <= 96; ++w)
        host.Slot(w, 1, "I", "IPC");
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
    viewer->Populate(POPULATE_ANALYSIS);
    const auto words = aptest::ReadPdfWords(Print("two-rows.pdf"));
    const std::regex well("[A-H][0-9]{1,2}");
    // Page by page, the words of its first table row (the one row kind with
    // a task in it).
    std::map<int, std::vector<std::string>> firstRow;
    for (const auto& w : words) {
        if ((w.text == "Unknown" || w.text == "NTC" || w.text == "IPC") && !firstRow.count(w.page)) {
            std::vector<aptest::PdfWord> line;
            for (const auto& o : words)
                if (o.page == w.page && std::fabs(o.yMin - w.yMin) < 1)
                    line.push_back(o);
            for (const auto& o : line)
                firstRow[w.page].push_back(o.text);
        }
    }
    ASSERT_GE(firstRow.size(), 3u) << "a table over several pages";
    for (const auto& [page, row] : firstRow) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(std::any_of(row.begin(), row.end(), [&](const std::string& t) { return std::regex_match(t, well); }))
            << "the page begins with a well's second row: " << ::testing::PrintToString(row);
    }
}

TEST_F(ReportTest, LabelsStandClearOfTheirValues)
{
    viewer->GetReportSettings()->m_bGraphSelected[0] = FALSE;
    const auto words = Spelled(aptest::ReadPdfWords(Print("labels.pdf")));
    ASSERT_FALSE(words.empty()) << "pdftotext read nothing";
    const std::pair<const char*, const char*> rows[] = {
        {"File:", "Run"},       {"Type:", "Plus"},         {"Volume:", "0"},
        {"Method:", "Auto"},    {"Confidence:", "99.70"},  {"method:", "Pre-read"},
    };
    for (const auto& [label, value] : rows) {
        SCOPED_TRACE(label);
        const auto found = aptest::FindWords(words, label, 1);
        ASSERT_EQ(1u, found.size()) << LineWith(words, label);
        const aptest::PdfWord& l = found.front();
        const auto v = std::find_if(words.begin(), words.end(), [&](const aptest::PdfWord& w) {
            return w.page == 1 && w.text == value && std::fabs(w.yMin - l.yMin) < 1 && w.xMin > l.xMin;
        });
        ASSERT_NE(v, words.end()) << LineWith(words, label);
        // At least a blank of the 10-point face between them.
        EXPECT_GE(v->xMin - l.xMax, 2.0) << l.xMax << " " << v->xMin;
    }
}

// Every page as a reader sees it, the spectra page too, with a file name
// too long for the header's value column: no two words on top of each
// other, nothing printed past the printable width.
TEST_F(ReportTest, EveryPageReadsCleanlyWithALongFileName)
{
    host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t size) {
        if (param && size > 0)
            std::snprintf(reinterpret_cast<char*>(param), static_cast<size_t>(size), "%s",
                          "Bench 3 overnight screening of plate 12.kvr (Plus/Minus)");
        return CXErr(0);
    });
    for (BOOL& b : viewer->GetReportSettings()->m_bAdditionalSelected)
        b = TRUE;
    viewer->GetReportSettings()->m_bGraphSelected[0] = TRUE;
    const std::string pdf = Print("long-name.pdf");
    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(aptest::FindWords(words, "Bench", 1).empty());
    EXPECT_EQ(aptest::OverlappingWords(words), "");
    EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf), "");
}

TEST_F(ReportTest, SpectraPageOnlyWhenChosen)
{
    viewer->GetReportSettings()->m_bGraphSelected[0] = TRUE;
    const int withGraph = aptest::PdfPageCount(Print("graph.pdf"));
    EXPECT_EQ(viewer->GetTextPageCount() + 1, withGraph);
    viewer->GetReportSettings()->m_bGraphSelected[0] = FALSE;
    EXPECT_EQ(withGraph - 1, aptest::PdfPageCount(Print("nograph.pdf")));
    // Sections left out shorten the report.
    for (BOOL& b : viewer->GetReportSettings()->m_bAdditionalSelected)
        b = FALSE;
    const auto words = aptest::ReadPdfWords(Print("short.pdf"));
    EXPECT_TRUE(aptest::FindWords(words, "Confidence:").empty());
    EXPECT_TRUE(aptest::FindWords(words, "Stage").empty());
    EXPECT_FALSE(aptest::FindWords(words, "H12").empty());
}

// A profile with a dissociation segment after its stages: the stages are
// listed step by step, and the mode line follows the last step after one
// blank line (the plus/minus report has no dissociation line).
TEST_F(ReportTest, ThermalProfileOfAProtocolWithAMelt)
{
    TAGTPROTOCOL protocol;
    CPMInternal::Create_TAGTPROTOCOL(protocol);
    protocol.stageCount = 2;
    TAGTCYCLE& cycling = protocol.stages[1];
    cycling.cyclingFlag = 1;
    cycling.repetitions = 40;
    cycling.stepCount = 2;
    cycling.steps[0].temperature = 950;
    cycling.steps[0].holdTime = 15;
    cycling.steps[1].temperature = 600;
    cycling.steps[1].holdTime = 60;
    cycling.steps[1].ramp = 0;
    protocol.appendMelting = 1;
    protocol.meltingStartTemp = 600;
    host.On(SH_CMD_GETTHERMALPROTOCOL, [&](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *reinterpret_cast<TAGTPROTOCOL*>(data) = protocol;
        return CXErr(0);
    });
    viewer->GetReportSettings()->m_bGraphSelected[0] = FALSE;
    const std::string pdf = Print("melt.pdf");
    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty()) << "pdftotext read nothing";
    EXPECT_EQ(viewer->GetTextPageCount(), aptest::PdfPageCount(pdf));
    // Stage number and repeats on the stage's first step line.
    EXPECT_EQ("295.0\xC2\xB0" "C0:1540100", LineWith(words, "95.0"));
    EXPECT_TRUE(aptest::FindWords(words, "Dissociation").empty());
    const auto mode = aptest::FindWords(words, "Z400");
    ASSERT_EQ(1u, mode.size());
    const auto holds = aptest::FindWords(words, "1:00", mode.front().page);
    const aptest::PdfWord* lastStep = nullptr;
    for (const auto& w : holds)
        if (w.yMin < mode.front().yMin && (!lastStep || w.yMin > lastStep->yMin))
            lastStep = &w;
    ASSERT_NE(nullptr, lastStep);
    EXPECT_EQ("60.0\xC2\xB0" "C1:00Auto", LineOf(words, *lastStep)) << "ramp 0 reads Auto";
    EXPECT_NEAR(25.0, mode.front().yMin - lastStep->yMin, 0.6) << "one blank line between the last step and the mode";
}

} // namespace
