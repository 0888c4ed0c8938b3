/*
 * Keeps a dye list, the current dye and a step number in agreement, and turns button presses into
 * requests to the owner window. Step 1 means an empty list, 2 the first dye, 3 one in between and
 * 4 the last. Each move through the list sets the dye, its document path and the step, from which
 * RestoreControls later works out the buttons. Calibrating asks for a new document, its saving and
 * the run in that order, and starts no run unless the first two succeed.
 */
#include "PureDyeWizardDLG.h"

#include "Menu.h"
#include "Presenter.h"
#include "Util.h"

#include <QWidget>

#include <algorithm>

namespace {

void RegisterTemplate()
{
    static const bool once = [] {
        DialogTemplate t;
        t.id = IDD_PUREDYE_WIZARD;
        t.caption = "Pure Spectra Calibration Manager";
        t.size = CSize(300, 196);
        t.controls = {
            {ControlKind::GroupBox, -1, "KVR Document", CRect(7, 7, 293, 40), 0},
            {ControlKind::Edit, IDC_PD_PATH, "", CRect(14, 20, 226, 33), 0},
            {ControlKind::Button, IDC_PD_BROWSE, "Browse...", CRect(232, 20, 286, 33), 0},
            {ControlKind::GroupBox, -1, "Dye to Calibrate", CRect(7, 44, 150, 100), 0},
            {ControlKind::Static, IDC_PD_CURRENT, "", CRect(14, 57, 143, 66), 0},
            {ControlKind::Edit, IDC_PD_DYE, "", CRect(14, 70, 143, 83), ctl::READONLY},
            {ControlKind::GroupBox, -1, "Dye List", CRect(156, 44, 293, 172), 0},
            {ControlKind::ListBox, IDC_PD_LIST, "", CRect(163, 57, 286, 146), 0},
            {ControlKind::CheckBox, IDC_PD_HIDE, "Hide Calibrated Dyes", CRect(163, 152, 286, 164), 0},
            {ControlKind::Button, IDC_PD_PREVIOUS, "< Previous Dye", CRect(14, 110, 76, 124), 0},
            {ControlKind::Button, IDC_PD_NEXT, "Next Dye >", CRect(81, 110, 143, 124), 0},
            {ControlKind::Button, IDC_PD_ADDDYE, "Add Dye...", CRect(14, 130, 76, 144), 0},
            {ControlKind::Button, IDC_PD_CALIBRATE, "Calibrate", CRect(81, 130, 143, 144), 0},
            {ControlKind::Button, IDCANCEL, "Finish", CRect(239, 176, 293, 190), 0},
        };
        orvex::fw::RegisterDialogTemplate("", t);
        return true;
    }();
    (void)once;
}

// Every control of the template the step rules touch.
constexpr int kControls[] = {IDC_PD_HIDE,  IDC_PD_PATH, IDC_PD_DYE,      IDC_PD_BROWSE, IDC_PD_CALIBRATE, IDCANCEL,
                             IDC_PD_PREVIOUS, IDC_PD_NEXT, IDC_PD_ADDDYE, IDC_PD_LIST};

const char kCaption[] = "K4Q KVR";

} // namespace

// Registering the message by name gives the same number to every window that registers that name,
// so the owner recognises it without a shared constant. Without an owner the handle stays null.
PureDyeWizardDLG::PureDyeWizardDLG(CWnd* owner)
    : CDialog(IDD_PUREDYE_WIZARD, owner), m_hOwner(owner ? owner->GetSafeHwnd() : nullptr),
      m_nMessage(RegisterWindowMessage("RemotePureDyeWizard"))
{
    RegisterTemplate();
    MapMessage(WM_PUREDYE_FILLLIST, [this](WPARAM, LPARAM) -> LRESULT {
        FillDyeList();
        return 0;
    });
    MapNotify(BN_CLICKED, IDC_PD_PREVIOUS, [this] { OnPreviousDye(); });
    MapNotify(BN_CLICKED, IDC_PD_NEXT, [this] { OnNextDye(); });
    MapNotify(LBN_SELCHANGE, IDC_PD_LIST, [this] { OnDyeSelected(); });
    MapNotify(BN_CLICKED, IDC_PD_HIDE, [this] { OnHideCalibrated(); });
    MapNotify(BN_CLICKED, IDC_PD_BROWSE, [this] { OnBrowse(); });
    MapNotify(BN_CLICKED, IDC_PD_CALIBRATE, [this] { OnCalibrate(); });
    MapNotify(BN_CLICKED, IDC_PD_ADDDYE, [this] {
        // The list is read again afterwards so that an added dye shows up; this also moves the
        // selection back to the first dye.
        Send(PD_CMD_ADDDYE, 0);
        FillDyeList();
    });
}

// The window owns the object, so it must be created with new and not be touched once its window is
// destroyed.
void PureDyeWizardDLG::PostNcDestroy() { delete this; }

