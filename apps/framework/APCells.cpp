#include "APCells.h"

#include "DC.h"
#include "QZTabPanel.h"

#include <QApplication>
#include <QCursor>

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
