/*
 * Draws a viewer page, a graph with titles above, below and to its left, on the screen and on
 * paper. ManageGeometry measures the titles and stores the band rectangles, and must have run
 * before DoDraw paints the screen from them; for a printer DoDraw works out its own. Screen output
 * is composed in an image first, and the look of the page is remembered so that
 * RepaintAfterPopulate can leave an unchanged page alone. OnPrint draws the page through DoDraw
 * and sets the footer lines under it. The graph and the control strip come from GetGraphPtr and
 * GetViewerControlPtr, and the code copes with either being null.
 */
#include "QZViewerPanel.h"

#include "Dialog.h"
#include "IQZ.h"
#include "QZGraph.h"
#include "RequestIds.h"

#include <QImage>
#include <QWidget>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// The page's face, plain, underlined and turned upwards.
struct ViewerFonts {
    // Sizes are in tenths of a point, so 100 is a 10 point face.
    explicit ViewerFonts(int tenthsOfPoint)
    {
        plain.CreatePointFont(tenthsOfPoint, "Arial");
        underlined.CreatePointFont(tenthsOfPoint, "Arial");
        underlined.SetUnderline(true);
        rotated.CreatePointFont(tenthsOfPoint, "Arial");
        // Escapement is in tenths of a degree, counterclockwise: 900 makes the text run upwards.
        rotated.SetEscapement(900);
    }
    CFont plain, underlined, rotated;
};

// Measures with the given font and puts the former one back, so that the device context does not
// keep a font that may be destroyed before it.
int TextHeight(CDC& dc, CFont& font, const CString& text)
{
    CFont* old = dc.SelectObject(&font);
    const int h = dc.GetTextExtent(text).cy;
    dc.SelectObject(old);
    return h;
}

// One line centred on the band's bottom edge, cut at the end when too long.
void DrawBandTitle(CDC& dc, CFont& font, const CString& text, CRect band)
{
    CFont* old = dc.SelectObject(&font);
    dc.DrawText(text, &band, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS);
    dc.SelectObject(old);
}

} // namespace

CQZViewerPanel::CQZViewerPanel(CXDispatch* qz) : m_pQZ(qz)
{
    m_Selection.wellCount = 96;
    // The viewers hand the presentation object over untyped; it is always one.
    if (auto* p = dynamic_cast<IQZ*>(qz))
        m_pShell = p->GetShellDispatch();
    if (m_pShell) {
        m_pShell->DoCommand(nullptr, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
        int wells = 0;
        // The count is taken only on a zero return; otherwise m_nWellCount keeps its initial
        // value.
        if (m_pShell->DoCommand(nullptr, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&wells)) == 0)
            m_nWellCount = wells;
    }
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreate()); });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnDestroy();
        return LRESULT(0);
    });
    MapMessage(WM_PAINT, [this](WPARAM w, LPARAM) {
        // The paint message carries the device context as a pointer in its first parameter;
        // OnPaint ignores a null one.
        OnPaint(reinterpret_cast<CDC*>(w));
        return LRESULT(0);
    });
    // The page is drawn whole, background and all.
    MapMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT(1); });
}

CQZViewerPanel::~CQZViewerPanel() { OnDestroy(); }

int CQZViewerPanel::OnCreate() { return static_cast<int>(DefWindowProc(WM_CREATE, 0, 0)); }

// Runs on WM_DESTROY and again from the destructor. Setting the pointers to null makes the second
// delete harmless, and the zero sizes make a later Grow call allocate afresh.
void CQZViewerPanel::OnDestroy()
{
    delete[] m_pGraphBuffer;
    m_pGraphBuffer = nullptr;
    m_nGraphBufferSize = 0;
    delete[] m_pLabelBuffer;
    m_pLabelBuffer = nullptr;
    m_nLabelBufferSize = 0;
}

