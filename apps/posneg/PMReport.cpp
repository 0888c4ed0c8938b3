// The printed plus/minus report: header, comments, thermal profile, analysis
// methods, detector setup and the results table on the text pages, the
// spectra graph on a page of its own, a footer on every page. The pages are
// counted from the same line stream that prints them.
#include "PMResultsViewer.h"

#include "APCells.h"
#include "APUtil.h"
#include "KVR2FileManager.h"
#include "PMInternal.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "TProtocol.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

namespace {

// Report positions are in twips, 1440 to the inch, so the indent is an eighth of an inch.
constexpr int32_t kIndent = 180;

// Shortens text to width in the given font. It works on a copy of at most 255 characters, and the
// width is clamped to 0..32767 because FitTextToWidth takes a 16-bit value; a negative gap between
// columns thus becomes 0.
std::string Fitted(CDC* dc, CFont* font, const std::string& text, int width)
{
    char buffer[256] = {};
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    FitTextToWidth(dc, font, buffer, sizeof buffer, static_cast<int16_t>(std::clamp(width, 0, 32767)));
    return buffer;
}

// The methods' values stand at 1980, a column the labels fit in the
// report's face; a substituted face can be wider, and then the column moves
// right so that the widest bold label keeps two blanks before its value.
int32_t ValueColumn(CDC* dc, CFont* bold, std::span<const std::pair<const char*, std::string>> rows)
{
    constexpr int32_t kValueX = 1980;
    if (!dc || !bold)
        return kValueX;
    // GetTextExtent measures with the font selected into dc, so the bold face goes in first and
    // the caller's font is put back afterwards.
    CFont* old = dc->SelectObject(bold);
    int32_t widest = 0;
    for (const auto& row : rows)
        widest = std::max<int32_t>(widest, dc->GetTextExtent(row.first).cx);
    const int32_t gap = dc->GetTextExtent("  ").cx;
    dc->SelectObject(old);
    // With a widest label of 1500 and a gap of 100 the sum is 1780 and the column stays at 1980; a
    // label of 1900 moves it to 2180.
    return std::max(kValueX, kIndent + widest + gap);
}

} // namespace

