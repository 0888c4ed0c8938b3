// Device contexts over QPainter, with the drawing rules the system's pixel
// layouts assume: rectangles leave out their right and bottom edge, a line
// leaves out its end point, text is placed by its top. The same CDC draws on
// a widget, an image or a printer (PDF); printing measures in twips.
#pragma once

#include "WinTypes.h"

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QTransform>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QImage;
class QPainter;

class CFont {
public:
    // height < 0: character height in pixels; > 0: cell height; 0: default.
    BOOL CreateFont(int height, int weight, const std::string& face, bool italic = false);
    // Size in tenths of a point.
    BOOL CreatePointFont(int tenthsOfPoint, const std::string& face);
    // Underlined text from now on.
    void SetUnderline(bool on) { m_font.setUnderline(on); }
    // Text runs at this angle, in tenths of a degree counter-clockwise
    // (900: upwards); extents stay those of the unturned text.
    void SetEscapement(int tenthsOfDegree) { m_escapement = tenthsOfDegree; }
    int Escapement() const { return m_escapement; }
    bool IsCreated() const { return m_created; }
    const QFont& Font() const { return m_font; }
    int Height() const { return m_height; }

private:
    QFont m_font;
    int m_height = 0;
    int m_escapement = 0;
    bool m_created = false;
};

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    int m_style = PS_SOLID, m_width = 0;
    COLORREF m_color = RGB(0, 0, 0);
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    COLORREF m_color = RGB(255, 255, 255);
    bool m_null = false;
};

// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// An area bounded by a polygon, to be filled, framed and hit-tested.
class CRgn {
public:
    BOOL CreatePolygonRgn(const POINT* points, int count, int fillMode);
    BOOL PtInRegion(int x, int y) const;
    const std::vector<POINT>& Points() const { return m_points; }
    int FillMode() const { return m_fillMode; }

private:
    std::vector<POINT> m_points;
    int m_fillMode = ALTERNATE;
};

// Device capability indexes.
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
// Colours the device shows: 2 for a black-and-white or grayscale printer.
constexpr int NUMCOLORS = 24;

// Mapping modes: device pixels with y down, or twips (1/1440 inch) with the
// origin where it was and y growing upwards.
constexpr int MM_TEXT = 1;
constexpr int MM_TWIPS = 6;

// Stock drawing objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_PALETTE = 15;
constexpr int SYSTEM_FIXED_FONT = 16;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText formats.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

// Text alignment: where ExtTextOut's point lies on the text.
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BASELINE = 24;

// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// The part of a printer's device mode the system sets: the orientation.
constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;
struct DEVMODE {
    short dmOrientation = DMORIENT_PORTRAIT;
};

namespace orvex::fw {
// Pages that are not a printer's (the print preview's images): what a
// printing DC asks of them to turn them.
class PageTurner {
public:
    virtual ~PageTurner() = default;
    // The orientation of the pages begun from now on.
    virtual bool SetLandscape(bool landscape) = 0;
    virtual bool NewPage() = 0;
};
} // namespace orvex::fw

class CDC {
public:
    // printing: the painter draws on a printer (one page after another).
    explicit CDC(QPainter* painter, bool printing = false);
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    QPainter* GetPainter() const { return m_painter; }
    // A printing DC on pages that a turner turns (ResetDC and StartPage ask it).
    void SetPageTurner(orvex::fw::PageTurner* turner) { m_turner = turner; }
    BOOL IsPrinting() const { return m_printing; }
    int GetDeviceCaps(int index) const;

    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    CPoint GetCurrentPosition() const { return m_pos; }
    // Outline with the pen, inside with the brush; right and bottom outside.
    BOOL Rectangle(int l, int t, int r, int b);
    BOOL Rectangle(const RECT& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
    void FillSolidRect(const RECT& r, COLORREF color);
    void FillRect(const RECT& r, const CBrush* brush);
    // A one-pixel frame inside r in the brush's colour.
    void FrameRect(const RECT& r, const CBrush* brush);
    // The region's inside in the brush's colour, and its outline w by h
    // pixels wide in the brush's colour.
    BOOL FillRgn(const CRgn* rgn, const CBrush* brush);
    BOOL FrameRgn(const CRgn* rgn, const CBrush* brush, int w, int h);
    // Inverts the colours of r (on screens and images; on a printer the
    // area is filled with the inverse of white).
    void InvertRect(const RECT& r);
    BOOL TextOut(int x, int y, const std::string& text);
    // Text at the point by the text alignment, in the font's direction;
    // ETO_CLIPPED keeps it inside rect, ETO_OPAQUE fills rect first.
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, const std::string& text);
    UINT SetTextAlign(UINT align) { return std::exchange(m_textAlign, align); }
    UINT GetTextAlign() const { return m_textAlign; }
    int DrawText(const std::string& text, RECT* rect, UINT format);
    CSize GetTextExtent(const std::string& text) const;
    int GetTextHeight() const;

    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    // One of the stock pens, brushes or fonts instead of the selected one
    // (the palette has nothing to select); FALSE for an unknown index.
    BOOL SelectStockObject(int index);
    int SetMapMode(int mode);
    int GetMapMode() const { return m_mapMode; }
    int SetBkMode(int mode);
    COLORREF SetBkColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_textColor; }

    // The part of the device drawing may reach, in logical coordinates
    // (the paint's update area while painting a window); answers 1.
    int GetClipBox(RECT* rect) const;
    // Copies an image (an off-screen drawing) with its top left at x, y.
    void DrawImage(int x, int y, const QImage& image);

    CPoint SetViewportOrg(int x, int y);
    CPoint GetViewportOrg() const { return m_viewportOrg; }

    // A printer takes the device mode's orientation for the pages still to
    // come (all of them when it happens before the first page is drawn, in
    // the job's begin hook). Elsewhere nothing happens.
    BOOL ResetDC(const DEVMODE* mode);

    // Pages on a printer: EndPage closes the page, StartPage opens the next.
    // Elsewhere both answer 0 and nothing happens.
    int StartPage();
    int EndPage();

    // Twips (1/1440 inch) to device pixels, and the page height in twips
    // measured from the device's height in millimetres.
    int TwipsToPixelsX(int twips) const { return MulDiv(twips, GetDeviceCaps(LOGPIXELSX), 1440); }
    int TwipsToPixelsY(int twips) const { return MulDiv(twips, GetDeviceCaps(LOGPIXELSY), 1440); }
    int PageHeightTwips() const { return static_cast<int>(GetDeviceCaps(VERTSIZE) * 1440 / 25.4); }
    int PageWidthTwips() const { return static_cast<int>(GetDeviceCaps(HORZSIZE) * 1440 / 25.4); }

