/*
 * Draws the owner's thermal protocol as a temperature curve, lets the user select steps and edit
 * values in place, and prints the protocol as text. OnDraw rebuilds m_Hotspots on every pass, and
 * clicks and Tab work from those rectangles, so they are only as current as the last drawing. A
 * single edit box is moved over the chosen value; CommitEdit parses its text, checks the range and
 * hands a changed copy of the stage back to m_pOwner. The flags m_bEditing, m_bJustClosed and
 * m_bClosing order the overlapping events of focus loss, click, Tab and teardown, so that a value
 * is committed once or not at all.
 */
#include "QZThermalEdit.h"

#include "QZEditText.h"
#include "RequestIds.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace {

using qz::MainWindowBox;
using qz::Tenths;

constexpr int kEditId = 1;

// The sign is printed apart from the digits, so that -30 becomes "-0:30" and -75 becomes "-1:15";
// dividing the negative number itself would lose the sign below one minute. The wider type keeps
// the negation defined for the smallest int.
std::string MinSec(int seconds)
{
    const long long v = seconds;
    const long long magnitude = v < 0 ? -v : v;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld", v < 0 ? "-" : "", magnitude / 60, magnitude % 60);
    return buf;
}

// One decimal in the C locale, whatever locale the program runs in.
std::string Fixed1(double v)
{
    // A value too long for the buffer makes to_chars report an error, and the text falls back to
    // "0.0".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.0");
}

// Looks up the login name of the effective user. Any failure gives an empty string, and Print then
// leaves the user line out.
std::string UserName()
{
    struct passwd pw {};
    struct passwd* found = nullptr;
    // The strings that pw points to live in this buffer, so the name must be copied into the
    // returned string before the function ends.
    char buf[4096];
    // A zero return alone is not enough: getpwuid_r also returns 0 when there is no such user, and
    // then leaves found null.
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

// Orders by stage first and by step within a stage: stage 0 step 5 comes before stage 1 step 0.
// Equal positions are not before each other.
bool Before(uint16_t stageA, uint16_t stepA, uint16_t stageB, uint16_t stepB)
{
    return stageA < stageB || (stageA == stageB && stepA < stepB);
}

// Kind 1 is the column of a whole step and kind 0 is an inert area. The value boxes are 2 for
// repetitions, 3 and 5 for temperature and hold time, 4 and 6 for their per-repetition extensions.
bool Editable(const Hotspot& spot) { return spot.kind >= 2 && spot.kind <= 6; }

// Tab in the edit box goes from value box to value box of the graph, as in
// a form, instead of leaving the graph with the value half taken.
class TabKeys : public QObject {
public:
    // The text widget is the QObject parent and deletes the filter with itself; the graph is only
    // referred to.
    TabKeys(QObject* parent, CQZThermalEditGraph* graph) : QObject(parent), m_graph(graph) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Tab together with Ctrl or Alt is left to the normal handling.
            const bool ctrlAlt = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
            if (!ctrlAlt && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
                // Qt reports Shift+Tab as Key_Backtab, but Tab with the Shift modifier is taken as
                // backward too.
                m_graph->TabEdit(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
                // Consuming the event keeps the text widget from moving the focus by itself, after
                // TabEdit has already placed it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CQZThermalEditGraph* m_graph;
};

} // namespace

// ---- the in-place edit ------------------------------------------------------------

CQZThermalEditEdit::CQZThermalEditEdit()
{
    // Losing the focus is the common way to commit, whether by Enter, by a click elsewhere or by
    // another window. Under a parent of another type the cast gives null and nothing is committed.
    MapReflect(EN_KILLFOCUS, [this] {
        if (auto* graph = dynamic_cast<CQZThermalEditGraph*>(GetParent()))
            graph->CommitEdit();
    });
    MapMessage(WM_KEYDOWN, [this](WPARAM vk, LPARAM l) {
        // Hiding moves the focus away, and that commits the value.
        if (vk == VK_RETURN)
            ShowWindow(SW_HIDE);
        return DefWindowProc(WM_KEYDOWN, vk, l);
    });
}

CQZThermalEditEdit::~CQZThermalEditEdit() = default;

// ---- the graph ----------------------------------------------------------------------

CQZThermalEditGraph::CQZThermalEditGraph()
{
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return OnCreate(); });
    MapMessage(WM_SIZE, [this](WPARAM, LPARAM) {
        OnSizeView();
        return 0;
    });
    MapMessage(WM_LBUTTONDOWN, [this](WPARAM keys, LPARAM point) {
        OnLButtonDown(keys, point);
        return 0;
    });
    MapMessage(WM_KEYDOWN, [this](WPARAM vk, LPARAM l) {
        OnKeyDown(static_cast<UINT>(vk));
        return DefWindowProc(WM_KEYDOWN, vk, l);
    });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        // An edit box going with the window loses its focus: no commit, no
        // message over a closing editor.
        m_bClosing = true;
        // CommitEdit tests both flags, while TabEdit looks at m_bEditing alone, so both have to be
        // set.
        m_bEditing = false;
        return 0;
    });
}

