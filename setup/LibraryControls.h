// The small controls of the library dialogs: the owner-drawn buttons, the
// File pop-up menu and the colour dialog.
#pragma once

#include "Controls.h"
#include "Menu.h"
#include "SetupGridControls.h"

#include <functional>

// ---- buttons ----
// Owner-drawn: each draws itself whole in DrawItem, bound to its template
// button (the binding call makes the template's button paint through it).

// Fills its face with its colour (black at construction) under a caption.
class CColorButton : public CButton {
public:
    explicit CColorButton(std::string caption = {}) : m_caption(std::move(caption)) {}
    // Stores the colour, redraws the whole button; answers the previous one.
    COLORREF SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }
    // Paints once the button is bound to its control.
    void Repaint();
    void DrawItem(DRAWITEMSTRUCT* item) override;

private:
    COLORREF m_color = 0;
    std::string m_caption;
};

// A push button with its caption on the left and a small down triangle.
class CDropArrowButton : public CButton {
public:
    void Decorate();
    void DrawItem(DRAWITEMSTRUCT* item) override;
};

// A push button without caption, a triangle up (direction 1) or down.
class CUpDownArrowButton : public CButton {
public:
    void SetDirection(int direction);
    int GetDirection() const { return m_direction; }
    void DrawItem(DRAWITEMSTRUCT* item) override;

private:
    int m_direction = 1;
};

// ---- menus and the colour dialog ----

namespace orvex::setup {

// The menus of this module by resource id (150: the Detector Manager's
// File menu); false for an unknown id.
bool LoadSetupMenu(int id, CMenu& menu);

// Shows a pop-up with its top-left corner at a point of the owner's client
// area and answers the chosen command (0 for none). Tests install a chooser
// (null puts the Qt menu back); the previous one is answered.
using PopupChooser = std::function<UINT(const CMenu& popup, CPoint clientPoint, CWnd* owner)>;
PopupChooser SetPopupChooser(PopupChooser chooser);
UINT TrackPopup(const CMenu& popup, CPoint clientPoint, CWnd* owner);

// The system colour dialog, run through the modal seam (template 9000):
// IDOK with the chosen colour.
constexpr int IDD_COLOR_DIALOG = 9000;
constexpr int IDC_COLOR_VALUE = 9001; // "#RRGGBB" or "r,g,b" when scripted
int ChooseColor(CWnd* owner, COLORREF& color);
// The colour of a typed text, "#RRGGBB" or "r,g,b" (0 to 255 each), blanks
// around it allowed; false for any other text, the colour then unchanged.
bool ParseColorText(const std::string& text, COLORREF& color);

} // namespace orvex::setup
