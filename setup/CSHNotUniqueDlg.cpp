/*
 * Prompts for a replacement name after a clash: the kind passed to the constructor picks the
 * wording of title and message, OnOK keeps the prompt open on an empty or overlong entry, and an
 * accepted name stays readable through GetNewName.
 */
#include "CSHNotUniqueDlg.h"

#include "CSHDyeManagerDlg.h"

CSHNotUniqueDlg::CSHNotUniqueDlg(const CString& name, int kind, CWnd* parent)
    : CDialog(IDD_NOT_UNIQUE, parent), m_kind(kind),
      m_message((kind == 1 ? "Marker \"" : "Detector \"") + name + "\" already exists.")
{
    RegisterLibraryDialogs();
}

BOOL CSHNotUniqueDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_kind == 1 ? "Marker Not Unique" : "Detector Not Unique");
    SetDlgItemText(IDC_NOT_UNIQUE_TEXT, m_message);
    return TRUE;
}

void CSHNotUniqueDlg::OnOK()
{
    const CString name = GetDlgItemText(IDC_NOT_UNIQUE_NAME);
    const unsigned flags = orvex::mb::OK | orvex::mb::ICONWARNING;
    if (name.empty()) {
        MessageBox("Please enter a valid Detector Name and try again", "K4Q KVR", flags);
        return;
    }
    if (name.size() > 255) {
        MessageBox(m_kind == 1 ? "Max Marker Name is 255 characters, please try again"
                               : "Max Detector Name is 255 characters, please try again",
                   "K4Q KVR", flags);
        return;
    }
    // Set only on acceptance, so after a cancelled prompt GetNewName is still empty.
    m_newName = name;
    EndDialog(IDOK);
}
