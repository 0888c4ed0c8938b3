// The program's two-column splitter: the left column a quarter of the
// width, the right one the rest; the bar stays where the layout puts it.
#pragma once

#include "Splitter.h"

class CSHSplitterWnd : public CSplitterWnd {
public:
    CSHSplitterWnd();
    BOOL CreateView(int row, int col, CWnd* view, CSize initialSize) override;
    void OnSize(int width, int height) override;

private:
    // The first size message after construction is not acted on.
    bool m_bFirstSize = true;
};