CQZThermalEditGraph::~CQZThermalEditGraph()
{
    // The edit box may hold the focus: its loss while going is no commit.
    m_bClosing = true;
    m_bEditing = false;
    // The child box goes before its parent window, while the graph's members are still there for
    // any message it sends.
    m_Edit.DestroyWindow();
    DestroyWindow();
}

// Creates the hidden edit box first, because the fonts of the whole graph are sized from its
// client height.
LRESULT CQZThermalEditGraph::OnCreate()
{
    m_Edit.Create(ctl::MULTILINE | ctl::WANTRETURN | ctl::HIDDEN, CRect(0, 0, 50, 12), this, kEditId);
    if (auto* text = qobject_cast<QPlainTextEdit*>(m_Edit.GetWidget())) {
        // A small box over a value: no frame, no margin, no bars.
        text->setFrameShape(QFrame::NoFrame);
        text->document()->setDocumentMargin(0);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setTabChangesFocus(true);
        text->installEventFilter(new TabKeys(text, this));
    }
    // Typed and drawn values share one font height, taken from the box just created. The lower
    // limit of 1 keeps a box without client area from asking for a font of height 0.
    CRect editClient;
    m_Edit.GetClientRect(&editClient);
    const int height = std::max(1, editClient.Height());
    m_FontNormal.CreateFont(height, 400, "Arial");
    m_FontBold.CreateFont(height, 700, "Arial");
    if (QWidget* w = m_Edit.GetWidget())
        w->setFont(m_FontNormal.Font());
    // Half of this width is the ramp to a new temperature and half the plateau, so a step takes 80
    // pixels, or 40 when the temperature stays the same.
    m_nStepWidth = 80;
    // A provisional width; OnDraw replaces it with the width really drawn.
    SetScrollSizes(MM_TEXT, CSize(1000, 0));
    m_nScrollBarHeight = GetSystemMetrics(SM_CYHSCROLL);
    OnSizeView();
    return 0;
}

// Sets the height that OnDraw scales the curve to. It depends on the total width as well as on the
// window, so it must run again after each change of the scroll size.
void CQZThermalEditGraph::OnSizeView()
{
    CRect client;
    GetClientRect(&client);
    // The bar's room is kept free while the drawing fits, so that the
    // drawing does not change its height when the bar comes and goes.
    m_nUsableHeight = client.Height();
    if (GetTotalSize().cx <= client.Width())
        m_nUsableHeight -= m_nScrollBarHeight;
}

// UpdateWindow has the paint done now instead of later from the queue. OnLButtonDown searches
// m_Hotspots right after this call and needs the rebuilt list.
void CQZThermalEditGraph::Repaint()
{
    Invalidate();
    UpdateWindow();
}

void CQZThermalEditGraph::ClearSelection()
{
    m_nSelStartStage = m_nSelStartStep = m_nSelEndStage = m_nSelEndStep = kNone;
    m_nInsertMode = 0;
}

