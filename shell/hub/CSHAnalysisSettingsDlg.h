// The analysis settings dialogs a document owns: the real-time one (absolute
// quantification), the relative quantification study one and the plate-read
// one. The two Ct dialogs edit a working copy of the document's global
// analysis settings map and copy it back when the user applies; the study
// dialog also edits the study settings; the plate-read dialog the
// confidence and the post-read-only choice. The document's requests reach
// them open or closed.
#pragma once

#include "AnalysisSettingsControls.h"
#include "Collections.h"
#include "Controls.h"
#include "Dialog.h"

class CSHDoc;

constexpr int IDD_ANALYSIS_SETTINGS = 164;
constexpr int IDD_ANALYSIS_SETTINGS_RQS = 184;
constexpr int IDD_ANALYSIS_SETTINGS_PLATEREAD = 175;

constexpr int IDC_AS_APPLY = 3;
constexpr int IDC_AS_OKREANALYZE = 4;
constexpr int IDC_AS_USESYSTEMCAL = 1214;
constexpr int IDC_AS_DETECTOR = 1227;
constexpr int IDC_AS_CTGROUP = 1228;
constexpr int IDC_AS_CALIBRATOR = 1259;
constexpr int IDC_AS_ENDOGENOUS = 1260;
constexpr int IDC_AS_MULTIPLEXED = 1261;
constexpr int IDC_AS_NONMULTIPLEXED = 1262;
constexpr int IDC_AS_OMITREPLICATES = 1263;
constexpr int IDC_AS_CONFIDENCE = 1269;

constexpr int IDC_PR_OKREANALYZE = 1220;
constexpr int IDC_PR_POSTREADONLY = 1221;
constexpr int IDC_PR_CONFIDENCE_LABEL = 1225;
constexpr int IDC_PR_CONFIDENCE = 1230;
constexpr int IDC_PR_PERCENT = 1231;
constexpr int IDC_PR_TEXT = 1232;

// The confidence values both dialogs offer, in order.
extern const char* const kConfidenceChoices[6];

// What the two Ct dialogs share: the detector box, the Ct snapshot, the
// buttons and the document's requests.
class CSHCtSettingsDlg : public AnalysisSettingsControls {
public:
    CSHCtSettingsDlg(int templateId, CSHDoc* document, CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void SetDetector(const CString& detector) override;
    // Applied: the document hears that its results changed.
    void AsyncAnalysisSettings(bool changed) override;

    void OnApply();
    void OnOkReanalyze();
    // The detector box's text (empty while closed); with set also the
    // detector shown.
    void GetDetectorText(CString& out, bool set);
    // Open: selects the name when listed. Closed: takes "All" or a
    // detector of the document.
    bool SelectDetector(const CString& name);
    void FillDetectorCombo();
    void RefreshSettings();
    virtual bool HasChanged();
    bool TakeSnapshot();
    bool ApplyChanges();

    CComboBox& DetectorCombo() { return m_DetectorCombo; }
    int m_nComboIndex = -1;

protected:
    struct CtValues {
        CString detector;
        float threshold = 0;
        int start = 0, end = 0;
        bool autoBaseline = false, autoCt = false;
        bool operator==(const CtValues&) const = default;
    };
    CtValues CurrentCtValues();
    // The study dialog takes the detector from the box before each step.
    virtual void TakeDetectorFromCombo() {}
    virtual void DetectorNames(CStringList& names) = 0;
    virtual void StoreSnapshot() = 0;
    virtual void StoreToDocument() = 0;
    // Working settings into the document's global map, control data
    // pulled, detectors announced as changed.
    void StoreCtSettings();
    // Whether the working settings differ from the document's map.
    bool DiffersFromDocument() const;
    void LoadFromDocument();

    CButton m_OkReanalyze;
    CButton m_Apply;
    CComboBox m_DetectorCombo;
    CSHDoc* m_pDocument;
    CtValues m_CtSnapshot;
};

class CSHAnalysisSettingsDlg : public CSHCtSettingsDlg {
public:
    explicit CSHAnalysisSettingsDlg(CSHDoc* document, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool HasChanged() override;

    int m_bUseSystemCalibration = 0;

protected:
    void DetectorNames(CStringList& names) override;
    void StoreSnapshot() override;
    void StoreToDocument() override;

private:
    CButton m_CtGroup;
    int m_nSnapshotUseSystemCalibration = 0;
};

class CSHAnalysisSettingsRQSDlg : public CSHCtSettingsDlg {
public:
    explicit CSHAnalysisSettingsRQSDlg(CSHDoc* document, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool HasChanged() override;

    void FillEndogenousControlCombo();
    void FillCalibratorCombo();
    void FillConfidenceCombo();
    // 1 Multiplexed only, 0 Non-multiplexed only, 2 both, -1 neither.
    int GetControlType() const;
    void UpdateControlTypeButtons();
    void GetEndogenousControl(CString& out);
    void GetCalibrator(CString& out);
    void SetConfidence(const CString& text) { m_strConfidence = text; }
    const CString& GetConfidence() const { return m_strConfidence; }

    int m_nConfidenceIndex = 0;

protected:
    void TakeDetectorFromCombo() override;
    void DetectorNames(CStringList& names) override;
    void StoreSnapshot() override;
    void StoreToDocument() override;

private:
    CString ComboText(const CComboBox& combo) const;

    CButton m_Multiplexed;
    CButton m_NonMultiplexed;
    CComboBox m_EndogenousCombo;
    CComboBox m_CalibratorCombo;
    CComboBox m_ConfidenceCombo;
    struct StudyValues {
        CString calibrator, endogenous;
        int controlType = -1;
        CString confidence;
    } m_StudySnapshot;
    CString m_strConfidence = "95.00";
};

class CSHPlateReadAnalysisSettingsDlg : public CDialog {
public:
    // preRead: the document uses its pre-read data.
    CSHPlateReadAnalysisSettingsDlg(bool preRead, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    void OnOkReanalyze();

    bool HasChanged() const;
    bool IsReanalyzeRequested() const { return m_nResult == 2; }
    // OK & Reanalyze, or OK with a change since the last snapshot; a new
    // snapshot is taken either way.
    bool CommitChoice();
    bool IsPreReadUsed() const { return m_bPostReadOnly == 0; }
    const CString& GetConfidence() const { return m_strConfidence; }
    void SetConfidence(const CString& text) { m_strConfidence = text; }
    void SetAD(bool ad) { m_bAD = ad; }
    bool IsAD() const { return m_bAD; }

    int m_bPostReadOnly = 0;
    int m_nConfidenceIndex = 0;
    // 0 cancelled, 1 OK, 2 OK & Reanalyze.
    int m_nResult = 0;
    int m_bCheckBoxEnabled = 1;

private:
    void Finish(int result);

    CString m_strConfidence = "95.00";
    CString m_strSnapshotConfidence;
    int m_nSnapshotPostReadOnly = 0;
    bool m_bAD = false;
};
