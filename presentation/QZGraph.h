// The chart window: one renderer graph and draw environment, fed through
// the owning viewer's callbacks, drawn off screen, with clickable series, a
// draggable column selector and the scale and type dialogs. The viewers'
// graphs (and plug-ins' own) derive from it, so it is exported whole.
#pragma once

#include "Collections.h"
#include "DC.h"
#include "PresentationGraphics.h"
#include "TDGLib.h"
#include "Wnd.h"

#include <cstdint>
#include <string>

// Only pointers to these four classes appear below, so naming them is enough and this header needs
// none of their definitions.
class CDialog;
class CDialogGraphScale;
class CDialogGraphType;
class CQZViewerPanel;

// Passed through to derived graphs after a real-time run.
enum GraphScaleTypes : int { GRAPH_SCALE_AUTO = 0, GRAPH_SCALE_MANUAL = 1, GRAPH_SCALE_AUTO_FROM_RANGE = 2 };

// Scale property bits.
inline constexpr uint32_t QZ_SCALE_Y_LINEAR_ONLY = 0x100;
// This bit and the one above go together with the column window bit in QZMCGraph::SetUpAxes,
// giving 0x1001100.
inline constexpr uint32_t QZ_SCALE_X_LINEAR_ONLY = 0x1000;
inline constexpr uint32_t QZ_SCALE_X_COLUMN_WINDOW = 0x1000000;
// IsRealTimeRunning tests this bit alone, so a run counts as going on exactly while the bit stays
// in the scale property.
inline constexpr uint32_t QZ_SCALE_REALTIME_RUN = 0x10000000;

// The notifications a graph gives its owner, each with the client data.
typedef void (*QZ_IndexCB)(short index, intptr_t client);
// The client value has the width of a pointer, so an owner can pass its own address and cast it
// back inside the function.
typedef void (*QZ_SeriesCB)(int series, intptr_t client);
typedef void (*QZ_NotifyCB)(intptr_t client);

// Derived graphs work on the protected fields directly as well as through the virtual calls. The
// component viewer shows the usual order: Create, Initialize, SetRowsCols, the client value and
// the three data callbacks, then the axes. For new data it sets the shape, calls PrepareGraph, and
// fills the buffer behind the callbacks before it redraws.
class CQZGraph : public CWnd {
public:
    CQZGraph();
    ~CQZGraph() override;

    // ---- own virtual operations ----
    virtual int PrepareGraph();
    virtual bool IsCTType();
    virtual bool IsCTAutoScale();
    virtual void SetCTAutoScale(bool on);
    virtual void SetCTMinMax(double min, double max);
    virtual void GetCTMinMax(double& min, double& max);
    virtual void RealTimeCompleted(int run, GraphScaleTypes type, double min, double max);
    virtual void GetSafeYAxisRange(double& min, double& max);
    virtual int SetAxisScaleType(int axis, int type);
    virtual int SetAxisScaleManualRange(int axis, double a, double b);
    virtual int SetAxisLog(int axis, int on);
    virtual void DoDraw(CDC& dc, CRect& rect, bool dryRun);
    virtual void Print(CDC* dc, DWORD flags, CRect* rect);
    virtual void SetSpecialMin(double v);
    virtual void SetSpecialMax(double v);
    // Virtual so that a graph can adjust the range before it is used: QZMCGraph adds a margin of
    // two percent at both ends and passes the result to axis 1.
    virtual void SetSpecialMinMax(double min, double max);
    virtual double GetLimitedMinFromMax(double min, double max);
    virtual bool IsSpecialAutoscaleMode();
    virtual void SetSpecialAutoscaleMode(bool on);
    // A derived graph answers with the panel that owns it, as QZMCGraph does with its viewer.
    virtual CQZViewerPanel* GetViewer();
    virtual int OpenGraphSettingsDlg();
    virtual void AdjustGridTicks(short ticks);
    virtual int DoDialogGraphScale();
    virtual void SetDialogGraph(CDialog* dialog);
    virtual void DrawCustomControls(CDC& dc);
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // ---- set-up ----
    BOOL Initialize(CPresentationGraphics* pg, int graphType, CWnd* parent);
    BOOL Initialize(int graphType, CWnd* parent);
    int SetPG(CPresentationGraphics* pg);
    int SetDefaultGraphAttributes();
    // Refused (0, nothing changed) outside 0..32767.
    int SetRowsCols(int rows, int cols);
    int UpdateGraphDataInfo();
    // The callbacks cast this value back to their viewer, so the object behind it must live for as
    // long as the graph can still ask for data.
    int SetClientCallBackPtr(intptr_t client);
    int SetGetDataCallBack(TDG_GetDataCB fn);
    int SetGetLabelCallBack(TDG_GetLabelCB fn);
    int SetGetStringCallBack(TDG_GetStringCB fn);