// Walks the stages from left to right with x as the pen position and prevTemp as the level the
// last step ended on. Each area is recorded as it is drawn, and the order of recording matters: a
// click takes the first match, and Tab follows the list.
void CQZThermalEditGraph::OnDraw(CDC* dc)
{
    // Emptied before the owner is tested, so that a graph without an owner leaves no old areas to
    // click on.
    m_Hotspots.clear();
    if (!m_pOwner)
        return;
    const int h = m_nUsableHeight;
    // The top fifth holds the stage title and the repetitions; the step columns and stage
    // separators start below it. With a height of 200, top is 40 and the repetitions box runs from
    // 20 to 34.
    const int top = h / 5;
    const bool thermal = m_pOwner->IsThermalEditMode();
    const bool autoInc = m_pOwner->IsAutoIncrementMode();
    CPen pen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    CBrush brush(GetSysColor(COLOR_WINDOW));
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    CFont* oldFont = dc->SelectObject(&m_FontNormal);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));

    auto boxText = [&](const CRect& box, const std::string& text) {
        CRect inner = box;
        inner.DeflateRect(1, 1);
        dc->DrawText(text, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    };

    int x = 0, prevTemp = 25;
    dc->MoveTo(0, TempY(h, prevTemp));
    const int stages = m_pOwner->GetNumStages();
    for (int s = 0; s < stages; ++s) {
        TAGTCYCLE stage;
        // The first stage that cannot be read ends the drawing, and later ones are not tried.
        if (!m_pOwner->GetStageData(static_cast<uint16_t>(s), stage))
            break;
        dc->SelectObject(&m_FontNormal);
        const int repsX = x + 5 + dc->GetTextExtent("Reps:").cx;
        const CRect reps(repsX, top - 20, repsX + 40, top - 6);
        if (!m_bPlateReadMode) {
            dc->SelectObject(&m_FontBold);
            dc->TextOut(x + 5, 5, "Stage " + std::to_string(s + 1));
            dc->SelectObject(&m_FontNormal);
            dc->TextOut(x + 5, top - 20, "Reps:");
            dc->Rectangle(reps);
            boxText(reps, std::to_string(stage.repetitions));
        }
        // In plate read mode the area stays in the list as kind 0: a click on it ends the search
        // in OnLButtonDown without opening a box.
        m_Hotspots.push_back({static_cast<uint16_t>(m_bPlateReadMode ? 0 : 2), reps, static_cast<uint16_t>(s), 0});

        // The count comes from the stage data, so it is held to the size of the steps array.
        const int steps = std::min<int>(stage.stepCount, kMaxThermalSteps);
        for (int i = 0; i < steps; ++i) {
            const TAGTSTEP& step = stage.steps[i];
            const int stepX = x;
            dc->MoveTo(x, TempY(h, prevTemp));
            // A ramp is drawn only when the level changes; an unchanged temperature goes straight
            // on with the plateau.
            if (step.temperature != prevTemp) {
                x += m_nStepWidth / 2;
                dc->LineTo(x, TempY(h, step.temperature));
            }
            const int y = TempY(h, step.temperature);
            // Without either mode only the curve is drawn. If both are on, the thermal values win
            // over the extensions.
            if (thermal || autoInc) {
                // The temperature sits above the plateau line and the time below it, each 2 pixels
                // away. With y at 100 the boxes run from 84 to 98 and from 102 to 116.
                const CRect tempBox(x, y - 16, x + 40, y - 2);
                dc->Rectangle(tempBox);
                boxText(tempBox, thermal ? Tenths(step.temperature) : Tenths(step.extensionTemp));
                m_Hotspots.push_back({static_cast<uint16_t>(thermal ? 3 : 4), tempBox, static_cast<uint16_t>(s),
                                      static_cast<uint16_t>(i)});
                const CRect timeBox(x, y + 2, x + 40, y + 16);
                if (!m_bPlateReadMode) {
                    dc->Rectangle(timeBox);
                    boxText(timeBox, thermal ? MinSec(step.holdTime) : MinSec(step.extensionTime));
                }
                const uint16_t kind = m_bPlateReadMode ? 0 : (thermal ? 5 : 6);
                m_Hotspots.push_back({kind, timeBox, static_cast<uint16_t>(s), static_cast<uint16_t>(i)});
            }
            dc->MoveTo(x, y);
            dc->LineTo(x + m_nStepWidth / 2, y);
            x += m_nStepWidth / 2;
            // The column spans ramp and plateau and overlaps the value boxes. It must be added
            // after them, or a click on a value would select the step instead of opening the edit.
            m_Hotspots.push_back(
                {1, CRect(stepX, top, x, h), static_cast<uint16_t>(s), static_cast<uint16_t>(i)});
            prevTemp = step.temperature;
        }
        if (s + 1 < stages && !m_bPlateReadMode) {
            dc->MoveTo(x, top);
            dc->LineTo(x, h);
        }
    }
    // The scroll range follows the drawn width, and is set only on a change so that a paint does
    // not keep touching the scroll bars. The height recomputed here counts from the next drawing,
    // as h was read at the start of this one.
    if (x != GetTotalSize().cx) {
        SetScrollSizes(MM_TEXT, CSize(x, 0));
        OnSizeView();
    }

    // The selection over what was drawn.
    auto column = [&](uint16_t stage, uint16_t step) -> const Hotspot* {
        for (const Hotspot& spot : m_Hotspots)
            if (spot.kind == 1 && spot.stage == stage && spot.step == step)
                return &spot;
        return nullptr;
    };
    // Modes 1 and 2 mark an insertion point with a bar 3 pixels wide at the left or right edge of
    // the step. Mode 0 marks a range of steps.
    if (m_nInsertMode == 1 || m_nInsertMode == 2) {
        if (const Hotspot* c = column(m_nSelStartStage, m_nSelStartStep)) {
            const int left = m_nInsertMode == 1 ? c->rect.left : c->rect.right - 3;
            dc->FillSolidRect(CRect(left, top, left + 3, h), RGB(0, 0, 0));
        }
    } else {
        const Hotspot* a = column(m_nSelStartStage, m_nSelStartStep);
        const Hotspot* b = column(m_nSelEndStage, m_nSelEndStep);
        // The span runs from the left edge of the start to the right edge of the end, so the start
        // must not lie after the end; OnLButtonDown swaps them to keep it so.
        if (a && b)
            dc->InvertRect(CRect(a->rect.left, top, b->rect.right, h));
    }
    // The old objects go back before the local pen and brush are destroyed, so that the device
    // context never holds a dead object.
    dc->SelectObject(oldFont);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    // The buttons are refreshed with every completed drawing, which lets a selection change reach
    // them through Repaint alone.
    m_pOwner->GetControls().UpdateButtons();
}

