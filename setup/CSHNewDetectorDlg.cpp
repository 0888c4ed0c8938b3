/*
 * Runs one dialog in three modes, chosen by what Prepare was given. Without a name it creates a
 * detector, with a name it edits that library entry, and in view mode it shows a detector of the
 * caller's list and can copy it into the library. Prepare has to run before the dialog is shown,
 * since OnInitDialog closes it at once when the document, the list or a manager is missing. Saving
 * goes through Apply, which gathers the controls into m_detector, has Validate check and possibly
 * amend that record, and then hands it to the detector manager.
 */
#include "CSHNewDetectorDlg.h"

#include "CSHDetectorManagerDlg.h"
#include "CSHDetectorsBlob.h"
#include "CSHDyeManagerDlg.h"
#include "CSHNotUniqueDlg.h"
#include "CSHSetupDoc.h"
#include "RequestIds.h"
#include "Util.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kCaption = "K4Q KVR";
constexpr unsigned kWarn = orvex::mb::OK | orvex::mb::ICONWARNING;

CString LocalTimeText()
{
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections: a tm_mon of 2 prints
    // as 03.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

} // namespace

CSHNewDetectorDlg::CSHNewDetectorDlg(CWnd* parent) : CDialog(IDD_NEW_DETECTOR, parent)
{
    RegisterLibraryDialogs();
    MapNotify(BN_CLICKED, IDC_ND_COLOR, [this] { OnColor(); });
    MapNotify(BN_CLICKED, IDC_ND_CREATE_ANOTHER, [this] { OnCreateAnother(); });
    MapNotify(BN_CLICKED, IDC_ND_ADD_TO_MANAGER, [this] { Apply(true); });
}

bool CSHNewDetectorDlg::Prepare(CSHSetupDoc* document, CSHDetectorsBlob* list, const char* name, bool view)
{
    if (name)
        m_givenName = name;
    m_view = view;
    if (!document)
        return false;
    m_document = document;
    // The answer comes back through the address passed as the last argument, so m_manager is
    // filled by this call.
    document->DoCommand(document, SH_CMD_GETDETECTORMANAGER, 0, reinterpret_cast<intptr_t>(&m_manager));
    // The document hands out its dye manager as the dye list.
    CSHDyeList* dyes = nullptr;
    document->DoCommand(document, SH_CMD_GETDYELIST, 0, reinterpret_cast<intptr_t>(&dyes));
    // The cast gives null when the list is absent or is not a dye manager, and OnInitDialog then
    // refuses to open.
    m_dyes = dynamic_cast<CSHDyeManagerDlg*>(dyes);
    m_list = list;
    return true;
}

void CSHNewDetectorDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_ND_REPORTER, m_reporter);
    DDX_Control(dx, IDC_ND_QUENCHER, m_quencher);
    DDX_Control(dx, IDC_ND_COLOR, m_color);
}