    // ---- selector ----
    short GetSelectorIndex() const { return m_nSelectorIndex; }
    // A short is wide enough, because SetRowsCols accepts no more than 32767 columns.
    void SetSelectorIndex(short index);

    // ---- graph type ----
    void AddGraphType(int type);
    int CanDoGraphType(int type) const;
    int SetGraphType(int type);
    int SetGraphType(int type, int notify);
    int GetGraphType(int& type);
    int SetGraphLineType(int kind);
    int GraphLineType() const { return m_nLineType; }
    int BarShowDepth();
    void SetBarShowDepth(int on);

    // ---- colours and series ----
    int SetBackgroundColor(COLORREF c);
    int SetAreaColor(COLORREF c);
    int SetGridColor(COLORREF c);
    int SetLegendColor(COLORREF c);
    int SetSeries_LineColor(int series, COLORREF c);
    int SetSeries_MarkerLineColor(int series, COLORREF c);
    int SetSeries_MarkerAreaColor(int series, COLORREF c);
    int SetSeries_DataTextColor(int series, COLORREF c);
    int SetSeries_MarkerBorderVisible(int series, int visible);
    int SetSeries_Transparent(int series, int transparent);
    int SetSeries_MarkerShape(int series, int shape);
    int SetSeries_LineWidth(int series, int width);
    int SetSeries_ShowLineMarker(int series, int line, int marker);
    int SetSeriesProperties(int series, int markers, int line, int shape);
    void SetDefaultSeriesColors();
    void GetSeries_Label(int series, CString* label);
    void GetSeries_Color(int series, COLORREF& color);
    int IsUsingDefaultLineColors() const { return m_bUseDefaultColors; }
    // Only stores the flag and recolours nothing by itself. The component viewer clears it before
    // it gives a series its own line colour.
    void UseDefaultLineColors(int on) { m_bUseDefaultColors = on; }

    // ---- layout and text ----
    int SetLineWidth(int width);
    int LineWidth() const { return m_nLineWidth; }
    int SetMarkerSize(int size);
    int MarkerSize() const { return m_nMarkerSize; }
    // Only records the place; the call itself neither writes an attribute nor redraws.
    void SetLegendLocation(int location) { m_nLegendLocation = location; }
    void SetShowLegend(int on);
    void SetShowTitle(int on);
    void SetShowXAxisTitle(int on);
    void SetShowYAxisTitle(int on);
    void SetAxisLabelTextSize(int size, int unit);
    void SetTitleTextSize(int size, int unit);

    // ---- axes ----
    void GetAxisScaleType(int axis, int& type);
    void GetAxisScaleManualRange(int axis, double& min, double& max);
    int SetAxisShowZeroLine(int axis, int on);
    void GetAxisLog(int axis, int& on);
    int SetAxisGridStyle(int axis, int major, int minor);
    int SetAxisGridStyleOrd(int axis, int major, int minor);
    int SetAxisGridMajorCount(int axis, int count);
    int SetAxisGridMinorCount(int axis, int count);
    // Columns are counted per label, so the number must be at least 1. The component viewer passes
    // max(1, columns / 20), which is 2 for 45 columns.
    int SetOrdinalLabelFreq(int every);
    int SetAxisOrdinalLabelFrequency(int axis, int every, int start);

    // ---- world mapping ----
    void CalculateWorldRect();
    static double GetLogMinFromActual(double v);
    static double GetLogMaxFromActual(double v);

