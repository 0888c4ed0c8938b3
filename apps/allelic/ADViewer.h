// The "Allelic Discrimination" tab: the allele scatter plot of the wells
// selected in the host's plate grid for one marker, the control strip above
// it (marker, call and the five mouse tools) and the legend of the call
// colours beside it. Calls made here go straight into the document's well
// records with a per-marker selection mark the host sums up.
#pragma once

#include "ADGraph.h"
#include "Controls.h"
#include "Dialog.h"
#include "QZViewerPanel.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CADInternal;
class CADViewer;
class IQZ;
class TAGPLATE;

inline constexpr int IDD_AD_VIEWER_CONTROL = 132;
inline constexpr int IDD_AD_LEGEND = 133;
inline constexpr int IDC_AD_MARKER = 1002;
inline constexpr int IDC_AD_CALL = 1003;
inline constexpr int IDC_AD_ARROW = 1004; // then LASSO, PAN, ZOOMIN, ZOOMOUT
inline constexpr int IDB_AD_LEGEND_FIRST = 134; // to 138, in call order
inline constexpr int kADViewerSearchId = 100;

// The library's own images: a tool button's 21 x 20 face by its resource
// name ("ARROWU", "ZOOMOUTD", ...), a legend swatch (134..138) of 18 x 12
// in its call's colour. A null image for a name the library does not have.
QImage ADToolBitmap(const std::string& name);
QImage ADLegendBitmap(int id);

// The five call texts in code order.
const char* ADCallName(int call);
// A call text's code; -1 for any other text.
int ADCallCode(const CString& text);

// A tool button that can be shown pushed, and tells a double click.
class CADToolButton : public CBitmapButton {
public:
    CADToolButton();
    void SetPushed(bool pushed);
    bool IsPushed() const { return m_bPushed; }
    void DrawItem(DRAWITEMSTRUCT* item) override;
    std::function<void()> onDoubleClick;

private:
    bool m_bPushed = false;
};

class CADViewerControl : public CDialog {
public:
    CADViewerControl(CADViewer* viewer, CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Enter moves on to the next control; Escape does nothing.
    void OnOK() override;
    void OnCancel() override;

    // The five call texts, "Allele X" selected.
    void FillCallList();
    // Emptied, nothing remembered, filled again.
    void ResetCallList();
    // The list filled again with text shown and remembered.
    void ShowCallText(const CString& text);
    void PushTool(int tool);
    CString GetRememberedCall() const { return m_strLastCall; }

    CADToolButton m_Buttons[5];
    CComboBox m_CallCombo;
    CComboBox m_MarkerCombo;
    CADViewer* m_pViewer;
    CString m_strLastCall;

private:
    // "&Marker:" and "&Call:" lead to their lists.
    void SetUpLabelBuddies();
    void OnMarkerChosen();
    void OnCallChosen();
    void OnCallEdited();
    void OnToolClicked(int tool);
    bool m_bRestoring = false;
};

// A bitmap drawn where the dialog has its placeholder.
class CADSwatch : public CWnd {
public:
    explicit CADSwatch(QImage image);
    const QImage& Image() const { return m_Image; }

private:
    QImage m_Image;
};

class CADLegendControl : public CDialog {
public:
    explicit CADLegendControl(CWnd* parent);
    ~CADLegendControl() override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    CADSwatch* Swatch(int call) const;

private:
    std::unique_ptr<CADSwatch> m_Swatches[5];
};

class CADViewer : public CQZViewerPanel, public CADGraphOwner {
public:
    CADViewer(CADInternal* application, IQZ* qz);
    ~CADViewer() override;

    // The strip's and the legend's templates, under the library's module.
    static void RegisterResources(const std::string& module);

    // ---- panel ----
    bool Activate() override;
    void Deactivate() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    void ManageGeometry() override;
    CQZGraph* GetGraphPtr() override { return m_pGraph.get(); }
    IPanel* SearchID(int id) override { return id == kADViewerSearchId ? this : nullptr; }
    CDialog* GetViewerControlPtr() override { return m_pLegend; }
    CString GetFooterDataLine() override;

    // ---- the plot's owner ----
    int GetWellCount() override;
    bool HasPoints() const override { return !m_Points.empty(); }
    bool GetPointXY(int point, float& x, float& y) const override;
    void StoreCall(int point, int call, bool selected) override;
    void ResetMarkerCalls() override;
    void ShowSelectionSummary() override;
    void ResetCallList() override;
    void SetToolCursor(bool on) override;

    // ---- for the strip and the application ----
    CString GetCurrentMarker() const;
    CString GetCurrentCallText() const;
    void AssignCall(int call);
    void GetCallSummary(CString& text, int& count);
    void ShowCallSummary(const CString& text);
    void SetTool(int tool);
    void ResetZoom();
    void ClearSelection();
    // After every analysis: the shown marker's calls start over.
    void OnAnalysisDone();
    int IsDataFlagSet();
    void OnMarkerChosen();
    void OnCallChosen(const CString& text);

    CADGraph* Graph() const { return m_pGraph.get(); }
    CADViewerControl* Strip() const { return m_pControl; }
    CADLegendControl* Legend() const { return m_pLegend; }
    const std::vector<int>& Candidates() const { return m_Candidates; }
    // Point j's well (0 when j is no point).
    int PointWell(int point) const;
    // The names in the document's marker store.
    std::vector<CString> DocumentMarkers();

    static int16_t GetDataCallback(int16_t row, int16_t column, double* value, intptr_t client);
    static int16_t GetLabelCallback(int16_t type, int16_t unused, char* text, int16_t size, intptr_t client);
    static int16_t GetStringCallback(int16_t index, char* text, int16_t size, intptr_t client);

private:
    int OnCreateViewer();
    void OnDestroyViewer();
    TAGPLATE* GetPlate();
    CXErr Send(int32_t request, intptr_t param, intptr_t data);
    // The stored selection's wells that can give the marker's points: those
    // that name it, are not omitted and have readings.
    void CollectCandidates(const CString& marker);
    void UpdateAxisTitles();
    void EmptyPlot();

    struct PointSource {
        int well;
        int slot;
    };

    CADInternal* m_pApplication;
    std::unique_ptr<CADGraph> m_pGraph;
    // x, y of every plotted point.
    std::vector<float> m_Points;
    int32_t m_nDataFlag = 0;
    std::vector<int> m_Candidates;
    std::vector<int> m_PointMap;
    // Which well and marker slot each point came from.
    std::vector<PointSource> m_PointSources;
    CADViewerControl* m_pControl = nullptr;
    CADLegendControl* m_pLegend = nullptr;
    int m_nStripBottom = 0;
};
