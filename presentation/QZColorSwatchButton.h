// A button that only shows a colour: it draws itself in it and never
// reacts to the mouse.
#pragma once

#include "Controls.h"

class CQZColorSwatchButton : public CButton {
public:
    CQZColorSwatchButton();
    ~CQZColorSwatchButton() override;
    // Stores the colour and repaints; answers the colour.
    COLORREF SetColor(COLORREF color);
    COLORREF GetColor() const { return m_Color; }
    void DrawItem(DRAWITEMSTRUCT* item) override;

private:
    COLORREF m_Color = 0;
};
