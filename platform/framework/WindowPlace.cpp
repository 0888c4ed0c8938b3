#include "WindowPlace.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <map>
#include <utility>

namespace orvex::fw {

namespace {

// The frames the window manager gave, by kind of window (a tool window's
// may be thinner than a main window's); 0 holds the last of any kind.
std::map<int, QMargins>& SeenFrames()
{
    static std::map<int, QMargins> seen;
    return seen;
}

int KindOf(const QWidget* w) { return static_cast<int>(w->windowType()) | 0x10000; }

FrameWaiter* PendingPlacer(QWidget* w) { return FrameWaiter::Pending(w, "orvex_framed_placer"); }

// Sets the window right once the window manager has framed it: its frame
// where it was asked and as large, whatever the frame turned out to be.
FrameWaiter::Framed PlaceBy(QWidget* w, const QRect& outer)
{
    return [w, outer](const QMargins& m) {
        const QRect inner = outer.marginsRemoved(m);
        if (w->geometry() != inner)
            w->setGeometry(inner.x(), inner.y(), std::max(1, inner.width()), std::max(1, inner.height()));
    };
}

} // namespace

FrameWaiter::FrameWaiter(QWidget* window, const char* name, Framed framed)
    : QObject(window), m_window(window), m_framed(std::move(framed))
{
    setObjectName(QString::fromLatin1(name));
    window->installEventFilter(this);
    m_poll.setInterval(20);
    QObject::connect(&m_poll, &QTimer::timeout, this, [this] {
        if (++m_polls > kMostPolls)
            Drop();
        else
            Look();
    });
    if (window->isVisible())
        m_poll.start();
}

FrameWaiter* FrameWaiter::Pending(QWidget* window, const char* name)
{
    return window->findChild<FrameWaiter*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void FrameWaiter::Drop()
{
    if (m_done)
        return;
    m_done = true;
    m_poll.stop();
    m_window->removeEventFilter(this);
    deleteLater();
}

bool FrameWaiter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || m_done)
        return false;
    const QEvent::Type t = event->type();
    if (t == QEvent::Show) {
        m_polls = 0;
        m_poll.start();
    }
    if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show)
        Look();
    return false;
}

void FrameWaiter::Look()
{
    if (m_done || !m_window->isVisible())
        return;
    if (m_window->isMaximized() || m_window->isFullScreen() || m_window->isMinimized()) {
        Drop();
        return;
    }
    const QMargins m = FrameMargins(m_window);
    if (m.isNull())
        return; // not framed yet
    Drop();
    const Framed framed = std::move(m_framed);
    if (framed)
        framed(m);
}

QMargins FrameMargins(const QWidget* w)
{
    if (!w || !w->isWindow())
        return QMargins();
    const QRect outer = w->frameGeometry(), inner = w->geometry();
    QMargins m(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
               outer.bottom() - inner.bottom());
    // The widget learns of its frame with the next move or size the window
    // system tells it of; a shown window's own is asked for meanwhile.
    if (m.isNull() && w->isVisible() && w->windowHandle() && w->windowHandle()->isVisible())
        m = w->windowHandle()->frameMargins();
    if (!m.isNull()) {
        SeenFrames()[KindOf(w)] = m;
        SeenFrames()[0] = m;
    }
    return m;
}

QMargins ExpectedFrameMargins(const QWidget* w)
{
    const QMargins own = FrameMargins(w);
    if (!own.isNull() || !w || !w->isWindow())
        return own;
    const auto& seen = SeenFrames();
    auto it = seen.find(KindOf(w));
    if (it == seen.end())
        it = seen.find(0);
    return it == seen.end() ? QMargins() : it->second;
}

QRect OuterGeometry(const QWidget* w)
{
    if (!w)
        return QRect();
    if (!w->isWindow())
        return w->geometry();
    const QMargins own = FrameMargins(w);
    if (!own.isNull())
        return w->geometry().marginsAdded(own);
    // Not framed: the window is placed by its frame's corner (as
    // SetOuterGeometry places it), which is where Qt has it.
    return QRect(w->pos(), w->size().grownBy(ExpectedFrameMargins(w)));
}

void SetOuterGeometry(QWidget* w, const QRect& outer)
{
    if (!w)
        return;
    FrameWaiter* pending = PendingPlacer(w);
    const QMargins own = FrameMargins(w);
    if (!w->isWindow() || !own.isNull()) {
        if (pending)
            pending->Drop();
        const QRect inner = w->isWindow() ? outer.marginsRemoved(own) : outer;
        w->setGeometry(inner.x(), inner.y(), std::max(1, inner.width()), std::max(1, inner.height()));
        return;
    }
    const QMargins m = ExpectedFrameMargins(w);
    w->resize(std::max(1, outer.width() - m.left() - m.right()), std::max(1, outer.height() - m.top() - m.bottom()));
    // A top-level window's move places its frame: the window manager puts
    // the title bar at the point, not above it.
    w->move(outer.topLeft());
    if (pending)
        pending->SetFramed(PlaceBy(w, outer));
    else
        new FrameWaiter(w, "orvex_framed_placer", PlaceBy(w, outer));
}

} // namespace orvex::fw
