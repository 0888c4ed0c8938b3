/*
 * Shows a 16-bit greyscale picture, with its rows doubled, through a lookup from pixel value to
 * display colour, and lays mask outlines and a highlight rectangle over it. LoadImage and
 * CopyImage fill m_image and hand over to TakeImageIn, which points m_pixels at the image's store,
 * measures the pixel range and sizes the bitmap. Changes to the picture, its display settings or
 * the overlay are recorded as flags, and Render does the work at the next paint: zoom, lookup,
 * conversion, then marks. Mouse presses likewise record a zoom step for that paint to carry out.
 * Invoke reaches the same methods and properties by number, using the module's dispatch table.
 */
#include "TiffscopeCtrl.h"

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "Dialog.h"
#include "FileDialogs.h"
#include "Menu.h"
#include "MenuResources.h"
#include "ModuleScope.h"
#include "Presenter.h"
#include "Tiffscope.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

using orvex::fw::DispValue;
using namespace orvex::viewer;

namespace {

// Marks the arrow in m_cursorId, beside IDC_ZOOMOUT (106) and IDC_ZOOMIN (107), so it must differ
// from both.
constexpr int kArrowCursor = 32512;
// The display bitmap takes four bytes a shown pixel; more than this is no
// camera image (a frame is 640 x 240, shown 640 x 480).
constexpr uint64_t kMaxDisplayBytes = uint64_t{256} << 20;
// The factor doubles only while it is below this, so it can reach 1 << 30 and stop; one more
// doubling would overflow int32_t.
constexpr int32_t kMaxZoomFactor = 1 << 30;

// A description and its pattern, parted by the '|' that ChooseFile names as the separator.
const char* kTiffFilter = "TIFF (*.tif)|*.tif||";
const char* kMaskFilter = "Mask Files (*.aoi)|*.aoi||";

// An entry covers the values from one past the previous entry's last up to its own, so the table
// must stay in ascending order.
struct MapEntry {
    int last;
    QRgb colour;
};
// The false-colour map: display values up to last take the colour.
constexpr MapEntry kColourMap[] = {
    {3, qRgb(0, 0, 0)},        {7, qRgb(50, 50, 50)},      {23, qRgb(100, 100, 100)},
    {47, qRgb(113, 115, 81)},  {71, qRgb(34, 51, 255)},    {95, qRgb(75, 191, 255)},
    {111, qRgb(94, 227, 227)}, {127, qRgb(53, 255, 120)},  {143, qRgb(171, 255, 96)},
    {159, qRgb(255, 223, 100)}, {175, qRgb(255, 249, 46)}, {199, qRgb(255, 166, 100)},
    {223, qRgb(255, 96, 43)},  {252, qRgb(255, 0, 0)},     {255, qRgb(255, 255, 255)},
};

// Takes the first entry whose last is not below r: 100 passes 95 and stops at 111, giving (94,
// 227, 227).
QRgb MapColour(int r)
{
    for (const MapEntry& e : kColourMap)
        if (r <= e.last)
            return e.colour;
    // Reached only for r above 255; FillLookup clamps to 0..255 before it calls.
    return kColourMap[std::size(kColourMap) - 1].colour;
}

// Red sits in the low byte, the reverse of QRgb: 0x0000C0 is red 192 and 0x00C000 is green 192.
// The top byte is ignored.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The AOI outlines' device context over a painter.
class PainterDrawContext : public IAOIDrawContext {
public:
    // Keeps a reference, so the painter must outlive this object.
    explicit PainterDrawContext(QPainter& p) : m_p(p) {}
    void SetSolidPen(uint32_t colour, int width) override
    {
        QPen pen(FromColorRef(colour));
        // Qt treats width 0 as a cosmetic pen that ignores the transform; the floor of 1 keeps
        // this an ordinary pen.
        pen.setWidth(std::max(1, width));
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        m_p.setPen(pen);
    }
    void SetSolidBrush(uint32_t colour) override { m_p.setBrush(FromColorRef(colour)); }
    void Polyline(std::span<const AOIPoint> points) override
    {
        // The buffer is a member so that a run of outlines reuses its storage.
        m_points.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            m_points[i] = QPoint(points[i].x, points[i].y);
        m_p.drawPolyline(m_points.data(), int(m_points.size()));
    }
    void Polygon(std::span<const AOIPoint> points) override
    {
        m_points.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            m_points[i] = QPoint(points[i].x, points[i].y);
        m_p.drawPolygon(m_points.data(), int(m_points.size()));
    }

private:
    QPainter& m_p;
    std::vector<QPoint> m_points;
};

// The zoom cursors: a magnifier with a minus (106) or a plus (107).
QCursor ZoomCursor(bool in)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QRect(3, 3, 16, 16));
    p.drawLine(17, 17, 28, 28);
    p.drawLine(7, 11, 15, 11);
    if (in)
        p.drawLine(11, 7, 11, 15);
    // The painter has to let go of the pixmap before the cursor copies it.
    p.end();
    // The hot spot (11, 11) is the centre of the lens, whose box runs 16 pixels from (3, 3).
    return QCursor(pm, 11, 11);
}

// Overrides the screen's depth when positive; otherwise ScreenDepth asks the primary screen.
int g_screenDepth = 0;

