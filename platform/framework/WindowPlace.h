// Where a top-level window stands on the screen with the window manager's
// frame (title bar and borders) around it. A kept place is the frame's
// rectangle; Qt places the window's own area inside it, and knows the
// frame only once the window manager has put it around a shown window.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <utility>

class QWidget;

namespace orvex::fw {

// What the frame adds on each side as the window last had it; none before
// the window has been framed (and never without a window manager).
QMargins FrameMargins(const QWidget* window);

// The frame the window has, or, not framed yet, the one the window manager
// last gave a window of its kind in this process (any window's before that;
// none before the first window was framed).
QMargins ExpectedFrameMargins(const QWidget* window);

// The rectangle the window takes on the screen, its frame included (the
// frame it is expected to get when it has none yet).
QRect OuterGeometry(const QWidget* window);

// Places the window so that its frame covers outer. A window not framed yet
// is placed with the frame it is expected to get and set right once the
// window manager has framed it, so that the frame ends where it was asked
// whatever frame the window manager gives.
void SetOuterGeometry(QWidget* window, const QRect& outer);

// Calls framed with the frame once the window manager has put it around the
// shown window, then goes; a window maximised, made full screen or minimised
// meanwhile is left to the window manager. The window is not always told of
// its frame (the window manager may put the frame around it without moving
// it), so a shown window is also asked until it has one. It is the window's
// child, found again by its name.
class FrameWaiter : public QObject {
public:
    using Framed = std::function<void(const QMargins&)>;

    FrameWaiter(QWidget* window, const char* name, Framed framed);
    static FrameWaiter* Pending(QWidget* window, const char* name);
    void SetFramed(Framed framed) { m_framed = std::move(framed); }
    void Drop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A window manager frames a mapped window at once; a window that has no
    // frame after so many looks has none to get.
    static constexpr int kMostPolls = 500;

    void Look();

    QWidget* m_window;
    Framed m_framed;
    QTimer m_poll;
    int m_polls = 0;
    bool m_done = false;
};

} // namespace orvex::fw
