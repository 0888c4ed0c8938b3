// The "Amplification Plot" page of a real-time document: the amplification
// graph on the left and its control bar on the right. It fills the graph
// from the document's analysis storage (reporter curves per well and
// detector, Ct per well), follows a run as readings arrive, shows the
// current detector's threshold as the draggable bar and hands a dragged
// threshold to the control bar. The quantification plug-in gets it from
// the presentation object as an IPanel.
#pragma once

#include "AnalysisSettings.h"
#include "QZAmpGraph.h"
#include "QZViewerPanel.h"

#include <cstdint>
#include <memory>

class CQZAmpViewerControl;
class CPresentationGraphics;

class CQZAmpViewer : public CQZViewerPanel {
public:
    // qz: the presentation object.
    explicit CQZAmpViewer(CXDispatch* qz);
    ~CQZAmpViewer() override;

    // ---- overrides ----
    const CRuntimeClass* GetRuntimeClass() const override;
    bool Activate() override;
    void Deactivate() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    CQZGraph* GetGraphPtr() override;
    IPanel* SearchID(int id) override;
    void EnableAnalysis(bool enable) override;
    CDialog* GetViewerControlPtr() override;
    void SetThresholdBar(float threshold) override;
    CString GetFooterDataLine() override;

    // ---- own virtual operations, in order ----
    virtual bool Init();
    virtual bool IsCtVsWell();
    virtual bool IsDeltaRN();
    virtual bool IsControlAutoThreshold();
    virtual AmplificationPlotType GetPlotType();
    virtual void UpdateEnabledControls();
    virtual void UpdateThresholdFromBar(float threshold);
    virtual CString GetCurrentDetectorName();
    virtual bool IsQuerySet();
    virtual void SetQuery(bool on);
    virtual void InstantiateGraph();
    virtual void InstantiateViewerControl(bool flag, CQZAmpViewer* viewer);
    virtual bool PopulateHelper(POPULATE_REASON reason, bool refill);
    virtual bool PostPopulateHelper(POPULATE_REASON reason);
    virtual bool GetRnResults(float*& buffer, int& rows, int& cols);
    virtual bool GetDeltaRnResults(float*& buffer, int& rows, int& cols);
    virtual bool GetCtResults(float*& buffer, int& rows, int& cols);
    virtual AmplificationPlotType GetAmpPlotDataType();
    virtual bool UpdateAnalysisSettingsControls();

    // ---- what the control bar calls ----
    void SelEndOkDataCombo(CString text);
    // Asks the host to pick the same detector in its settings dialog.
    bool SetCurrentDetector(CString name);
    void PopulateDetectorCombo();
    void Analyze();
    bool IsAnalyzeEnabled();
    void AsyncAnalysisSettings(bool changed);
    // The document's own settings holder (null without a host).
    CAnalysisSettingsDetectorMap* GetAnalysisSettingsDetectorMapPtr();

    // ---- what the graph calls ----
    void EngageHorizontalDragCursor(int on);
    void EngageLockedHorizontalDragCursor(int on);

    // ---- flags and settings ----
    bool IsAnalyzed();
    bool IsRealTimeReady();
    CAnalysisSettingsMap* GetAnalysisMapPtr() const { return m_pAnalysisMap; }
    void GetOnSelectedWell(ONSELECTWELL& selection) const { selection = m_Selection; }
    bool SetThresholdDirty(bool dirty);
    bool Lookup(CString detector, CAnalysisSettings*& settings);
    bool GetCurrentAnalysisSettingsPtr(CAnalysisSettings*& settings);
    bool AllThresholdsTheSame();
    bool IsMixed();
    bool SetAnalysisSettings(const char* detector, int start, int end, float threshold, bool spare);
    bool LoadAnalysisSettings();
    void ConfigureForRealTime();
    void InitRealTimeYScale();

    // ---- ours ----
    CQZAmpGraph* GetAmpGraph() const { return m_pGraph.get(); }
    CQZAmpViewerControl* GetControl() const { return m_pControl.get(); }
    bool IsAbsoluteQuantification() const;
    int GetSeriesFilled() const { return m_nSeriesFilled; }
    CString GetShownPlotText() const { return m_strShownPlot; }

    // The graph callbacks; client is the viewer.
    static int16_t GraphData(int16_t row, int16_t column, double* value, intptr_t client);
    static int16_t GraphLabel(int16_t row, int16_t column, char* buffer, int16_t size, intptr_t client);
    static int16_t GraphString(int16_t index, char* buffer, int16_t size, intptr_t client);

protected:
    int OnAmpCreate();
    void OnAmpDestroy();

    // The reporter fill shared by the Rn and delta Rn plots.
    bool GetReporterResults(bool second, float*& buffer, int& rows, int& cols);
    // The document's detector names (4305).
    CStringList DocumentDetectorNames();
    // The wells the loops run over: the smaller of the host's count and the
    // plate's size.
    int PlateWellCount() const;
    int AskInt(int32_t request);

    struct AxisState {
        int log;
        int type;
        double min, max;
    };
    AxisState* AxisStateOf(const CString& plotText);

    // ---- data, in order ----
    CAnalysisSettingsMap* m_pAnalysisMap = nullptr;
    std::unique_ptr<CQZAmpGraph> m_pGraph;
    std::unique_ptr<CQZAmpViewerControl> m_pControl;
    int m_nSeriesFilled = 0;
    BYTE m_bRealTimeScaleInitialised = 0;
    AxisState m_DeltaRnAxis{1, 2, 0.0001, 10.0};
    AxisState m_RnAxis{1, 2, 0.0001, 10.0};
    AxisState m_CtAxis{0, 0, -1.0, 1.0};
    CString m_strShownPlot;
    int m_nAnalysed = 0;
    int m_nDataFlag2 = 0;
    int m_nDataFlag = 0;
    int m_nPreviousDataFlag = 0;
};
