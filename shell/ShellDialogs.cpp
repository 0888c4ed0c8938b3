/*
 * Describes the two dialogs' templates in code and fills in the texts and states that vary. Both
 * constructors register the templates, so no separate start-up call is needed before a dialog is
 * opened. OnInitDialog then completes the controls. In the instrument selection, OK starts
 * disabled, and a click on a device enables it if machine settings can be written; the choice
 * itself travels through DoDataExchange into m_nDevice.
 */
#include "ShellDialogs.h"

#include "Util.h"

namespace orvex::shell {

void RegisterShellDialogs()
{
    // The initialiser of a local static runs once, so later calls from either constructor register
    // nothing again.
    static const bool once = [] {
        DialogTemplate about;
        about.id = IDD_ABOUTBOX;
        about.caption = "About Orvex K4Q";
        about.size = CSize(235, 120);
        // The varying texts start empty. The four controls of pairs 2 and 3 start hidden, and
        // CAboutDlg::OnInitDialog leaves them that way.
        about.controls = {
            {ControlKind::Static, IDC_ABOUT_PRODUCT, "", CRect(10, 8, 225, 18), 0},
            {ControlKind::Static, IDC_ABOUT_VERSION, "", CRect(10, 20, 225, 30), 0},
            {ControlKind::Static, IDC_ABOUT_COPYRIGHT, "", CRect(10, 32, 225, 52), 0},
            {ControlKind::Static, IDC_ABOUT_STUDY, "", CRect(10, 56, 225, 66), 0},
            {ControlKind::Static, IDC_ABOUT_STUDYVERSION, "", CRect(10, 68, 225, 78), 0},
            {ControlKind::Static, IDC_ABOUT_PAIR2, "", CRect(10, 80, 115, 88), ctl::HIDDEN},
            {ControlKind::Static, IDC_ABOUT_PAIR2VERSION, "", CRect(120, 80, 225, 88), ctl::HIDDEN},
            {ControlKind::Static, IDC_ABOUT_PAIR3, "", CRect(10, 90, 115, 98), ctl::HIDDEN},
            {ControlKind::Static, IDC_ABOUT_PAIR3VERSION, "", CRect(120, 90, 225, 98), ctl::HIDDEN},
            {ControlKind::Button, IDOK, "OK", CRect(178, 100, 225, 114), ctl::DEFAULT},
        };
        orvex::fw::RegisterDialogTemplate("", about);

        DialogTemplate sel;
        sel.id = IDD_INSTRUMENT_SELECTION;
        sel.caption = "Instrument Selection";
        sel.size = CSize(200, 110);
        // The camera button carries GROUP because DDX_Radio counts from the first button of a
        // group: camera 0, cycler 1. Changing their order would change the meaning of m_nDevice.
        sel.controls = {
            {ControlKind::GroupBox, -1, "Select device to control", CRect(7, 7, 193, 56), 0},
            {ControlKind::RadioButton, IDC_SEL_CAMERA, "CCD camera and digital I/O electronics", CRect(15, 20, 188, 32),
             ctl::GROUP},
            {ControlKind::RadioButton, IDC_SEL_CYCLER, "Z500 Thermal Cycler", CRect(15, 36, 188, 48), 0},
            {ControlKind::Static, IDC_SEL_LOGIN, "", CRect(7, 62, 193, 72), 0},
            {ControlKind::Button, IDOK, "OK", CRect(86, 88, 136, 102), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(143, 88, 193, 102), 0},
        };
        orvex::fw::RegisterDialogTemplate("", sel);
        return true;
    }();
    (void)once;
}

// ---- About ------------------------------------------------------------------------

CAboutDlg::CAboutDlg(AboutTexts texts, CWnd* parent) : CDialog(IDD_ABOUTBOX, parent), m_texts(std::move(texts))
{
    RegisterShellDialogs();
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ABOUT_PRODUCT, m_texts.product);
    // The product version stands in for an empty file version: with "" and "2.0" the line reads
    // "Version 2.0".
    SetDlgItemText(IDC_ABOUT_VERSION,
                   "Version " + (m_texts.fileVersion.empty() ? m_texts.productVersion : m_texts.fileVersion));
    SetDlgItemText(IDC_ABOUT_COPYRIGHT, m_texts.copyright);
    // Without a study both lines keep the template's empty text.
    if (m_texts.study) {
        SetDlgItemText(IDC_ABOUT_STUDY, m_texts.studyDescription);
        SetDlgItemText(IDC_ABOUT_STUDYVERSION, "Version " + m_texts.studyVersion);
    }
    return TRUE;
}

// ---- instrument selection ----------------------------------------------------------

InstrumentSelectionDLG::InstrumentSelectionDLG(CWnd* parent) : CDialog(IDD_INSTRUMENT_SELECTION, parent)
{
    RegisterShellDialogs();
    // Both buttons share one handler, which does not need to know which was clicked.
    MapNotify(BN_CLICKED, IDC_SEL_CAMERA, [this] { OnDeviceClicked(); });
    MapNotify(BN_CLICKED, IDC_SEL_CYCLER, [this] { OnDeviceClicked(); });
}

// Works in both directions; the initial -1 leaves both buttons unchecked.
void InstrumentSelectionDLG::DoDataExchange(CDataExchange* dx) { DDX_Radio(dx, IDC_SEL_CAMERA, m_nDevice); }

BOOL InstrumentSelectionDLG::OnInitDialog()
{
    CDialog::OnInitDialog();
    // OK waits for a device, so that it cannot be clicked while m_nDevice would still be -1.
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(FALSE);
    if (CanWriteMachineSettings()) {
        SetDlgItemText(IDC_SEL_LOGIN, "Login has Windows Adminstrator access");
    } else {
        // With the device buttons disabled no click can enable OK, which leaves Cancel.
        for (int id : {IDC_SEL_CAMERA, IDC_SEL_CYCLER})
            if (CWnd* b = GetDlgItem(id))
                b->EnableWindow(FALSE);
        SetDlgItemText(IDC_SEL_LOGIN, "Please login with Windows Adminstrator access");
    }
    return TRUE;
}

void InstrumentSelectionDLG::OnDeviceClicked()
{
    if (CanWriteMachineSettings())
        if (CWnd* ok = GetDlgItem(IDOK))
            ok->EnableWindow(TRUE);
}

} // namespace orvex::shell