BOOL CSHNewDetectorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CStringList dyes;
    if (m_dyes)
        m_dyes->GetDyeList(dyes);
    if (!m_document || !m_list || !m_manager || !m_dyes || (m_view && m_givenName.empty())) {
        // Ends with 0, which differs from IDOK, so a caller can tell this from a saved detector.
        EndDialog(0);
        return TRUE;
    }
    // The dialog's edits hold no more than the record's fields.
    static_cast<CEdit*>(GetDlgItem(IDC_ND_NAME))->LimitText(255);
    static_cast<CEdit*>(GetDlgItem(IDC_ND_DESCRIPTION))->LimitText(1023);
    static_cast<CEdit*>(GetDlgItem(IDC_ND_NOTES))->LimitText(1023);
    for (const CString& dye : dyes) {
        m_reporter.AddString(dye);
        m_quencher.AddString(dye);
    }
    // InsertString places the entry at the given index without sorting, which keeps "(none)" last.
    // LoadDetector counts on that position.
    m_quencher.InsertString(m_quencher.GetCount(), "(none)");
    m_quencher.SetCurSel(m_quencher.GetCount() - 1);
    const int fam = m_reporter.FindStringExact(-1, "FAM");
    // FindStringExact ignores letter case, so the text is compared again: an entry "Fam" does not
    // count, and the first dye is selected instead.
    m_reporter.SetCurSel(fam >= 0 && m_reporter.GetLBText(fam) == "FAM" ? fam : 0);
    m_color.Repaint();
    if (!m_givenName.empty()) {
        LoadDetector();
        GetDlgItem(IDC_ND_CREATE_ANOTHER)->EnableWindow(FALSE);
        GetDlgItem(IDC_ND_CREATE_ANOTHER)->ShowWindow(SW_HIDE);
        SetWindowText("Detector Properties");
        if (m_view) {
            m_reporter.EnableWindow(FALSE);
            m_quencher.EnableWindow(FALSE);
            m_color.EnableWindow(FALSE);
            for (int id : {IDC_ND_NAME, IDC_ND_DESCRIPTION, IDC_ND_NOTES})
                static_cast<CEdit*>(GetDlgItem(id))->SetReadOnly(TRUE);
            GetDlgItem(IDC_ND_ADD_TO_MANAGER)->ShowWindow(SW_SHOW);
            GetDlgItem(IDOK)->ShowWindow(SW_HIDE);
            SetDlgItemText(IDCANCEL, "Close");
        } else {
            GetDlgItem(IDC_ND_ADD_TO_MANAGER)->ShowWindow(SW_HIDE);
            // The name stays fixed while editing, because Apply passes UpdateDetector just the
            // record and no earlier name.
            GetDlgItem(IDC_ND_NAME)->EnableWindow(FALSE);
        }
    } else {
        GetDlgItem(IDC_ND_ADD_TO_MANAGER)->ShowWindow(SW_HIDE);
    }
    return TRUE;
}

void CSHNewDetectorDlg::LoadDetector()
{
    TAGPROBE d;
    // A viewed detector comes from the caller's list, an edited one from the library. If neither
    // lookup finds it, the controls keep their defaults.
    const bool found = m_view ? m_list->FindDetector(m_givenName, d) : m_manager->FindDetector(m_givenName, d);
    if (!found)
        return;
    SetDlgItemText(IDC_ND_NAME, std::string(ArrayText(d.name)));
    SetDlgItemText(IDC_ND_DESCRIPTION, std::string(ArrayText(d.description)));
    SetDlgItemText(IDC_ND_NOTES, std::string(ArrayText(d.comment)));
    m_color.SetColor(static_cast<COLORREF>(d.color));
    int r = -1;
    for (int i = 0; i < m_reporter.GetCount(); ++i)
        if (m_reporter.GetLBText(i) == d.reporter)
            r = i;
    // A reporter missing from the dye list is added to the box, so the stored value is shown
    // rather than some other dye. In view mode Apply later adds it to the dye manager; in edit
    // mode Validate still refuses it if HasDye does not know it.
    if (r < 0)
        r = m_reporter.AddString(d.reporter);
    m_reporter.SetCurSel(r);
    int q = -1;
    for (int i = 0; i < m_quencher.GetCount(); ++i)
        if (m_quencher.GetLBText(i) == d.quencher)
            q = i;
    // Goes in just before "(none)": with 5 entries the new one gets index 4 and "(none)" moves to
    // 5. An empty box takes it at index 0.
    if (q < 0)
        q = m_quencher.InsertString(m_quencher.GetCount() == 0 ? 0 : m_quencher.GetCount() - 1, d.quencher);
    m_quencher.SetCurSel(q);
}

void CSHNewDetectorDlg::OnColor()
{
    COLORREF color = static_cast<COLORREF>(m_detector.color);
    if (orvex::setup::ChooseColor(this, color) == IDOK)
        m_color.SetColor(color);
}

// The base class is not called, so the dialog closes here through Apply alone, after Validate has
// passed.
void CSHNewDetectorDlg::OnOK() { Apply(true); }

void CSHNewDetectorDlg::OnCreateAnother()
{
    Apply(false);
    // The texts and the colour are reset, while the dye selections carry over to the next
    // detector.
    SetDlgItemText(IDC_ND_NAME, "");
    SetDlgItemText(IDC_ND_DESCRIPTION, "");
    SetDlgItemText(IDC_ND_NOTES, "");
    m_color.SetColor(0);
    // The next detector's name is typed straight away.
    if (CWnd* name = GetDlgItem(IDC_ND_NAME))
        name->SetFocus();
}