// The least and greatest pixel. With the top bit flipped the values order as
// signed ones, which SSE2 compares directly; four running pairs keep the
// units busy.
std::pair<uint16_t, uint16_t> PixelRange(const uint16_t* px, size_t n)
{
    size_t i = 0;
    // Starting from the reversed limits lets the first pixel replace both. With n == 0 they
    // survive and come back as {65535, 0}.
    int16_t lo = std::numeric_limits<int16_t>::max(), hi = std::numeric_limits<int16_t>::min();
#if defined(__SSE2__)
    if (n >= 32) {
        // Flipping the top bit maps 0 to -32768 and 65535 to 32767, keeping the order.
        const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
        __m128i lo4[4], hi4[4];
        for (int k = 0; k < 4; ++k) {
            lo4[k] = _mm_set1_epi16(lo);
            hi4[k] = _mm_set1_epi16(hi);
        }
        // One pass takes 32 pixels, eight for each running pair. For n = 100 it runs at 0, 32 and
        // 64 and leaves i at 96, so four pixels remain for the scalar loop.
        for (; i + 32 <= n; i += 32)
            for (int k = 0; k < 4; ++k) {
                const __m128i v =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + size_t(k) * 8)), flip);
                lo4[k] = _mm_min_epi16(lo4[k], v);
                hi4[k] = _mm_max_epi16(hi4[k], v);
            }
        // Folds the four pairs into one vector each; the eight lanes left are then compared one by
        // one.
        const __m128i l = _mm_min_epi16(_mm_min_epi16(lo4[0], lo4[1]), _mm_min_epi16(lo4[2], lo4[3]));
        const __m128i h = _mm_max_epi16(_mm_max_epi16(hi4[0], hi4[1]), _mm_max_epi16(hi4[2], hi4[3]));
        alignas(16) int16_t ls[8], hs[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(ls), l);
        _mm_store_si128(reinterpret_cast<__m128i*>(hs), h);
        for (int k = 0; k < 8; ++k) {
            lo = std::min(lo, ls[k]);
            hi = std::max(hi, hs[k]);
        }
    }
#endif
    // Handles the tail, and the whole row of pixels when n is below 32 or SSE2 is absent.
    for (; i < n; ++i) {
        const auto s = int16_t(px[i] ^ 0x8000u);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    // Flips the top bit back to return to unsigned values.
    return {uint16_t(uint16_t(lo) ^ 0x8000u), uint16_t(uint16_t(hi) ^ 0x8000u)};
}

// One image row through the lookup into a doubled pair of display rows.
// (A vector gather is no faster here: the stores bound it.)
void ConvertRowPair(const uint16_t* src, uint32_t* upper, uint32_t* lower, size_t n, const uint32_t* lookup)
{
#pragma GCC unroll 8
    // The lookup is indexed without a check, so it must be filled up to the greatest value in src;
    // FillLookup sees to that through m_shownMax.
    for (size_t c = 0; c < n; ++c)
        upper[c] = lookup[src[c]];
    std::memcpy(lower, upper, n * sizeof(uint32_t));
}

// Where a picture drawn 1:1 into rectangle r of the painter would land, when
// the painter's device is a 32-bit raster image and writing the pixels there
// is exactly what drawing them would do: no transform but a whole-pixel
// shift, nothing clipped, full opacity, a plain composition mode, one device
// pixel a pixel, and the rectangle inside the image. Else nullptr.
uchar* WritablePixels(QPainter& painter, const QRect& r, qsizetype& stride)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || !engine->isActive() || engine->type() != QPaintEngine::Raster)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    // In these three formats an opaque pixel is the same 32-bit value, 0xFFRRGGBB, so lookup
    // colours can be stored unchanged.
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (image->devicePixelRatio() != 1.0 || painter.opacity() != 1.0)
        return nullptr;
    // For opaque pixels both modes simply replace what is there, which is what a plain store does.
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
        return nullptr;
    const QTransform& t = painter.deviceTransform();
    // Scaling, rotation and shear rank above TxTranslate. The 1e7 bound keeps the casts to int
    // below, and the shifted rectangle, well within range.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::trunc(t.dx()) || t.dy() != std::trunc(t.dy()) ||
        std::abs(t.dx()) > 1e7 || std::abs(t.dy()) > 1e7)
        return nullptr;
    const QRect at = r.translated(int(t.dx()), int(t.dy()));
    if (!image->rect().contains(at))
        return nullptr;
    // clipRegion() is in the painter's logical coordinates, so it is compared with r; the system
    // clip below is in device coordinates, so it is compared with the shifted rectangle.
    if (painter.hasClipping() && !QRegion(r).subtracted(painter.clipRegion()).isEmpty())
        return nullptr;
    const QRegion system = engine->systemClip();
    // An empty system clip means that none is set, not that everything is clipped away.
    if (!system.isEmpty() && !QRegion(at).subtracted(system).isEmpty())
        return nullptr;
    stride = image->bytesPerLine();
    // The painter draws into these very bytes (it made them its own when it
    // began); scanLine() could copy them away from it.
    return const_cast<uchar*>(image->constScanLine(at.top())) + qsizetype(at.left()) * 4;
}

// Answers the first chosen path, or an empty string when the dialog is cancelled; callers take
// empty as "stop".
std::string ChooseFile(bool open, const char* title, const char* filter, const char* name, const char* ext)
{
    const orvex::FileDialogRequest request =
        orvex::BuildFileDialogRequest(open, nullptr, title, nullptr, name, filter, '|', ext);
    const orvex::FileDialogResult r = orvex::Presenter().FileDialog(request);
    if (r.answer != orvex::IDOK || r.paths.empty())
        return {};
    return r.paths.front();
}

} // namespace

namespace orvex::viewer {

int ScreenDepth()
{
    if (g_screenDepth > 0)
        return g_screenDepth;
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->depth() : 32;
}

void SetScreenDepthForTesting(int bits) { g_screenDepth = bits; }

} // namespace orvex::viewer

