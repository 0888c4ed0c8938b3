// The amplification plot as drawn, read from its pixels: where its frame
// lies, where each cycle's point falls and how far right the curves reach.
#pragma once

#include "QZAmpGraph.h"
#include "QZAmpViewer.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace endtoend {

// The chart draws its curves in full colours, its frame, grid and labels in
// greys and black on white.
inline bool CurvePixel(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return std::max({r, g, b}) - std::min({r, g, b}) >= 80;
}

// The plot as drawn, with where its frame lies and how many cycles its
// cycle axis spans.
struct AmpPlot {
    QImage image;
    CRect frame;
    int columns = 0;

    // The device x of a cycle's point: the cycle axis gives every cycle an
    // equal slot across the frame, its point in the slot's middle.
    int CycleX(int cycle) const
    {
        return frame.left + static_cast<int>((cycle - 0.5) * frame.Width() / columns + 0.5);
    }
    // Whether the image shows the grid's vertical line of the cycle where
    // CycleX puts it (a pixel either side).
    bool GridLineAt(int cycle) const
    {
        // A row of plain white between the lines (no horizontal line there).
        const int between = (CycleX(1) + CycleX(2)) / 2;
        int y = frame.top + 2;
        while (y < frame.bottom && image.pixel(between, y) != qRgb(255, 255, 255))
            ++y;
        for (int x = CycleX(cycle) - 1; x <= CycleX(cycle) + 1; ++x) {
            const QRgb p = image.pixel(x, y);
            if (!CurvePixel(p) && qRed(p) < 0xF0 && qRed(p) > 0x80)
                return true;
        }
        return false;
    }
    // The rightmost x inside the frame with a curve pixel (-1: none). The
    // threshold bar, drawn across the whole frame once the run is done, is
    // no curve: a row mostly in colour and the rows of its grips (five
    // either side) are left out.
    int RightmostCurve() const
    {
        std::vector<bool> bar(static_cast<size_t>(std::max(0, image.height())), false);
        for (int y = frame.top + 1; y < frame.bottom - 1; ++y) {
            int coloured = 0;
            for (int x = frame.left + 1; x < frame.right - 1; ++x)
                coloured += CurvePixel(image.pixel(x, y)) ? 1 : 0;
            if (2 * coloured > frame.Width())
                for (int b = std::max(0, y - 5); b <= std::min(image.height() - 1, y + 5); ++b)
                    bar[static_cast<size_t>(b)] = true;
        }
        for (int x = frame.right - 2; x > frame.left; --x)
            for (int y = frame.top + 1; y < frame.bottom - 1; ++y)
                if (!bar[static_cast<size_t>(y)] && CurvePixel(image.pixel(x, y)))
                    return x;
        return -1;
    }
};

// The plot of the viewer as shown now.
inline AmpPlot GrabAmpPlot(CQZAmpViewer& viewer)
{
    AmpPlot plot;
    auto* graph = dynamic_cast<CQZAmpGraph*>(viewer.GetGraphPtr());
    if (!graph) {
        ADD_FAILURE() << "the amplification plot has no graph";
        return plot;
    }
    plot.image = graph->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    plot.frame = graph->GetPlotFrameRect();
    plot.columns = graph->GetCols();
    return plot;
}

} // namespace endtoend