// Gives the text the edit box opens with, in the same format as the drawing. It is empty without
// an owner, for a stage that cannot be read and for areas that hold no value.
std::string CQZThermalEditGraph::ValueText(const Hotspot& spot) const
{
    TAGTCYCLE stage;
    if (!m_pOwner || !m_pOwner->GetStageData(spot.stage, stage))
        return {};
    const TAGTSTEP& step = stage.steps[std::min<int>(spot.step, kMaxThermalSteps - 1)];
    switch (spot.kind) {
    case 2:
        return std::to_string(stage.repetitions);
    case 3:
        return Tenths(step.temperature);
    case 4:
        return Tenths(step.extensionTemp);
    case 5:
        return MinSec(step.holdTime);
    case 6:
        return MinSec(step.extensionTime);
    default:
        return {};
    }
}

// Returns the number as the stage holds it, without formatting: temperatures in tenths of a degree
// and times in seconds, so 95.0 degrees is 950 and 1:15 is 75.
int CQZThermalEditGraph::StoredValue(const Hotspot& spot) const
{
    TAGTCYCLE stage;
    if (!m_pOwner || !m_pOwner->GetStageData(spot.stage, stage))
        return 0;
    const TAGTSTEP& step = stage.steps[std::min<int>(spot.step, kMaxThermalSteps - 1)];
    switch (spot.kind) {
    case 2:
        return stage.repetitions;
    case 3:
        return step.temperature;
    case 4:
        return step.extensionTemp;
    case 5:
        return step.holdTime;
    case 6:
        return step.extensionTime;
    default:
        return 0;
    }
}