CTiffscopeCtrl::CTiffscopeCtrl(QWidget* parent) : QWidget(parent), m_image(std::make_unique<CMNTiffImage>())
{
    RegisterResources();
    // Without tracking, Qt sends move events only while a button is held, and the pixel readout
    // would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Render covers its whole rectangle with picture, margins or black, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateCursor(false);
}

// Defined here because destroying the unique_ptr members needs their complete types.
CTiffscopeCtrl::~CTiffscopeCtrl() = default;

// Right and bottom are exclusive, and rows count doubled display rows, not image rows.
QRect CTiffscopeCtrl::VisibleWindow() const { return QRect(m_left, m_top, m_right - m_left, m_bottom - m_top); }

// Only requests a rebuild; Render still skips the conversion when PictureCurrent finds nothing
// different.
void CTiffscopeCtrl::Changed()
{
    m_rebuild = true;
    update();
}

// ---- properties -----------------------------------------------------------------

void CTiffscopeCtrl::SetDisplayMin(int32_t v)
{
    m_displayMin = v;
    Changed();
}

void CTiffscopeCtrl::SetDisplayMax(int32_t v)
{
    m_displayMax = v;
    Changed();
}

void CTiffscopeCtrl::SetAutoContrast(bool on)
{
    // The signal goes out on every call, even for an unchanged value, and before the display range
    // moves. Turning the option off leaves the current range in place.
    m_autoContrast = on;
    emit AutoContrast();
    if (on) {
        m_displayMin = m_imageMin;
        m_displayMax = m_imageMax;
        Changed();
    }
}

