// The control bar beside the amplification plot: which plot, which
// detector, that detector's analysis settings and the Analyze button. It
// edits the document's settings directly: every accepted change goes into
// the map the viewer has from the document, and the viewer redraws.
#pragma once

#include "AnalysisSettingsControls.h"
#include "QZAmpGraph.h"

class CQZAmpViewer;

// The exchange and the handlers find controls by these ids, so they must differ from each other
// and from the IDC_AS_ ids used in the same template. Only the Analyze button and the two combos
// are mapped to handlers; the labels and the group box just need an id to be bound.
enum : int {
    IDD_QZ_AMP_CONTROL = 909,
    IDC_QZ_AMP_DATA_LABEL = 8100,
    IDC_QZ_AMP_DETECTOR_LABEL = 8101,
    IDC_QZ_AMP_SETTINGS_GROUP = 8102,
    IDC_QZ_AMP_THRESHOLD_LABEL = 8103,
    IDC_QZ_AMP_START_LABEL = 8104,
    IDC_QZ_AMP_END_LABEL = 8105,
    IDC_QZ_AMP_ANALYZE = 8064,
    IDC_QZ_AMP_DATA = 8065,
    IDC_QZ_AMP_DETECTOR = 8066,
};

// Posted by the viewer after it populated: the bar takes the edit's threshold.
inline constexpr UINT WM_QZ_BOOTSTRAPTHRESHOLD = WM_USER + 500;

namespace qz {
// These texts are both what the combo shows and what GetAmpPlotDataType compares with, so the two
// uses have to share the constants.
inline constexpr const char* kPlotDeltaRn = "Delta Rn vs Cycle";
inline constexpr const char* kPlotCt = "Ct vs Well Position";
inline constexpr const char* kPlotRn = "Rn vs Cycle";
} // namespace qz

// Create it with its viewer as parent; the combos can be used once the data exchange has run. The
// cbo methods let the viewer fill and read the combos without touching the members, and they
// tolerate a missing window.
class CQZAmpViewerControl : public AnalysisSettingsControls {
public:
    // The parent is the viewer.
    CQZAmpViewerControl(bool flag, CQZAmpViewer* viewer, int templateId = IDD_QZ_AMP_CONTROL);
    ~CQZAmpViewerControl() override;

    // ---- overrides ----
    CString GetDetector() override;
    bool IgnoreAnalysisSettingsControls() override;
    CQZViewerPanel* GetViewerPanel() override;
    void AsyncAnalysisSettings(bool changed) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

    // ---- own virtual operations, in order ----
    virtual int cboDetectorGetCurSel();
    virtual void cboDetectorInsertString(int index, const CString& text);
    virtual void cboDetectorResetContent();
    virtual int cboDetectorGetCount();
    virtual void cboDetectorSetCurSel(int index);
    virtual void cboDetectorGetWindowText(CString& text);
    virtual void cboDetectorGetLBText(int index, CString& text);
    // Enabling has no effect while the detector list is empty.
    virtual void cboDetectorEnableWindow(int enable);
    virtual void cboDataGetLBText(int index, CString& text);
    virtual int cboDataGetCurSel();
    virtual void ShowAnalysisSettingsFromDocumentMap();
    virtual void EnableControls(int enable);
    virtual void EnableRealTimeControls(int enable);
    virtual void EnableAllControls(int enable);
    virtual void EnableAnalyzeControl(int enable);
    // The caller has to notify the viewer itself.
    virtual void ApplyNewThreshold(float value);
    // For the all-detectors choice without an entry of its own, true means that at least one
    // detector is automatic, not that all are.
    virtual bool IsControlAutoThreshold();
    virtual bool IsDataSeries();
    // Reports the stored settings, not the text in the edits, and leaves the outputs alone when
    // nothing is found.
    virtual void GetAnalysisSettingsFromDocumentMap(CString detector, int& start, int& end, float& threshold,
                                                    bool& autoBaseline, bool& autoCt);
    virtual CString GetCurrentDetectorName() const;
    virtual CString SetCurrentDetectorName(const CString& name);
    virtual bool SetCurrentDetector(CString name);
    // The kind is one of the AS_SAVE_ values. Call it after ValidateControls has accepted the
    // input, as the handlers do.
    virtual void SaveLocalChanges(int kind);
    virtual AmplificationPlotType GetAmpPlotDataType();
    virtual void UpdateAutoBaselineControls();
    virtual void UpdateAutoThresholdControls();