// Attaches the controls and carries two values, the path and the check box. UpdateData(TRUE) reads
// both from the window and UpdateData(FALSE) writes both back, so a caller after one of them moves
// the other as well.
void PureDyeWizardDLG::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_PD_HIDE, m_Hide);
    DDX_Control(dx, IDC_PD_PATH, m_PathEdit);
    DDX_Control(dx, IDC_PD_DYE, m_DyeEdit);
    DDX_Control(dx, IDC_PD_BROWSE, m_Browse);
    DDX_Control(dx, IDC_PD_CALIBRATE, m_Calibrate);
    DDX_Control(dx, IDCANCEL, m_Finish);
    DDX_Control(dx, IDC_PD_PREVIOUS, m_Previous);
    DDX_Control(dx, IDC_PD_NEXT, m_Next);
    DDX_Control(dx, IDC_PD_ADDDYE, m_AddDye);
    DDX_Control(dx, IDC_PD_LIST, m_List);
    DDX_Text(dx, IDC_PD_PATH, m_strPath);
    DDX_Check(dx, IDC_PD_HIDE, m_bHide);
}

BOOL PureDyeWizardDLG::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Set before the fill message can arrive, because the first dye's path is built from this
    // folder.
    m_strFolder = GetDocumentsDirectory();
    PostMessage(WM_PUREDYE_FILLLIST, 0, 0);
    return TRUE;
}

// The call returns after the owner has handled the command. Callers rely on this: they pass
// pointers to local variables and read the answers straight afterwards, so the request can't be
// posted instead.
LRESULT PureDyeWizardDLG::Send(int command, intptr_t data)
{
    // A gone owner hears nothing and answers nothing.
    return orvex::fw::SendMessage(m_hOwner, m_nMessage, static_cast<WPARAM>(command), static_cast<LPARAM>(data));
}

void PureDyeWizardDLG::Enable(int id, bool on)
{
    if (CWnd* w = GetDlgItem(id))
        w->EnableWindow(on ? TRUE : FALSE);
}

void PureDyeWizardDLG::EnableEveryControl(bool on)
{
    for (int id : kControls)
        Enable(id, on);
}

CString PureDyeWizardDLG::DocumentPathOf(const CString& dye) const
{
    // The dye is a name, never a way into another folder.
    CString name = dye;
    std::replace(name.begin(), name.end(), '/', '_');
    const CString file = "Dyecal_" + name + ".kvr";
    if (m_strFolder.empty())
        return file;
    // Adds a slash only where one is lacking: the dye "A/B" gives "/data/Dyecal_A_B.kvr" for the
    // folder "/data" as well as for "/data/".
    return m_strFolder.back() == '/' ? m_strFolder + file : m_strFolder + "/" + file;
}

// Expects a valid list index. The path is built anew, so one typed or browsed for the previous dye
// is replaced, while the folder chosen by browsing stays in use.
void PureDyeWizardDLG::MakeCurrent(int index)
{
    m_strDye = m_List.GetText(index);
    m_strPath = DocumentPathOf(m_strDye);
    SetDlgItemText(IDC_PD_CURRENT, m_strDye);
    UpdateData(FALSE);
}

void PureDyeWizardDLG::FillDyeList()
{
    m_List.ResetContent();
    CStringList names;
    // The owner fills names during the call. If it adds nothing, the list stays empty and the code
    // below falls back to step 1.
    Send(m_bHide ? PD_CMD_LISTUNCALIBRATED : PD_CMD_LISTDYES, reinterpret_cast<intptr_t>(&names));
    for (const CString& name : names)
        m_List.AddString(name);
    for (int id : {IDC_PD_PATH, IDC_PD_DYE, IDC_PD_BROWSE, IDC_PD_ADDDYE, IDCANCEL})
        Enable(id, true);
    Enable(IDC_PD_PREVIOUS, false);
    const bool any = m_List.GetCount() > 0;
    Enable(IDC_PD_NEXT, any);
    Enable(IDC_PD_CALIBRATE, any);
    if (!any) {
        // No dye left to be current: a later restore must not offer to
        // calibrate the one listed before.
        m_nStep = 1;
        m_strDye.clear();
        SetDlgItemText(IDC_PD_CURRENT, "");
        return;
    }
    m_nStep = 2;
    m_List.SetCurSel(0);
    MakeCurrent(0);
}

// Does nothing on the first dye or without a selection. With three dyes, going from index 2 to 1
// gives step 3, and on to 0 gives step 2 and greys the button.
void PureDyeWizardDLG::OnPreviousDye()
{
    const int at = m_List.GetCurSel();
    if (at <= 0)
        return;
    m_List.SetCurSel(at - 1);
    MakeCurrent(at - 1);
    const bool first = at - 1 == 0;
    m_nStep = first ? 2 : 3;
    Enable(IDC_PD_NEXT, true);
    Enable(IDC_PD_PREVIOUS, !first);
    Enable(IDC_PD_CALIBRATE, true);
    Enable(IDCANCEL, true);
}