void CQZViewerPanel::OnPaint(CDC* dc)
{
    // Uses the rectangle last stored by ManageGeometry and does not ask the window again, so a
    // resize shows only after the geometry has been redone.
    if (dc)
        DoDraw(*dc, m_ClientRect);
}

void CQZViewerPanel::OnPreparePrinting(CPrintInfo* info)
{
    if (info)
        info->SetMaxPage(1);
}

void CQZViewerPanel::OnBeginPrinting(CDC*, CPrintInfo*) {}
void CQZViewerPanel::OnEndPrinting(CDC*, CPrintInfo*) {}
void CQZViewerPanel::SetThresholdBar(float) {}
CString CQZViewerPanel::GetFooterDataLine() { return {}; }

// The host writes into the string whose address is passed. Without a shell the text stays empty,
// and OnPrint then leaves the line out.
CString CQZViewerPanel::GetFooterWellsLine()
{
    CString text;
    if (m_pShell)
        m_pShell->DoCommand(nullptr, SH_CMD_GETWELLTEXT, 0, reinterpret_cast<intptr_t>(&text));
    return text;
}

void CQZViewerPanel::OutputFooterDataLine(CDC* dc, CRect* rect)
{
    if (dc && rect)
        dc->DrawText(GetFooterDataLine(), rect, 0);
}

// Missing or outdated data is fetched for any reason. Data that is present is reused for printing
// and activation, and refilled for every other reason.
bool CQZViewerPanel::Need2Populate(POPULATE_REASON reason)
{
    if (!m_bPopulated || m_bNeedsRefresh)
        return true;
    return reason != POPULATE_PRINT && reason != POPULATE_ACTIVATE;
}

void CQZViewerPanel::DrawYAxisTitle(CDC& dc, CString title, CRect rect) { DrawRotatedText(dc, title, rect, 90.0, 0); }

int CQZViewerPanel::GetRows()
{
    CQZGraph* g = GetGraphPtr();
    return g ? g->GetRows() : 0;
}

int CQZViewerPanel::GetCols()
{
    CQZGraph* g = GetGraphPtr();
    return g ? g->GetCols() : 0;
}

// Makes room for at least n values and never shrinks. Growing drops the old contents and starts
// with zeros; clear wipes the whole capacity, so asking for 200 in a buffer of 500 zeroes all 500.
// A size out of range returns false and leaves the buffer as it was.
bool CQZViewerPanel::GrowGraphBuffer(int n, bool clear)
{
    if (n < 1 || n > kMaxBufferValues)
        return false;
    if (n > m_nGraphBufferSize) {
        delete[] m_pGraphBuffer;
        m_pGraphBuffer = new float[static_cast<size_t>(n)]();
        m_nGraphBufferSize = n;
    }
    if (clear)
        std::memset(m_pGraphBuffer, 0, sizeof(float) * static_cast<size_t>(m_nGraphBufferSize));
    return true;
}

// Works like GrowGraphBuffer but has no clearing: when the buffer is already large enough, the old
// labels are still in it.
bool CQZViewerPanel::GrowLabelBuffer(int n)
{
    if (n < 1 || n > kMaxBufferValues)
        return false;
    if (n > m_nLabelBufferSize) {
        delete[] m_pLabelBuffer;
        m_pLabelBuffer = new int16_t[static_cast<size_t>(n)]();
        m_nLabelBufferSize = n;
    }
    return true;
}

CString CQZViewerPanel::GetViewerPanelTitle() { return m_strPanelTitle.empty() ? CString("NULL") : m_strPanelTitle; }

int CQZViewerPanel::GetProtocolCycleNumber()
{
    int readings = 0;
    long plateSize = 0;
    if (m_pShell)
        m_pShell->DoCommand(nullptr, SH_CMD_GETPLATEINFO, reinterpret_cast<intptr_t>(&readings),
                            reinterpret_cast<intptr_t>(&plateSize));
    // No readings, or no shell to ask, counts as one cycle, so the result is never 0.
    return readings ? readings : 1;
}

