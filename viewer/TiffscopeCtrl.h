// The image viewer control: one 16-bit grey camera image shown with a
// display range, automatic contrast, a saturation colour or a false-colour
// map, zoom by clicks, a plate mask's outlines and one highlight rectangle,
// and the intensity under the mouse. Its container calls it through the
// dispatch table (Invoke) or through the slots and properties directly;
// events are the signals.
#pragma once

#include "Dispatch.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMNTiffImage;
class PlateMask;
class QPainter;

class CTiffscopeCtrl : public QWidget, public orvex::fw::IDispatchControl {
    Q_OBJECT
    Q_PROPERTY(int DisplayMin READ GetDisplayMin WRITE SetDisplayMin)
    Q_PROPERTY(int DisplayMax READ GetDisplayMax WRITE SetDisplayMax)
    Q_PROPERTY(bool AutoContrast READ GetAutoContrast WRITE SetAutoContrast)
    Q_PROPERTY(bool Zoom READ GetZoom WRITE SetZoom)
    Q_PROPERTY(int MaxImageIntensity READ GetMaxImageIntensity WRITE SetMaxImageIntensity)
    Q_PROPERTY(bool LockRange READ GetLockRange WRITE SetLockRange)
    Q_PROPERTY(bool ShowSaturation READ GetShowSaturation WRITE SetShowSaturation)
    Q_PROPERTY(int SaturationThreshold READ GetSaturationThreshold WRITE SetSaturationThreshold)
    Q_PROPERTY(bool Colorize READ GetColorize WRITE SetColorize)

public:
    explicit CTiffscopeCtrl(QWidget* parent = nullptr);
    ~CTiffscopeCtrl() override;

    int32_t GetDisplayMin() const { return m_displayMin; }
    void SetDisplayMin(int32_t v);
    int32_t GetDisplayMax() const { return m_displayMax; }
    void SetDisplayMax(int32_t v);
    bool GetAutoContrast() const { return m_autoContrast; }
    void SetAutoContrast(bool on);
    bool GetZoom() const { return m_zoom; }
    void SetZoom(bool on);
    int32_t GetMaxImageIntensity() const { return m_maxImageIntensity; }
    void SetMaxImageIntensity(int32_t v);
    bool GetLockRange() const { return m_lockRange; }
    void SetLockRange(bool on) { m_lockRange = on; }
    bool GetShowSaturation() const { return m_showSaturation; }
    void SetShowSaturation(bool on);
    int32_t GetSaturationThreshold() const { return m_saturationThreshold; }
    void SetSaturationThreshold(int32_t v);
    bool GetColorize() const { return m_colorize; }
    void SetColorize(bool on);

    int32_t Invoke(int32_t dispid, uint16_t flags, const std::vector<orvex::fw::DispValue>& args,
                   orvex::fw::DispValue* result) override;
    int32_t GetIDOfName(const std::string& name, int32_t& dispid) const override;

    // The control's draw operation into rectangle r of any painter (the
    // paint event draws the whole control).
    void Render(QPainter& painter, const QRect& r);