    // The threshold edit's value: 0.2 for "(mixed)".
    float GetThresholdFromEdit();
    // The raw text, so "(mixed)" comes back as it stands, where GetThresholdFromEdit replaces it
    // with a number.
    CString GetThresholdText() const { return m_ThresholdEdit.GetWindowText(); }

protected:
    void OnSelEndOkDataCombo();
    void OnSelEndOkDetectorCombo();
    void OnClickAnalyzeButton();
    void OnKillFocusAmpThresholdEdit();
    void OnKillFocusAmpBaselineStartEdit();
    void OnKillFocusAmpBaselineEndEdit();
    void OnAutoCt();
    void OnManualCt();
    void OnAutoBaseline();
    void OnManualBaseline();
    LRESULT BootstrapThreshold(WPARAM, LPARAM);
    void ChangeAutoCTState(bool automatic);
    void ChangeAutoBaselineState(bool automatic);
    // The edits of start (kind 0) and end (kind 1) losing the focus.
    void KillFocusBaselineEdit(CEdit& edit, int& remembered, int kind);
    void RedrawViewer();

    // ---- data, in order ----
    CStatic m_ThresholdLabel;
    CStatic m_StartLabel;
    CStatic m_EndLabel;
    CStatic m_DetectorLabel;
    CStatic m_DataLabel;
    CButton m_OK;
    CButton m_Analyze;
    CStatic m_SettingsGroup;
    CComboBox m_DetectorCombo;
    CComboBox m_DataCombo;
    // The last known detector name. It answers for the combo while that is empty, and the
    // selection handler compares with it to detect a real change.
    CString m_strCurrentDetector;
    bool m_bFlag;
    // Must be the same for showing, saving and updating, so it is read from here each time.
    bool m_bKeepLayout = false;
    // Not owned: the destructor leaves it alone. It may be null, and it must outlive this bar,
    // whose handlers use it.
    CQZAmpViewer* m_pViewer;
};

// A control over every detector of the query; nothing in the system makes it.
class CAmpViewerControl : public AnalysisSettingsControls {
public:
    CAmpViewerControl(CQZAmpViewer* viewer, int templateId);

    CString GetDetector() override;
    CQZViewerPanel* GetViewerPanel() override;
    bool GetAnalysisSettingsDetectorMap(CAnalysisSettingsDetectorMap& out) override;
    void AsyncAnalysisSettings(bool changed) override;

    // The stubs from here on mirror the other class's operations for a bar without combos: -1
    // means no selection, 0 an empty list, and the text getters leave the caller's string
    // unchanged.
    virtual int cboDetectorGetCurSel() { return -1; }
    virtual void cboDetectorInsertString(int, const CString&) {}
    virtual void cboDetectorResetContent() {}
    virtual int cboDetectorGetCount() { return 0; }
    virtual void cboDetectorSetCurSel(int) {}
    virtual void cboDetectorGetWindowText(CString&) {}
    virtual void cboDetectorGetLBText(int, CString&) {}
    virtual void cboDetectorEnableWindow(int) {}
    virtual void cboDataGetLBText(int, CString&) {}
    virtual int cboDataGetCurSel() { return -1; }
    virtual void ShowAnalysisSettingsFromDocumentMap();
    virtual void EnableControls(int) {}
    virtual void EnableRealTimeControls(int) {}
    virtual void EnableAllControls(int) {}
    virtual void EnableAnalyzeControl(int) {}
    virtual void ApplyNewThreshold(float) {}
    virtual bool IsControlAutoThreshold() { return false; }
    virtual bool IsDataSeries() { return false; }
    virtual void GetAnalysisSettingsFromDocumentMap(CString, int&, int&, float&, bool&, bool&) {}
    // Fixed, in step with GetDetector; SetCurrentDetector answers false because the choice can't
    // change.
    virtual CString GetCurrentDetectorName() const { return qz::kAllDetectors; }
    virtual CString SetCurrentDetectorName(const CString&) { return {}; }
    virtual bool SetCurrentDetector(CString) { return false; }
    virtual void SaveLocalChanges(int kind);
    virtual AmplificationPlotType GetAmpPlotDataType() { return AMP_PLOT_DELTA_RN; }
    // Passes false where the other class passes its layout flag, as do the show and save methods
    // here.
    virtual void UpdateAutoBaselineControls() { UpdateBaselineControls(false); }
    virtual void UpdateAutoThresholdControls() { UpdateThresholdControls(); }

private:
    // Not owned and possibly null; each method that uses it for settings tests it first.
    CQZAmpViewer* m_pViewer;
};
