// The text part of an application's printed report as one stream of
// numbered lines. The report builds the list of its lines once per job to
// count them (the number of text pages) and once per page to print them;
// only the lines whose numbers fall into the page's range reach the paper.
// Counting and printing walk the same list with the same line rule, so
// they cannot disagree.
//
// Coordinates are twips with y growing upwards, the origin at the top left
// of the printable area; x positions are given before the half-inch left
// margin, and line i of a page has its top at -720 - 250 i.
#pragma once

#include "DC.h"
#include "TProtocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a line draws and how many lines it takes (CReportPrinter::CountLines).
enum REPORT_LINE_KIND : int {
    RPT_PLAIN = 0,         // normal font at (x, top)
    RPT_BOLD = 1,          // bold font at (x, top)
    RPT_BAND = 2,          // a light gray band over the line, then the text in the normal font
    RPT_SECTION = 3,       // a gray outlined box from half a line below the top, the bold text a line lower
    RPT_TABLE_HEADING = 4, // the same box, one line taken
    RPT_ROW_END = 5        // bold font, two lines taken
};

struct ReportLine {
    int32_t x = 0;
    std::string text;
    int kind = RPT_PLAIN;
    bool advance = false;
    // The text's colour (a results row in its detector's colour).
    COLORREF color = RGB(0, 0, 0);
    // A colour swatch at the left margin, 360 wide and 253 high.
    bool swatch = false;
    COLORREF swatchColor = RGB(0, 0, 0);
};

class ReportLineList {
public:
    void Add(int32_t x, std::string text, int kind, bool advance, COLORREF color = RGB(0, 0, 0));
    // A colour swatch on the current line (takes no line).
    void AddSwatch(COLORREF color);
    // A blank line: " " at 0, plain, advancing.
    void AddBlank() { Add(0, " ", RPT_PLAIN, true); }
    const std::vector<ReportLine>& Lines() const { return m_lines; }
    // The lines the list takes.
    int64_t Count() const;

private:
    std::vector<ReportLine> m_lines;
};

class CReportPrinter {
public:
    static constexpr int32_t kLineHeight = 250;
    static constexpr int32_t kMargin = 720;

    CReportPrinter() = default;
    ~CReportPrinter();
    CReportPrinter(const CReportPrinter&) = delete;
    CReportPrinter& operator=(const CReportPrinter&) = delete;

    // The lines a line of that kind takes.
    static int32_t CountLines(int kind, bool advance);

    // "Times New Roman", 10 points, normal and bold; fonts of an earlier job
    // are deleted first.
    void CreateFonts();
    // holding: a DC the fonts may still be selected into (it gets the stock
    // font instead).
    void DeleteFonts(CDC* holding = nullptr);
    CFont* NormalFont() { return m_normal.get(); }
    CFont* BoldFont() { return m_bold.get(); }

    // Device units, the stock objects instead of the report's, the page
    // turned (when there is a print information to carry the device mode)
    // and the device reset with it, then the stock gray brush, black pen and
    // the normal font; text drawn transparently. Nothing without a DC.
    void PreparePortraitPage(CDC* dc, CPrintInfo* info) { PreparePage(dc, info, false); }
    void PrepareLandscapePage(CDC* dc, CPrintInfo* info) { PreparePage(dc, info, true); }
    void PreparePage(CDC* dc, CPrintInfo* info, bool landscape);

    // W and H from the device's printable size less an inch each way.
    void MeasurePage(CDC* dc);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // L: whole lines in H, at least one.
    int32_t LinesPerPage() const;
    // Text pages for that many lines.
    int32_t PageCount(int64_t lines) const;

    // The page the next PrintLines walk prints (from 1), on that DC; the
    // current line restarts at 0.
    void BeginPage(CDC* dc, int32_t page);
    int32_t Page() const { return m_page; }
    // Draws the line when it falls on the page, and takes its lines.
    void PrintLine(const ReportLine& line);
    void PrintLines(const ReportLineList& lines);
    int64_t CurrentLine() const { return m_current; }
    // The line the next PrintLine draws falls on the page being printed.
    bool OnPage() const { return m_current >= m_first && m_current < m_end; }

    // "title - Page n", centred in the half inch under the printable area,
    // drawn in twips whatever the DC's mapping mode (which is restored).
    void PrintFooter(CDC* dc, const std::string& title, int32_t page);

    // More than two colours on the device.
    static bool IsColorDevice(CDC* dc);

private:
    std::unique_ptr<CFont> m_normal, m_bold;
    CDC* m_dc = nullptr;
    int32_t m_width = 0, m_height = 0;
    int32_t m_page = 1;
    int64_t m_first = 0, m_end = 0, m_current = 0;
    // Where the texts printed so far on the current line end.
    int32_t m_lineEnd = 0;
};

// Steps 1 and 2 of a report's thermal profile: the heading row and one line
// per step of every stage (stage number and repeats on its first step's
// line), columns at 180 + k W/6 (temperature, time, repeat, ramp rate, auto
// increment).
void AppendThermalProfileLines(ReportLineList& lines, const TAGTPROTOCOL& protocol, int32_t width);
// The texts of a step's columns.
std::string ReportTemperatureText(int tenths);
std::string ReportHoldTimeText(int seconds);
std::string ReportAutoIncrementText(int tenths, int seconds);
