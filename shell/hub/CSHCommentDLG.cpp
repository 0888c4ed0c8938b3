#include "CSHCommentDLG.h"

#include "CSHDoc.h"

namespace {

void RegisterTemplate()
{
    static const bool once = [] {
        DialogTemplate t;
        t.id = IDD_COMMENTS;
        t.caption = "Comments";
        t.size = CSize(260, 140);
        t.controls = {
            {ControlKind::Edit, IDC_COMMENT_TEXT, "", CRect(7, 7, 253, 112), ctl::MULTILINE},
            {ControlKind::Button, IDC_COMMENT_OK, "&OK", CRect(149, 119, 199, 133), 0},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(203, 119, 253, 133), 0},
            // The template's unlabelled default button: Enter.
            {ControlKind::Button, IDOK, "", CRect(7, 119, 9, 121), ctl::DEFAULT | ctl::HIDDEN},
        };
        orvex::fw::RegisterDialogTemplate("", t);
        return true;
    }();
    (void)once;
}

bool IsUtf8(const CString& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (more < 0 || i + static_cast<size_t>(more) >= text.size())
            return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) >> 6) != 2)
                return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// What the edit shows of a stored comment: lines split at LF, bytes that
// are no UTF-8 read as Latin-1 (older documents).
CString ToShown(const CString& stored)
{
    CString text;
    if (IsUtf8(stored)) {
        text = stored;
    } else {
        for (char ch : stored) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                text += ch;
            } else {
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    CString out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// The edit's lines as the document keeps them: CR LF between lines.
CString ToStored(const CString& shown)
{
    CString out;
    for (char ch : shown) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

} // namespace

CSHCommentDLG::CSHCommentDLG(CWnd* parent) : CDialog(IDD_COMMENTS, parent)
{
    RegisterTemplate();
    MapNotify(BN_CLICKED, IDC_COMMENT_OK, [this] { OnOK(); });
}

void CSHCommentDLG::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_COMMENT_TEXT, m_strShown); }

BOOL CSHCommentDLG::OnInitDialog()
{
    m_strText = m_pDocument ? m_pDocument->GetComment() : CString();
    m_strShown = ToShown(m_strText);
    return CDialog::OnInitDialog();
}

void CSHCommentDLG::OnOK()
{
    const CString shown = m_strShown;
    if (!UpdateData(TRUE))
        return;
    // Against what was shown: a comment the edit could not show byte for
    // byte (Latin-1, CR LF) is not rewritten unless the user changed it.
    if (m_strShown != shown) {
        m_strText = ToStored(m_strShown);
        if (m_pDocument && m_strText != m_pDocument->GetComment())
            m_pDocument->SetComment(m_strText);
    }
    EndDialog(IDOK);
}
