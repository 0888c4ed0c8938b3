// The standard controls: what a dialog template names and what code may
// create on its own (an in-place edit box). Each control tells its parent
// window about clicks, text changes (also those the code makes), focus loss,
// combo selections confirmed or cancelled and tab changes.
#pragma once

#include "Wnd.h"

#include <string>

// Control styles a template or Create may give.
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
    Custom, // a window the dialog's code creates in its place
    OleControl, // a registered control class (ControlTemplate::classId)
};

namespace orvex::fw {
// Makes the widget of a control and wires its notifications to the window
// parent (by handle, so that a gone parent hears nothing).
QWidget* MakeControlWidget(ControlKind kind, unsigned style, const std::string& caption, QWidget* parentWidget,
                           HWND parent, int id);
} // namespace orvex::fw

// What every control shares: being made as a child of parent with an id.
class CControl : public CWnd {
protected:
    BOOL CreateControl(ControlKind kind, const std::string& caption, unsigned style, const CRect& rect, CWnd* parent,
                       int id);
};

class CButton : public CControl {
public:
    BOOL Create(ControlKind kind, const std::string& caption, unsigned style, const CRect& rect, CWnd* parent, int id)
    {
        return CreateControl(kind, caption, style, rect, parent, id);
    }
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
