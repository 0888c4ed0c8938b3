// What the viewer's tests share: frames made in memory, a 96-well mask, the
// control inside a parent of a known window colour, and grabs.
#pragma once

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "TestSupport.h"
#include "TiffscopeCtrl.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace viewertest {

// A frame whose pixel (row, column) is value(row, column).
std::unique_ptr<CMNTiffImage> MakeFrame(int cols, int rows, const std::function<uint16_t(int, int)>& value);

// 96 square wells, 12 across and 8 down a 640 x 240 frame: well w has its
// corners at rows Top(w) and Top(w) + 10 and columns Left(w) and Left(w) + 20.
inline int WellTop(int w) { return 8 + (w / 12) * 28; }
inline int WellLeft(int w) { return 15 + (w % 12) * 52; }
std::unique_ptr<PlateMask> NinetySixWellMask();

// The colour of the container's window beside the picture.
inline const QColor kWindowColour(10, 120, 200);

// The control in a parent window of that colour, sized w x h.
struct Hosted {
    Hosted(int w, int h);
    std::unique_ptr<QWidget> parent;
    CTiffscopeCtrl* control;
    // What the control shows now.
    QImage Grab() const;
};

// A fixture with fresh settings roots and the strict presenter.
class ViewerTest : public orvex::testing::TempRootTest {
protected:
    orvex::testing::StrictPresenter presenter;
};

// Where grabs are kept for a look.
std::string OutPath(const std::string& name);

} // namespace viewertest
