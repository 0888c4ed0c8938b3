// The one dialog in which a detector is created (new mode), edited in the
// library (properties mode) or shown from the plate with the offer to add it
// to the library (view mode).
#pragma once

#include "Dialog.h"
#include "LibraryControls.h"
#include "ProbeRecord.h"

class CSHSetupDoc;
class CSHDetectorsBlob;
class CSHDetectorManagerDlg;
class CSHDyeManagerDlg;

constexpr int IDD_NEW_DETECTOR = 145;
constexpr int IDC_ND_NAME = 1178;
constexpr int IDC_ND_DESCRIPTION = 1179;
constexpr int IDC_ND_REPORTER = 1188;
constexpr int IDC_ND_QUENCHER = 1189;
constexpr int IDC_ND_COLOR = 1184;
constexpr int IDC_ND_NOTES = 1187;
constexpr int IDC_ND_ADD_TO_MANAGER = 1185;
constexpr int IDC_ND_CREATE_ANOTHER = 1183;

class CSHNewDetectorDlg : public CDialog {
public:
    explicit CSHNewDetectorDlg(CWnd* parent = nullptr);

    bool Prepare(CSHSetupDoc* document, CSHDetectorsBlob* list, const char* name, bool view);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnColor();
    void OnCreateAnother();
    // True when the detector passed the checks (and was stored).
    bool Apply(bool close);

    const TAGPROBE& Detector() const { return m_detector; }

private:
    void LoadDetector();
    bool Validate();

    CComboBox m_reporter;
    CComboBox m_quencher;
    CColorButton m_color;
    CSHSetupDoc* m_document = nullptr;
    TAGPROBE m_detector;
    CSHDetectorsBlob* m_list = nullptr;
    CSHDetectorManagerDlg* m_manager = nullptr;
    CSHDyeManagerDlg* m_dyes = nullptr;
    CString m_givenName;
    bool m_view = false;
};
