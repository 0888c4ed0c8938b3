// The printed report of the calibration viewers: lines of 250 twips in a
// 200-twip serif font between margins of 720 twips, a header block of
// label and value pairs, the optional comments and thermal profile, the
// table as the viewer's grid shows it, and a footer "<title> - Page <n>".
//
// The report is one walk over its lines. The same walk, with drawing off,
// counts them for the page count, so every line lands on a page that is
// printed and no page is left blank.
#pragma once

#include "Collections.h"
#include "DC.h"
#include "TProtocol.h"

#include <string>
#include <vector>

class CQUResultsGrid;

namespace orvex::cal {

// The texts of the report as Latin-1 bytes, decoded for drawing.
std::string FromLatin1(const std::string& bytes);

// One column of the printed table, in grid order.
struct ReportColumn {
    std::string heading;
    int width = 0;     // the grid's width, scaled to the page when printed
    bool fit = false;  // shortened to its width (the sample name)
};

struct ReportTable {
    std::vector<ReportColumn> columns;
    std::vector<std::vector<std::string>> rows; // texts in column order
};

// The visible columns and rows of a results grid as a report table;
// headings and the column to fit chosen by the caller's logical columns.
ReportTable TableFromGrid(const CQUResultsGrid& grid, const std::vector<std::string>& headings, int fitLogical);

class CCalibrationReport {
public:
    enum Style { kRegular = 0, kBand = 2, kHeading = 3, kFramed = 4, kBold = 5 };
    static constexpr int kLineHeight = 250;
    static constexpr int kMargin = 720;
    static constexpr int kCharHeight = 200;

    // Fonts and page size for a job on dc (page width and height in twips,
    // less the margins).
    void BeginPrinting(CDC* dc);
    void EndPrinting();

    int PageWidth() const { return m_nPageWidth; }
    int PageHeight() const { return m_nPageHeight; }
    int LinesPerPage() const;

    // A walk over page (from 1) draws the lines that fall on it; a walk
    // with page 0 draws nothing and only counts.
    void StartWalk(CDC* dc, int page);
    int CurrentLine() const { return m_nCurrentLine; }
    // The text pages the last counting walk needs.
    int PagesFor(int lines) const;

    // One line at x (twips from the left margin) in a style; the current
    // line moves on.
    void PrintLine(int x, const std::string& text, int style);
    // Text on the current line without moving on.
    void PrintText(int x, const std::string& text, bool bold);

    // Sections.
    void PrintHeader(const std::vector<std::pair<std::string, std::string>>& pairs);
    void PrintComments(const CString& text);
    void PrintThermalProfile(const TAGTPROTOCOL& protocol);
    void PrintTable(const ReportTable& table, bool banded, unsigned whiteRows, unsigned greyRows);
    // Below the page area, centred.
    void PrintFooter(const CString& title, int page);

    CFont* RegularFont() { return &m_Regular; }

private:
    bool OnPage() const;
    int Y() const;
    int X(int twips) const;
    int Px(int twips) const;
    void Band(int lines, bool framed, int startHalf);
    void Draw(int x, int y, const std::string& text, bool bold);

    CDC* m_pDC = nullptr;
    CFont m_Regular;
    CFont m_Bold;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    int m_nFirstLine = 0;
    int m_nLastLine = 0;
    int m_nCurrentLine = 0;
    bool m_bDrawing = false;
};

// Helpers of the thermal profile's lines.
std::string FormatTemperature(int tenths);
std::string FormatHold(int seconds);
std::string FormatRamp(int ramp);
std::string FormatIncrement(int tenths, int seconds);

} // namespace orvex::cal
