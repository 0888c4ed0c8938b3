// What the requests of a document do to its window. The program's view
// implements this next to its CView base; the document finds it behind its
// first view. Without it (no view, or a view of another kind) the requests
// that act on the view, its main panel or its plate grid do nothing.
#pragma once

class CDC;
class IPanel;
struct CPrintInfo;

class IHubView {
public:
    virtual ~IHubView() = default;

    // The view takes the panel as its main panel and activates it.
    virtual void SetMainPanel(IPanel* panel) = 0;
    // Null while the view has none.
    virtual IPanel* GetMainPanel() = 0;
    virtual void RecalcLayout() = 0;
    // Update now, erase and invalidate.
    virtual void RedrawNow() = 0;

    // The plate grid: mode 0 hides it. Without a fixed height its top is
    // given by the main panel's GetHeight.
    virtual void ShowPlateGrid(int mode, bool fixedHeight, int height) = 0;
    virtual int GetPlateGridMode() = 0;
    // The plate grid and the document title on the page.
    virtual void PrintPlateGrid(CDC* dc, CPrintInfo* info) = 0;
    // 0-based rows and columns.
    virtual void SetWellColor(int colour, int row, int column) = 0;
    virtual void SelectWellRange(int top, int left, int bottom, int right) = 0;
    virtual void RedrawWellRange(int top, int left, int bottom, int right) = 0;
};
