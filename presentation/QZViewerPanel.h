// The base of every graph viewer: a page of one graph window under a title,
// above an X axis title and beside a turned Y axis title, with the derived
// viewer's control dialog on the right; drawn on screen and on paper, where
// footer lines follow the graph. Plug-ins derive their own viewers from it.
#pragma once

#include "Collections.h"
#include "Panel.h"

#include <cstdint>
#include <memory>
#include <optional>

class CDialog;
class QImage;
class KVR2FileManager;

class CQZViewerPanel : public IPanel {
public:
    // qz: the presentation object (viewers hand it over as a CXDispatch).
    explicit CQZViewerPanel(CXDispatch* qz);
    ~CQZViewerPanel() override;

    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void ManageGeometry() override;
    bool Populate(POPULATE_REASON reason) override = 0;
    CQZGraph* GetGraphPtr() override = 0;

    // ---- own virtual operations ----
    virtual CDialog* GetViewerControlPtr() = 0;
    virtual void SetThresholdBar(float threshold);
    // The whole page into rect: through an image on screen, directly on a
    // printer (where the bands are measured again for the page).
    virtual void DoDraw(CDC& dc, CRect& rect);
    virtual CString GetFooterDataLine();
    virtual CString GetFooterWellsLine();
    virtual void OutputFooterDataLine(CDC* dc, CRect* rect);
    // Whether a refill is due: always before the first and after a change,
    // otherwise for everything but printing and activation.
    virtual bool Need2Populate(POPULATE_REASON reason);
    virtual void DrawYAxisTitle(CDC& dc, CString title, CRect rect);

    int GetRows();
    int GetCols();
    // The text centred on rect, turned by degrees (counter-clockwise).
    void DrawRotatedText(CDC& dc, CString text, CRect rect, double degrees, UINT options);
    // "NULL" while the viewer has no title.
    CString GetViewerPanelTitle();
    // The file's reading count, 1 while it has none.
    int GetProtocolCycleNumber();

    // The largest buffer a viewer may ask for, in values.
    static constexpr int kMaxBufferValues = 1 << 24;

protected:
    // Replaces the buffer by one of n values when n exceeds the capacity;
    // clear zeroes it whole. False (the buffer unchanged) for n below 1 or
    // beyond kMaxBufferValues.
    bool GrowGraphBuffer(int n, bool clear);
    // Replaces the buffer by n zeroed values when n exceeds the capacity.
    bool GrowLabelBuffer(int n);

    // The base's handlers; a derived viewer that maps these messages itself
    // calls them from its own.
    int OnCreate();
    void OnDestroy();
    void OnPaint(CDC* dc);
    // Asks for a refill to be shown: the graph window alone while the page
    // around it (titles, bands, size) is the one last painted, the whole
    // page otherwise. The window system paints when the program is next
    // idle, once for however many refills came before.
    void RepaintAfterPopulate();

    KVR2FileManager* m_pFileManager = nullptr;
    CXDispatch* m_pShell = nullptr;
    CXDispatch* m_pQZ = nullptr;
    float* m_pGraphBuffer = nullptr;
    int16_t* m_pLabelBuffer = nullptr;
    uint8_t m_bPopulated = 0;
    uint8_t m_bNeedsRefresh = 1;
    ONSELECTWELL m_Selection;
    int m_nWellCount = 0;
    int m_nTitleBandHeight = 0;
    int m_nBottomBandHeight = 0;
    int m_nLeftBandWidth = 0;
    int m_nGraphBufferSize = 0;
    int m_nLabelBufferSize = 0;
    CRect m_ClientRect;
    CRect m_GraphRect;
    CRect m_ControlRect;
    CRect m_TitleBandRect;
    CRect m_BottomBandRect;
    CRect m_LeftBandRect;
    CString m_strPanelTitle;
    CString m_strXAxisTitle;
    CString m_strYAxisTitle;

private:
    // The screen page is drawn here first, then shown whole; kept from one
    // paint to the next and made anew only for another size or device.
    QImage& Surface(int width, int height, const CDC& target);
    std::unique_ptr<QImage> m_pSurface;
    double m_SurfaceRatio = 0.0;
    // What the screen page last showed around its graph window.
    struct PageFace {
        CString panelTitle, xTitle, yTitle;
        CRect client, title, bottom, left, graph;
        COLORREF back = 0;
        bool operator==(const PageFace&) const = default;
    };
    PageFace CurrentFace(const CRect& rect) const;
    // Whether the graph window covers its rectangle of the page: the page
    // need not draw what the window paints over.
    bool GraphWindowCovers(const CRect& graphRect);
    std::optional<PageFace> m_ShownFace;
};
