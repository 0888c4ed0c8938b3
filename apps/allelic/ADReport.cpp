// The printed report of the allelic discrimination application: the text
// part as one stream of numbered lines (header, comments, thermal profile,
// analysis methods, detector setup, the results table as the grid shows
// it), then the Raw Spectra and Allelic Discrim. graph pages. The pages are
// counted by a dry pass over the same stream, so count and print agree.
#include "ADInternal.h"
#include "ADResultsViewer.h"
#include "APUtil.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "TProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Longest detector name passed to the host as a lookup key; the record lookup in
// AppendDetectorSetup cuts anything beyond it.
constexpr size_t kNameLength = 1023;
// The graphs the report offers, in page order, and the panels printing them.
constexpr int kGraphPanels[2] = {1, 100};

// FitTextToWidth edits the text in place, so it works on a zeroed copy with a few spare bytes,
// which also guarantees the terminator. The width is clamped to 0..32767 before the cast, since a
// negative or larger int would change value as an int16_t. Without a device context nothing can be
// measured and the text comes back uncut.
std::string Fit(CDC* dc, CFont* font, const std::string& text, int width)
{
    std::vector<char> buffer(text.size() + 8, 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    if (dc)
        FitTextToWidth(dc, font, buffer.data(), buffer.size(),
                       static_cast<int16_t>(std::clamp(width, 0, static_cast<int>(INT16_MAX))));
    return buffer.data();
}

} // namespace

void CADResultsViewer::OnPreparePrinting(CPrintInfo* info) { (void)info; }

// Counts k down over the selected graphs only; the short-circuit leaves k alone for an unselected
// one. With only the second graph selected, k = 1 skips g = 0 and returns 1. A k of 0 or beyond
// the number of selected graphs gives -1.
int CADResultsViewer::GraphOfPage(int k) const
{
    for (int g = 0; g < 2; ++g)
        if (m_pSettings->m_bGraphSelected[g] && --k == 0)
            return g;
    return -1;
}

void CADResultsViewer::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    // The sum of the on-screen column widths is the base AppendResultsTable scales by. It stays 0
    // while the grid has no window, and the table is then left out.
    m_nTotalGridWidth = 0;
    if (m_Grid.GetSafeHwnd())
        for (ROWCOL c = 1; c <= static_cast<ROWCOL>(kColumns); ++c)
            m_nTotalGridWidth += m_Grid.GetColWidth(c);
    m_Printer.CreateFonts();
    m_nTextPages = 0;
    m_nGraphPages = 0;
    m_pPrintDC = dc;
    if (!dc)
        return;
    // The page has to be prepared and measured before the dry pass, because BuildReportLines
    // places and wraps text by the measured width.
    m_Printer.PreparePage(dc, info, m_pSettings->m_nReportOrientation == 1);
    m_Printer.MeasurePage(dc);
    // The dry pass measures in the units the pages print in.
    const int mode = dc->SetMapMode(MM_TWIPS);
    ReportLineList lines;
    BuildReportLines(lines, dc);
    dc->SetMapMode(mode);
    // From here on m_nTextPages separates text from graph pages: OnPreparePrintDC and OnPrint
    // treat a higher page number as a graph page.
    m_nTextPages = m_Printer.PageCount(lines.Count());
    for (int g = 0; g < 2; ++g)
        if (m_pSettings->m_bGraphSelected[g])
            ++m_nGraphPages;
    if (info)
        info->SetMaxPage(static_cast<UINT>(m_nTextPages + m_nGraphPages));
}

// Runs ahead of each page, since orientation and units differ by page kind: text pages take the
// report's orientation and twips, a graph page its own orientation and device pixels. With 3 text
// pages, page 4 is asked for as GraphOfPage(1). Measuring comes last, so that it sees the
// orientation and mapping mode just set.
void CADResultsViewer::OnPreparePrintDC(CDC* dc, CPrintInfo* info)
{
    m_pPrintDC = dc;
    if (!dc || !info)
        return;
    const int page = static_cast<int>(info->m_nCurPage);
    if (page <= m_nTextPages) {
        m_Printer.PreparePage(dc, info, m_pSettings->m_nReportOrientation == 1);
        dc->SetMapMode(MM_TWIPS);
    } else if (const int g = GraphOfPage(page - m_nTextPages); g >= 0) {
        m_Printer.PreparePage(dc, info, m_pSettings->m_nGraphOrientation[g] == 1);
        dc->SetMapMode(MM_TEXT);
    }
    m_Printer.MeasurePage(dc);
}