    // ---- state ----
    int GetScaleProperty() const { return static_cast<int>(m_dwScaleProperty); }
    // Replaces the whole word instead of adding bits. A caller that wants to keep a bit, the
    // real-time one included, must read the present value and put it back in.
    void SetScaleProperty(int bits) { m_dwScaleProperty = static_cast<uint32_t>(bits); }
    bool IsRealTimeRunning() const { return (m_dwScaleProperty & QZ_SCALE_REALTIME_RUN) != 0; }
    bool SupportsRealTime() const { return m_bRealTimeSupport != 0; }
    // Stores exactly 1 or 0, which SupportsRealTime turns back into a bool.
    void EnableRealTimeSupport(bool on) { m_bRealTimeSupport = on ? 1 : 0; }
    double GetSpecialMin() const { return m_dSpecialMin; }
    double GetSpecialMax() const { return m_dSpecialMax; }
    void DryRun();
    // Whether drawing leaves the graph's own attributes alone.
    void SetAttrLock(int on) { m_bAttrLock = on; }

    // What the dialogs read.
    int GetGraphFamily() const { return m_nGraphFamily; }
    int GetRows() const { return m_nRows; }
    int GetCols() const { return m_nCols; }
    int GetFirstSelectableColumn() const { return m_nFirstSelectable; }
    int GetLastSelectableColumn() const { return m_nLastSelectable; }
    // Both ends are inclusive and count from 1, so 5 and 20 select sixteen columns.
    void SetSelectableColumns(int first, int last);
    // The upper end a selectable range may reach. The component viewer opens the range again from
    // 1 to the limit when the last column lies beyond it or the limit changes.
    int GetColumnLimit() const { return m_nColumnLimit; }
    // Null until a renderer graph has been stored, so callers must be ready for that.
    GraphPtr GetGraph() const { return m_pGraph; }
    DrawEnvPtr GetDrawEnv() const { return m_pDrawEnv; }
    CDialogGraphScale* GetScaleDialog() const { return m_pScaleDialog; }
    CDialogGraphType* GetTypeDialog() const { return m_pTypeDialog; }

protected:
    void GetSelectorRect(CRect* rect);
    void MoveSelectorRect();
    long MouseXToIndex(int x);

    void AdjustGraph(CDC* dc);
    void AdjustLegend(CDC* dc);
    void AdjustTextObjects(CDC* dc);
    void AdjustFrame(CDC* dc);
    void GetFrameDeviceRect(CRect& rect);

    // Sizes between percent, screen pixels and the renderer's virtual units.
    static int PercentToSize(double percent);
    static int TenthPercentToSize(double tenths);
    static int PercentToPosition(double percent);
    int ScreenToGraphWidth(CDC* dc, int pixels);
    int ScreenToGraphHeight(CDC* dc, int pixels);
    int GraphToScreenWidth(int size);
    int GraphToScreenHeight(int size);

    bool DeviceToWorld(const CPoint& p, float& x, float& y);
    bool WorldToDevice(float x, float y, CPoint& p);

    int VerifyDryRun();
    int DoDialogGraphType();

    // Raw attribute access; the places not given are "none".
    short SetAttr(int layer, int object, int series, int point, int attribute, const void* value);
    short SetAttr(int layer, int object, int series, int attribute, const void* value);
    short SetAttr(int layer, int object, int attribute, const void* value);
    short SetAttr(int layer, int attribute, const void* value);
    // As with SetAttr, nothing checks the type behind the pointer; the variable must be wide
    // enough for what the attribute writes.
    short GetAttr(int layer, int object, int series, int point, int attribute, void* value);
    short GetAttr(int layer, int object, int series, int attribute, void* value);
    short GetAttr(int layer, int object, int attribute, void* value);
    short GetAttr(int layer, int attribute, void* value);

    // Window messages.
    void OnPaint(CDC* dc);
    void OnLButtonDown(CPoint p);
    void OnMouseMove(CPoint p);
    void OnLButtonUp(CPoint p);
    void OnLButtonDblClk(CPoint p);
    void OnSize(int cx, int cy);
    // The mouse went elsewhere: a selector drag is over.
    void OnCaptureChanged();

    // ---- data, in order ----
    int m_nGraphType = 2;
    int m_nLineType = 22;
    int m_nGraphFamily = 0;