// An open or just closed edit box is settled first, and the click then only moves on to another
// value box. Otherwise the click selects a step, opens a value or clears the selection.
void CQZThermalEditGraph::OnLButtonDown(WPARAM keys, LPARAM point)
{
    const CPoint scroll = GetScrollPosition();
    // Hotspots are in drawing coordinates, so the scroll offset is added: a click at 100 with the
    // view scrolled by 250 is looked up at 350.
    const CPoint pt(GET_X_LPARAM(point) + scroll.x, GET_Y_LPARAM(point) + scroll.y);
    const bool open = m_Edit.GetSafeHwnd() && m_Edit.IsWindowVisible();
    if (open || m_bJustClosed) {
        // What the click was aimed at, as drawn before the value changed it.
        const std::vector<Hotspot> drawn = m_SeenHotspots;
        m_bJustClosed = false;
        // Hiding may already commit through the focus loss. The call further down then finds
        // m_bEditing false and returns at once.
        m_Edit.ShowWindow(SW_HIDE);
        // Focus may have left before the click arrived; the hide is then no
        // focus loss and the value is taken here.
        CommitEdit();
        ClearSelection();
        Repaint();
        // A click on another value box goes on into that box: what the user
        // types next belongs there.
        for (const Hotspot& spot : drawn)
            if (Editable(spot) && CRect(spot.rect).PtInRect(pt)) {
                // The same value is looked up again by kind, stage and step, because the new
                // drawing may have moved its box or dropped it.
                if (const int at = FindSpot(spot); at >= 0)
                    OpenEdit(size_t(at));
                break;
            }
        return;
    }
    for (size_t i = 0; i < m_Hotspots.size(); ++i) {
        const Hotspot& spot = m_Hotspots[i];
        if (!CRect(spot.rect).PtInRect(pt))
            continue;
        if (spot.kind == 1) {
            if (keys & MK_SHIFT) {
                // Shift moves the end and keeps the start. With the start at step 3 and a click on
                // step 1 of the same stage, the swap makes it a range from 1 to 3.
                m_nSelEndStage = spot.stage;
                m_nSelEndStep = spot.step;
                m_nInsertMode = 0;
                if (Before(spot.stage, spot.step, m_nSelStartStage, m_nSelStartStep)) {
                    std::swap(m_nSelStartStage, m_nSelEndStage);
                    std::swap(m_nSelStartStep, m_nSelEndStep);
                }
            } else {
                m_nSelStartStage = m_nSelEndStage = spot.stage;
                m_nSelStartStep = m_nSelEndStep = spot.step;
                // The half of the column that was hit decides the side of the bar. For a column
                // from 80 to 160, a click at 120 gives mode 1 and one at 121 gives mode 2.
                const int mid = (spot.rect.left + spot.rect.right) / 2;
                m_nInsertMode = pt.x <= mid ? 1 : 2;
            }
            Repaint();
        } else if (Editable(spot)) {
            OpenEdit(i);
        }
        return;
    }
    // An empty protocol has no column to click, so any click sets the insertion point to the very
    // first position. With stages present, a click beside them clears the selection.
    if (m_pOwner && m_pOwner->GetNumStages() == 0) {
        m_nSelStartStage = m_nSelStartStep = m_nSelEndStage = m_nSelEndStep = 0;
        m_nInsertMode = 1;
    } else {
        ClearSelection();
    }
    Repaint();
}

