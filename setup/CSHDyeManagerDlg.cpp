/*
 * Runs the dye manager dialog and the small prompt that asks for a new dye's name, and answers dye
 * queries from other code. Both the dialog and the queries work on one dye list, m_dyes, which
 * EnsureLoaded reads on first need, so most queries work before any window exists. An added name
 * goes from the prompt through AddDye into that list, then SaveIfModified writes it and RefillList
 * redraws the list box. Removal first searches the detector library for uses of the dye. After
 * either change the document, if set, refreshes the dyes of its well inspector.
 */
#include "CSHDyeManagerDlg.h"

#include "CSHDetectorsBlob.h"
#include "CSHSetupDoc.h"
#include "Util.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr const char* kCaption = "K4Q KVR";

} // namespace

CSHAddDyeDlg::CSHAddDyeDlg(CWnd* parent) : CDialog(IDD_ADD_DYE, parent) { RegisterLibraryDialogs(); }

void CSHAddDyeDlg::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_ADD_DYE_NAME, name); }

void CSHAddDyeDlg::OnOK()
{
    // The checks run on the trimmed text, which is also written back so the user sees what was
    // judged. Each failed check returns before EndDialog, which keeps the prompt open for another
    // try.
    name = GetDlgItemText(IDC_ADD_DYE_NAME);
    TrimSpaces(name);
    SetDlgItemText(IDC_ADD_DYE_NAME, name);
    if (name.empty()) {
        MessageBox("Empty dye name, please enter a valid dye name and try again", kCaption,
                   orvex::mb::OK | orvex::mb::ICONWARNING);
        return;
    }
    // 31 characters pass; 32 empty both the field and the member.
    if (name.size() > 31) {
        name.clear();
        SetDlgItemText(IDC_ADD_DYE_NAME, name);
        MessageBox("Max Dye Name is 31 characters, please try again", kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
        return;
    }
    EndDialog(IDOK);
}

CSHDyeManagerDlg::CSHDyeManagerDlg(CWnd* parent) : CDialog(IDD_DYE_MANAGER, parent)
{
    RegisterLibraryDialogs();
    MapNotify(BN_CLICKED, IDC_DYE_ADD, [this] { OnAddDye(); });
    MapNotify(BN_CLICKED, IDC_DYE_REMOVE, [this] { OnRemoveDye(); });
}

bool CSHDyeManagerDlg::SetDocument(CSHSetupDoc* document)
{
    // A null pointer is refused and leaves the document set earlier in place.
    if (!document)
        return false;
    m_document = document;
    return true;
}

void CSHDyeManagerDlg::EnsureLoaded()
{
    if (!m_loaded)
        LoadAndRefresh();
}

void CSHDyeManagerDlg::LoadAndRefresh()
{
    m_loaded = true;
    m_dyes.Load();
    RefillList();
    m_modified = false;
}

bool CSHDyeManagerDlg::HasDye(const CString& name)
{
    EnsureLoaded();
    return m_dyes.HasDye(name);
}

bool CSHDyeManagerDlg::AddDye(const CString& name)
{
    // Loading comes first so that the duplicate check sees the stored dyes. The new name stays in
    // memory, marked by m_modified, until SaveIfModified runs.
    EnsureLoaded();
    if (!IsValidName(name) || name.size() > 32 || m_dyes.HasDye(name))
        return false;
    if (!m_dyes.AppendDye(name))
        return false;
    m_modified = true;
    return true;
}

void CSHDyeManagerDlg::SaveIfModified()
{
    if (!m_modified)
        return;
    // A dye the file did not take is not listed as if it had.
    if (!m_dyes.Save())
        m_dyes.Load();
    m_modified = false;
}

void CSHDyeManagerDlg::RefillList()
{
    // Without a window there is no list box to fill, so a load triggered by a query ends here
    // quietly.
    auto* list = dynamic_cast<CListBox*>(GetSafeHwnd() ? GetDlgItem(IDC_DYE_LIST) : nullptr);
    if (!list)
        return;
    list->ResetContent();
    CStringList names;
    m_dyes.GetDyes(names);
    // The list shows its entries in alphabetical order.
    std::vector<CString> sorted(names.begin(), names.end());
    // The stable sort keeps names that differ only in case in the order the dye list gave them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CString& a, const CString& b) { return AnsiCompareNoCase(a, b) < 0; });
    for (const CString& n : sorted)
        list->AddString(n);
}

void CSHDyeManagerDlg::GetDyeList(CStringList& out)
{
    m_dyes.Load();
    m_dyes.GetDyes(out);
}

void CSHDyeManagerDlg::GetDyeNames(CStringList& out) const
{
    // Reading again changes only the list in memory, never what it stands for.
    const_cast<CSHDyeManagerDlg*>(this)->GetDyeList(out);
}

// Appends to out without clearing it. With A, B and C listed and B calibrated, A and C are added
// in list order.
void CSHDyeManagerDlg::GetUncalibratedDyes(CStringList& out)
{
    EnsureLoaded();
    CStringList calibrated, listed;
    GetCalibratedDyeNames(calibrated);
    m_dyes.GetDyes(listed);
    for (const CString& name : listed)
        if (std::find(calibrated.begin(), calibrated.end(), name) == calibrated.end())
            out.push_back(name);
}

BOOL CSHDyeManagerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    EnsureLoaded();
    if (!m_document) {
        EndDialog(0);
        return TRUE;
    }
    // Needed even after EnsureLoaded: if a query loaded the dyes before the window existed, the
    // list box is still empty.
    RefillList();
    return TRUE;
}

void CSHDyeManagerDlg::OnOK()
{
    SaveIfModified();
    EndDialog(IDOK);
}

void CSHDyeManagerDlg::OnAddDye()
{
    CSHAddDyeDlg prompt(this);
    if (prompt.DoModal() != IDOK)
        return;
    AddDye(AsciiUpper(prompt.name.substr(0, 31)));
    SaveIfModified();
    RefillList();
    if (m_document)
        m_document->RefreshWellInspectorDyes();
}

void CSHDyeManagerDlg::OnRemoveDye()
{
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_DYE_LIST));
    if (!list || list->GetCurSel() < 0)
        return;
    // The name is taken by its text because the box is sorted, so a row number says nothing about
    // a position in m_dyes.
    const CString name = list->GetText(list->GetCurSel());
    if (!m_dyes.IsSystemDye(name)) {
        CString folder, path;
        GetSystemFolder(12, folder, true);
        AppendPath(path, folder, "detectors.xxx");
        // The table holds its 384 records inside the object, so it is put on the heap to spare the
        // stack.
        auto library = std::make_unique<CSHDetectorsBlob>();
        library->ReadFile(path.c_str());
        for (int i = 0; i < library->GetCount(); ++i) {
            const TAGPROBE& d = library->RecordAt(i);
            // One detector using the dye in either role is enough to stop the removal.
            if (d.reporter == name || d.quencher == name) {
                MessageBox("The dye " + name + " is being used by one or more detectors." + " " +
                               "Remove the dye from the detectors before removing the dye from the dye manager",
                           kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
                return;
            }
        }
    }
    if (m_dyes.RemoveDye(name)) {
        RefillList();
        if (m_document)
            m_document->RefreshWellInspectorDyes();
    } else if (m_dyes.GetSystemDyeFlag()) {
        MessageBox(name + " is a system dye and cannot be removed", kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
    }
}