// Checks the record Apply has just filled, and may change it: an empty quencher can become
// "(none)", and a viewed detector can get a new name. False means nothing is stored and the dialog
// stays open.
bool CSHNewDetectorDlg::Validate()
{
    if (ArrayText(m_detector.name).empty()) {
        MessageBox("The detector must have a name.\n\n Please enter the detector name and try again.", kCaption, kWarn);
        return false;
    }
    if (!m_dyes->HasDye(m_detector.reporter)) {
        MessageBox("The reporter dye must be valid.\n\n Please select a reporter dye.", kCaption, kWarn);
        return false;
    }
    if (!m_detector.reporter.empty() && m_detector.reporter == m_detector.quencher) {
        MessageBox("The reporter and quencher dyes cannot be the same.\n\n Please select another quencher dye.",
                   kCaption, kWarn);
        return false;
    }
    if (m_detector.quencher.empty()) {
        if (MessageBox("The quencher dyes was not selected.\n\n Would you like to set the quencher to 'none' ?", kCaption,
                       orvex::mb::OKCANCEL | orvex::mb::ICONQUESTION) != IDOK)
            return false;
        m_detector.quencher = "(none)";
    }
    // An edited detector skips this search, as its own library entry would be found as a clash.
    if (m_givenName.empty() || m_view) {
        for (int i = 0; i < m_manager->Library().GetCount(); ++i) {
            TAGPROBE other;
            if (!m_manager->GetDetectorAt(i, other) ||
                !AnsiEqualNoCase(ArrayText(other.name), ArrayText(m_detector.name)))
                continue;
            if (!m_view) {
                MessageBox("A detector named \"" + std::string(ArrayText(m_detector.name)) +
                               "\" already exists.\n\nRename the detector.",
                           kCaption, kWarn);
                return false;
            }
            CSHNotUniqueDlg prompt(std::string(ArrayText(m_detector.name)), 0, this);
            if (prompt.DoModal() != IDOK)
                return false;
            m_detector.SetName(prompt.GetNewName());
            // The loop's increment makes this 0. If the clash was at index 3 and the new name
            // equals entry 1, only a fresh walk finds it.
            i = -1; // the walk starts again
        }
    }
    return true;
}

bool CSHNewDetectorDlg::Apply(bool close)
{
    CString name = GetDlgItemText(IDC_ND_NAME);
    const CString typed = name;
    TrimSpaces(name);
    // The trimmed name is written back, so the box shows what will be stored.
    if (name != typed)
        SetDlgItemText(IDC_ND_NAME, name);
    m_detector.SetName(name);
    m_detector.SetDescription(GetDlgItemText(IDC_ND_DESCRIPTION));
    m_detector.reporter = m_reporter.GetCurSel() >= 0 ? m_reporter.GetLBText(m_reporter.GetCurSel()) : CString();
    m_detector.quencher = m_quencher.GetCurSel() >= 0 ? m_quencher.GetLBText(m_quencher.GetCurSel()) : CString();
    m_detector.color = static_cast<int32_t>(m_color.GetColor());
    m_detector.SetComment(GetDlgItemText(IDC_ND_NOTES));
    const CString now = LocalTimeText();
    CopyBounded(m_detector.createdText, now);
    m_detector.SetModifiedText(now);
    // Must come before Validate, whose reporter check would otherwise turn away a viewed detector
    // with a dye this installation lacks.
    if (m_view) {
        for (const CString& dye : {m_detector.reporter, m_detector.quencher})
            if (!m_dyes->HasDye(dye))
                m_dyes->AddDye(dye);
    }
    if (!Validate())
        return false;
    if (m_givenName.empty() || m_view) {
        // A new detector is also selected in the manager, provided AddDetector returned 0; a
        // copied one leaves the selection alone.
        if (m_manager->AddDetector(m_detector) == 0 && !m_view)
            m_manager->SelectDetector(CString(ArrayText(m_detector.name)));
    } else {
        m_manager->UpdateDetector(m_detector);
    }
    if (close)
        EndDialog(IDOK);
    return true;
}
