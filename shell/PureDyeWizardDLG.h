// The "Pure Spectra Calibration Manager": leads the user through the pure
// dyes one after another. For each dye a document is made under a name
// taken from the dye, saved and run while the dye's plate is in the
// instrument. The dialog touches no document and no instrument itself: it
// asks its owner through the registered message "RemotePureDyeWizard"
// (command in the word parameter, a text, a string list or an int pointer in
// the long one). Modeless; the object goes with its window.
#pragma once

#include "Collections.h"
#include "Controls.h"
#include "Dialog.h"

constexpr int IDD_PUREDYE_WIZARD = 172;
constexpr int IDC_PD_NEXT = 1203;
constexpr int IDC_PD_PREVIOUS = 1204;
constexpr int IDC_PD_ADDDYE = 1205;
constexpr int IDC_PD_PATH = 1206;
constexpr int IDC_PD_BROWSE = 1207;
constexpr int IDC_PD_DYE = 1208;
constexpr int IDC_PD_LIST = 1209;
constexpr int IDC_PD_CALIBRATE = 1210;
constexpr int IDC_PD_HIDE = 1212;
constexpr int IDC_PD_CURRENT = 1213;
// Posted to itself by OnInitDialog: the list is filled once the window shows.
constexpr UINT WM_PUREDYE_FILLLIST = WM_USER + 620;

// The commands to the owner.
enum : int {
    PD_CMD_CLOSE = 10,
    PD_CMD_ADDDYE = 11,
    PD_CMD_LISTDYES = 12,
    PD_CMD_LISTUNCALIBRATED = 13,
    PD_CMD_NEWDOCUMENT = 14,
    PD_CMD_STARTRUN = 15,
    PD_CMD_SAVEDOCUMENT = 16,
    PD_CMD_CLOSEDOCUMENT = 17,
    PD_CMD_ISCONNECTED = 18,
    PD_CMD_DISCONNECT = 19,
    PD_CMD_ISNOTEXTRACTED = 20,
};

class PureDyeWizardDLG : public CDialog {
public:
    explicit PureDyeWizardDLG(CWnd* owner);
    PureDyeWizardDLG(const PureDyeWizardDLG&) = delete;
    PureDyeWizardDLG& operator=(const PureDyeWizardDLG&) = delete;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnCancel() override;
    // Enter in a modeless manager starts nothing.
    void OnOK() override {}

    void FillDyeList();
    void OnPreviousDye();
    void OnNextDye();
    void OnDyeSelected();
    void OnHideCalibrated();
    void OnBrowse();
    void OnCalibrate();
    // After a run: the controls the step allows.
    void RestoreControls();
    void RestoreControlsAfterRun() { RestoreControls(); }

    // The document a dye is calibrated in: the folder, "Dyecal_", the dye
    // and ".kvr".
    CString DocumentPathOf(const CString& dye) const;

    int GetStep() const { return m_nStep; }
    const CString& GetCurrentDye() const { return m_strDye; }
    const CString& GetFolder() const { return m_strFolder; }
    const CString& GetDocumentPath() const { return m_strPath; }
    UINT GetMessageId() const { return m_nMessage; }

protected:
    void PostNcDestroy() override;

private:
    LRESULT Send(int command, intptr_t data);
    void Enable(int id, bool on);
    void MakeCurrent(int index);
    void EnableEveryControl(bool on);

    CButton m_Hide;
    CEdit m_PathEdit;
    CEdit m_DyeEdit;
    CButton m_Browse;
    CButton m_Calibrate;
    CButton m_Finish;
    CButton m_Previous;
    CButton m_Next;
    CButton m_AddDye;
    CListBox m_List;
    CString m_strPath;
    int m_bHide = 0;
    HWND m_hOwner = nullptr;
    UINT m_nMessage = 0;
    CString m_strFolder;
    CString m_strDye;
    int m_nStep = 1;
};
