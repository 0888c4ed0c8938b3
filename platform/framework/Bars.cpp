/*
 * Builds Qt tool bars and a status bar under a frame's main window, and docks tool bars through a
 * rebar that is only bookkeeping, with no widget of its own. A tool bar goes through CreateEx,
 * which leaves it hidden, then SetButtons, which ties its actions to the frame's commands, and
 * CReBar::AddBar, which docks and shows it. The status bar needs Create before SetIndicators, and
 * its panes are then reached by index. Calls made out of order, or with an index out of range,
 * change nothing and answer FALSE, -1, null or empty values.
 */
#include "Bars.h"

#include "Frame.h"

#include <QAction>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>

// ---- tool bars ----------------------------------------------------------------

namespace {

// The size of a tool button's picture, in pixels at scale 1.
constexpr int kToolButtonIconSize = 24;

class ToolBarWnd : public QToolBar {
public:
    using QToolBar::QToolBar;
};

} // namespace

BOOL CToolBar::CreateEx(CFrameWnd* frame, UINT id)
{
    // One object makes one bar: a second call is refused while the first window exists. The main
    // window must already be there, as it becomes the bar's parent.
    if (GetSafeHwnd() || !frame || !frame->GetMainWindow())
        return FALSE;
    m_frame = frame;
    auto* bar = new ToolBarWnd(frame->GetMainWindow());
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setObjectName(QStringLiteral("toolbar%1").arg(id));
    // The buttons' pictures are drawn on this grid: kept whatever size the
    // platform prefers, they stay sharp.
    bar->setIconSize(QSize(kToolButtonIconSize, kToolButtonIconSize));
    bar->hide();
    AdoptWidget(bar, frame, static_cast<int>(id), true);
    return TRUE;
}

// Null before CreateEx, so callers also use it as the test for a created bar.
QToolBar* CToolBar::GetToolBar() const { return qobject_cast<QToolBar*>(GetWidget()); }

BOOL CToolBar::SetButtons(const std::vector<UINT>& ids, const IconFn& icon, const TipFn& tip)
{
    QToolBar* bar = GetToolBar();
    if (!bar || !m_frame)
        return FALSE;
    // A repeated call replaces the old buttons. The loop runs over a copy of the action list, so
    // removing is harmless to it, and only actions the bar itself owns are deleted.
    for (QAction* a : bar->actions()) {
        bar->removeAction(a);
        if (a->parent() == bar)
            delete a;
    }
    m_ids = ids;
    for (UINT id : ids) {
        if (id == ID_SEPARATOR) {
            bar->addSeparator();
            continue;
        }
        auto* action = new QAction(bar);
        if (icon)
            action->setIcon(icon(id));
        // Without a tip the decimal id stands in, so ID_FILE_NEW (0xE100) would read "57600".
        const std::string text = tip ? tip(id) : std::string();
        action->setText(text.empty() ? QString::number(id) : QString::fromStdString(text));
        action->setToolTip(action->text());
        action->setStatusTip(QString::fromStdString(m_frame->GetMessageString(id)));
        action->setProperty("orvexButtonId", id);
        // The binding holds the action by QPointer, so one deleted by a later SetButtons drops out
        // of the update passes.
        m_frame->Actions().Bind(action, id);
        bar->addAction(action);
    }
    // The menus show the buttons' pictures beside the same commands.
    m_frame->DrawMenuBar();
    return TRUE;
}

// ---- status bar ---------------------------------------------------------------

BOOL CStatusBar::Create(CFrameWnd* frame, UINT id)
{
    if (GetSafeHwnd() || !frame || !frame->GetMainWindow())
        return FALSE;
    auto* bar = new QStatusBar(frame->GetMainWindow());
    bar->setSizeGripEnabled(true);
    // The main window takes ownership of the bar and deletes any status bar it had before.
    frame->GetMainWindow()->setStatusBar(bar);
    AdoptWidget(bar, frame, static_cast<int>(id), true);
    return TRUE;
}

QStatusBar* CStatusBar::GetStatusBar() const { return qobject_cast<QStatusBar*>(GetWidget()); }