// Collects the text pages as one list, section by section, without printing anything.
// OnBeginPrinting calls it to count pages and OnPrint calls it again for each text page, so both
// calls must see the same settings, grid and fonts. The printer's fonts and page measures have to
// be ready, since widths and wrapping depend on them.
ReportLineList CPMResultsViewer::BuildReport(CDC* dc)
{
    ReportLineList lines;
    const int32_t w = m_Printer.Width();
    const RptSettings& settings = *m_pRptSettings;
    TAGTPROTOCOL protocol;
    Send(SH_CMD_GETTHERMALPROTOCOL, 0, reinterpret_cast<intptr_t>(&protocol));

    // Header: labels at two thirds of the width, values at five sixths.
    const CString user = GetLogonUserName();
    char volume[32];
    std::snprintf(volume, sizeof volume, "%d uL", protocol.sampleVolume);
    const std::pair<const char*, std::string> header[] = {
        {"File:", m_strTitle}, {"User:", user.empty() ? " " : user}, {"Plate Type:", "Plus Minus"}, {"PCR Volume:", volume}};
    // The label leaves its line open with false, so that the value lands on the same line; true
    // then closes it.
    for (const auto& [label, value] : header) {
        lines.Add(2 * w / 3, label, RPT_BOLD, false);
        lines.Add(5 * w / 6, value, RPT_PLAIN, true);
    }

    // The indexes 0 to 3 of m_bAdditionalSelected follow the order of the names given to
    // SetupUIAdditional in the constructor: comments, thermal profile, analysis methods, detector
    // setup.
    if (settings.m_bAdditionalSelected[0]) {
        lines.Add(kIndent, "Comments", RPT_SECTION, true);
        CString comments;
        Send(SH_CMD_GETGLOBALTEXT, 0, reinterpret_cast<intptr_t>(&comments));
        CStringArray wrapped;
        if (!comments.empty())
            WrapTextToWidth(dc, m_Printer.NormalFont(), w, comments, wrapped);
        for (const CString& line : wrapped)
            lines.Add(kIndent, line, RPT_PLAIN, true);
    }
    lines.AddBlank();

    if (settings.m_bAdditionalSelected[1]) {
        AppendThermalProfileLines(lines, protocol, w);
        lines.AddBlank();
        lines.Add(kIndent, protocol.z400Emulation ? "Z400 Mode Emulation" : "Z500 Mode", RPT_BOLD, true);
        lines.AddBlank();
    }

    if (settings.m_bAdditionalSelected[2]) {
        float confidence = 95.0f;
        // A nonzero return means failure. The default is set again so that nothing the failed call
        // may have left in the variable gets printed.
        if (m_pFileManager && m_pFileManager->GetConfidencePercent(confidence) != 0)
            confidence = 95.0f;
        char confidenceText[32];
        std::snprintf(confidenceText, sizeof confidenceText, "%.2f", confidence);
        lines.Add(kIndent, "Analysis Methods:", RPT_SECTION, true);
        const std::pair<const char*, std::string> methods[] = {
            {"Call Method:", "Auto Call"},
            {"Call Confidence:", confidenceText},
            {"Rn method:", HasPreRead() ? "Pre-read corrected" : "Post Reading only"}};
        // Measured over all labels at once, so that the values line up in one column.
        const int32_t valueX = ValueColumn(dc, m_Printer.BoldFont(), methods);
        for (const auto& [label, value] : methods) {
            lines.Add(kIndent, label, RPT_BOLD, false);
            lines.Add(valueX, value, RPT_PLAIN, true);
        }
        lines.AddBlank();
    }

    if (settings.m_bAdditionalSelected[3]) {
        // A colour device gets a swatch before each detector, so the names start at 540 instead of
        // 180. With w at 9540 the columns then stand at 540, 3540 and 6111.
        const bool colour = CReportPrinter::IsColorDevice(dc);
        const int32_t name = colour ? 540 : kIndent;
        const int32_t reporter = name + (w - name) / 3;
        const int32_t quencher = reporter + (w - name) * 2 / 7;
        lines.Add(name, "Detector Name", RPT_BOLD, false);
        lines.Add(reporter, "Reporter", RPT_BOLD, false);
        lines.Add(quencher, "Quencher", RPT_BOLD, true);
        CStringList detectors;
        Send(SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&detectors), 0);
        for (const CString& detector : detectors) {
            TAGPROBE probe;
            Send(SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(detector.c_str()),
                 reinterpret_cast<intptr_t>(&probe));
            if (colour)
                lines.AddSwatch(static_cast<COLORREF>(probe.color));
            // Each text is cut to the distance to the next column, so a long detector name cannot
            // run into the reporter.
            lines.Add(name, Fitted(dc, m_Printer.NormalFont(), detector, reporter - name), RPT_PLAIN, false);
            lines.Add(reporter, Fitted(dc, m_Printer.NormalFont(), probe.reporter, quencher - reporter), RPT_PLAIN,
                      false);
            lines.Add(quencher, Fitted(dc, m_Printer.NormalFont(), probe.quencher, w - quencher), RPT_PLAIN, true);
        }
    }

    // The results table: the grid's shown columns, as wide as on screen
    // in proportion to the page.
    if (!m_Grid.GetSafeHwnd())
        return lines;
    // Summed in 64 bits, as is the running position below, because width times page width could
    // exceed 32 bits.
    int64_t total = 0;
    for (ROWCOL c = 1; c <= kColumns; ++c)
        total += m_Grid.GetColWidth(c);
    std::vector<std::pair<ROWCOL, int32_t>> columns;
    int64_t x = kIndent;
    for (ROWCOL c = 1; c <= kColumns && total > 0; ++c) {
        const int width = m_Grid.GetColWidth(c);
        if (m_Grid.IsColHidden(c) || width <= 0)
            continue;
        columns.push_back({c, static_cast<int32_t>(x)});
        // With a total of 800 and a page width of 9600, a grid column 100 wide takes 1200, so the
        // column after one at 180 starts at 1380.
        x += static_cast<int64_t>(width) * w / total;
    }
    if (columns.empty())
        return lines;
    lines.Add(0, " ", RPT_TABLE_HEADING, false);
    for (const auto& [c, left] : columns)
        lines.Add(left, m_Grid.GetValueRowCol(0, c), RPT_BOLD, false);
    lines.Add(0, " ", RPT_ROW_END, false);
    const unsigned white = settings.m_nWhiteRows, gray = settings.m_nGrayRows;
    // A well's two rows (its second one has no well position) stay on one
    // page: a first row that would take a page's last line moves on.
    const ROWCOL wellColumn = m_Grid.GridColumn(0);
    const auto blank = [](const std::string& t) { return t.find_first_not_of(' ') == std::string::npos; };
    // True when row r has a well position and row r + 1 has none. The row count test keeps the
    // last row from looking past the grid, and BuildRows supplies the blank position in a well's
    // second row.
    const auto firstOfTwo = [&](ROWCOL r) {
        return wellColumn && r < m_Grid.GetRowCount() && !blank(m_Grid.GetValueRowCol(r, wellColumn)) &&
               blank(m_Grid.GetValueRowCol(r + 1, wellColumn));
    };
    const int64_t perPage = m_Printer.LinesPerPage();
    // Zero-based index of the line the next row will take. It must advance with each line added
    // below, or the page break test drifts.
    int64_t line = lines.Count();
    for (ROWCOL r = 1; r <= m_Grid.GetRowCount(); ++r, ++line) {
        // With 50 lines to a page, index 49 is the last line: a first row due there is replaced by
        // a blank line and starts the next page at 50. A page of one line could never hold both
        // rows, so it is left alone.
        if (perPage > 1 && line % perPage == perPage - 1 && firstOfTwo(r)) {
            lines.AddBlank();
            ++line;
        }
        // With 2 white and 1 gray, rows 1 and 2 stay plain and row 3 gets the band, then the
        // pattern repeats. Testing both counts also keeps the remainder from dividing by zero.
        if (settings.m_nRowStyle == 2 && white && gray && (r - 1) % (white + gray) >= white)
            lines.Add(0, "", RPT_BAND, false);
        for (size_t i = 0; i < columns.size(); ++i) {
            const auto [c, left] = columns[i];
            std::string text = m_Grid.GetValueRowCol(r, c);
            // The first three grid columns are cut at the start of the next shown column, or at
            // the page width for the last one. The others print as they are.
            if (c <= 3) {
                const int32_t right = i + 1 < columns.size() ? columns[i + 1].second : w;
                text = Fitted(dc, m_Printer.NormalFont(), text, right - left);
            }
            lines.Add(left, text, RPT_PLAIN, false);
        }
        lines.Add(0, "", RPT_PLAIN, true);
    }
    return lines;
}