private:
    void ApplyPen();
    QFont CurrentFont() const;
    // The painter's transform for the viewport origin and mapping mode.
    void ApplyTransform();
    bool YUp() const { return m_mapMode == MM_TWIPS; }

    QPainter* m_painter;
    bool m_printing;
    bool m_pageOpen = true;
    orvex::fw::PageTurner* m_turner = nullptr;
    CPoint m_pos;
    CPoint m_viewportOrg;
    int m_mapMode = MM_TEXT;
    QTransform m_baseTransform;
    CFont* m_font = nullptr;
    CPen* m_pen = nullptr;
    CBrush* m_brush = nullptr;
    CPen m_defaultPen;
    CBrush m_defaultBrush;
    int m_bkMode = OPAQUE;
    UINT m_textAlign = TA_TOP;
    COLORREF m_bkColor = RGB(255, 255, 255);
    COLORREF m_textColor = RGB(0, 0, 0);
};

// A drawing surface off the screen: a CDC over an image of its own, for a
// window that draws everything there first and copies it in one go.
class COffscreenDC {
public:
    COffscreenDC(int width, int height, COLORREF fill);
    ~COffscreenDC();
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

    CDC& DC() { return *m_dc; }
    // The drawing so far (the painter is ended first; no drawing after it).
    const QImage& Image();

private:
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<CDC> m_dc;
};

// The page being printed and how many there are.
struct CPrintInfo {
    // The print dialog's device mode; a panel that changes it resets the
    // DC with it (CDC::ResetDC) before the first page.
    DEVMODE m_DevMode;
    UINT m_nCurPage = 1;
    bool m_bContinuePrinting = true;
    bool m_bPreview = false;
    CRect m_rectDraw;
    UINT GetMinPage() const { return 1; }
    UINT GetMaxPage() const { return m_maxPage; }
    void SetMaxPage(UINT n) { m_maxPage = n; }
    UINT GetFromPage() const { return 1; }
    UINT GetToPage() const { return m_maxPage; }

private:
    UINT m_maxPage = 1;
};

namespace orvex::fw {

using PrintFn = std::function<void(CDC& dc, CPrintInfo& info)>;

// Prints into a PDF file, the whole sheet as the page (so measurements count
// from the paper's edge): printPage runs once for every page up to the
// info's maximum page. The file is written beside the target and renamed
// over it; false (and nothing changed) when it could not be written.
// beginPrinting, when given, runs once before the first page (the view's
// OnBeginPrinting), and may turn the job's pages with CDC::ResetDC.
bool PrintToPdf(const std::string& path, const PrintFn& printPage, QPageSize::PageSizeId size = QPageSize::A4,
                int dpi = 600, const PrintFn& beginPrinting = {}, bool grayscale = false);
// Prints page 1 into an image (its own size and dots per inch).
void PrintToImage(QImage& image, const PrintFn& printPage);

// A print job of a view: print (the print dialog, then the printer) or
// preview (the preview window). printPage runs for each page as with
// PrintToPdf. False when the user cancelled or nothing could be printed.
// beginPrinting runs first, once per pass, as with PrintToPdf.
bool RunPrintJob(bool preview, const PrintFn& printPage, const PrintFn& beginPrinting = {});
// The pages of a print job as the preview shows them: laid out as on a
// printer of printerDpi, each page drawn at dpi in its own orientation (a
// landscape page after portrait ones stays landscape) on a sheet of the
// layout's paper, the drawing at its margins.
struct PreviewSheet {
    QImage image;
    bool landscape = false;
};
std::vector<PreviewSheet> RenderPreviewSheets(const QPageLayout& layout, int printerDpi, int dpi,
                                              const PrintFn& printPage, const PrintFn& beginPrinting = {});
// Closes the print preview when one is open (the program's files are
// opened after it); false when none was.
bool ClosePrintPreview();
// Where print jobs go (tests print into files); null restores the printer
// and the preview window. Answers the previous runner.
using PrintRunner = std::function<bool(bool preview, const PrintFn& printPage, const PrintFn& beginPrinting)>;
PrintRunner SetPrintRunner(PrintRunner runner);

} // namespace orvex::fw
