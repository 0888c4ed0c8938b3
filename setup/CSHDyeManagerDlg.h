// The Dye Manager: the dialog in which users add and remove their own dyes,
// and the owner of the dye list for the rest of the program (every document
// embeds one). The name prompt of Add... is CSHAddDyeDlg.
#pragma once

#include "CSHDyesBlob.h"
#include "CSHInspectorLists.h"
#include "Dialog.h"

class CSHSetupDoc;

constexpr int IDD_DYE_MANAGER = 142;
constexpr int IDD_ADD_DYE = 143;
constexpr int IDC_DYE_LIST = 1176;
constexpr int IDC_DYE_ADD = 1168;
constexpr int IDC_DYE_REMOVE = 1178;
constexpr int IDC_ADD_DYE_NAME = 1178;

// Registers the templates of the plate setup's library dialogs (once).
void RegisterLibraryDialogs();

class CSHAddDyeDlg : public CDialog {
public:
    explicit CSHAddDyeDlg(CWnd* parent = nullptr);
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

    CString name;
};

// SH_CMD_GETDYELIST hands it out as the CSHDyeList the inspector reads.
class CSHDyeManagerDlg : public CDialog, public CSHDyeList {
public:
    explicit CSHDyeManagerDlg(CWnd* parent = nullptr);

    bool SetDocument(CSHSetupDoc* document);
    void LoadAndRefresh();
    bool HasDye(const CString& name);
    // False for an invalid name, one over 32 characters or one listed; the
    // file is written by SaveIfModified.
    bool AddDye(const CString& name);
    void SaveIfModified();
    void RefillList();
    // Always read again from the file.
    void GetDyeList(CStringList& out);
    void GetUncalibratedDyes(CStringList& out);
    // The list read again from the file, as GetDyeList.
    void GetDyeNames(CStringList& out) const override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnAddDye();
    void OnRemoveDye();

    bool IsModified() const { return m_modified; }
    CSHDyesBlob& Dyes() { return m_dyes; }

private:
    void EnsureLoaded();

    CSHSetupDoc* m_document = nullptr;
    CSHDyesBlob m_dyes;
    bool m_modified = false;
    bool m_loaded = false;
};