void CPMResultsViewer::OnPreparePrinting(CPrintInfo* info) { (void)info; }

// The steps build on each other: the title appears in the header, and the fonts and page measures
// determine how lines wrap, so all are ready before BuildReport is called for the page count.
void CPMResultsViewer::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    char title[64] = {};
    Send(SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
    // Ends the string whatever the shell wrote into the buffer.
    title[sizeof title - 1] = 0;
    m_strTitle = title;
    m_Printer.CreateFonts();
    m_Printer.PreparePage(dc, info, m_pRptSettings->m_nReportOrientation == 1);
    m_Printer.MeasurePage(dc);
    m_nTextPages = m_Printer.PageCount(BuildReport(dc).Count());
    m_nGraphPages = m_pRptSettings->m_bGraphSelected[0] ? 1 : 0;
    // At least one page is announced, even when there is neither text nor a graph.
    if (info)
        info->SetMaxPage(static_cast<UINT>(std::max(1, m_nTextPages + m_nGraphPages)));
}

void CPMResultsViewer::OnPreparePrintDC(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    const int page = static_cast<int>(info->m_nCurPage);
    // Pages up to m_nTextPages are text, with the report's orientation and twips, the unit of
    // BuildReport's positions. The graph page follows with its own orientation and device pixels.
    if (page <= m_nTextPages) {
        m_Printer.PreparePage(dc, info, m_pRptSettings->m_nReportOrientation == 1);
        dc->SetMapMode(MM_TWIPS);
    } else {
        m_Printer.PreparePage(dc, info, m_pRptSettings->m_nGraphOrientation[0] == 1);
        dc->SetMapMode(MM_TEXT);
    }
    m_Printer.MeasurePage(dc);
}

void CPMResultsViewer::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    const int page = static_cast<int>(info->m_nCurPage);
    if (page <= m_nTextPages) {
        m_Printer.BeginPage(dc, page);
        // The whole list is built again for each page; BeginPage has given the printer the page
        // number that selects the part to print.
        m_Printer.PrintLines(BuildReport(dc));
    } else if (page == m_nTextPages + 1 && m_nGraphPages > 0) {
        IPanel* spectra = nullptr;
        Send(SH_CMD_SEARCHID, QZ_PANELID_SPECTRA, reinterpret_cast<intptr_t>(&spectra));
        // Without a spectra panel the pointer stays null, and the page carries only the footer.
        // Otherwise the panel is populated for printing before it draws.
        if (spectra) {
            spectra->Populate(POPULATE_PRINT);
            spectra->OnPrint(dc, info);
        }
    }
    m_Printer.PrintFooter(dc, m_strTitle, page);
}

void CPMResultsViewer::OnEndPrinting(CDC* dc, CPrintInfo* info)
{
    (void)info;
    // Releases the fonts made in OnBeginPrinting, which are needed until the last page is printed.
    m_Printer.DeleteFonts(dc);
}
