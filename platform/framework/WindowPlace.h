// Where a top-level window stands on the screen with the window manager's
// frame (title bar and borders) around it. A kept place is the frame's
// rectangle; Qt places the window's own area inside it, and knows the
// frame only once the window manager has put it around a shown window.
#pragma once

#include <QMargins>
#include <QRect>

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

} // namespace orvex::fw
