/*
 * Paints a button as one solid block of colour and swallows its mouse messages; SetColor stores
 * the colour that DrawItem later fills with.
 */
#include "QZColorSwatchButton.h"

#include "DC.h"

CQZColorSwatchButton::CQZColorSwatchButton()
{
    // Mapped before the owner-drawn button's own: the mouse does nothing.
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK})
        MapMessage(message, [](WPARAM, LPARAM) { return LRESULT(0); });
}

CQZColorSwatchButton::~CQZColorSwatchButton() = default;

COLORREF CQZColorSwatchButton::SetColor(COLORREF color)
{
    m_Color = color;
    Invalidate(TRUE);
    // Paints now instead of waiting for the next paint message.
    UpdateWindow();
    return m_Color;
}

void CQZColorSwatchButton::DrawItem(DRAWITEMSTRUCT* item)
{
    if (item && item->pDC)
        item->pDC->FillSolidRect(item->rcItem, m_Color);
}
