/*
 * Lays a report's text out on a grid of fixed-height lines and draws one page of it at a time.
 * PrintLine advances the current line for every entry, drawn or not, so each page needs a walk
 * over the whole list after BeginPage. CreateFonts and MeasurePage must come first, because
 * drawing uses the fonts and the page's line range comes from the measured height. PrintLine sets
 * no mapping mode itself, so the caller must have the DC in twips by then. The functions at the
 * end turn a thermal protocol into such lines.
 */
#include "ReportLines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void ReportLineList::Add(int32_t x, std::string text, int kind, bool advance, COLORREF color)
{
    ReportLine line;
    line.x = x;
    line.text = std::move(text);
    line.kind = kind;
    line.advance = advance;
    line.color = color;
    m_lines.push_back(std::move(line));
}

void ReportLineList::AddSwatch(COLORREF color)
{
    ReportLine line;
    line.kind = RPT_PLAIN;
    // The line keeps advance false, so it takes no line and the text added next stands beside the
    // swatch.
    line.swatch = true;
    line.swatchColor = color;
    m_lines.push_back(std::move(line));
}

int64_t ReportLineList::Count() const
{
    int64_t count = 0;
    for (const ReportLine& line : m_lines)
        count += CReportPrinter::CountLines(line.kind, line.advance);
    return count;
}

CReportPrinter::~CReportPrinter() = default;

int32_t CReportPrinter::CountLines(int kind, bool advance)
{
    // A table heading takes one line although its box is two lines high, so the titles added after
    // it land level with the heading's own text. The RPT_ROW_END that closes the row takes two
    // more, which puts the next line three below the start and clear of the box, whose bottom is
    // at two and a half.
    switch (kind) {
    case RPT_BAND: return 0;
    case RPT_SECTION: return advance ? 3 : 2;
    case RPT_TABLE_HEADING: return 1;
    case RPT_ROW_END: return 2;
    default: return advance ? 1 : 0;
    }
}

void CReportPrinter::CreateFonts()
{
    DeleteFonts();
    m_normal = std::make_unique<CFont>();
    m_normal->CreateFont(-200, 400, "Times New Roman");
    m_bold = std::make_unique<CFont>();
    m_bold->CreateFont(-200, 700, "Times New Roman");
}

void CReportPrinter::DeleteFonts(CDC* holding)
{
    // A font must not be destroyed while a DC still has it selected, so the stock font replaces it
    // first. Clearing m_dc then keeps PrintLine from drawing with deleted fonts until the next
    // BeginPage; it still counts lines.
    if (holding)
        holding->SelectStockObject(SYSTEM_FONT);
    m_dc = nullptr;
    m_normal.reset();
    m_bold.reset();
}

void CReportPrinter::PreparePage(CDC* dc, CPrintInfo* info, bool landscape)
{
    if (!dc)
        return;
    dc->SetMapMode(MM_TEXT);
    dc->SelectStockObject(NULL_BRUSH);
    dc->SelectStockObject(NULL_PEN);
    dc->SelectStockObject(SYSTEM_FIXED_FONT);
    dc->SelectStockObject(DEFAULT_PALETTE);
    dc->SetBkMode(OPAQUE);
    if (info) {
        info->m_DevMode.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dc->ResetDC(&info->m_DevMode);
    }
    // These selections come after ResetDC so that they apply to the DC in its new orientation.
    dc->SelectStockObject(GRAY_BRUSH);
    dc->SelectStockObject(BLACK_PEN);
    if (m_normal)
        dc->SelectObject(m_normal.get());
    dc->SelectStockObject(DEFAULT_PALETTE);
    dc->SetBkMode(TRANSPARENT);
}

void CReportPrinter::MeasurePage(CDC* dc)
{
    if (!dc)
        return;
    constexpr double kInchesPerMm = 0.03937007874015748;
    // Millimetres become twips, 1440 to the inch, and half an inch is left on each side. A
    // printable width of 210 mm gives 11905 - 1440 = 10465, and a height of 297 mm gives 15397,
    // which holds 61 lines of 250.
    m_width = static_cast<int32_t>(dc->GetDeviceCaps(HORZSIZE) * kInchesPerMm * 1440 - 1440);
    m_height = static_cast<int32_t>(dc->GetDeviceCaps(VERTSIZE) * kInchesPerMm * 1440 - 1440);
}

// A page under one line still holds one: the page count never divides by 0.
int32_t CReportPrinter::LinesPerPage() const { return std::max<int32_t>(1, m_height / kLineHeight); }

