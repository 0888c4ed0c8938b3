/*
 * Puts a spin control and a progress bar on top of Qt widgets, and checks numbers after a dialog's
 * value exchange. A spin control keeps its range, position and style in the C++ object: an arrow
 * click finds that object by window handle, asks the parent through a notice, then moves and
 * writes the buddy's text. The progress bar keeps its state in the QProgressBar, with the step
 * size as a dynamic property. Both can be created at the rectangle of a dialog's placeholder,
 * which is hidden first.
 */
#include "CommonControls.h"

#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// Two arrow buttons, up over down; each click is one step of the control.
class SpinWidget : public QWidget {
public:
    explicit SpinWidget(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (auto [arrow, delta] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
            auto* b = new QToolButton(this);
            b->setArrowType(arrow);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            b->setObjectName(delta > 0 ? "up" : "down");
            layout->addWidget(b);
            connect(b, &QToolButton::clicked, this, [this, delta = delta] {
                if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(CWnd::FromHandle(owner)))
                    spin->Step(delta);
            });
        }
    }
    // Filled in by Create once AdoptWidget has given the control its handle; the click handler
    // finds the control through it.
    HWND owner = nullptr;
};

// False, with rect untouched, when there is no dialog or no control of that id. The placeholder is
// hidden, not destroyed.
bool PlaceOf(CWnd* dialog, int id, CRect& rect)
{
    CWnd* placeholder = dialog ? dialog->GetDlgItem(id) : nullptr;
    if (!placeholder)
        return false;
    placeholder->GetWindowRect(&rect);
    placeholder->ShowWindow(SW_HIDE);
    return true;
}

} // namespace

// ---- spin -----------------------------------------------------------------------

BOOL CSpinButtonCtrl::Create(unsigned style, const CRect& rect, CWnd* parent, int id)
{
    if (GetSafeHwnd() || !parent || !parent->GetWidget())
        return FALSE;
    auto* w = new SpinWidget(parent->GetWidget());
    w->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    AdoptWidget(w, parent, id, true);
    w->owner = GetSafeHwnd();
    m_style = style;
    w->show();
    return TRUE;
}

BOOL CSpinButtonCtrl::CreateInPlaceOf(unsigned style, CWnd* dialog, int id)
{
    CRect r;
    return PlaceOf(dialog, id, r) && Create(style, r, dialog, id);
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy)
{
    CWnd* previous = GetBuddy();
    m_buddy = buddy ? buddy->GetSafeHwnd() : nullptr;
    return previous;
}

CWnd* CSpinButtonCtrl::GetBuddy() const { return CWnd::FromHandle(m_buddy); }

// The position stays as it is until the next SetPos32. The bounds are kept in the order given,
// because Step reads lower > upper as reversed arrows.
void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const
{
    lower = m_lower;
    upper = m_upper;
}

int CSpinButtonCtrl::SetPos32(int pos)
{
    const int previous = m_pos;
    // std::clamp needs its bounds in order, so a reversed range is sorted first: range 10 to 0 and
    // pos 12 give 10.
    m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    if ((m_style & updown::SETBUDDYINT) && GetBuddy())
        GetBuddy()->SetWindowText(std::to_string(m_pos));
    return previous;
}

int CSpinButtonCtrl::GetPos32() const { return m_pos; }

// With range 100 to 0 and position 5, the up arrow's delta 1 becomes -1 and the position goes to
// 4.
void CSpinButtonCtrl::Step(int delta)
{
    // A range given upside down turns the arrows round, as the system's does.
    if (m_lower > m_upper)
        delta = -delta;
    NMUPDOWN notice;
    notice.hdr.hwndFrom = GetSafeHwnd();
    notice.hdr.idFrom = uintptr_t(GetDlgCtrlID());
    notice.hdr.code = UDN_DELTAPOS;
    notice.iPos = m_pos;
    notice.iDelta = delta;
    // The parent's handler may destroy this control, so the handle is copied first and checked
    // before any member is touched again.
    const HWND self = GetSafeHwnd();
    if (CWnd* parent = GetParent())
        parent->OnNotify(UDN_DELTAPOS, GetDlgCtrlID(), &notice.hdr);
    if (!CWnd::IsWindow(self) || notice.result != 0)
        return;
    // m_pos is read afresh, so a position set by the handler is the base of the step; a changed
    // iDelta in the notice has no effect.
    SetPos32(m_pos + delta);
}

