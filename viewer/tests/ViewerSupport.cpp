/*
 * Builds the tests' frames and well mask in memory and shows the control in a coloured parent
 * widget, from which its picture can be grabbed.
 */
#include "ViewerSupport.h"

#include <QPalette>

namespace viewertest {

std::unique_ptr<CMNTiffImage> MakeFrame(int cols, int rows, const std::function<uint16_t(int, int)>& value)
{
    auto image = std::make_unique<CMNTiffImage>();
    // When Allocate fails the caller still gets an image, with no pixels written, so a null check
    // does not reveal the failure.
    if (!image->Allocate(cols, rows, 2))
        return image;
    std::span<uint16_t> px = image->Pixels16();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            px[size_t(r) * cols + c] = value(r, c);
    image->PixelsChanged();
    return image;
}

std::unique_ptr<PlateMask> NinetySixWellMask()
{
    auto mask = std::make_unique<PlateMask>();
    for (int w = 0; w < 96; ++w) {
        auto aoi = std::make_unique<CMNImageAOI>(4);
        const int t = WellTop(w), l = WellLeft(w);
        // The corners go round the square in order; well 13 has them at rows 36 and 46, columns 67
        // and 87.
        aoi->AddPixel(t, l);
        aoi->AddPixel(t, l + 20);
        aoi->AddPixel(t + 10, l + 20);
        aoi->AddPixel(t + 10, l);
        aoi->UpdateBounds();
        mask->AddTail(std::move(aoi));
    }
    return mask;
}

Hosted::Hosted(int w, int h) : parent(std::make_unique<QWidget>())
{
    QPalette pal = parent->palette();
    pal.setColor(QPalette::Window, kWindowColour);
    parent->setPalette(pal);
    // The 20 spare pixels to the right and below leave the window colour visible beside the
    // control.
    parent->resize(w + 20, h + 20);
    // Qt deletes the control along with its parent, so this raw pointer is good only while parent
    // lives.
    control = new CTiffscopeCtrl(parent.get());
    control->setGeometry(0, 0, w, h);
    parent->show();
}

QImage Hosted::Grab() const { return control->grab().toImage().convertToFormat(QImage::Format_RGB32); }

std::string OutPath(const std::string& name) { return std::string(VIEWER_TEST_OUT) + "/" + name; }

} // namespace viewertest
