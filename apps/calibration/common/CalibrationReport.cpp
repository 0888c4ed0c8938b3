/*
 * Prints the calibration report as a walk over numbered lines, where each print call either draws
 * on the current line or moves it on. BeginPrinting sets the fonts and page size, StartWalk picks
 * a page or a count without drawing, the sections follow, and EndPrinting drops the device. The
 * section methods go through PrintText and PrintLine, which draw only when OnPage finds the
 * current line within the page. A section must therefore advance m_nCurrentLine equally in both
 * kinds of walk, or the page count and the printed pages disagree.
 */
#include "CalibrationReport.h"

#include "APUtil.h"
#include "QUResultsGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvex::cal {

namespace {

constexpr COLORREF kHeadingGrey = RGB(192, 192, 192);
constexpr COLORREF kBandGrey = RGB(224, 224, 224);
// A single Latin-1 byte, which FromLatin1 turns into the two UTF-8 bytes C2 B0 when the text is
// drawn.
constexpr char kDegree = '\xB0';

// Formats that use fewer than three numbers ignore the rest, and the result is cut at 63
// characters.
std::string Printf(const char* format, int a, int b = 0, int c = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

// Widens each byte from 0x80 up to two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
// Apply it once only, since a second pass would encode those two bytes again.
std::string FromLatin1(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // The unsigned type matters: as a signed char, 0xE9 would be negative and pass the test for
    // plain ASCII.
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

ReportTable TableFromGrid(const CQUResultsGrid& grid, const std::vector<std::string>& headings, int fitLogical)
{
    ReportTable table;
    // The grid column of every logical column, in grid order.
    std::vector<std::pair<ROWCOL, int>> order;
    for (size_t logical = 0; logical < headings.size(); ++logical) {
        // Column 0 counts as no column here. Sorting the pairs by grid column gives the order on
        // screen: logical columns 0, 1, 2 at grid columns 3, 1, 2 print as 1, 2, 0.
        const ROWCOL col = grid.GridColumn(static_cast<int16_t>(logical));
        if (col != 0 && !grid.IsColumnHidden(static_cast<int16_t>(logical)))
            order.emplace_back(col, static_cast<int>(logical));
    }
    std::sort(order.begin(), order.end());
    for (const auto& [col, logical] : order)
        table.columns.push_back({headings[static_cast<size_t>(logical)], grid.GetColWidth(col), logical == fitLogical});
    // Data rows start at 1; row 0 holds the grid's own headings, which the caller replaces with
    // its own.
    for (ROWCOL row = 1; row <= grid.GetRowCount(); ++row) {
        std::vector<std::string> texts;
        for (const auto& entry : order)
            texts.push_back(grid.GetValueRowCol(row, entry.first));
        table.rows.push_back(std::move(texts));
    }
    return table;
}

// ---------------------------------------------------------------- job

void CCalibrationReport::BeginPrinting(CDC* dc)
{
    // Set before the font height is worked out, because Px converts through m_pDC.
    m_pDC = dc;
    // A negative height asks for the character height rather than the cell height, by the Windows
    // font convention.
    const int height = dc ? -Px(kCharHeight) : -kCharHeight;
    m_Regular = CFont();
    m_Bold = CFont();
    m_Regular.CreateFont(height, 400, "Times New Roman");
    m_Bold.CreateFont(height, 700, "Times New Roman");
    const double inch = 0.03937007874015748;
    // HORZSIZE and VERTSIZE are in millimetres, and 1440 twips make an inch. The 1440 taken off is
    // the two margins of 720. A width of 210 mm gives 11905 - 1440 = 10465 twips, and a height of
    // 297 mm gives 16837 - 1440 = 15397.
    m_nPageWidth = dc ? static_cast<int>(dc->GetDeviceCaps(HORZSIZE) * inch * 1440) - 1440 : 0;
    m_nPageHeight = dc ? static_cast<int>(dc->GetDeviceCaps(VERTSIZE) * inch * 1440) - 1440 : 0;
}

void CCalibrationReport::EndPrinting()
{
    m_Regular = CFont();
    m_Bold = CFont();
    m_pDC = nullptr;
}

// A height of 15397 holds 61 lines. The minimum of 1 keeps the divisions by this value valid when
// the page height is 0.
int CCalibrationReport::LinesPerPage() const { return std::max(1, m_nPageHeight / kLineHeight); }

int CCalibrationReport::PagesFor(int lines) const
{
    const int perPage = LinesPerPage();
    // Rounds up: at 61 lines a page, 61 lines need one page and 62 need two. An empty report still
    // counts as one page.
    return std::max(1, (lines + perPage - 1) / perPage);
}

// The page covers lines from m_nFirstLine up to but not including m_nLastLine, so page 2 at 61
// lines a page is 61 to 121. A counting walk keeps the device too, because PrintComments needs it
// to wrap the text into the same number of lines as when drawing.
void CCalibrationReport::StartWalk(CDC* dc, int page)
{
    m_pDC = dc;
    m_nCurrentLine = 0;
    m_bDrawing = page > 0 && dc;
    m_nFirstLine = page > 0 ? LinesPerPage() * (page - 1) : 0;
    m_nLastLine = page > 0 ? LinesPerPage() * page : 0;
    if (m_pDC) {
        m_pDC->SelectObject(&m_Regular);
        m_pDC->SetBkMode(TRANSPARENT);
        m_pDC->SetTextColor(RGB(0, 0, 0));
    }
}

bool CCalibrationReport::OnPage() const
{
    return m_bDrawing && m_nCurrentLine >= m_nFirstLine && m_nCurrentLine < m_nLastLine;
}

int CCalibrationReport::Px(int twips) const { return m_pDC ? m_pDC->TwipsToPixelsY(twips) : twips; }

// The third line of a page stands at 2 * 250 + 720 = 1220 twips. The result is meaningful only
// while OnPage is true.
int CCalibrationReport::Y() const { return Px((m_nCurrentLine - m_nFirstLine) * kLineHeight + kMargin); }

int CCalibrationReport::X(int twips) const { return Px(twips + kMargin); }

void CCalibrationReport::Draw(int x, int y, const std::string& text, bool bold)
{
    // The font is selected before the text is measured, since the extent depends on it.
    m_pDC->SelectObject(bold ? &m_Bold : &m_Regular);
    // Texts stand at their fixed places, also when they reach into the right
    // margin; one that would run off the paper (a long file name in the
    // header) ends at the printable edge.
    const std::string shown = FromLatin1(text);
    // X adds the left margin itself, so the limit is the text width plus both margins: 10465 +
    // 1440 = 11905 twips, the full width.
    if (x + m_pDC->GetTextExtent(shown).cx <= X(m_nPageWidth + kMargin)) {
        m_pDC->TextOut(x, y, shown);
    } else {
        const CRect clip(x, y, X(m_nPageWidth), y + Px(kLineHeight));
        m_pDC->ExtTextOut(x, y, ETO_CLIPPED, &clip, shown);
    }
    m_pDC->SelectObject(&m_Regular);
}

// startHalf moves the top down by half lines, so 1 starts the band 125 twips below the current
// line's top.
void CCalibrationReport::Band(int lines, bool framed, int startHalf)
{
    const int top = Y() + Px(startHalf * kLineHeight / 2);
    const CRect band(X(0), top, X(m_nPageWidth), top + Px(lines * kLineHeight));
    m_pDC->FillSolidRect(band, framed ? kHeadingGrey : kBandGrey);
    if (framed) {
        CBrush black(RGB(0, 0, 0));
        m_pDC->FrameRect(band, &black);
    }
}

void CCalibrationReport::PrintText(int x, const std::string& text, bool bold)
{
    if (OnPage())
        Draw(X(x), Y(), text, bold);
}

void CCalibrationReport::PrintLine(int x, const std::string& text, int style)
{
    // A framed heading and its text stay on one page.
    if (style == kFramed && x < 0 && (m_nCurrentLine + 1) % LinesPerPage() == 0)
        ++m_nCurrentLine;
    if (OnPage()) {
        switch (style) {
            case kBand:
                Band(1, false, 0);
                break;
            case kHeading:
                Band(1, true, 0);
                break;
            // The band runs from the middle of this line to the middle of the second line after
            // it, so the heading text printed on the next line has half a line of grey above and
            // below.
            case kFramed:
                if (x < 0)
                    Band(2, true, 1);
                break;
            default:
                break;
        }
        if (x >= 0)
            Draw(X(x), Y(), text, style == kHeading || style == kBold);
    }
    // A heading line takes the line after it as its space.
    m_nCurrentLine += (style == kHeading || style == kBold) ? 2 : 1;
}

// ---------------------------------------------------------------- sections

void CCalibrationReport::PrintHeader(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The label leaves the current line alone and the value moves it on, so each pair shares one
    // line.
    for (const auto& [label, value] : pairs) {
        PrintText(2 * m_nPageWidth / 3, label, true);
        PrintLine(5 * m_nPageWidth / 6, value, kRegular);
    }
}

void CCalibrationReport::PrintComments(const CString& text)
{
    PrintLine(180, "Comments", kHeading);
    // Without a device nothing can be measured, so only the heading is printed. The wrap width
    // leaves out the 180 twips of indent.
    CStringArray lines;
    if (m_pDC)
        WrapTextToWidth(m_pDC, &m_Regular, Px(m_nPageWidth - 180), text, lines);
    for (const CString& line : lines)
        PrintLine(180, line, kRegular);
}

std::string FormatTemperature(int tenths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %cC", tenths * 0.1, kDegree);
    return text;
}

// Tens and units of the seconds are printed apart to keep the leading zero: 65 gives "1:05".
std::string FormatHold(int seconds)
{
    return Printf("%d:%d%d", seconds / 60, (seconds % 60) / 10, seconds % 10);
}

std::string FormatRamp(int ramp) { return ramp == 0 ? "Auto" : Printf("%d", ramp); }

std::string FormatIncrement(int tenths, int seconds)
{
    std::string temperature, time;
    if (tenths != 0) {
        // The sign comes from the format and the digits from the absolute value, because -5 / 10
        // is 0 and would lose the minus. So -5 tenths with 65 seconds reads "-0.5", the degree
        // sign and "C; 1:05", and two zeros give an empty text.
        const int a = std::abs(tenths);
        temperature = Printf(tenths < 0 ? "-%d.%d" : "%d.%d", a / 10, a % 10) + kDegree + "C";
    }
    if (seconds != 0) {
        const int a = std::abs(seconds);
        time = Printf(seconds < 0 ? "-%d:%02d" : "%d:%02d", a / 60, a % 60);
    }
    if (!temperature.empty() && !time.empty())
        return temperature + "; " + time;
    return temperature.empty() ? time : temperature;
}

void CCalibrationReport::PrintThermalProfile(const TAGTPROTOCOL& protocol)
{
    const int w = m_nPageWidth;
    // The frame is drawn first so that the headings printed next lie on top of it.
    PrintLine(-1, "", kFramed);
    PrintText(180, "Stage", true);
    PrintText(w / 6 + 180, "Temperature", true);
    PrintText(w / 3 + 180, "Time", true);
    PrintText(w / 2 + 180, "Repeat", true);
    PrintText(2 * w / 3 + 180, "Ramp Rate", true);
    PrintLine(5 * w / 6 + 180, "Auto Increment", kBold);
    // The counts are limited to the bounds kMaxThermalStages and kMaxThermalSteps before they
    // index the protocol's stages and steps.
    const int stages = std::min<int>(protocol.stageCount, kMaxThermalStages);
    for (int s = 0; s < stages; ++s) {
        const TAGTCYCLE& stage = protocol.stages[s];
        const int steps = std::min<int>(stage.stepCount, kMaxThermalSteps);
        for (int k = 0; k < steps; ++k) {
            const TAGTSTEP& step = stage.steps[k];
            // Stage number and repeat count belong to the whole stage, so they appear only beside
            // its first step.
            if (k == 0) {
                PrintText(180, Printf("%d", s + 1), false);
                PrintText(w / 2 + 180, Printf("%d", stage.repetitions), false);
            }
            PrintText(w / 6 + 180, FormatTemperature(step.temperature), false);
            PrintText(w / 3 + 180, FormatHold(step.holdTime), false);
            PrintText(2 * w / 3 + 180, FormatRamp(step.ramp), false);
            PrintLine(5 * w / 6 + 180, FormatIncrement(step.extensionTemp, step.extensionTime), kRegular);
        }
    }
    PrintLine(180, " ", kRegular);
    PrintText(180, protocol.z400Emulation ? "Z400 Mode Emulation" : "Z500 Mode", true);
    // PrintText does not advance, so the line is moved on by hand.
    ++m_nCurrentLine;
}

void CCalibrationReport::PrintTable(const ReportTable& table, bool banded, unsigned whiteRows, unsigned greyRows)
{
    int total = 0;
    for (const ReportColumn& c : table.columns)
        total += std::max(c.width, 0);
    std::vector<int> xs, widths;
    int before = 0;
    for (const ReportColumn& c : table.columns) {
        // Widths are shared out in proportion, in 64 bits so the product cannot overflow. Grid
        // widths 100, 300, 100 on a page of 10000 become 2000, 6000, 2000, starting at 180, 2180
        // and 8180.
        const int width = total > 0 ? static_cast<int>(static_cast<long long>(c.width) * m_nPageWidth / total) : 0;
        xs.push_back(180 + (total > 0 ? static_cast<int>(static_cast<long long>(before) * m_nPageWidth / total) : 0));
        widths.push_back(width);
        before += std::max(c.width, 0);
    }
    PrintLine(-1, "", kFramed);
    // The last heading is left to PrintLine, which moves on past the heading. Writing i + 1 < size
    // avoids an unsigned wrap when there are no columns.
    for (size_t i = 0; i + 1 < table.columns.size(); ++i)
        PrintText(xs[i], table.columns[i].heading, true);
    if (!table.columns.empty())
        PrintLine(xs.back(), table.columns.back().heading, kBold);
    else
        PrintLine(180, "", kBold);
    const unsigned cycle = whiteRows + greyRows;
    int r = 0;
    for (const auto& row : table.rows) {
        ++r;
        // With 4 white and 4 grey rows, rows 1 to 4 are white, 5 to 8 grey, and 9 is white again.
        // The count runs through the whole table and does not restart on a new page.
        const bool grey = banded && cycle > 0 && static_cast<unsigned>(r - 1) % cycle >= whiteRows;
        if (grey && OnPage())
            Band(1, false, 0);
        for (size_t i = 0; i < row.size() && i < table.columns.size(); ++i) {
            std::string text = row[i];
            // Fitting changes the text but not the number of lines, so it is skipped for rows off
            // the page. It works on a copy, with a terminating zero and at least 8 bytes, and
            // leaves the table's text whole.
            if (table.columns[i].fit && m_pDC && OnPage()) {
                std::vector<char> buffer(text.begin(), text.end());
                buffer.push_back(0);
                buffer.resize(std::max<size_t>(buffer.size(), 8), 0);
                FitTextToWidth(m_pDC, &m_Regular, buffer.data(), buffer.size(),
                               static_cast<int16_t>(std::min(Px(widths[i]), 32767)));
                text = buffer.data();
            }
            PrintText(xs[i], text, false);
        }
        ++m_nCurrentLine;
    }
}

// Stands in the bottom margin, outside the walk's lines, so it does not touch m_nCurrentLine and
// is not counted in the pages.
void CCalibrationReport::PrintFooter(const CString& title, int page)
{
    if (!m_pDC)
        return;
    char text[512];
    std::snprintf(text, sizeof text, "%s - Page %d", title.c_str(), page);
    m_pDC->SelectObject(&m_Regular);
    const std::string utf8 = FromLatin1(text);
    const int top = Px(m_nPageHeight + kMargin);
    CRect line(X(0), top, X(m_nPageWidth), top + Px(kLineHeight));
    m_pDC->DrawText(utf8, &line, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
}

} // namespace orvex::cal
