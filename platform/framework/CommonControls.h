// The common controls the camera's service dialogs use beside the standard
// ones: an up-down (spin) control beside a buddy edit, a smooth progress bar,
// and the range checks of value exchange. Each can take the place of a
// template's placeholder control (ControlKind::Custom) of the same id.
#pragma once

#include "Controls.h"
#include "Dialog.h"

// The spin control's notice before it moves: a handler that sets result to
// nonzero keeps the control where it is.
constexpr int UDN_DELTAPOS = -722;
struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;
    int iDelta = 0;
    int result = 0;
};

namespace updown {
constexpr unsigned SETBUDDYINT = 0x0002; // the buddy shows the position
constexpr unsigned ARROWKEYS = 0x0020;
} // namespace updown

class CSpinButtonCtrl : public CControl {
public:
    BOOL Create(unsigned style, const CRect& rect, CWnd* parent, int id);
    // Takes the place of the dialog's control of that id, at its rectangle.
    BOOL CreateInPlaceOf(unsigned style, CWnd* dialog, int id);
    CWnd* SetBuddy(CWnd* buddy);
    CWnd* GetBuddy() const;
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const;
    int SetPos32(int pos);
    int GetPos32() const;
    // What an arrow click does: the notice, then (unless it was refused) the
    // move within the range and the buddy's text.
    void Step(int delta);

private:
    HWND m_buddy = nullptr;
    int m_lower = 0, m_upper = 100, m_pos = 0;
    unsigned m_style = 0;
};

namespace progress {
constexpr unsigned SMOOTH = 0x01;
}

class CProgressCtrl : public CControl {
public:
    BOOL Create(unsigned style, const CRect& rect, CWnd* parent, int id);
    BOOL CreateInPlaceOf(unsigned style, CWnd* dialog, int id);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);
    int GetPos() const;
    int SetStep(int step);
    int StepIt();
    int OffsetPos(int delta);
};

// Range checks after DDX_Text: outside [minimum, maximum] the fixed message
// "Please enter a number between %d and %d." and the exchange fails (the
// dialog stays open, the control gets the focus).
void DDV_MinMaxInt(CDataExchange* dx, int id, int value, int minimum, int maximum);
void DDV_MinMaxUInt(CDataExchange* dx, int id, unsigned value, unsigned minimum, unsigned maximum);