    // What the control is showing, for its container's tests and benches.
    bool ImageShown() const { return m_imageShown; }
    int ZoomFactor() const { return m_zoomFactor; }
    QRect VisibleWindow() const; // left, top, right, bottom as QRect(l, t, r - l, b - t)
    double Scale() const { return m_scale; }
    int ShownRows() const { return m_shownRows; }
    int ShownColumns() const { return m_shownCols; }
    bool MasksShown() const { return m_masks != nullptr; }
    const std::string& FileName() const { return m_fileName; }
    // 106 (zoom out), 107 (zoom in) or the arrow.
    int CursorId() const { return m_cursorId; }

public slots:
    bool LoadImage(const QString& fileName);
    bool CopyImage(qintptr pTiffImage);
    bool SaveAs(const QString& fileName);
    bool Contrast();
    void SetHighlightRect(int top, int left, int bottom, int right, uint color);
    bool AddMaskFromFile(const QString& pathName);
    void ColorizeImage(bool colorize);
    int HideMask();
    void AboutBox();
    // "Display Properties...": the property page for this control.
    void ShowProperties();

signals:
    void AutoContrast();
    void ImageLoaded();
    void Zoom();
    void NewPixelIntensity(int nIntensity);
    void NewPixelIntensityAt(int nIntensity, int nX, int nY);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool HasPixels() const;
    bool TakeImageIn();
    bool PictureCurrent() const;
    // Into 32-bit rows of stride bytes from first: the shown pixels through
    // the lookup, and the overlay's marks.
    void ConvertPicture(uchar* first, qsizetype stride) const;
    void LayMarks(uchar* first, qsizetype stride) const;
    void FillLookup();
    void DrawOverlays(QPainter& p);
    void MakeMarks();
    void OverlayChanged();
    void ApplyZoom(double u);
    void DiscardMasks();
    bool LoadMask(std::string path);
    void ContextMenu(const QPoint& at);
    void UpdateCursor(bool shift);
    void Changed();

    std::unique_ptr<CMNTiffImage> m_image;
    // The rows shown (each twice): the image's own pixels, or a kept copy
    // while a load that failed has left the image unlike the picture.
    const uint16_t* m_pixels = nullptr;
    size_t m_pixelCount = 0;
    std::vector<uint16_t> m_kept;
    uint16_t m_shownMax = 0;
    uint64_t m_imageSerial = 0;
    int32_t m_shownRows = 0, m_shownCols = 0;
    bool m_imageShown = false;
    bool m_rebuild = false;
    QImage m_bitmap;
    uint16_t m_imageMin = 0, m_imageMax = 4095;
    int32_t m_displayMin = 0, m_displayMax = 4095;
    bool m_autoContrast = true;
    bool m_zoom = true;
    int32_t m_maxImageIntensity = 4095;
    bool m_lockRange = false;
    bool m_showSaturation = true;
    int32_t m_saturationThreshold = 4000;
    bool m_colorize = false;
    int32_t m_zoomFactor = 1;
    bool m_zoomIn = false, m_zoomOut = false;
    QPoint m_click;
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    double m_scale = 1.0;
    QSize m_lastPaint;
    std::unique_ptr<PlateMask> m_masks;
    int32_t m_hlLeft = 0, m_hlTop = 0, m_hlRight = 0, m_hlBottom = 0;
    uint32_t m_hlColor = 0xFF0000;
    bool m_highlight = false;
    std::string m_fileName;
    int m_cursorId = 0;

    // A repaint redraws only what changed. The bitmap is the shown pixels
    // through the lookup below, then the outlines and highlight drawn over
    // them; outlines drawn once stay until the pixels are rebuilt.
    struct LookupKey {
        int32_t displayMin, displayMax, threshold;
        bool colorize, saturate;
        bool operator==(const LookupKey&) const = default;
    };
    LookupKey CurrentKey() const;
    std::vector<uint32_t> m_lookup; // display colour by pixel value
    LookupKey m_lookupKey{};
    int32_t m_lookupFilled = 0;     // values below this are filled in
    LookupKey m_builtKey{};
    uint64_t m_builtSerial = 0;     // the image the bitmap's pixels come from
    bool m_built = false;
    struct Mark {
        int32_t row, column;
        uint32_t colour;
    };
    std::vector<Mark> m_marks;      // the overlay's pixels, in drawing order
    bool m_marksDirty = true;
    bool m_marksDrawn = false;      // the bitmap shows the current overlay
    bool m_oldMarks = false;        // the bitmap shows an overlay no longer current
    // A rebuild painted straight into the painter's image: the bitmap's
    // pixels are made from the same pixels, colours and marks when a later
    // repaint needs them.
    bool m_bitmapStale = false;
};

namespace orvex::viewer {
// Bits per pixel of the screen the control shows on; tests set it (0: ask
// the screen again).
int ScreenDepth();
void SetScreenDepthForTesting(int bits);
} // namespace orvex::viewer