void CQZThermalEditGraph::OpenEdit(size_t index)
{
    if (index >= m_Hotspots.size() || !m_Edit.GetSafeHwnd())
        return;
    // A copy, since a paint during the calls below would rebuild m_Hotspots and leave a reference
    // dangling.
    const Hotspot spot = m_Hotspots[index];
    const CPoint scroll = GetScrollPosition();
    CRect r = spot.rect;
    // One pixel less on each side keeps the drawn frame visible around the box. The offset then
    // turns drawing coordinates back into window coordinates, the reverse of OnLButtonDown.
    r.DeflateRect(1, 1);
    r.OffsetRect(-scroll.x, -scroll.y);
    m_Edit.MoveWindow(r);
    m_Edit.SetWindowText(ValueText(spot));
    m_nEditIndex = static_cast<int>(index);
    m_EditSpot = spot;
    // Keeps the layout the user sees while typing, for a click that arrives after the commit has
    // redrawn the graph.
    m_SeenHotspots = m_Hotspots;
    m_bJustClosed = false;
    // Must be set before the box gets the focus: while it is false, CommitEdit ignores a focus
    // loss and the typed value would be dropped.
    m_bEditing = true;
    m_Edit.ShowWindow(SW_SHOW);
    // The whole text is selected, so that typing replaces the old value.
    m_Edit.SetSel(0, -1);
    m_Edit.SetFocus();
}

// Identifies an area by what it stands for and not by its place, which makes it usable across
// redraws. Returns -1 if it is no longer drawn.
int CQZThermalEditGraph::FindSpot(const Hotspot& spot) const
{
    for (size_t i = 0; i < m_Hotspots.size(); ++i) {
        const Hotspot& h = m_Hotspots[i];
        if (h.kind == spot.kind && h.stage == spot.stage && h.step == spot.step)
            return static_cast<int>(i);
    }
    return -1;
}

void CQZThermalEditGraph::TabEdit(bool forward)
{
    if (!m_bEditing)
        return;
    // Copied because OpenEdit overwrites m_EditSpot.
    const Hotspot from = m_EditSpot;
    const bool taken = CommitEdit();
    m_bJustClosed = false; // closed by the key, not by a click
    // The drawing has been made again with the value: the boxes are found
    // where they are now.
    const int at = FindSpot(from);
    if (at < 0)
        return;
    // A refused value keeps the user on the same box, which OpenEdit fills again with the stored
    // value.
    if (!taken) {
        OpenEdit(size_t(at));
        return;
    }
    const int step = forward ? 1 : -1;
    // Skips step columns and inert areas. There is no wrapping: beyond the first or last value box
    // no edit opens.
    for (int i = at + step; i >= 0 && i < static_cast<int>(m_Hotspots.size()); i += step)
        if (Editable(m_Hotspots[size_t(i)])) {
            OpenEdit(size_t(i));
            return;
        }
}

// Delete and Backspace act only on a range, mode 0. A plain click leaves an insertion point, so a
// single step has to be Shift-clicked before it can be deleted.
void CQZThermalEditGraph::OnKeyDown(UINT vk)
{
    if ((vk != VK_BACK && vk != VK_DELETE) || m_bPlateReadMode || m_nInsertMode != 0 || !m_pOwner)
        return;
    // The range is read before ClearSelection wipes it, and cleared before the deletion so that no
    // drawing marks steps that are gone.
    const uint16_t a = m_nSelStartStage, b = m_nSelStartStep, c = m_nSelEndStage, d = m_nSelEndStep;
    ClearSelection();
    m_pOwner->DeleteSteps(a, b, c, d);
    Repaint();
}