    // The three data functions start as null and are set one by one, so a graph can exist for a
    // while with only some of them.
    TDG_GetDataCB m_pfnGetData = nullptr;
    TDG_GetLabelCB m_pfnGetLabel = nullptr;
    TDG_GetStringCB m_pfnGetString = nullptr;
    intptr_t m_nClient = 0;
    TDG_PageCB m_pfnPage = nullptr;

    // Rows are the series and columns the points along X. QZMCGraph::SetShape writes both
    // directly, without the range check of SetRowsCols.
    int m_nRows = 0;
    int m_nCols = 0;
    // The starting range of 1 to 0 is empty: last - first + 1 gives 0 columns.
    int m_nFirstSelectable = 1;
    int m_nLastSelectable = 0;
    int m_nColumnLimit = 0;

    int m_bAttrLock = 0;
    int m_bSelectorMode = 0;

    // The five notifications start as null, so each must be tested before it is called.
    QZ_IndexCB m_pfnSelectorReleased = nullptr;
    QZ_IndexCB m_pfnSelectorMoved = nullptr;
    QZ_SeriesCB m_pfnPointClicked = nullptr;
    QZ_NotifyCB m_pfnGraphTypeChanged = nullptr;
    QZ_NotifyCB m_pfnDefaultColorsApplied = nullptr;

    // A borrowed pointer. The application object owns the binding and drops it with the last
    // presentation object, so graphs must be gone before then.
    CPresentationGraphics* m_pPG = nullptr;

    GraphPtr m_pGraph = nullptr;
    DrawEnvPtr m_pDrawEnv = nullptr;
    int m_bDryRunPending = 0;
    SelListPtr m_pSelectorList = nullptr;
    SelListPtr m_pClickList = nullptr;
    SelItemPtr m_pSelectedItem = nullptr;
    TDG_Hit m_Hit{};
    TDG_VRect m_FrameRect{};

    BYTE m_bRedraw = 1;
    // On from the start, so a viewer with colours of its own has to switch it off.
    int m_bUseDefaultColors = 1;
    int m_bDefaultColorsApplied = 0;

    // Starts zeroed, so no type counts as allowed until its entry is set.
    int m_bGraphTypeAllowed[5] = {};

    int m_nLineWidth = 1;
    // The line width was converted against a page one pixel high (the
    // window had no size yet): convert it again at the first real page.
    bool m_bLineWidthOnBlankPage = false;
    void ConvertLineWidthOnFirstRealPage();
    int m_nMarkerSize = 1;
    int m_nLegendLocation = 1;
    // A size has a meaning only together with its unit, which is why the setters take both at
    // once.
    int m_nAxisLabelTextSize = 12, m_nAxisLabelTextUnit = 0;
    int m_nTitleTextSize = 12, m_nTitleTextUnit = 0;
    int m_nLegendTextSize = 10, m_nLegendTextUnit = 0;

    CDialogGraphScale* m_pScaleDialog = nullptr;
    CDialogGraphType* m_pTypeDialog = nullptr;

    float m_fXMin = 0, m_fXMax = 0, m_fYMin = 0, m_fYMax = 0;

    // Until a range is given the pair reads -1 to 0, which looks like any other range; nothing in
    // the values marks them as unset.
    double m_dSpecialMin = -1.0;
    double m_dSpecialMax = 0;

    BYTE m_bRealTimeSupport = 0;
    // Held unsigned for the bit tests; the casts in GetScaleProperty and SetScaleProperty keep all
    // 32 bits.
    uint32_t m_dwScaleProperty = 0;
    // Has the width of the index that the QZ_IndexCB notifications carry.
    int16_t m_nSelectorIndex = 0;
    int16_t m_nLastDrawnIndex = 0;
    CRect m_SelectorRect;

private:
    // The device the size conversions measure: set while printing.
    CDC* m_pMeasureDC = nullptr;
    // The graph's rectangle on the page while it prints (empty otherwise).
    CSize m_printExtent;
    bool m_bCaptured = false;
    int ColourAttr(int layer, int object, int series, int attribute, COLORREF c);
    void WriteSeriesMode(int series, int mode);
    void RunPendingDryRun();
    bool XLabelsVertical();
};