// Divides the client area into title bands, graph and control strip, stores the rectangles for
// DoDraw and moves the two child windows into place. Nothing happens until both the page and the
// graph have windows.
void CQZViewerPanel::ManageGeometry()
{
    CQZGraph* graph = GetGraphPtr();
    if (!graph || !graph->GetSafeHwnd() || !GetSafeHwnd())
        return;
    {
        // Measured as the screen draws: the window's resolution.
        COffscreenDC measure(1, 1, GetSysColor(COLOR_WINDOW));
        ViewerFonts fonts(100);
        // Each band is twice as high as its text; a text height of 16 gives a band of 32.
        m_nTitleBandHeight = m_nBottomBandHeight = 2 * TextHeight(measure.DC(), fonts.plain, m_strXAxisTitle);
        m_nLeftBandWidth = 2 * TextHeight(measure.DC(), fonts.rotated, m_strYAxisTitle);
    }
    GetClientRect(&m_ClientRect);
    const CRect& c = m_ClientRect;
    CDialog* control = GetViewerControlPtr();
    // Without a control the rectangle stays empty, its width counts as 0 and the graph takes the
    // space.
    m_ControlRect = CRect();
    if (control && control->GetSafeHwnd())
        control->GetWindowRect(&m_ControlRect);
    // Only width and height of this rectangle are used, so it does not matter that GetWindowRect
    // works in screen coordinates.
    const int kw = m_ControlRect.Width();
    m_TitleBandRect = CRect(c.left + m_nLeftBandWidth, c.top, c.right - kw - 1, c.top + m_nTitleBandHeight);
    m_BottomBandRect =
        CRect(c.left + m_nLeftBandWidth + 1, c.bottom - m_nBottomBandHeight, c.right - kw - 1, c.bottom);
    m_LeftBandRect = CRect(c.left, c.top + m_nTitleBandHeight, c.left + m_nLeftBandWidth, c.bottom - m_nBottomBandHeight);
    // In a client area of 600 by 400 with all bands 32 and a control 100 wide, the graph runs from
    // 33, 33 to 499, 367.
    m_GraphRect = CRect(c.left + m_nLeftBandWidth + 1, c.top + m_nTitleBandHeight + 1, c.right - kw - 1,
                        c.bottom - m_nBottomBandHeight - 1);
    graph->MoveWindow(m_GraphRect, TRUE);
    graph->RedrawWindow();
    if (control && control->GetSafeHwnd())
        control->MoveWindow(c.right - kw, c.top + m_nTitleBandHeight + 1, kw, m_ControlRect.Height(), TRUE);
}

