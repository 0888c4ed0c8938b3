// The "Comments" dialog of a document: the comment of the document's global
// record, edited and stored back only when it changed.
#pragma once

#include "Collections.h"
#include "Dialog.h"

class CSHDoc;

constexpr int IDD_COMMENTS = 185;
constexpr int IDC_COMMENT_TEXT = 1267;
constexpr int IDC_COMMENT_OK = 1268;

class CSHCommentDLG : public CDialog {
public:
    explicit CSHCommentDLG(CWnd* parent = nullptr);

    void SetDocument(CSHDoc* document) { m_pDocument = document; }
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Both OK buttons: the edit read, the document's comment replaced when
    // it differs.
    void OnOK() override;

    const CString& GetText() const { return m_strText; }

private:
    CString m_strText;
    // The text as the edit shows it.
    CString m_strShown;
    CSHDoc* m_pDocument = nullptr;
};