// Takes the typed value into the protocol and returns true only if it was stored. False means
// refused, unreadable stage or nothing being edited.
bool CQZThermalEditGraph::CommitEdit()
{
    if (!m_bEditing || m_bClosing || !m_pOwner)
        return false;
    // Cleared before anything that can move the focus. Hiding the box and showing the message both
    // can, and the nested call must return at once.
    m_bEditing = false;
    // Closed whatever becomes of the value: a box left open after its value
    // was taken would show a stale number and swallow what is typed next.
    if (m_Edit.GetSafeHwnd() && m_Edit.IsWindowVisible()) {
        m_Edit.ShowWindow(SW_HIDE);
        // The focus left an open box: until the events of the moment are
        // through, the click that took it may still be to come.
        m_bJustClosed = true;
        // The widget is the timer's context, so the callback is dropped if the widget is destroyed
        // before it fires.
        if (QWidget* w = GetWidget())
            QTimer::singleShot(0, w, [this] { m_bJustClosed = false; });
    }
    const Hotspot spot = m_EditSpot;
    // Changes are made on a local copy, and the owner sees them only after the value has passed
    // its check.
    TAGTCYCLE stage;
    if (!m_pOwner->GetStageData(spot.stage, stage))
        return false;
    const int stepIndex = std::min<int>(spot.step, kMaxThermalSteps - 1);
    TAGTSTEP& step = stage.steps[stepIndex];
    // Sign, whole part and part after the separator are kept apart. A typed -0.5 has whole 0, and
    // a sign carried by the whole part would be lost.
    const QZTypedValue v = QZParseTyped(spot.kind, m_Edit.GetText(255));
    const int sign = v.negative ? -1 : 1;
    std::string refusal;
    switch (spot.kind) {
    case 2:
        if (v.ok && v.whole >= 1 && v.whole <= 99) {
            stage.repetitions = static_cast<uint16_t>(v.whole);
        } else {
            char msg[128];
            std::snprintf(msg, sizeof msg, qz::kInvalidRepetition, 99);
            refusal = msg;
        }
        break;
    case 3:
        // Accepts 4.0 to 99.9 degrees with one decimal, stored in tenths: 72.5 becomes 72 * 10 + 5
        // = 725.
        if (v.ok && !v.negative && v.whole >= 4 && v.whole <= 99 && v.part <= 9)
            step.temperature = static_cast<uint16_t>(v.whole * 10 + v.part);
        else
            refusal = qz::kInvalidTemperature;
        break;
    case 4: {
        // Allows up to 10.0 degrees either way: 9.9 and 10.0 pass, 10.1 does not.
        const bool inRange = v.ok && ((v.whole < 10 && v.part <= 9) || (v.whole == 10 && v.part == 0));
        if (!inRange) {
            refusal = qz::kInvalidExtensionTemperature;
            break;
        }
        const int ext = sign * (v.whole * 10 + v.part);
        // The extension adds up over the repetitions, and the result has to stay within 4.0 to
        // 99.9 degrees. From 60.0, +0.5 over 35 repetitions reaches 600 + 5 * 35 = 775 and passes;
        // +1.5 reaches 1125 and is refused.
        const long reached = static_cast<long>(step.temperature) + static_cast<long>(ext) * stage.repetitions;
        if (reached < 40 || reached > 999)
            refusal = qz::kExtensionOutOfRange;
        else
            step.extensionTemp = static_cast<int16_t>(ext);
        break;
    }
    case 5:
        // The longest time, 999:59, is 59999 seconds and still fits the 16-bit field.
        if (v.ok && !v.negative && v.whole < 1000 && v.part < 60)
            step.holdTime = static_cast<uint16_t>(v.whole * 60 + v.part);
        else
            refusal = qz::kInvalidTime;
        break;
    case 6:
        // The limit of 9:59 either way is 599 seconds; the sign applies to minutes and seconds
        // together, so -1:15 is -75.
        if (v.ok && v.whole < 10 && v.part < 60)
            step.extensionTime = static_cast<int16_t>(sign * (v.whole * 60 + v.part));
        else
            refusal = qz::kInvalidExtensionTime;
        break;
    default:
        return false;
    }
    if (refusal.empty()) {
        m_pOwner->SetStageData(spot.stage, stage);
        return true;
    }
    MainWindowBox(refusal);
    m_Edit.SetWindowText(std::to_string(StoredValue(spot)));
    Repaint();
    return false;
}

// ---- the print-out ---------------------------------------------------------------------