void CADResultsViewer::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    m_pPrintDC = dc;
    char title[64] = {};
    if (m_pShell)
        m_pShell->DoCommand(m_pApp, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
    // The title is terminated by hand, so a reply that fills the whole buffer still ends inside
    // it.
    title[sizeof title - 1] = 0;
    const int page = static_cast<int>(info->m_nCurPage);
    if (page <= m_nTextPages) {
        // The full stream is rebuilt for every text page, and BeginPage tells the printer which
        // page is wanted. The stream must therefore come out with the same number of lines as in
        // OnBeginPrinting, or the page count no longer fits.
        ReportLineList lines;
        BuildReportLines(lines, dc);
        m_Printer.BeginPage(dc, page);
        m_Printer.PrintLines(lines);
    } else if (const int g = GraphOfPage(page - m_nTextPages); g >= 0 && m_pShell) {
        // The graph is drawn by its own panel, found by id and populated first so that it prints
        // current data. If no panel is found, the page carries just the footer.
        IPanel* panel = nullptr;
        m_pShell->DoCommand(m_pApp, SH_CMD_SEARCHID, kGraphPanels[g], reinterpret_cast<intptr_t>(&panel));
        if (panel) {
            panel->Populate(POPULATE_REASON(0));
            panel->OnPrint(dc, info);
        }
    }
    m_Printer.PrintFooter(dc, title, page);
}

void CADResultsViewer::OnEndPrinting(CDC* dc, CPrintInfo* info)
{
    (void)info;
    // Counterpart of CreateFonts in OnBeginPrinting; the stored device context is dropped too, as
    // it belongs to the print job.
    m_Printer.DeleteFonts(dc);
    m_pPrintDC = nullptr;
}