// Paints the page into an offscreen image for the screen and straight onto the target for a
// printer. The image spares the screen the sight of a half-drawn page.
void CQZViewerPanel::DoDraw(CDC& target, CRect& rect)
{
    CQZGraph* graph = GetGraphPtr();
    if (!graph || !graph->GetSafeHwnd())
        return;
    const bool printing = target.IsPrinting();
    // Tested before the image is made, as there is nothing to draw on in an empty area.
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    // Declared before imageDC and so destroyed after it, because the device context draws through
    // this painter.
    std::optional<QPainter> painter;
    std::optional<CDC> imageDC;
    if (!printing) {
        QImage& surface = Surface(rect.Width(), rect.Height(), target);
        const COLORREF fill = GetSysColor(COLOR_SCROLLBAR);
        surface.fill(QColor(GetRValue(fill), GetGValue(fill), GetBValue(fill)));
        painter.emplace(&surface);
        imageDC.emplace(&*painter);
    }
    CDC& dc = printing ? target : *imageDC;
    // The image's origin is the rectangle's top left.
    const CRect area = printing ? rect : CRect(0, 0, rect.Width(), rect.Height());

    const COLORREF back = GetSysColor(printing ? COLOR_WINDOW : COLOR_SCROLLBAR);
    CPen pen(PS_SOLID, 1, back);
    CBrush brush(back);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    dc.Rectangle(area);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    const int oldMode = dc.SetBkMode(TRANSPARENT);

    ViewerFonts fonts(printing ? 160 : 100);
    CRect title = m_TitleBandRect, bottom = m_BottomBandRect, left = m_LeftBandRect, graphRect = m_GraphRect;
    if (printing) {
        // A printer has other font metrics than the screen, so the bands are measured again with
        // its own device context and larger fonts.
        const int th = 2 * TextHeight(dc, fonts.underlined, m_strPanelTitle);
        const int bh = 2 * TextHeight(dc, fonts.plain, m_strXAxisTitle);
        const int lw = 2 * TextHeight(dc, fonts.rotated, m_strYAxisTitle);
        title = CRect(area.left + lw, area.top, area.right, area.top + th);
        bottom = CRect(area.left + lw + 1, area.bottom - bh, area.right, area.bottom);
        left = CRect(area.left, area.top + th, area.left + lw, area.bottom - bh);
        graphRect = CRect(area.left + lw + 1, area.top + th + 1, area.right - 1, area.bottom - bh - 1);
    }

    // DrawRotatedText uses whatever font is selected, so the turned face has to be in place before
    // the call.
    CFont* oldFont = dc.SelectObject(&fonts.rotated);
    DrawYAxisTitle(dc, m_strYAxisTitle, left);
    dc.SelectObject(oldFont);
    DrawBandTitle(dc, fonts.underlined, m_strPanelTitle, title);
    DrawBandTitle(dc, fonts.plain, m_strXAxisTitle, bottom);

    if (printing)
        graph->Print(&dc, 0, &graphRect);
    else if (!GraphWindowCovers(graphRect))
        graph->DoDraw(dc, graphRect, false);
    dc.SetBkMode(oldMode);

    // The control strip, a child window, is painted after the page by the
    // window system; repainting it from here would paint the page again.
    if (!printing) {
        // The device context lets go of the painter first, and the painter must end before the
        // finished image is copied out.
        imageDC.reset();
        painter->end();
        target.DrawImage(rect.left, rect.top, *m_pSurface);
        m_ShownFace = CurrentFace(rect);
    }
}

// Gathers everything the look of the page depends on. Anything new that DoDraw paints from has to
// be added here, or RepaintAfterPopulate would miss its change.
CQZViewerPanel::PageFace CQZViewerPanel::CurrentFace(const CRect& rect) const
{
    return {m_strPanelTitle,  m_strXAxisTitle, m_strYAxisTitle, rect, m_TitleBandRect, m_BottomBandRect,
            m_LeftBandRect, m_GraphRect, GetSysColor(COLOR_SCROLLBAR)};
}

// True if the graph's own window hides the given part of the page, which makes drawing the graph
// beneath it needless. It must be a direct child of the page, because geometry() is relative to
// the parent widget.
bool CQZViewerPanel::GraphWindowCovers(const CRect& graphRect)
{
    CQZGraph* graph = GetGraphPtr();
    QWidget* window = graph ? graph->GetWidget() : nullptr;
    if (!window || !window->isVisible() || window->parentWidget() != GetWidget())
        return false;
    return window->geometry().contains(
        QRect(graphRect.left, graphRect.top, graphRect.Width(), graphRect.Height()));
}

// Repaints the page only if its look has changed since the last screen drawing, if it was never
// drawn, or if the graph window does not cover its place. The graph itself is repainted in any
// case.
void CQZViewerPanel::RepaintAfterPopulate()
{
    if (!GetSafeHwnd())
        return;
    CQZGraph* graph = GetGraphPtr();
    // The page is drawn from its own fields only: unchanged, the graph
    // window is all that shows the refill.
    const bool pageShown = m_ShownFace && *m_ShownFace == CurrentFace(m_ClientRect) && GraphWindowCovers(m_GraphRect);
    if (!pageShown)
        Invalidate(TRUE);
    // The window system repaints the page without the child windows on it.
    if (graph)
        graph->Invalidate(TRUE);
}