BOOL CStatusBar::SetIndicators(const std::vector<UINT>& ids, const std::function<std::string(UINT)>& text)
{
    QStatusBar* bar = GetStatusBar();
    if (!bar)
        return FALSE;
    // Panes hold plain pointers to their labels, so the list is cleared right after the labels go.
    for (Pane& p : m_panes)
        delete p.label;
    m_panes.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
        Pane p;
        p.id = ids[i];
        p.label = new QLabel(bar);
        p.label->setObjectName(QStringLiteral("pane%1").arg(i));
        // The first pane takes the spare width and starts empty: the text callback is not asked
        // for it. The others sit at the right end, at least as wide as their text.
        if (i == 0) {
            p.style = SBPS_NOBORDERS | SBPS_STRETCH;
            bar->addWidget(p.label, 1);
        } else {
            p.label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            const std::string t = text && ids[i] != ID_SEPARATOR ? text(ids[i]) : std::string();
            p.label->setText(QString::fromStdString(t));
            p.width = TextWidth(t);
            p.label->setMinimumWidth(p.width);
            bar->addPermanentWidget(p.label);
        }
        m_panes.push_back(p);
    }
    return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const std::string& text)
{
    // Checked while still signed: a negative index cast to size_t would become a huge one.
    if (index < 0 || index >= GetCount())
        return FALSE;
    m_panes[static_cast<size_t>(index)].label->setText(QString::fromStdString(text));
    return TRUE;
}

std::string CStatusBar::GetPaneText(int index) const
{
    if (index < 0 || index >= GetCount())
        return {};
    return m_panes[static_cast<size_t>(index)].label->text().toStdString();
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width)
{
    if (index < 0 || index >= GetCount())
        return;
    Pane& p = m_panes[static_cast<size_t>(index)];
    p.id = id, p.style = style, p.width = width;
    p.label->setEnabled(!(style & SBPS_DISABLED));
    // The stored width excludes the frame and padding. With a 1-pixel frame, width 50 fixes the
    // label at 50 + 2 + 4 = 56 pixels. A negative width counts as 0 here, yet GetPaneInfo returns
    // it as given.
    if (!(style & SBPS_STRETCH))
        p.label->setFixedWidth(std::max(0, width) + 2 * p.label->frameWidth() + 4);
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const
{
    if (index < 0 || index >= GetCount()) {
        id = 0, style = 0, width = 0;
        return;
    }
    const Pane& p = m_panes[static_cast<size_t>(index)];
    id = p.id, style = p.style, width = p.width;
}

int CStatusBar::TextWidth(const std::string& text) const
{
    QWidget* w = GetWidget();
    // Before Create there is no widget, and the application's default font is measured instead.
    const QFontMetrics fm(w ? w->font() : QFont());
    return fm.horizontalAdvance(QString::fromStdString(text));
}

// ---- rebar --------------------------------------------------------------------

BOOL CReBar::Create(CFrameWnd* frame, UINT)
{
    // The stored frame doubles as the mark that Create has run.
    if (m_frame || !frame || !frame->GetMainWindow())
        return FALSE;
    m_frame = frame;
    return TRUE;
}

int CReBar::AddBar(CToolBar* bar)
{
    if (!m_frame || !bar || !bar->GetToolBar())
        return -1;
    QMainWindow* mw = m_frame->GetMainWindow();
    mw->addToolBar(Qt::TopToolBarArea, bar->GetToolBar());
    // Needed because CreateEx hides the bar, and so does removing it in DeleteBand.
    bar->GetToolBar()->show();
    // The band list doesn't own the tool bars, so each must outlive its band.
    m_bands.push_back(bar);
    return static_cast<int>(m_bands.size()) - 1;
}

BOOL CReBar::DeleteBand(int index)
{
    if (!m_frame || index < 0 || index >= GetBandCount())
        return FALSE;
    CToolBar* bar = m_bands[static_cast<size_t>(index)];
    // The band goes even when its widget is already gone. Removing a tool bar from the main window
    // hides it without deleting it, so it can be added again.
    if (QToolBar* tb = bar->GetToolBar()) {
        m_frame->GetMainWindow()->removeToolBar(tb);
        tb->setParent(m_frame->GetMainWindow());
    }
    // Later bands move down by one, so indexes from AddBar above this one no longer match.
    m_bands.erase(m_bands.begin() + index);
    return TRUE;
}

CToolBar* CReBar::GetBand(int index) const
{
    return index < 0 || index >= GetBandCount() ? nullptr : m_bands[static_cast<size_t>(index)];
}
