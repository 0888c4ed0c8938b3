// The prompt for another name when a detector (kind 0) or a marker (kind 1)
// of that name exists already.
#pragma once

#include "Collections.h"
#include "Dialog.h"

constexpr int IDD_NOT_UNIQUE = 177;
constexpr int IDC_NOT_UNIQUE_TEXT = 1234;
constexpr int IDC_NOT_UNIQUE_NAME = 1178;

class CSHNotUniqueDlg : public CDialog {
public:
    CSHNotUniqueDlg(const CString& name, int kind, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;
    // As entered: neither trimmed nor tested further.
    const CString& GetNewName() const { return m_newName; }

private:
    CString m_newName;
    int m_kind;
    CString m_message;
};