void CTiffscopeCtrl::SetZoom(bool on)
{
    m_zoom = on;
    emit Zoom();
    // No key event is at hand here, so the Shift state is read from the keyboard.
    UpdateCursor(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

void CTiffscopeCtrl::SetMaxImageIntensity(int32_t v)
{
    m_maxImageIntensity = v;
    m_displayMax = v;
    // Replaces the measured maximum that SetAutoContrast reads. m_shownMax keeps the measured one,
    // because FillLookup needs it to cover the real pixels.
    m_imageMax = static_cast<uint16_t>(v);
}

void CTiffscopeCtrl::SetShowSaturation(bool on)
{
    if (on == m_showSaturation)
        return;
    m_showSaturation = on;
    OverlayChanged(); // the outlines' colour
    Changed();
}

void CTiffscopeCtrl::SetSaturationThreshold(int32_t v)
{
    if (v == m_saturationThreshold)
        return;
    m_saturationThreshold = v;
    Changed();
}

void CTiffscopeCtrl::SetColorize(bool on)
{
    if (on == m_colorize)
        return;
    m_colorize = on;
    Changed();
}

// ---- images ---------------------------------------------------------------------

bool CTiffscopeCtrl::HasPixels() const
{
    int32_t cols = 0, rows = 0;
    uint16_t kind = 0;
    m_image->GetDimensions(cols, rows, kind);
    // kind is the number of bytes a pixel, as CopyImage's size check uses it, so only 16-bit
    // pictures pass. The store's size is checked too, since dimensions alone do not prove that
    // pixels are there.
    return cols > 0 && rows > 0 && kind == 2 && m_image->Pixels16().size() >= size_t(cols) * size_t(rows);
}

// Adopts the picture now in m_image, which the caller has already checked to be 16-bit with
// positive dimensions. On failure it clears m_imageShown, so Render paints black.
bool CTiffscopeCtrl::TakeImageIn()
{
    int32_t cols = 0, rows = 0;
    uint16_t kind = 0;
    m_image->GetDimensions(cols, rows, kind);
    // Widened before multiplying so the size test cannot wrap. A 640 x 240 frame gives 480 shown
    // rows and 480 * 640 * 4 = 1,228,800 bytes.
    const uint64_t shownRows = uint64_t(rows) * 2;
    if (shownRows * uint64_t(cols) * 4 > kMaxDisplayBytes || shownRows > uint64_t(std::numeric_limits<int>::max())) {
        orvex::Presenter().MessageBox(nullptr, "Couldn't allocate (LocalAlloc) display memory", "Tiffscope Control",
                                      orvex::mb::OK | orvex::mb::ICONERROR);
        m_imageShown = false;
        update();
        return false;
    }
    m_shownRows = int32_t(shownRows);
    m_shownCols = cols;
    const std::span<const uint16_t> pixels = m_image->Pixels16();
    // Borrowed from m_image: the pointer holds only until the image is next read or assigned,
    // which is why LoadImage and CopyImage deal with it first.
    m_pixels = pixels.data();
    m_pixelCount = size_t(rows) * size_t(cols);
    // Swapping with an empty vector gives the memory back, where clear() would keep it. m_pixels
    // has just moved off this buffer, so nothing points into it.
    std::vector<uint16_t>().swap(m_kept);
    const auto [lo, hi] = PixelRange(m_pixels, m_pixelCount);
    // Tells PictureCurrent that the pixels are new even when size and colours are the same.
    ++m_imageSerial;
    // A frame of the same size reuses the bitmap and its marks. Another size makes both obsolete,
    // since the marks are positions within the old bitmap.
    if (m_bitmap.width() != cols || m_bitmap.height() != m_shownRows) {
        m_bitmap = QImage(cols, m_shownRows, QImage::Format_RGB32);
        m_built = false;
        m_marksDrawn = m_oldMarks = false;
        m_marksDirty = true;
        m_bitmapStale = false;
        if (m_bitmap.isNull()) {
            orvex::Presenter().MessageBox(nullptr, "Couldn't allocate (LocalAlloc) display memory",
                                          "Tiffscope Control", orvex::mb::OK | orvex::mb::ICONERROR);
            m_imageShown = false;
            update();
            return false;
        }
        m_bitmap.fill(0);
    }
    m_imageMin = lo;
    // Two copies of the maximum: m_imageMax may be overwritten by SetMaxImageIntensity, while
    // m_shownMax stays as measured.
    m_imageMax = m_shownMax = hi;
    if (m_autoContrast) {
        m_displayMin = m_imageMin;
        m_displayMax = m_imageMax;
    }
    Changed();
    return true;
}

bool CTiffscopeCtrl::LoadImage(const QString& fileName)
{
    // Masks and highlight go before a file is chosen, so they are gone even when the dialog is
    // cancelled or the read fails.
    DiscardMasks();
    if (m_highlight) {
        m_highlight = false;
        OverlayChanged();
    }
    std::string name = fileName.toStdString();
    if (name.empty()) {
        name = ChooseFile(true, "Select TIFF File to Load.", kTiffFilter, "*.tif", "tif");
        if (name.empty())
            return false;
    }
    m_fileName = name;
    // A failed read leaves the old picture up, and its readout.
    if (m_pixels && m_pixels != m_kept.data()) {
        // Reading may replace the store that m_pixels points into, so the pixels are copied out
        // first. After an earlier failed read they are already in m_kept, and assigning a vector
        // from its own range is not allowed.
        m_kept.assign(m_pixels, m_pixels + m_pixelCount);
        m_pixels = m_kept.data();
    }
    if (!m_image->ReadTiff(name, true))
        return false;
    if (!HasPixels()) {
        m_imageShown = false;
        update();
        return false;
    }
    int32_t cols = 0, rows = 0;
    uint16_t kind = 0;
    m_image->GetDimensions(cols, rows, kind);
    m_imageShown = true;
    m_zoomFactor = 1;
    m_zoomIn = m_zoomOut = false;
    m_click = QPoint();
    // The window opens on the whole picture, in doubled rows: 640 x 240 gives (0, 0) to (640,
    // 480).
    m_left = m_top = 0;
    m_right = cols;
    m_bottom = rows * 2;
    if (!TakeImageIn())
        return false;
    // With neither auto contrast nor a locked range, a new file starts at the full range. Setting
    // it after TakeImageIn is early enough, as the lookup is filled at the next paint.
    if (!m_autoContrast && !m_lockRange) {
        m_displayMin = 0;
        m_displayMax = m_maxImageIntensity;
    }
    // Sent last, so that receivers find the new picture and its display range in place.
    emit ImageLoaded();
    return true;
}

// pTiffImage is the address of a CMNTiffImage, which must stay alive for the whole call. Unlike
// LoadImage, this keeps masks, highlight and display range, and emits no ImageLoaded.
bool CTiffscopeCtrl::CopyImage(qintptr pTiffImage)
{
    m_fileName.clear();
    if (pTiffImage == 0)
        return false;
    const auto& source = *reinterpret_cast<const CMNTiffImage*>(pTiffImage);
    // The old size is noted now because TakeImageIn overwrites it.
    int32_t cols = 0, rows = 0, oldCols = m_shownCols, oldRows = m_shownRows;
    uint16_t kind = 0;
    source.GetDimensions(cols, rows, kind);
    // kind doubles as bytes a pixel, 1 or 2: a 640 x 240 picture of kind 2 needs a store of at
    // least 307,200 bytes.
    if (cols <= 0 || rows <= 0 || (kind != 1 && kind != 2) ||
        source.GetStoreSize() < uint64_t(cols) * uint64_t(rows) * kind) {
        // Nothing to show: no pixels, or no store behind them.
        m_imageShown = false;
        update();
        return false;
    }
    // Only a copy that succeeds is shown again, from the image's new pixels.
    m_pixels = nullptr;
    // Should the copy fail, mouseMoveEvent finds no pixels and stays silent instead of reading the
    // replaced store.
    m_pixelCount = 0;
    *m_image = source;
    int32_t gotCols = 0, gotRows = 0;
    uint16_t gotKind = 0;
    m_image->GetDimensions(gotCols, gotRows, gotKind);
    // Success is judged by comparing the copy with its source. The conversion comes last, so it
    // runs only on a complete 8-bit copy; TakeImageIn needs 16 bits.
    const bool copied = gotCols == cols && gotRows == rows && gotKind == kind &&
                        m_image->GetStoreSize() >= uint64_t(cols) * uint64_t(rows) * kind &&
                        (kind != 1 || m_image->ConvertTo16Bit());
    if (!copied) {
        // Only memory can fail the copy of a sound image.
        orvex::Presenter().MessageBox(nullptr,
                                      "CTiffscopeCtrl::CopyImage() called with invalid pointer.\nClient MUST call "
                                      "with valid address of CMNTiffImage object.",
                                      "Tiffscope Control (OCX) Exception Caught", orvex::mb::OK | orvex::mb::ICONERROR);
        m_imageShown = false;
        update();
        return false;
    }
    m_imageShown = true;
    // A frame of another size cannot keep a zoom window that lies outside it.
    if (cols != oldCols || rows * 2 != oldRows) {
        m_zoomFactor = 1;
        m_zoomIn = m_zoomOut = false;
        m_left = m_top = 0;
        m_right = cols;
        m_bottom = rows * 2;
    }
    return TakeImageIn();
}

bool CTiffscopeCtrl::SaveAs(const QString& fileName)
{
    std::string name = fileName.toStdString();
    if (name.empty()) {
        name = ChooseFile(false, "Select TIFF Filename to Save Image as.", kTiffFilter, "*.tif", "tif");
        if (name.empty())
            return false;
    }
    m_fileName = name;
    if (!HasPixels())
        return false;
    // Writes m_image rather than the display bitmap, so contrast, false colours and outlines play
    // no part.
    return m_image->WriteTiff(name);
}

bool CTiffscopeCtrl::Contrast()
{
    Changed();
    return true;
}

void CTiffscopeCtrl::SetHighlightRect(int top, int left, int bottom, int right, uint color)
{
    m_hlLeft = left;
    m_hlTop = top;
    m_hlRight = right;
    m_hlBottom = bottom;
    m_hlColor = color;
    // Equal corners, such as all zeros, switch the highlight off; a rectangle flat in one
    // direction still draws as a line. Coordinates are in the bitmap's doubled rows.
    m_highlight = !(top == bottom && left == right);
    OverlayChanged();
}

void CTiffscopeCtrl::ColorizeImage(bool) {}

// ---- masks ----------------------------------------------------------------------

void CTiffscopeCtrl::DiscardMasks()
{
    if (m_masks) {
        m_masks.reset();
        OverlayChanged();
        // The outlines are painted into the picture itself, so only a fresh conversion removes
        // them.
        Changed();
    }
}

bool CTiffscopeCtrl::LoadMask(std::string path)
{
    // The old mask goes first, so a cancelled or failed load leaves none.
    DiscardMasks();
    if (path.empty())
        path = ChooseFile(true, "Select Mask (AOI) file to Load", kMaskFilter, "*.aoi", "aoi");
    bool ok = false;
    if (!path.empty()) {
        orvex::BusyScope busy;
        std::unique_ptr<PlateMask> mask;
        if (ReadMaskFile(path, mask) && mask) {
            m_masks = std::move(mask);
            OverlayChanged();
            ok = true;
        }
    }
    update();
    return ok;
}

bool CTiffscopeCtrl::AddMaskFromFile(const QString& pathName) { return LoadMask(pathName.toStdString()); }

int CTiffscopeCtrl::HideMask()
{
    m_masks.reset();
    OverlayChanged();
    return 0;
}

// ---- drawing --------------------------------------------------------------------

CTiffscopeCtrl::LookupKey CTiffscopeCtrl::CurrentKey() const
{
    // Holds what decides a lookup entry besides the pixel value. A new setting that affects colour
    // must be added here, or FillLookup and PictureCurrent will keep the old colours. False colour
    // switches saturation marking off.
    return {m_displayMin, m_displayMax, m_saturationThreshold, m_colorize, !m_colorize && m_showSaturation};
}

// Fills only as far as the picture's greatest pixel and extends later when needed. After a maximum
// of 4095, a picture reaching 5000 under the same key adds just entries 4096 to 5000.
void CTiffscopeCtrl::FillLookup()
{
    const LookupKey key = CurrentKey();
    if (!(key == m_lookupKey)) {
        m_lookupKey = key;
        m_lookupFilled = 0;
    }
    const int32_t needed = int32_t(m_shownMax) + 1;
    if (m_lookupFilled >= needed)
        return;
    m_lookup.resize(65536);
    // An empty range gives 0 rather than a division by zero, so unsaturated values map to 0. With
    // min 100 and max 1100 the factor is 0.255, and pixel 600 gives 127.5, cut to 127. A min above
    // max makes the factor negative and inverts the picture.
    const double q = m_displayMax == m_displayMin ? 0.0 : 255.0 / (double(m_displayMax) - double(m_displayMin));
    const QRgb saturated = qRgb(255, 0, 64);
    for (int32_t v = m_lookupFilled; v < needed; ++v) {
        if (key.saturate && v > m_saturationThreshold) {
            m_lookup[size_t(v)] = saturated;
            continue;
        }
        // Truncation toward zero, then the clamp: inside (0, 255) the cast
        // truncates; outside it the clamp decides before any cast.
        const double scaled = (double(v) - double(m_displayMin)) * q;
        const int r = scaled <= 0.0 ? 0 : scaled >= 255.0 ? 255 : int(scaled);
        m_lookup[size_t(v)] = m_colorize ? MapColour(r) : qRgb(r, r, r);
    }
    m_lookupFilled = needed;
}

// The same pixels through the same colours, and no outline left over from
// an earlier overlay: the picture already is what a rebuild makes.
bool CTiffscopeCtrl::PictureCurrent() const
{
    return m_built && m_builtSerial == m_imageSerial && CurrentKey() == m_builtKey && !m_oldMarks;
}

// Overwrites the full picture, marks included, so LayMarks has to follow. FillLookup must have run
// for these pixels.
void CTiffscopeCtrl::ConvertPicture(uchar* first, qsizetype stride) const
{
    const size_t cols = size_t(m_shownCols);
    const uint32_t* lookup = m_lookup.data();
    for (int32_t row = 0; row + 1 < m_shownRows; row += 2) {
        auto* upper = reinterpret_cast<QRgb*>(first + qsizetype(row) * stride);
        auto* lower = reinterpret_cast<QRgb*>(first + qsizetype(row + 1) * stride);
        // Both rows of a pair come from one image row: shown rows 6 and 7 read image row 3, at
        // m_pixels + 3 * cols.
        ConvertRowPair(m_pixels + size_t(row / 2) * cols, upper, lower, cols, lookup);
    }
}

void CTiffscopeCtrl::LayMarks(uchar* first, qsizetype stride) const
{
    for (const Mark& m : m_marks)
        reinterpret_cast<QRgb*>(first + qsizetype(m.row) * stride)[m.column] = m.colour;
}

void CTiffscopeCtrl::OverlayChanged()
{
    m_marksDirty = true;
    // Marks already in the picture become leftovers. m_oldMarks makes PictureCurrent fail, so the
    // next rebuild converts the pixels again and wipes them.
    if (m_marksDrawn) {
        m_marksDrawn = false;
        m_oldMarks = true;
    }
}

void CTiffscopeCtrl::DrawOverlays(QPainter& p)
{
    // Without antialiasing a pixel is either covered or clear, which suits MakeMarks: it turns any
    // covered pixel fully opaque.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (m_masks) {
        PainterDrawContext dc(p);
        // Red is the low byte here: outlines are green while saturation is shown and red
        // otherwise.
        const uint32_t colour = m_showSaturation ? 0x00C000 : 0x0000C0;
        for (size_t i = 0; i < m_masks->GetCount(); ++i)
            m_masks->GetAt(i)->Draw(dc, 1.0, 0, colour, false, 2);
    }
    if (m_highlight) {
        // Far outside the bitmap a corner draws the same as just outside it.
        auto clampX = [&](int32_t x) { return std::clamp(x, -2, m_shownCols + 2); };
        auto clampY = [&](int32_t y) { return std::clamp(y, -2, m_shownRows + 2); };
        const int l = clampX(m_hlLeft), r = clampX(m_hlRight), t = clampY(m_hlTop), b = clampY(m_hlBottom);
        p.setPen(QPen(FromColorRef(m_hlColor), 1));
        p.setBrush(Qt::NoBrush);
        const QPoint corners[] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
        p.drawPolyline(corners, 5);
    }
}

// The overlay is drawn once onto a clear image of the bitmap's size; the
// pixels it covers are then laid on the bitmap at each rebuild.
void CTiffscopeCtrl::MakeMarks()
{
    // Cleared before the early returns, so an overlay that has gone leaves an empty list instead
    // of old marks.
    m_marksDirty = false;
    m_marks.clear();
    if ((!m_masks && !m_highlight) || m_bitmap.isNull())
        return;
    QImage overlay(m_bitmap.size(), QImage::Format_ARGB32);
    if (overlay.isNull())
        return;
    overlay.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&overlay);
        DrawOverlays(p);
    }
    const size_t cols = size_t(overlay.width());
    for (int row = 0; row < overlay.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(overlay.constScanLine(row));
        for (size_t c = 0; c < cols; ++c)
            if (qAlpha(line[c]) != 0)
                m_marks.push_back({row, int32_t(c), line[c] | 0xFF000000u});
    }
}