// Reuses one image until the size or the device's pixel ratio changes. A new image has undefined
// contents, so the caller has to fill it first.
QImage& CQZViewerPanel::Surface(int width, int height, const CDC& target)
{
    const QPainter* on = target.GetPainter();
    const double ratio = on && on->device() ? on->device()->devicePixelRatioF() : 1.0;
    if (!m_pSurface || m_pSurface->width() != width || m_pSurface->height() != height || ratio != m_SurfaceRatio) {
        m_pSurface = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
        m_SurfaceRatio = ratio;
    }
    return *m_pSurface;
}

// Centres the text in the rectangle by turning the vector from its middle to its starting point.
// For 90 degrees and an extent of 60 by 16, the start lies 8 pixels right of the centre and 30
// below it, and the text runs upwards from there.
void CQZViewerPanel::DrawRotatedText(CDC& dc, CString text, CRect rect, double degrees, UINT options)
{
    const CSize extent = dc.GetTextExtent(text);
    const double a = degrees * 0.017453292522222223;
    const double w2 = extent.cx / 2.0, h2 = extent.cy / 2.0;
    const int x = rect.left + rect.Width() / 2 -
                  (static_cast<int>(w2 * std::cos(a)) - static_cast<int>(h2 * std::sin(a)));
    const int y = rect.top + rect.Height() / 2 +
                  (static_cast<int>(w2 * std::sin(a)) + static_cast<int>(h2 * std::cos(a)));
    const UINT oldAlign = dc.SetTextAlign(TA_BASELINE);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    dc.ExtTextOut(x, y, options, &rect, text);
    dc.SetBkMode(oldMode);
    dc.SetTextAlign(oldAlign);
}

void CQZViewerPanel::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    const int dpiX = dc->GetDeviceCaps(LOGPIXELSX), dpiY = dc->GetDeviceCaps(LOGPIXELSY);
    // Margins are half an inch, but a whole inch at the bottom, which the footer lines use.
    CRect page(dpiX / 2, dpiY / 2, dc->GetDeviceCaps(HORZRES) - dpiX / 2, dc->GetDeviceCaps(VERTRES) - dpiY);
    // A sheet smaller than its margins has no room for the page.
    if (page.Width() <= 0 || page.Height() <= 0)
        return;
    CFont footer;
    // The face the page's other text has: a face left unnamed is whatever
    // the machine lists first, with other metrics.
    footer.CreateFont(-(dpiY / 6), 400, "Arial");
    const int lineHeight = dpiY / 5;
    int y = page.bottom;

    DoDraw(*dc, page);

    char title[128] = {};
    const bool first = info->m_nCurPage == 1;
    if (first && m_pShell) {
        m_pShell->DoCommand(nullptr, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
        // Whatever the host wrote, the buffer ends within itself.
        title[sizeof title - 1] = 0;
    }

    CFont* old = dc->SelectObject(&footer);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // Prints one footer line and moves down. An empty text takes no room, so the following line
    // moves up into its place.
    auto line = [&](const CString& text, bool data) {
        if (text.empty())
            return;
        CRect r(page.left, y, page.right, y + lineHeight);
        // For the data line the text only decides whether there is anything to print; the drawing
        // is left to OutputFooterDataLine, which asks for the text itself.
        if (data)
            OutputFooterDataLine(dc, &r);
        else
            dc->DrawText(text, &r, 0);
        y += lineHeight;
    };
    line(GetFooterDataLine(), true);
    line(GetFooterWellsLine(), false);
    if (first)
        line("Document: " + CString(title), false);
    dc->SetBkMode(oldMode);
    // Puts the former font back before the local footer font is destroyed.
    dc->SelectObject(old);
}
