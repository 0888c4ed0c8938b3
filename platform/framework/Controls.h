// The standard controls: what a dialog template names and what code may
// create on its own (an in-place edit box). Each control tells its parent
// window about clicks, text changes (also those the code makes), focus loss,
// combo selections confirmed or cancelled and tab changes.
#pragma once

#include "Wnd.h"

#include <memory>

#include <string>

// Control styles a template or Create may give.
class CDC;
class QImage;

namespace ctl {
constexpr unsigned GROUP = 0x0001;      // first of a radio group
constexpr unsigned DISABLED = 0x0002;
constexpr unsigned HIDDEN = 0x0004;
constexpr unsigned NUMBER = 0x0010;     // edit: digits only
constexpr unsigned MULTILINE = 0x0020;  // edit: several lines
constexpr unsigned WANTRETURN = 0x0040; // edit: Enter starts a new line
constexpr unsigned READONLY = 0x0080;
constexpr unsigned PASSWORD = 0x0100;
constexpr unsigned SORT = 0x0200;       // combo: entries kept sorted
constexpr unsigned DROPDOWN = 0x0400;   // combo: editable text
constexpr unsigned TRISTATE = 0x0800;   // check box with a third state
constexpr unsigned DEFAULT = 0x1000;    // the default push button
constexpr unsigned PLAIN = 0x2000;      // radio: a click does not check it, the code does
} // namespace ctl

enum class ControlKind {
    Button,
    CheckBox,
    RadioButton,
    Edit,
    Static,
    GroupBox,
    ComboBox,
    ListBox,
    TabControl,
    Slider, // horizontal; tells its parent window WM_HSCROLL when the user moves it
    Custom, // a window the dialog's code creates in its place
    OleControl, // a registered control class (ControlTemplate::classId)
};

class QAbstractButton;

namespace orvex::fw {
// Makes the widget of a control and wires its notifications to the window
// parent (by handle, so that a gone parent hears nothing).
QWidget* MakeControlWidget(ControlKind kind, unsigned style, const std::string& caption, QWidget* parentWidget,
                           HWND parent, int id);
// A control button's underlined letter is its dialog's, not its window's:
// Alt and the letter clicks it only while the focus is in the dialog or
// form view it is a control of.
void KeepMnemonicToDialog(QAbstractButton* button);
// A new text gives a button a new window-wide shortcut: a control button's
// is taken away again.
void ButtonTextChanged(QAbstractButton* button);
// A group of a dialog's radio buttons is one Tab stop, its checked button
// (its first shown one while none is checked); the arrow keys move within
// the group and choose the button they reach. Run again for a dialog's
// radio buttons once they are all made and marked with their group.
void UpdateRadioTabStops(QAbstractButton* radio);
} // namespace orvex::fw

// What every control shares: being made as a child of parent with an id.
class CControl : public CWnd {
protected:
    BOOL CreateControl(ControlKind kind, const std::string& caption, unsigned style, const CRect& rect, CWnd* parent,
                       int id);
};

// What an owner-drawn button is given to draw itself with.
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
struct DRAWITEMSTRUCT {
    UINT CtlType = ODT_BUTTON;
    UINT CtlID = 0;
    UINT itemAction = ODA_DRAWENTIRE;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    CDC* pDC = nullptr;
    CRect rcItem;
};

class CButton : public CControl {
public:
    BOOL Create(ControlKind kind, const std::string& caption, unsigned style, const CRect& rect, CWnd* parent, int id)
    {
        return CreateControl(kind, caption, style, rect, parent, id);
    }
    // An owner-drawn push button: DrawItem paints it whole, ODS_SELECTED
    // while the left button is held down on it; pressing and releasing over
    // it tells the parent BN_CLICKED. A mouse or paint message that the
    // derived button maps itself keeps the derived handler.
    BOOL CreateOwnerDraw(const std::string& caption, const CRect& rect, CWnd* parent, int id, bool visible = true);
    virtual void DrawItem(DRAWITEMSTRUCT* item);
    bool IsOwnerDraw() const { return m_bOwnerDraw; }

private:
    bool m_bOwnerDraw = false;
    bool m_bPressed = false;
};

// An owner-drawn button that shows one image, another while pressed.
class CBitmapButton : public CButton {
public:
    CBitmapButton();
    ~CBitmapButton() override;
    BOOL LoadBitmaps(const QImage& normal, const QImage& selected);
    void DrawItem(DRAWITEMSTRUCT* item) override;

private:
    std::unique_ptr<QImage> m_normal, m_selected;
};

class CStatic : public CControl {};

class CEdit : public CControl {
public:
    BOOL Create(unsigned style, const CRect& rect, CWnd* parent, int id);
    // Selects characters start..end (end -1: to the end).
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(const std::string& text);
    void LimitText(int chars);
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    // Copies at most maxChars characters of the text.
    std::string GetText(int maxChars) const;
};

class CComboBox : public CControl {
public:
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int FindStringExact(int start, const std::string& text) const;
    std::string GetLBText(int index) const;
    void SetItemData(int index, uintptr_t data);
    uintptr_t GetItemData(int index) const;
};

class CListBox : public CControl {
public:
    int AddString(const std::string& text);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    std::string GetText(int index) const;
    void ResetContent();
};

// A horizontal slider over a range of whole positions.
class CSliderCtrl : public CControl {
public:
    BOOL Create(unsigned style, const CRect& rect, CWnd* parent, int id);
    // min above max is taken as max to max.
    void SetRange(int min, int max, BOOL redraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    // Moves the thumb without telling the parent.
    void SetPos(int pos);
    int GetPos() const;
};

struct TCITEM {
    std::string text;
};

// A row of tabs over a framed page area; what sits on the page is the
// owner's business, as with the system control.
class CTabCtrl : public CControl {
public:
    BOOL Create(unsigned style, const CRect& rect, CWnd* parent, int id);
    int InsertItem(int index, const std::string& text);
    int GetItemCount() const;
    int GetCurSel() const;
    // Selects without notifying, like the system control.
    int SetCurSel(int index);
    BOOL DeleteAllItems();
    // larger false: the page area of a window rectangle; true: the window
    // rectangle for a page area.
    void AdjustRect(BOOL larger, RECT* rect) const;
    BOOL GetItemRect(int index, RECT* rect) const;
};