// Carries out the zoom step a mouse press left behind. u is the number of bitmap pixels to a
// screen pixel at factor 1.
void CTiffscopeCtrl::ApplyZoom(double u)
{
    if (m_zoomIn || m_zoomOut) {
        // m_scale still belongs to the last paint, the picture the user clicked on, so it is
        // updated only at the end. With a scale of 0.5 and m_left 100, a click at x = 200 is
        // column 200.
        const int32_t column = int32_t(std::trunc(m_click.x() * m_scale)) + m_left;
        const int32_t row = int32_t(std::trunc(m_click.y() * m_scale)) + m_top;
        const int32_t h = m_bottom - m_top, w = m_right - m_left;
        if (m_zoomIn) {
            // Half the old window, centred on the click: a width of 640 becomes column - 160 to
            // column + 160.
            m_top = row - h / 4, m_bottom = row + h / 4;
            m_left = column - w / 4, m_right = column + w / 4;
        } else if (m_zoomFactor < 2) {
            m_left = m_top = 0, m_right = m_shownCols, m_bottom = m_shownRows;
        } else {
            m_top = row - h, m_bottom = row + h;
            m_left = column - w, m_right = column + w;
        }
        // Slides a window that sticks out back inside without resizing it: -40..280 becomes
        // 0..320, and 380..700 in a width of 640 becomes 320..640.
        auto shiftBack = [](int32_t& low, int32_t& high, int32_t size) {
            if (low < 0) {
                high -= low;
                low = 0;
            } else if (high >= size) {
                const int32_t d = high - size;
                low -= d;
                high -= d;
            }
        };
        shiftBack(m_top, m_bottom, m_shownRows);
        shiftBack(m_left, m_right, m_shownCols);
        // A window larger than the picture can still start below zero after the shift; the view
        // then returns to the whole picture.
        if (m_top < 0 || m_left < 0) {
            m_left = m_top = 0, m_right = m_shownCols, m_bottom = m_shownRows;
            m_zoomFactor = 1;
        }
        m_zoomIn = m_zoomOut = false;
    }
    m_scale = u / m_zoomFactor;
}

