// The threshold, baseline and Ct-mode controls every place shares where a
// user edits the Ct analysis settings of detectors: the analysis settings
// dialogs of the program and the control bar of the amplification viewer.
// It shows one detector's settings, or every detector's under "All" with
// "(mixed)" where they differ, validates what is typed and writes each
// accepted change into that detector, or into every detector under "All".
// A derived dialog supplies the template (with the eleven controls below)
// and connects the handlers in its own message map.
#pragma once

#include "AnalysisSettings.h"
#include "Collections.h"
#include "Controls.h"
#include "Dialog.h"

class CQZViewerPanel;
struct CRuntimeClass;

enum : int {
    IDC_AS_START_PLACEHOLDER = 5922,
    IDC_AS_END_PLACEHOLDER = 5923,
    IDC_AS_THRESHOLD = 5924,
    IDC_AS_START = 5925,
    IDC_AS_END = 5926,
    IDC_AS_AUTO_CT = 5930,
    IDC_AS_MANUAL_CT = 5931,
    IDC_AS_AUTO_BASELINE = 5932,
    IDC_AS_MANUAL_BASELINE = 5933,
    IDC_AS_AUTO_BASELINE2 = 5934,
    IDC_AS_MANUAL_BASELINE2 = 5935,
};

// The kinds of setting SaveAnalysisSetting writes.
enum : int {
    AS_SAVE_START = 0,
    AS_SAVE_END = 1,
    AS_SAVE_THRESHOLD = 2,
    AS_SAVE_AUTO_BASELINE = 3,
    AS_SAVE_AUTO_CT = 4,
};

namespace qz {
inline constexpr const char* kAllDetectors = "All";
inline constexpr const char* kMixed = "(mixed)";
} // namespace qz

class AnalysisSettingsControls : public CDialog {
public:
    // Without a template (the derived class or the caller gives one).
    AnalysisSettingsControls();
    AnalysisSettingsControls(int templateId, CWnd* parent);
    ~AnalysisSettingsControls() override;

    static const CRuntimeClass* GetThisClass();

    // ---- own virtual operations, in order ----
    // A null holder shows the working settings.
    virtual void ShowAnalysisSettings(bool keepLayout, const CString& detector, CQZViewerPanel* viewer,
                                      CAnalysisSettingsDetectorMap* holder);
    virtual CString GetDetector();
    // True keeps the baseline layout as it is.
    virtual bool IgnoreAnalysisSettingsControls();
    // The viewer whose threshold bar follows the threshold.
    virtual CQZViewerPanel* GetViewerPanel();
    // Points out (without owning) at the map the controls write into.
    virtual bool GetAnalysisSettingsDetectorMap(CAnalysisSettingsDetectorMap& out);
    // After settings were applied.
    virtual void AsyncAnalysisSettings(bool changed);
    virtual void SetDetector(const CString& detector);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // ---- operations ----
    // ValidateBaselineThreshold on the detector and the three edits, its
    // messages owned by this dialog; kill focus meanwhile does nothing.
    bool ValidateControls();
    void SaveAnalysisSetting(int kind, bool keepLayout, const CString& detector, CQZViewerPanel* viewer,
                             CAnalysisSettingsDetectorMap* holder);
    void UpdateBaselineControls(bool keepLayout);
    void UpdateThresholdControls();
    void ShowSettingsValues(CAnalysisSettings& settings);
    void DeleteLocalSettings();
    void CopySettingsTo(CAnalysisSettingsDetectorMap* holder);
    void CopySettingsFrom(CAnalysisSettingsDetectorMap* holder);
    void ApplyAutoCtChoice(bool automatic);
    void ApplyAutoBaselineChoice(bool automatic);
    void ApplyBaselineStart();
    void ApplyBaselineEnd();
    void ApplyThreshold();
    bool SaveAllEdits();
    bool GetControlValues(CString& detector, float& threshold, int& start, int& end, bool& autoBaseline,
                          bool& autoCt);

    // The working settings the controls edit when no holder is given.
    CAnalysisSettingsDetectorMap& WorkingSettings() { return m_WorkingSettings; }
    bool IsBusy() const { return m_bBusy; }
    bool IsQueryOnly() const { return m_bQueryOnly; }
    void SetQueryOnly(bool on) { m_bQueryOnly = on; }
    // The remembered values a failed validation restores.
    float GetRememberedThreshold() const { return m_fThreshold; }
    int GetRememberedStart() const { return m_nBaselineStart; }
    int GetRememberedEnd() const { return m_nBaselineEnd; }
    int GetRememberedAutoBaseline() const { return m_nAutoBaseline; }
    int GetRememberedAutoCt() const { return m_nAutoCt; }
    // Whether the four radio buttons are drawn flat (mixed Ct states).
    bool AreRadiosFlat() const { return m_bFlatRadios; }

    // Texts of the library's own formats.
    static CString FormatThreshold(double value);
    static CString FormatCycle(int value);
    // A text as the C library reads its start ("abc" is 0).
    static double TextToNumber(const CString& text);
    static int TextToWhole(const CString& text);

protected:
    // Check state of a radio button of the set (0, 1, 2; -1 for anything
    // else a button may report).
    virtual int CheckState(int id) const;
    void SetRadioChecks(int onId, int offId, bool on);
    void SetRadiosFlat(bool flat);
    // The map a handler writes into, through a temporary holder.
    void SaveThroughHolder(int kind);
    // Whether the settings take part in "All".
    bool InAll(const CAnalysisSettings* settings) const;

    // ---- data, in order ----
    CEdit m_StartPlaceholder;
    CEdit m_EndPlaceholder;
    CEdit m_ThresholdEdit;
    CEdit m_StartEdit;
    CEdit m_EndEdit;
    CButton m_AutoCt;
    CButton m_ManualCt;
    CButton m_AutoBaseline;
    CButton m_ManualBaseline;
    CButton m_AutoBaseline2;
    CButton m_ManualBaseline2;
    CString m_strDetector;
    float m_fThreshold = 0.2f;
    int m_nBaselineStart = 6;
    int m_nBaselineEnd = 15;
    bool m_bBusy = false;
    int m_nAutoBaseline = 1;
    int m_nAutoCt = 1;
    bool m_bQueryOnly = false;
    CAnalysisSettingsDetectorMap m_WorkingSettings;

private:
    bool m_bFlatRadios = false;
};
