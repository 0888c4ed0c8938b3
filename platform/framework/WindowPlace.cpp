#include "WindowPlace.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <map>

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

// Sets the window right once the window manager has framed it: its frame
// where it was asked and as large, whatever the frame turned out to be.
// Then it goes; a window maximised meanwhile is left to the window manager.
// The window is not always told of its frame (the window manager may put
// the frame around it without moving it), so a shown window is also asked
// until it has one.
class FramedPlacer : public QObject {
public:
    static constexpr const char* kName = "orvex_framed_placer";

    FramedPlacer(QWidget* window, const QRect& outer) : QObject(window), m_window(window), m_outer(outer)
    {
        setObjectName(kName);
        window->installEventFilter(this);
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] {
            if (++m_polls > kMostPolls)
                Drop();
            else
                TryPlace();
        });
        if (window->isVisible())
            m_poll.start();
    }

    void Retarget(const QRect& outer) { m_outer = outer; }

    void Drop()
    {
        if (m_done)
            return;
        m_done = true;
        m_poll.stop();
        m_window->removeEventFilter(this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || m_done)
            return false;
        const QEvent::Type t = event->type();
        if (t == QEvent::Show) {
            m_polls = 0;
            m_poll.start();
        }
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show)
            TryPlace();
        return false;
    }

private:
    // A window manager frames a mapped window at once; a window that has no
    // frame after so many looks has none to get.
    static constexpr int kMostPolls = 500;

    void TryPlace()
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
        const QRect inner = m_outer.marginsRemoved(m);
        if (m_window->geometry() != inner)
            m_window->setGeometry(inner.x(), inner.y(), std::max(1, inner.width()), std::max(1, inner.height()));
    }

    QWidget* m_window;
    QRect m_outer;
    QTimer m_poll;
    int m_polls = 0;
    bool m_done = false;
};

FramedPlacer* PendingPlacer(QWidget* w)
{
    return w->findChild<FramedPlacer*>(FramedPlacer::kName, Qt::FindDirectChildrenOnly);
}

} // namespace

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
    FramedPlacer* pending = PendingPlacer(w);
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
        pending->Retarget(outer);
    else
        new FramedPlacer(w, outer);
}

} // namespace orvex::fw