int32_t CReportPrinter::PageCount(int64_t lines) const
{
    const int64_t perPage = LinesPerPage();
    // Rounds up: at 61 lines a page, 61 lines need one page and 62 need two. No lines give no
    // page.
    return static_cast<int32_t>(std::max<int64_t>(0, (lines + perPage - 1) / perPage));
}

void CReportPrinter::BeginPage(CDC* dc, int32_t page)
{
    m_lineEnd = 0;
    m_dc = dc;
    m_page = page;
    m_first = static_cast<int64_t>(LinesPerPage()) * (page - 1);
    m_end = static_cast<int64_t>(LinesPerPage()) * page;
    m_current = 0;
}

namespace {
// Between a text moved left and the text before it on its line.
constexpr int32_t kGap = 120;
} // namespace

void CReportPrinter::PrintLine(const ReportLine& line)
{
    if (m_dc && OnPage()) {
        CDC& dc = *m_dc;
        const int32_t top = -kMargin - kLineHeight * static_cast<int32_t>(m_current - m_first);
        const int32_t x = line.x + kMargin;
        const COLORREF oldColor = dc.SetTextColor(line.color);
        // Texts stand where the report's fixed places put them, also when
        // they reach into the right margin. One that would run off the paper
        // (a long file name in the header) moves left, as far as the text
        // before it on the line allows, to show whole; what is then still
        // too long ends with an ellipsis at the printable edge.
        const auto text = [&](int32_t at, int32_t y) {
            // With a width of 10465 the paper ends at 11905 and the printable area at 11185. A
            // text 3000 wide at 9720 would end at 12720, so it moves. If the line's earlier text
            // ends at 5000, it goes to 8185 and just fits. If that text ends at 9000, it can start
            // no further left than 9120 and is cut with an ellipsis.
            const CSize extent = dc.GetTextExtent(line.text);
            const int32_t paper = m_width + 2 * kMargin, printable = m_width + kMargin;
            const auto whole = [&](int32_t x) {
                dc.TextOut(x, y, line.text);
                m_lineEnd = std::max(m_lineEnd, x + extent.cx);
            };
            if (at + extent.cx <= paper)
                return whole(at);
            at = std::max(std::min(at, m_lineEnd + kGap), printable - extent.cx);
            if (at + extent.cx <= printable)
                return whole(at);
            CRect box(at, y, printable, y - kLineHeight);
            dc.DrawText(line.text, &box, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
            m_lineEnd = printable;
        };
        if (line.swatch) {
            CBrush fill(line.swatchColor);
            // The brush is local to this block, so the old one must be selected again before it is
            // destroyed.
            CBrush* oldBrush = dc.SelectObject(&fill);
            dc.SelectStockObject(BLACK_PEN);
            dc.Rectangle(kMargin, top, kMargin + 360, top - 253);
            dc.SelectObject(oldBrush);
        }
        switch (line.kind) {
        // The filled band covers whatever is already on its line, so it must be added before other
        // texts there. It takes no line, whatever its advance flag says.
        case RPT_BAND:
            dc.SelectStockObject(NULL_PEN);
            dc.SelectStockObject(LTGRAY_BRUSH);
            dc.Rectangle(kMargin, top, m_width + kMargin, top - kLineHeight);
            dc.SelectStockObject(BLACK_PEN);
            dc.SelectStockObject(GRAY_BRUSH);
            dc.SelectObject(m_normal.get());
            text(x, top);
            break;
        case RPT_SECTION:
        case RPT_TABLE_HEADING:
            dc.SelectStockObject(BLACK_PEN);
            dc.SelectStockObject(GRAY_BRUSH);
            dc.Rectangle(kMargin, top - kLineHeight / 2, m_width + kMargin, top - 5 * kLineHeight / 2);
            dc.SelectObject(m_bold.get());
            text(x, top - kLineHeight);
            break;
        case RPT_BOLD:
        case RPT_ROW_END:
            dc.SelectObject(m_bold.get());
            text(x, top);
            break;
        default:
            if (!line.swatch) {
                dc.SelectObject(m_normal.get());
                text(x, top);
            }
            break;
        }
        dc.SetTextColor(oldColor);
    }
    // The end of the last text is forgotten only when the line moves on; entries that take no line
    // share it and must not run into each other.
    const int64_t lines = CountLines(line.kind, line.advance);
    if (lines > 0)
        m_lineEnd = 0;
    m_current += lines;
}

void CReportPrinter::PrintLines(const ReportLineList& lines)
{
    for (const ReportLine& line : lines.Lines())
        PrintLine(line);
}

void CReportPrinter::PrintFooter(CDC* dc, const std::string& title, int32_t page)
{
    if (!dc)
        return;
    const int old = dc->SetMapMode(MM_TWIPS);
    CFont* oldFont = dc->SelectObject(m_normal.get());
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // The band spans the full paper width, and its top lies half an inch below the last text
    // position, inside the bottom margin.
    CRect band(0, -m_height - 720, m_width + 1440, -m_height - 1440);
    dc->DrawText(title + " - Page " + std::to_string(page), &band, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
    dc->SetMapMode(old);
}

bool CReportPrinter::IsColorDevice(CDC* dc) { return dc && dc->GetDeviceCaps(NUMCOLORS) > 2; }

std::string ReportTemperatureText(int tenths)
{
    char text[32];
    // The literal is split before the C because a hex escape would otherwise take that letter as
    // another digit. The two bytes are the UTF-8 degree sign: 945 gives "94.5 °C".
    std::snprintf(text, sizeof text, "%.1f \xC2\xB0" "C", tenths / 10.0);
    return text;
}

std::string ReportHoldTimeText(int seconds)
{
    char text[32];
    // The seconds are written digit by digit to keep the leading zero: 65 gives "1:05".
    std::snprintf(text, sizeof text, "%d:%d%d", seconds / 60, seconds % 60 / 10, seconds % 10);
    return text;
}

std::string ReportAutoIncrementText(int tenths, int seconds)
{
    // The sign is written separately because integer division loses it for small values: -5 / 10
    // is 0, yet the text must read "-0.5 °C". A zero part is left out, and two zeros give an empty
    // text.
    char temperature[32] = {}, time[32] = {};
    if (tenths)
        std::snprintf(temperature, sizeof temperature, "%s%d.%d \xC2\xB0" "C", tenths < 0 ? "-" : "",
                      std::abs(tenths) / 10, std::abs(tenths) % 10);
    if (seconds)
        std::snprintf(time, sizeof time, "%s%d:%02d", seconds < 0 ? "-" : "", std::abs(seconds) / 60,
                      std::abs(seconds) % 60);
    if (tenths && seconds)
        return std::string(temperature) + "; " + time;
    return std::string(temperature) + time;
}

void AppendThermalProfileLines(ReportLineList& lines, const TAGTPROTOCOL& protocol, int32_t width)
{
    const int32_t w = width;
    lines.Add(180, "Stage", RPT_TABLE_HEADING, true);
    // The heading's titles sit on the line its box took.
    lines.Add(w / 6 + 180, "Temperature", RPT_BOLD, false);
    lines.Add(2 * w / 6 + 180, "Time", RPT_BOLD, false);
    lines.Add(3 * w / 6 + 180, "Repeat", RPT_BOLD, false);
    lines.Add(4 * w / 6 + 180, "Ramp Rate", RPT_BOLD, false);
    lines.Add(5 * w / 6 + 180, "Auto Increment", RPT_ROW_END, false);
    // The counts come with the protocol, so they are capped at the array sizes before they are
    // used as loop limits.
    const int stages = std::min<int>(protocol.stageCount, kMaxThermalStages);
    for (int s = 0; s < stages; ++s) {
        const TAGTCYCLE& stage = protocol.stages[s];
        lines.Add(180, std::to_string(s + 1), RPT_PLAIN, false);
        lines.Add(3 * w / 6 + 180, std::to_string(stage.repetitions), RPT_PLAIN, false);
        const int steps = std::min<int>(stage.stepCount, kMaxThermalSteps);
        for (int k = 0; k < steps; ++k) {
            const TAGTSTEP& step = stage.steps[k];
            lines.Add(w / 6 + 180, ReportTemperatureText(step.temperature), RPT_PLAIN, false);
            lines.Add(2 * w / 6 + 180, ReportHoldTimeText(step.holdTime), RPT_PLAIN, false);
            lines.Add(4 * w / 6 + 180, step.ramp ? std::to_string(step.ramp) : std::string("Auto"), RPT_PLAIN, false);
            // This last column is the one that ends the step's line, so it is added even when its
            // text is empty.
            lines.Add(5 * w / 6 + 180, ReportAutoIncrementText(step.extensionTemp, step.extensionTime), RPT_PLAIN,
                      true);
        }
    }
}