// ---- progress ---------------------------------------------------------------------

BOOL CProgressCtrl::Create(unsigned style, const CRect& rect, CWnd* parent, int id)
{
    if (GetSafeHwnd() || !parent || !parent->GetWidget())
        return FALSE;
    auto* bar = new QProgressBar(parent->GetWidget());
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setProperty("orvexSmooth", (style & progress::SMOOTH) != 0);
    bar->setProperty("orvexStep", 10);
    bar->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    AdoptWidget(bar, parent, id, true);
    bar->show();
    return TRUE;
}

BOOL CProgressCtrl::CreateInPlaceOf(unsigned style, CWnd* dialog, int id)
{
    CRect r;
    return PlaceOf(dialog, id, r) && Create(style, r, dialog, id);
}

namespace {
QProgressBar* Bar(const CWnd* w) { return w ? qobject_cast<QProgressBar*>(w->GetWidget()) : nullptr; }
} // namespace

void CProgressCtrl::SetRange32(int lower, int upper)
{
    // An upper bound below the lower one is raised to it: 5 and 2 give the range 5 to 5.
    if (auto* b = Bar(this))
        b->setRange(lower, std::max(lower, upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    lower = upper = 0;
    if (auto* b = Bar(this))
        lower = b->minimum(), upper = b->maximum();
}

int CProgressCtrl::SetPos(int pos)
{
    auto* b = Bar(this);
    if (!b)
        return 0;
    // A reset QProgressBar holds minimum - 1; callers get the minimum instead.
    const int previous = b->value() < b->minimum() ? b->minimum() : b->value();
    // QProgressBar ignores a value outside its range, so the position is clamped to reach the
    // nearest end.
    b->setValue(std::clamp(pos, b->minimum(), b->maximum()));
    return previous;
}

int CProgressCtrl::GetPos() const
{
    auto* b = Bar(this);
    return b ? std::max(b->value(), b->minimum()) : 0;
}

int CProgressCtrl::SetStep(int step)
{
    auto* b = Bar(this);
    if (!b)
        return 0;
    const int previous = b->property("orvexStep").toInt();
    b->setProperty("orvexStep", step);
    return previous;
}

int CProgressCtrl::StepIt()
{
    auto* b = Bar(this);
    if (!b)
        return 0;
    // Past the end the bar starts again from the bottom, as the system's.
    const int previous = GetPos();
    // With range 0 to 100 and step 10, position 95 gives 105 and wraps to 5, while 90 gives
    // exactly 100 and stays there. The clamp below covers negative steps and steps longer than the
    // range.
    int next = previous + b->property("orvexStep").toInt();
    if (next > b->maximum())
        next = b->minimum() + (next - b->maximum());
    b->setValue(std::clamp(next, b->minimum(), b->maximum()));
    return previous;
}

int CProgressCtrl::OffsetPos(int delta) { return SetPos(GetPos() + delta); }

// ---- range checks --------------------------------------------------------------------

namespace {

// The bounds travel as long long so that int and unsigned values both fit, and are cast back for
// printing.
void RangeFail(CDataExchange* dx, int id, long long minimum, long long maximum, bool isUnsigned)
{
    char text[96];
    if (isUnsigned)
        std::snprintf(text, sizeof text, "Please enter a number between %u and %u.", unsigned(minimum),
                      unsigned(maximum));
    else
        std::snprintf(text, sizeof text, "Please enter a number between %d and %d.", int(minimum), int(maximum));
    dx->Fail(id, text);
}

} // namespace

void DDV_MinMaxInt(CDataExchange* dx, int id, int value, int minimum, int maximum)
{
    // Checks only while saving, and not after an earlier failure, so the first message is the one
    // the user gets. Both bounds are allowed values.
    if (dx && dx->m_bSaveAndValidate && !dx->Failed() && (value < minimum || value > maximum))
        RangeFail(dx, id, minimum, maximum, false);
}

void DDV_MinMaxUInt(CDataExchange* dx, int id, unsigned value, unsigned minimum, unsigned maximum)
{
    if (dx && dx->m_bSaveAndValidate && !dx->Failed() && (value < minimum || value > maximum))
        RangeFail(dx, id, minimum, maximum, true);
}