void CTiffscopeCtrl::Render(QPainter& painter, const QRect& r)
{
    if (!m_imageShown || m_bitmap.isNull() || r.isEmpty()) {
        painter.fillRect(r, Qt::black);
        return;
    }
    // The larger ratio lets the picture fit both ways and keep its shape. 640 x 480 in a 320 x 300
    // rectangle gives max(2, 1.6) = 2, so 320 x 240 with 60 rows left over.
    const double u = std::max(double(m_shownCols) / r.width(), double(m_shownRows) / r.height());
    ApplyZoom(u);
    const int pw = int(m_shownCols / u), ph = int(m_shownRows / u);
    const QRect picture(r.left(), r.top(), pw, ph);
    bool painted = false;
    if (m_rebuild) {
        m_rebuild = false;
        FillLookup();
        if (!PictureCurrent()) {
            if (m_marksDirty)
                MakeMarks();
            // Shown 1:1 on a raster image, a new picture goes straight into
            // that image: the bitmap is then neither written nor copied out.
            qsizetype stride = 0;
            uchar* first = nullptr;
            if (m_zoomFactor == 1 && pw == m_shownCols && ph == m_shownRows)
                first = WritablePixels(painter, picture, stride);
            painted = first != nullptr;
            if (!painted) {
                first = m_bitmap.bits();
                stride = m_bitmap.bytesPerLine();
            }
            ConvertPicture(first, stride);
            LayMarks(first, stride);
            // After a direct write the bitmap lacks this picture, and a later paint that needs the
            // bitmap must convert first.
            m_bitmapStale = painted;
            m_built = true;
            m_builtSerial = m_imageSerial;
            m_builtKey = CurrentKey();
            m_oldMarks = false;
            m_marksDrawn = true;
        }
    }
    if (!painted) {
        // Before the overlay changes: the marks are still those painted.
        if (m_bitmapStale) {
            ConvertPicture(m_bitmap.bits(), m_bitmap.bytesPerLine());
            LayMarks(m_bitmap.bits(), m_bitmap.bytesPerLine());
            m_bitmapStale = false;
        }
        if (m_marksDirty)
            MakeMarks();
        // An overlay added since the last build can be laid on top without converting the pixels
        // again.
        if (!m_marksDrawn) {
            LayMarks(m_bitmap.bits(), m_bitmap.bytesPerLine());
            m_marksDrawn = true;
        }
        // The size comes from the factor, 160 x 120 for 640 x 480 at factor 4; the floor of 1
        // keeps the source from becoming empty at high factors.
        QRect source(0, 0, m_shownCols, m_shownRows);
        if (m_zoomFactor > 1)
            source =
                QRect(m_left, m_top, std::max(1, m_shownCols / m_zoomFactor), std::max(1, m_shownRows / m_zoomFactor));
        // Magnified pixels stay sharp blocks instead of being blended.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(picture, m_bitmap, source);
    }
    // Beside the picture: the container's background.
    const QColor ambient = parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                          : palette().color(QPalette::Window);
    // The right strip takes the full height and the bottom strip only the picture's width, so the
    // two do not overlap.
    if (pw < r.width())
        painter.fillRect(QRect(r.left() + pw, r.top(), r.width() - pw, r.height()), ambient);
    if (ph < r.height())
        painter.fillRect(QRect(r.left(), r.top() + ph, pw, r.height() - ph), ambient);
}

void CTiffscopeCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Render(p, rect());
}

// ---- mouse and keys ----------------------------------------------------------------

void CTiffscopeCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        ContextMenu(at);
        return;
    }
    if (event->button() != Qt::LeftButton || !m_zoom)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (shift) {
        // At factor 1 the whole picture is already shown, so zooming out does nothing.
        if (m_zoomFactor > 1) {
            m_zoomFactor /= 2;
            m_zoomOut = true;
            m_zoomIn = false;
        }
    } else if (width() * m_scale > 15 && height() * m_scale > 15 && m_zoomFactor < kMaxZoomFactor) {
        // Widget size times m_scale is the span in bitmap pixels; zooming in stops once either
        // side shows 15 or fewer.
        m_zoomFactor *= 2;
        m_zoomIn = true;
        m_zoomOut = false;
    }
    // Kept in widget coordinates; ApplyZoom turns it into a bitmap position at the next paint.
    m_click = at;
    update();
}

void CTiffscopeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    UpdateCursor(event->modifiers() & Qt::ShiftModifier);
    if (!m_imageShown || !m_pixels)
        return;
    const QPointF at = event->position();
    int32_t column = int32_t(std::trunc(at.x() * m_scale)) + m_left;
    int32_t row = int32_t(std::trunc(at.y() * m_scale)) + m_top;
    // Over the margins the pointer reads the nearest edge pixel.
    column = std::clamp(column, 0, m_shownCols - 1);
    row = std::clamp(row, 0, m_shownRows - 1);
    // Halving the row undoes the doubling: shown row 301, column 20 of a 640-wide picture is pixel
    // 150 * 640 + 20 = 96,020.
    const size_t index = size_t(row / 2) * size_t(m_shownCols) + size_t(column);
    const int value = index < m_pixelCount ? m_pixels[index] : 65535;
    emit NewPixelIntensity(value);
    // The row reported is a doubled display row, not an image row.
    emit NewPixelIntensityAt(value, column, row);
}

void CTiffscopeCtrl::keyPressEvent(QKeyEvent* event)
{
    // Switches the cursor at once, without waiting for the mouse to move.
    if (event->key() == Qt::Key_Shift)
        UpdateCursor(true);
    QWidget::keyPressEvent(event);
}

void CTiffscopeCtrl::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        UpdateCursor(false);
    QWidget::keyReleaseEvent(event);
}

void CTiffscopeCtrl::UpdateCursor(bool shift)
{
    const int id = m_imageShown && m_zoom ? (shift ? IDC_ZOOMOUT : IDC_ZOOMIN) : kArrowCursor;
    // This runs on every mouse move, so an unchanged cursor returns before a new pixmap is drawn.
    if (id == m_cursorId)
        return;
    m_cursorId = id;
    if (id == kArrowCursor)
        setCursor(Qt::ArrowCursor);
    else
        setCursor(ZoomCursor(id == IDC_ZOOMIN));
}