void CQZThermalEditGraph::PrintLine(CDC* dc, const std::string& text, int perPage, int& onPage)
{
    // Counts every line asked for, including those that are dropped below.
    ++m_nPrintLine;
    if (onPage >= perPage) {
        // A printer continues on a new page with the same margins; other
        // devices have one page and drop what does not fit.
        if (!dc->IsPrinting() || perPage <= 0)
            return;
        dc->EndPage();
        dc->StartPage();
        onPage = 0;
    }
    // Positions are in twips, 1440 to the inch: a margin of half an inch and 250 for each line,
    // which puts the fourth line at 1470.
    dc->TextOut(dc->TwipsToPixelsX(720), dc->TwipsToPixelsY(720 + 250 * onPage), text);
    ++onPage;
}

// Prints the protocol held by the owner as plain lines of text; the graph itself is not drawn. The
// position on the page is carried in onPage, which PrintLine advances and resets.
void CQZThermalEditGraph::Print(CDC* dc, CPrintInfo*)
{
    if (!dc || !m_pOwner)
        return;
    TAGTPROTOCOL rec;
    m_pOwner->GetThermalProtocol(rec);
    m_nPrintLine = 0;
    // Takes off half an inch at the top and bottom. An 11 inch page has 15840 twips, which leaves
    // room for 57 lines.
    const int perPage = (dc->PageHeightTwips() - 1440) / 250;
    int onPage = 0;
    auto line = [&](const std::string& text) { PrintLine(dc, text, perPage, onPage); };

    if (CXDispatch* host = m_pOwner->GetHost()) {
        char title[64] = {};
        // Zero is the host's success code; after any other result the title is emptied, whatever
        // was written into it.
        if (!(host->DoCommand(nullptr, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), 64) == 0))
            title[0] = 0;
        // The host may fill the whole buffer without a terminator.
        title[63] = 0;
        line(std::string("File : ") + title);
        const std::string user = UserName();
        if (!user.empty())
            line("User : " + user);
    }
    line("Instrument Control : Thermal Cycler Protocol");
    line(" ");
    // Stage and step counts from the record are held to the array sizes before they are used as
    // loop limits.
    const int stages = std::min<int>(rec.stageCount, kMaxThermalStages);
    for (int s = 0; s < stages; ++s) {
        const TAGTCYCLE& stage = rec.stages[s];
        line("Stage " + std::to_string(s + 1) + ", Reps = " + std::to_string(stage.repetitions));
        const int steps = std::min<int>(stage.stepCount, kMaxThermalSteps);
        for (int i = 0; i < steps; ++i) {
            const TAGTSTEP& step = stage.steps[i];
            char hold[32];
            std::snprintf(hold, sizeof hold, "%02d:%02d", step.holdTime / 60, step.holdTime % 60);
            std::string text = "  Step " + std::to_string(i + 1) + " : Hold @ " + Fixed1(step.temperature / 10.0) +
                               " C for " + hold + " (MM:SS), ";
            // A ramp of 0 stands for the automatic rate and is not printed as a number.
            text += step.ramp == 0 ? std::string("Ramp = Auto") : "Ramp Rate = " + std::to_string(step.ramp);
            line(text);
            // The extension lines come as a pair and are left out only when both values are zero.
            if (step.extensionTemp != 0 || step.extensionTime != 0) {
                line("        Extension Temperature = " + Fixed1(step.extensionTemp / 10.0) + " C");
                // As in MinSec, the sign is kept apart from the digits; a blank takes its place
                // for values that are not negative.
                const int magnitude = std::abs(static_cast<int>(step.extensionTime));
                char ext[32];
                std::snprintf(ext, sizeof ext, "%s%d:%02d", step.extensionTime < 0 ? "-" : " ", magnitude / 60,
                              magnitude % 60);
                line(std::string("        Extension Time = ") + ext + " minutes");
            }
        }
    }
    line(" ");
    line(rec.z400Emulation != 0 ? "Z400 Emulation" : "Standard Z500 Mode");
    // Only the start is stored; the end is printed as 35 degrees above it, so 600 gives 60.0 and
    // 95.0.
    if (rec.appendMelting)
        line("Dissociation Protocol : Start = " + Fixed1(rec.meltingStartTemp / 10.0) +
             ", End = " + Fixed1(rec.meltingStartTemp / 10.0 + 35.0));
}