// Serves both the counting pass and the printing passes, so whatever changes the number of lines
// here also changes the page numbering. Positions are in the units of the width measured last.
void CADResultsViewer::BuildReportLines(ReportLineList& lines, CDC* dc)
{
    const int32_t W = m_Printer.Width();
    const auto ask = [this](int32_t request, intptr_t param, intptr_t data) {
        if (m_pShell)
            m_pShell->DoCommand(m_pApp, request, param, data);
    };
    char title[64] = {};
    ask(SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
    title[sizeof title - 1] = 0;
    TAGTPROTOCOL protocol;
    ask(SH_CMD_GETTHERMALPROTOCOL, 0, reinterpret_cast<intptr_t>(&protocol));
    const bool preRead = HasPreReadData();

    CString user = GetLogonUserName();
    char volume[32];
    std::snprintf(volume, sizeof volume, "%d uL", static_cast<int>(protocol.sampleVolume));
    const std::pair<const char*, std::string> header[] = {{"File:", title},
                                                          {"User:", user.empty() ? std::string(" ") : user},
                                                          {"Plate Type:", "Allelic Discrimination"},
                                                          {"PCR Volume:", volume}};
    for (const auto& [label, value] : header) {
        lines.Add(4 * W / 6, label, RPT_BOLD, false);
        lines.Add(5 * W / 6, value, RPT_PLAIN, true);
    }

    // The four flags follow the order given to SetupUIAdditional in the constructor: comments,
    // thermal profile, analysis methods, detector setup.
    const BOOL* additional = m_pSettings->m_bAdditionalSelected;
    if (additional[0]) {
        CString comments;
        ask(SH_CMD_GETGLOBALTEXT, 0, reinterpret_cast<intptr_t>(&comments));
        // Comments are wrapped before they are added, so that each printed line counts as one line
        // of the stream. Without a device context there is nothing to wrap by, and only the
        // heading and the blank line appear.
        CStringArray wrapped;
        if (dc)
            WrapTextToWidth(dc, m_Printer.NormalFont(), W, comments, wrapped);
        lines.Add(180, "Comments", RPT_SECTION, true);
        for (const CString& line : wrapped)
            lines.Add(180, line, RPT_PLAIN, true);
        lines.Add(0, "", RPT_PLAIN, true);
    }
    if (additional[1]) {
        AppendThermalProfileLines(lines, protocol, W);
        lines.AddBlank();
        lines.Add(180, protocol.z400Emulation ? "Z400 Mode Emulation" : "Z500 Mode", RPT_BOLD, true);
    }
    if (additional[2]) {
        lines.Add(180, "Analysis Methods:", RPT_SECTION, true);
        lines.Add(180, "Call Method:", RPT_BOLD, false);
        lines.Add(1980, "Manual", RPT_PLAIN, true);
        lines.Add(180, "Rn:", RPT_BOLD, false);
        lines.Add(1980, preRead ? "Pre-read corrected" : "Post Reading only", RPT_PLAIN, true);
        lines.Add(0, " ", RPT_BOLD, true);
    }
    if (additional[3])
        AppendDetectorSetup(lines, dc);
    AppendResultsTable(lines, dc);
}

void CADResultsViewer::AppendDetectorSetup(ReportLineList& lines, CDC* dc)
{
    const int32_t W = m_Printer.Width();
    // A colour device needs room for the swatch, so the table starts 360 units further right and
    // its columns share a width smaller by the same amount. For W = 10440 in colour, V is 10080
    // and the columns start at 540, 3420, 6300 and 7980.
    const bool colour = CReportPrinter::IsColorDevice(dc);
    const int x0 = colour ? 540 : 180;
    const int V = colour ? W - 360 : W;
    const int a1 = static_cast<int>(x0 + 2.0 * V / 7);
    const int a2 = static_cast<int>(a1 + 2.0 * V / 7);
    const int a3 = static_cast<int>(a2 + V / 6.0);
    lines.Add(x0, "Marker Name", RPT_TABLE_HEADING, true);
    lines.Add(a1, "Detector Name", RPT_BOLD, false);
    lines.Add(a2, "Reporter", RPT_BOLD, false);
    lines.Add(a3, "Quencher", RPT_ROW_END, false);

    // The record is cleared before the request, so a detector the host doesn't fill in yields
    // empty fields instead of leftovers.
    const auto record = [this](const CString& name) {
        TAGPROBE probe;
        probe.Clear();
        CString key = name.size() > kNameLength ? name.substr(0, kNameLength) : name;
        if (m_pShell)
            m_pShell->DoCommand(m_pApp, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(key.c_str()),
                                reinterpret_cast<intptr_t>(&probe));
        return probe;
    };
    CStringList names;
    if (m_pShell)
        m_pShell->DoCommand(m_pApp, SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&names), 0);
    // Markers are collected once each, in the order their first detector appears; detectors
    // without a marker go to the loose list.
    std::vector<CString> markers, loose;
    for (const CString& name : names) {
        const TAGPROBE probe = record(name);
        if (!probe.locus.empty()) {
            if (std::find(markers.begin(), markers.end(), probe.locus) == markers.end())
                markers.push_back(probe.locus);
        } else {
            loose.emplace_back(ArrayText(probe.name));
        }
    }
    // Print order: the X and then the Y detector of each marker, followed by the loose detectors.
    // This keeps a marker's two alleles on adjacent rows.
    std::vector<CString> order;
    for (const CString& marker : markers) {
        CString x, y;
        m_pApp->GetAlleleNames(marker.c_str(), x, y);
        order.push_back(x);
        order.push_back(y);
    }
    order.insert(order.end(), loose.begin(), loose.end());

    CFont* font = m_Printer.NormalFont();
    for (const CString& name : order) {
        const TAGPROBE probe = record(name);
        if (colour)
            lines.AddSwatch(static_cast<COLORREF>(probe.color));
        lines.Add(x0, Fit(dc, font, probe.locus, static_cast<int>(2.0 * V / 7)), RPT_PLAIN, false);
        lines.Add(a1, Fit(dc, font, std::string(ArrayText(probe.name)), static_cast<int>(2.0 * V / 7)), RPT_PLAIN,
                  false);
        lines.Add(a2, Fit(dc, font, probe.reporter, static_cast<int>(V / 6.0)), RPT_PLAIN, false);
        lines.Add(a3, Fit(dc, font, probe.quencher, W - a3), RPT_PLAIN, true);
    }
}

