#include "APCells.h"

#include "DC.h"
#include "QZTabPanel.h"
#include "WellRecord.h"

#include <QApplication>
#include <QCursor>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

namespace orvex::ap {

COLORREF ContrastText(COLORREF colour, bool printing)
{
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const double weight = printing ? 1.1 * b + 0.9 * g + r : 1.1 * g + 0.9 * b + r;
    return weight >= 383 ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_WINDOW);
}

void CharacterBox(CDC& dc, int& width, int& height)
{
    const int letters = dc.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").cx;
    width = (letters / 26 + 1) / 2;
    height = dc.GetTextHeight();
}

void DrawTaskBox(CDC& dc, const RECT& box, const RECT& textRect, COLORREF colour, const std::string& letter,
                 bool printing)
{
    dc.FillSolidRect(box, colour);
    dc.SetTextColor(ContrastText(colour, printing));
    dc.SetBkColor(colour);
    CRect t(textRect);
    dc.DrawText(letter, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void EndPrintedCell(CDC& dc, const PrintedCell& cell)
{
    dc.SetTextColor(cell.text);
    dc.SetBkColor(cell.background);
    dc.SelectObject(cell.oldFont);
}

std::string SetupValue(const TAGWELL& record, int slot)
{
    return record.IsTaskStandard(slot) && record.quantity[slot] > 0 ? FormatValue("%.2e", record.quantity[slot])
                                                                    : std::string();
}

void EndScreenCell(CDC& dc, const ScreenCell& cell, bool omitted)
{
    if (omitted)
        DrawOmittedCross(dc, cell.box);
    dc.SetTextColor(cell.text);
    dc.SetBkColor(cell.background);
}

void DrawSelectedFrame(CDC& dc, const RECT& box)
{
    CPen pen;
    pen.CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    CBrush fill;
    fill.CreateSolidBrush(GetSysColor(COLOR_SCROLLBAR));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&fill);
    dc.Rectangle(box.left + 1, box.top + 1, box.right, box.bottom);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void FramePrintedCell(CDC& dc, const RECT& rect)
{
    const COLORREF background = dc.SetBkColor(0);
    dc.SetBkColor(background);
    dc.FillSolidRect(rect, background);
    CBrush window;
    window.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    CPen white;
    white.CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
    CPen* oldPen = dc.SelectObject(&white);
    CBrush* oldBrush = dc.SelectObject(&window);
    dc.Rectangle(rect.left - 1, rect.top - 1, rect.right, rect.bottom);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void DrawOmittedCross(CDC& dc, const RECT& box)
{
    dc.MoveTo(box.left, box.top);
    dc.LineTo(box.right, box.bottom);
    dc.MoveTo(box.right, box.top);
    dc.LineTo(box.left, box.bottom);
}

namespace {

// "%.Nf" and "%.Ne" with N a single digit, with or without the l, as the
// whole format: the conversions the cells and the results tables use, which
// to_chars writes as printf does.
bool PlainConversion(const char* format, std::chars_format& style, int& precision)
{
    if (format[0] != '%' || format[1] != '.' || format[2] < '0' || format[2] > '9')
        return false;
    precision = format[2] - '0';
    const char* p = format + 3;
    if (*p == 'l')
        ++p;
    if (*p == 'f')
        style = std::chars_format::fixed;
    else if (*p == 'e')
        style = std::chars_format::scientific;
    else
        return false;
    return p[1] == '\0';
}

// The same values come back on every repaint: each thread keeps the texts
// it wrote last, one in each slot of a small table. The table is plain data,
// with nothing for the thread's end to destroy, so that a plug-in that
// formats values can still be unloaded.
struct WrittenText {
    uint64_t bits;
    uint8_t style;
    uint8_t precision;
    uint8_t length; // 0: the slot holds no text
    char text[29];
};
constexpr int kWrittenBits = 9;
thread_local WrittenText t_written[size_t(1) << kWrittenBits];

WrittenText& WrittenSlot(uint64_t bits, uint8_t style, int precision)
{
    const uint64_t key = (bits ^ (uint64_t(precision) << 1 | style)) * 0x9E3779B97F4A7C15ull;
    return t_written[key >> (64 - kWrittenBits)];
}

} // namespace

// The cells format a value per detector of every well on every repaint, and
// printf's cost per conversion is much of what a value costs there. to_chars
// writes the same digits, so a plain conversion of a finite value goes to it
// while the locale writes the decimal point as "."; any other format, value
// or locale is left to printf, as is a text too long for the 63 characters
// printf would cut it to.
std::string FormatValue(const char* format, double value)
{
    char text[64];
    std::chars_format style{};
    int precision = 0;
    if (PlainConversion(format, style, precision) && std::isfinite(value) &&
        std::strcmp(::nl_langinfo(RADIXCHAR), ".") == 0) {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        const auto styleCode = static_cast<uint8_t>(style == std::chars_format::fixed);
        WrittenText& slot = WrittenSlot(bits, styleCode, precision);
        if (slot.length != 0 && slot.bits == bits && slot.style == styleCode && slot.precision == precision)
            return std::string(slot.text, slot.length);
        const auto r = std::to_chars(text, text + sizeof text - 1, value, style, precision);
        if (r.ec == std::errc()) {
            const size_t length = size_t(r.ptr - text);
            if (length <= sizeof slot.text) {
                slot = {bits, styleCode, static_cast<uint8_t>(precision), static_cast<uint8_t>(length), {}};
                std::memcpy(slot.text, text, length);
            }
            return std::string(text, r.ptr);
        }
    }
    std::snprintf(text, sizeof text, format, value);
    return text;
}

WaitCursor::WaitCursor()
{
    if (qApp)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor()
{
    if (qApp)
        QApplication::restoreOverrideCursor();
}

void AddTabToPanel(IPanel* tabs, const char* label, IPanel* panel)
{
    if (tabs)
        static_cast<CQZTabPanel*>(tabs)->AddTab(label, panel);
}

} // namespace orvex::ap