void PureDyeWizardDLG::OnNextDye()
{
    const int at = m_List.GetCurSel();
    const int count = m_List.GetCount();
    if (at < 0 || at + 1 >= count)
        return;
    m_List.SetCurSel(at + 1);
    MakeCurrent(at + 1);
    // With three dyes, index 0 to 1 gives step 3 and 1 to 2 gives step 4; with two dyes the first
    // move already gives step 4.
    const bool last = at + 1 == count - 1;
    m_nStep = last ? 4 : 3;
    Enable(IDC_PD_NEXT, !last);
    Enable(IDC_PD_PREVIOUS, true);
    Enable(IDC_PD_CALIBRATE, true);
    Enable(IDCANCEL, true);
}

void PureDyeWizardDLG::OnDyeSelected()
{
    const int at = m_List.GetCurSel();
    const int count = m_List.GetCount();
    if (at < 0)
        return;
    MakeCurrent(at);
    const bool first = at == 0;
    const bool last = at == count - 1;
    // First is tested before last, so the only dye of a list counts as step 2.
    m_nStep = first ? 2 : last ? 4 : 3;
    for (int id : {IDC_PD_PATH, IDC_PD_DYE, IDC_PD_BROWSE, IDC_PD_ADDDYE})
        Enable(id, true);
    Enable(IDC_PD_PREVIOUS, !first);
    Enable(IDC_PD_NEXT, !last);
}

void PureDyeWizardDLG::OnHideCalibrated()
{
    // The check box has to be read first, since m_bHide decides which list FillDyeList asks for.
    UpdateData(TRUE);
    FillDyeList();
}

void PureDyeWizardDLG::OnBrowse()
{
    CString path;
    static const char filter[] = "Pure Spectra KVR Document\0*.kvr\0All Files\0*.*\0\0";
    if (!BrowseForFile(path, "Select KVR Document to Create", filter, "kvr", false))
        return;
    m_strPath = path;
    CString name, folder;
    // The folder is remembered for the dyes that follow; the file name applies to the current dye
    // only.
    if (SplitFileName(path, name, folder))
        m_strFolder = folder;
    UpdateData(FALSE);
}

void PureDyeWizardDLG::OnCalibrate()
{
    // Read from the edit box itself, because the user may have typed since m_strPath was last set.
    const CString path = GetDlgItemText(IDC_PD_PATH);
    if (!VerifySavePath(path))
        return;
    m_strPath = path;
    // The pure dye application takes the dye from here while the new
    // document is made.
    WritePureDye(m_strDye.c_str());
    // Starts at 0, so a request nobody answers counts as not connected.
    int connected = 0;
    Send(PD_CMD_ISCONNECTED, reinterpret_cast<intptr_t>(&connected));
    bool disconnected = false;
    // Answering no does not stop the document from being made and saved; it only keeps the run
    // from starting further down.
    if (connected &&
        MessageBox("Would you like to disconnect the active document?", kCaption,
                   orvex::mb::ICONQUESTION | orvex::mb::YESNO) == IDYES) {
        Send(PD_CMD_DISCONNECT, 0);
        disconnected = true;
    }
    // A document that was not made must not be saved (the active one would
    // be saved under the dye's path), nor one that was not saved run.
    const bool made = Send(PD_CMD_NEWDOCUMENT, reinterpret_cast<intptr_t>(path.c_str())) != 0 &&
                      Send(PD_CMD_SAVEDOCUMENT, reinterpret_cast<intptr_t>(path.c_str())) != 0;
    // Taken back whether or not the document was made, so the dye is set only for the two requests
    // above.
    WritePureDye("");
    if (!made || (connected && !disconnected))
        return;
    if (MessageBox("Please insert pure dye calibration plate into instrument now.\n"
                   "Once the plate is properly installed, you may continue with the calibration.\n\n"
                   "Would you like to calibrate the pure dye now ?",
                   kCaption, orvex::mb::ICONQUESTION | orvex::mb::YESNO) != IDYES)
        return;
    Send(PD_CMD_STARTRUN, 0);
    // All the listed controls, Finish included, stay grey until RestoreControls is called.
    EnableEveryControl(false);
}

void PureDyeWizardDLG::RestoreControls()
{
    if (!GetSafeHwnd())
        return;
    // Everything is enabled first, then narrowed by step: 1 allows neither moving nor calibrating,
    // 2 allows Next, 3 both directions, 4 Previous, and 2 to 4 allow Calibrate.
    EnableEveryControl(true);
    Enable(IDC_PD_PREVIOUS, m_nStep == 3 || m_nStep == 4);
    Enable(IDC_PD_NEXT, m_nStep == 2 || m_nStep == 3);
    Enable(IDC_PD_CALIBRATE, m_nStep != 1);
}

// The Finish button carries IDCANCEL and so ends here too. The owner is asked to close the
// manager; the base handler, meant for ending a modal dialog, is not called.
void PureDyeWizardDLG::OnCancel() { Send(PD_CMD_CLOSE, 0); }