void CADResultsViewer::AppendResultsTable(ReportLineList& lines, CDC* dc)
{
    const int32_t W = m_Printer.Width();
    if (!m_Grid.GetSafeHwnd() || m_nTotalGridWidth <= 0)
        return;
    int position[kColumns + 2] = {};
    bool visible[kColumns + 2] = {};
    // Scales grid columns to the page: a 90 wide column of a 600 wide grid takes 1566 of W =
    // 10440, so the next starts at 1746. The product is formed in 64 bits to avoid overflow. A
    // hidden column gets a position but adds no width, so it shares the position of the column
    // after it.
    int x = 180;
    for (ROWCOL c = 1; c <= static_cast<ROWCOL>(kColumns); ++c) {
        position[c] = x;
        const int width = m_Grid.GetColWidth(c);
        if (width != 0 && !m_Grid.IsColHidden(c)) {
            visible[c] = true;
            x += static_cast<int>(static_cast<int64_t>(width) * W / m_nTotalGridWidth);
        }
    }
    // No column was visible, so there is no table to print, not even a heading.
    if (x == 180)
        return;
    CString xTitle, yTitle;
    ValueTitles(xTitle, yTitle);
    const std::string titles[kColumns] = {"Well", "Sample Name", "Marker", xTitle, yTitle, "Call"};
    lines.Add(0, " ", RPT_TABLE_HEADING, true);
    // i is the field and c the grid column now showing it; the titles go by field, the positions
    // by column.
    for (int16_t i = 0; i < kColumns; ++i)
        if (const ROWCOL c = m_Grid.GridColumn(i); c >= 1 && c <= static_cast<ROWCOL>(kColumns) && visible[c])
            lines.Add(position[c], titles[i], RPT_BOLD, false);
    lines.Add(0, " ", RPT_ROW_END, false);

    // Both counts must be positive, which also keeps the remainder below from dividing by zero.
    // With 2 white rows and 1 gray, row 3 gives (3 - 1) % 3 = 2 and gets a band, while rows 1, 2
    // and 4 don't.
    const bool bands = m_pSettings->m_nRowStyle == 2 && m_pSettings->m_nWhiteRows > 0 && m_pSettings->m_nGrayRows > 0;
    const unsigned cycle = m_pSettings->m_nWhiteRows + m_pSettings->m_nGrayRows;
    CFont* font = m_Printer.NormalFont();
    // Rows are read back from the grid, so the report shows the selection and sort order last
    // populated.
    for (ROWCOL r = 1; r <= m_Grid.GetRowCount(); ++r) {
        if (bands && (r - 1) % cycle >= m_pSettings->m_nWhiteRows)
            lines.Add(0, "", RPT_BAND, false);
        for (int16_t i = 0; i < kColumns; ++i) {
            const ROWCOL c = m_Grid.GridColumn(i);
            if (c < 1 || c > static_cast<ROWCOL>(kColumns) || !visible[c])
                continue;
            std::string text = m_Grid.GetValueRowCol(r, c);
            // Only sample name and marker are cut to their column. The space runs to the next
            // column's position, or to W for the last one; a hidden neighbour is harmless, as its
            // position is that of the column following it.
            if (i == 1 || i == 2) {
                const int next = c < static_cast<ROWCOL>(kColumns) ? position[c + 1] : W;
                text = Fit(dc, font, text, next - position[c]);
            }
            lines.Add(position[c], text, RPT_PLAIN, false);
        }
        // The row is ended by a separate empty item, because which cell comes last depends on
        // column order and visibility.
        lines.Add(0, "", RPT_PLAIN, true);
    }
}
