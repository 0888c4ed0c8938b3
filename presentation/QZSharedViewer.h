// What the library's own viewers share: showing the plate grid beside them
// when they become current, the host's yes/no answers, and the colours the
// component curves are drawn in.
#pragma once

#include "CXDispatch.h"
#include "WinTypes.h"

#include <cstdint>

class CPresentationGraphics;
class IPanel;

namespace qzview {

// Component curves by their position in the well's matrix.
inline constexpr COLORREF kComponentRed = 0x0000FF;
inline constexpr COLORREF kComponentBlue = 0xFF0000;
inline constexpr COLORREF kComponentGreen = 0x00C000;
inline constexpr COLORREF kComponentMagenta = 0xFF00FF;

// The largest finite single-precision value: the no-point mark of the
// plot buffers and the "no minimum" of the special range.
inline constexpr float kNoPoint = 3.40282347e38f;

// An int the host writes through the data word; 0 when it answers nothing.
int AskHostInt(CXDispatch* host, CXDispatch* sender, int32_t request, intptr_t param = 0);

// The plate grid is shown fixed beside the panel, the panel populated for
// activation and shown when that succeeded.
bool ActivateViewer(IPanel& panel, CXDispatch* host, CXDispatch* sender);
// The plate grid hidden, then the panel.
void DeactivateViewer(IPanel& panel, CXDispatch* host, CXDispatch* sender);

// The chart binding of a presentation object of this library; null for any
// other dispatcher.
CPresentationGraphics* GraphicsOf(CXDispatch* qz);

// The text cut into a callback's buffer of size characters.
void CopyText(char* buffer, int16_t size, const char* text);

// Case-blind equality of two texts.
bool SameTextIgnoringCase(const char* a, const char* b);

// A viewer's graph and control strip as its window goes: both windows first,
// then the objects, the pointers left null for the viewer's destructor.
template <class Graph, class Control>
void DestroyGraphAndControl(Graph*& graph, Control*& control)
{
    if (graph)
        graph->DestroyWindow();
    if (control)
        control->DestroyWindow();
    delete control;
    control = nullptr;
    delete graph;
    graph = nullptr;
}

} // namespace qzview