void CTiffscopeCtrl::ContextMenu(const QPoint& at)
{
    HMENU loaded = nullptr;
    {
        // The module scope is needed only while the menu is looked up, so it ends before any
        // command runs.
        orvex::fw::ResourceModuleScope scope(kModule);
        loaded = orvex::fw::LoadMenuResource(IDR_TIFFSCOPE_MENU);
    }
    CMenu menu;
    if (!loaded || !menu.Attach(loaded))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    popup->EnableMenuItem(ID_SAVE_AS, MF_BYCOMMAND | (m_imageShown ? MF_ENABLED : MF_GRAYED));
    popup->EnableMenuItem(ID_SHOW_MASK, MF_BYCOMMAND | (m_imageShown ? MF_ENABLED : MF_GRAYED));
    // The tick shows that a mask is loaded; choosing the item then discards it, and otherwise
    // loads one.
    popup->CheckMenuItem(ID_SHOW_MASK, MF_BYCOMMAND | (m_masks ? MF_CHECKED : MF_UNCHECKED));
    const QPoint global = mapToGlobal(at);
    switch (orvex::fw::RunPopupMenu(popup->GetSafeHmenu(), global.x(), global.y(), this)) {
    case ID_LOAD:
        LoadImage(QString());
        setFocus();
        break;
    case ID_SAVE_AS: SaveAs(QString()); break;
    case ID_DISPLAY_PROPERTIES: ShowProperties(); break;
    case ID_SHOW_MASK:
        if (m_masks)
            DiscardMasks();
        else
            LoadMask({});
        break;
    default: break;
    }
}

void CTiffscopeCtrl::ShowProperties() { RunPropertyPage(*this); }

void CTiffscopeCtrl::AboutBox()
{
    // Must last through DoModal, so that the dialog template is looked up in this module.
    orvex::fw::ResourceModuleScope scope(kModule);
    CDialog about(IDD_ABOUTBOX_TIFFSCOPE);
    about.DoModal();
}

// ---- dispatch -----------------------------------------------------------------------

int32_t CTiffscopeCtrl::GetIDOfName(const std::string& name, int32_t& dispid) const
{
    // Names are matched exactly, case included. Events are passed over because Invoke cannot call
    // them, and dispid is left untouched when nothing matches.
    for (const DispatchMember& m : DispatchTable())
        if (m.kind != MemberKind::Event && name == m.name) {
            dispid = m.id;
            return orvex::fw::DISP_S_OK;
        }
    return orvex::fw::DISP_E_UNKNOWNNAME;
}

// Arguments come in declared order, the first parameter at index 0. The result pointer may be null
// when the caller wants no answer.
int32_t CTiffscopeCtrl::Invoke(int32_t dispid, uint16_t flags, const std::vector<DispValue>& args, DispValue* result)
{
    using orvex::fw::DISPATCH_METHOD;
    using orvex::fw::DISPATCH_PROPERTYGET;
    using orvex::fw::DISPATCH_PROPERTYPUT;
    const DispatchMember* m = FindMember(dispid);
    if (!m)
        return orvex::fw::DISP_E_MEMBERNOTFOUND;
    // The count is checked before the kinds, and kinds must match exactly; a number is not
    // accepted for a Bool.
    auto kindsMatch = [&](const std::vector<DispValue::Kind>& kinds) {
        if (args.size() != kinds.size())
            return orvex::fw::DISP_E_BADPARAMCOUNT;
        for (size_t i = 0; i < kinds.size(); ++i)
            if (args[i].kind != kinds[i])
                return orvex::fw::DISP_E_TYPEMISMATCH;
        return orvex::fw::DISP_S_OK;
    };
    auto answer = [&](DispValue v) {
        if (result)
            *result = std::move(v);
        return orvex::fw::DISP_S_OK;
    };
    if (m->kind == MemberKind::Property) {
        const char* name = m->name;
        // A put is tested first, so it wins when both flags are set.
        if (flags & DISPATCH_PROPERTYPUT) {
            if (const int32_t rc = kindsMatch({m->type}); rc != orvex::fw::DISP_S_OK)
                return rc;
            const QVariant v = m->type == DispValue::Kind::Bool ? QVariant(args[0].number != 0)
                                                                : QVariant(int(int32_t(args[0].number)));
            // The table's name must be that of a declared Qt property: for an unknown name
            // setProperty merely adds a dynamic property, and no setter runs.
            setProperty(name, v);
            return answer({});
        }
        if (flags & DISPATCH_PROPERTYGET) {
            if (!args.empty())
                return orvex::fw::DISP_E_BADPARAMCOUNT;
            const QVariant v = property(name);
            return answer(m->type == DispValue::Kind::Bool ? DispValue::Bool(v.toBool()) : DispValue::Long(v.toInt()));
        }
        return orvex::fw::DISP_E_MEMBERNOTFOUND;
    }
    if (!(flags & DISPATCH_METHOD))
        return orvex::fw::DISP_E_MEMBERNOTFOUND;
    // The cases below index args without checks of their own, so this test has to come first.
    if (const int32_t rc = kindsMatch(m->params); rc != orvex::fw::DISP_S_OK)
        return rc;
    auto text = [&](size_t i) { return QString::fromStdString(args[i].text); };
    auto number = [&](size_t i) { return int32_t(args[i].number); };
    // The numbers must agree with the dispatch table, whose parameter lists fix which args a case
    // may read.
    switch (dispid) {
    case 10: return answer(DispValue::Bool(LoadImage(text(0))));
    case 11: return answer(DispValue::Bool(CopyImage(args[0].number)));
    case 12: return answer(DispValue::Bool(SaveAs(text(0))));
    case 13: return answer(DispValue::Bool(Contrast()));
    case 14:
        // The order is top, left, bottom, right, then the colour with red in its low byte.
        SetHighlightRect(number(0), number(1), number(2), number(3), uint(uint32_t(args[4].number)));
        return answer({});
    case 15: return answer(DispValue::Bool(AddMaskFromFile(text(0))));
    case 16: ColorizeImage(args[0].number != 0); return answer({});
    case 17: return answer(DispValue::Long(HideMask()));
    case -552: AboutBox(); return answer({});
    // Answers a method that the table lists but no case here handles.
    default: return orvex::fw::DISP_E_MEMBERNOTFOUND;
    }
}
