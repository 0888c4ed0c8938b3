/*
 * Builds and runs two dialogs for the digital I/O board: a panel for working it by hand and a
 * smaller one just for the firmware download. Both share a base that lets the user pick a file,
 * checks it, asks for consent, hands it to the manager and then follows the WM_FIRMWARE_PROGRESS
 * messages that come back. From the hand-over to the end message, m_downloading blocks a second
 * download and the closing of the dialog. The panel's other buttons call the manager within the
 * click handler, and those with a result code pass it to ShowDigitalIOResult.
 */
#include "DigitalIODlgs.h"

#include "CameraDialogs.h"
#include "Clock.h"
#include "IntelHex.h"
#include "MartenManager.h"
#include "MartenMessages.h"
#include "MartenUtility.h"
#include "Presenter.h"

#include <chrono>
#include <cstdio>

namespace orvex::camera {

namespace {

// The index is the wheel position, so the order matters: the click handler passes it to
// MoveToFWPos.
constexpr int kPositionButtons[] = {IDC_DIO_POS0, IDC_DIO_POS1, IDC_DIO_POS2, IDC_DIO_POS3, IDC_DIO_POS4};
constexpr int kInactiveButtons[] = {3035, 3036, 3037, 3038, 3039, 3040};

} // namespace

std::string FormatBoardByte(unsigned char value)
{
    char text[16];
    // %2X pads with a blank, which is then made a zero: 5 prints as "0x 5" and becomes "0x05",
    // while 0xAB needs no change.
    std::snprintf(text, sizeof text, "0x%2X", value);
    if (text[2] == ' ')
        text[2] = '0';
    return text;
}

std::vector<DialogTemplate> DigitalIODialogTemplates()
{
    using K = ControlKind;
    std::vector<DialogTemplate> all;

    DialogTemplate panel;
    panel.id = IDD_DIO_PANEL;
    panel.caption = "Digital I/O Panel";
    panel.size = CSize(330, 215);
    panel.controls = {
        {K::GroupBox, -1, "Write", CRect(7, 7, 160, 47), 0},
        {K::GroupBox, -1, "Read", CRect(167, 7, 323, 47), 0},
    };
    // The bit boxes take consecutive ids from IDC_DIO_WRITE0 and IDC_DIO_READ0, which the handlers
    // rely on to turn a box into a bit. They sit 18 units apart: write box 7 spans 139 to 155,
    // inside the frame that ends at 160.
    for (int i = 0; i < 8; ++i) {
        const std::string bit = std::to_string(i);
        panel.controls.push_back({K::CheckBox, IDC_DIO_WRITE0 + i, bit, CRect(13 + 18 * i, 19, 29 + 18 * i, 29), 0});
        panel.controls.push_back({K::CheckBox, IDC_DIO_READ0 + i, bit, CRect(173 + 18 * i, 19, 189 + 18 * i, 29), 0});
    }
    const std::vector<ControlTemplate> rest = {
        {K::Button, IDC_DIO_WRITE, "Write Command", CRect(7, 53, 80, 67), 0},
        {K::Edit, IDC_DIO_WRITTEN, "", CRect(85, 54, 160, 66), ctl::READONLY},
        {K::Button, IDC_DIO_READ, "Read Response", CRect(167, 53, 240, 67), 0},
        {K::Edit, IDC_DIO_READ_BYTE, "", CRect(245, 54, 323, 66), ctl::READONLY},
        {K::Button, IDC_DIO_HOME, "Home FW", CRect(7, 73, 57, 87), 0},
        {K::Button, IDC_DIO_POS0, "FW Pos 0", CRect(61, 73, 111, 87), 0},
        {K::Button, IDC_DIO_POS1, "FW Pos 1", CRect(115, 73, 165, 87), 0},
        {K::Button, IDC_DIO_POS2, "FW Pos 2", CRect(169, 73, 219, 87), 0},
        {K::Button, IDC_DIO_POS3, "FW Pos 3", CRect(223, 73, 273, 87), 0},
        {K::Button, IDC_DIO_POS4, "FW Pos 4", CRect(277, 73, 323, 87), 0},
        {K::Button, IDC_DIO_SHUTTER, "Shutter", CRect(7, 93, 80, 107), 0},
        {K::Button, IDC_DIO_LAMP_OFF, "Lamp Off", CRect(85, 93, 135, 107), 0},
        {K::Button, IDC_DIO_LAMP_IDLE, "Lamp Idle", CRect(139, 93, 189, 107), 0},
        {K::Button, IDC_DIO_LAMP_MAX, "Lamp Max", CRect(193, 93, 243, 107), 0},
        {K::Button, IDC_DIO_VERSION, "Get Version", CRect(7, 113, 80, 127), 0},
        {K::Edit, IDC_DIO_VERSION_TEXT, "", CRect(85, 114, 135, 126), ctl::READONLY},
        {K::Button, IDC_DIO_CYCLE, "<< Cycle", CRect(139, 113, 189, 127), 0},
        {K::Static, IDC_DIO_PROGRESS, "", CRect(193, 114, 323, 126), 0},
        {K::Button, IDC_DIO_DOWNLOAD, "Download Firmware", CRect(7, 133, 90, 147), 0},
        {K::Button, 3035, "Reset", CRect(7, 153, 57, 167), 0},
        {K::Button, 3036, "Self Test", CRect(61, 153, 111, 167), 0},
        {K::Button, 3037, "Get Error", CRect(115, 153, 165, 167), 0},
        {K::Button, 3038, "Set LED 0", CRect(169, 153, 219, 167), 0},
        {K::Button, 3039, "Set LED 1", CRect(223, 153, 273, 167), 0},
        {K::Button, 3040, "Set LED 2", CRect(277, 153, 323, 167), 0},
        {K::Button, IDOK, "Done", CRect(217, 193, 267, 207), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(273, 193, 323, 207), 0},
    };
    panel.controls.insert(panel.controls.end(), rest.begin(), rest.end());
    all.push_back(std::move(panel));

    DialogTemplate download;
    download.id = IDD_FIRMWARE_DOWNLOAD;
    download.caption = "Firmware Download";
    download.size = CSize(220, 70);
    download.controls = {
        {K::Static, IDC_FW_PROGRESS, "", CRect(7, 9, 213, 21), 0},
        {K::Button, IDC_FW_DOWNLOAD, "Select file and Download", CRect(7, 29, 120, 43), 0},
        {K::Button, IDOK, "Done", CRect(107, 49, 157, 63), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(163, 49, 213, 63), 0},
    };
    all.push_back(std::move(download));
    return all;
}

// ---- what both firmware dialogs do ----

CFirmwareDialogBase::CFirmwareDialogBase(int templateId, int progressId, MartenManager* manager, CWnd* parent)
    : CDialog(templateId, parent), m_manager(manager), m_progressId(progressId)
{
    // Progress arrives as a window message, so the bar and the buttons are touched on the dialog's
    // own thread.
    MapMessage(WM_FIRMWARE_PROGRESS, [this](WPARAM w, LPARAM l) { return OnProgress(w, l); });
}

BOOL CFirmwareDialogBase::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_progress.CreateInPlaceOf(0, this, m_progressId);
    // Fits the panel's cycle: 8 + 255 + 8 = 271 steps of 10 make 2710, just short of 2720. A
    // download puts in its own range and step.
    m_progress.SetRange32(0, 2720);
    m_progress.SetStep(10);
    return TRUE;
}

void CFirmwareDialogBase::OnCancel()
{
    // Needed besides the greyed buttons, since CFirmwareDownloadDlg greys only Done and its Cancel
    // can still be pressed.
    if (!m_downloading)
        CDialog::OnCancel();
}

void CFirmwareDialogBase::OnOK()
{
    if (!m_downloading)
        CDialog::OnOK();
}

void CFirmwareDialogBase::StartDownload()
{
    // The small dialog leaves its download button enabled, so this check is what stops a second
    // start there.
    if (m_downloading)
        return; // one download at a time
    m_progress.SetPos(0);
    // Greyed before the file dialog opens; each return before the hand-over has to enable them
    // again, or the dialog stays locked.
    EnableButtons(false);
    CString path, folder;
    // A char array because the filter holds embedded NULs: pairs of label and pattern, with the
    // literal's own NUL as the closing one.
    static constexpr char kFilter[] = "Digital I/O Firmware (*.hex)\0*.hex\0All Files\0*.*\0";
    if (!ShowOpenFileDialog(GetSafeHwnd(), path, folder, kFilter, "", "hex", "Select Digital I/O Firmware (*.hex) file",
                            nullptr)) {
        EnableButtons(true);
        return;
    }
    // Checked here so the user hears of it at once; DigitalIOController::DownloadFirmware checks
    // the file again before it sends anything.
    if (!IsValidIntelHexFile(path)) {
        MessageBox("FW file is invalid, cannot continue.\nPlease select valid file", LoadLibraryString(IDS_SUBSYSTEM),
                   orvex::mb::OK | orvex::mb::ICONWARNING);
        EnableButtons(true);
        return;
    }
    const int answer = MessageBox("You have selected a Digital I/O Firmware file to download.\n"
                                  "This process will take a few minutes\n"
                                  "and will over-write the existing firmware.\n\n"
                                  "Do you want to continue ?",
                                  QuestionCaption(), orvex::mb::YESNO | orvex::mb::ICONQUESTION);
    if (answer != IDYES || !m_manager) {
        EnableButtons(true);
        return;
    }
    // Set before the hand-over, so an end message finds it set however soon it comes. The buttons
    // stay greyed until that message.
    m_downloading = true;
    m_manager->DownloadDigitalIOFirmware(path, GetSafeHwnd());
}

LRESULT CFirmwareDialogBase::OnProgress(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case 4:
        // lParam is the number of characters to send. With a step of 1, each message 2 then stands
        // for one accepted character, so 5000 of them fill a range of 5000.
        m_progress.SetRange32(0, int(lParam));
        m_progress.SetStep(1);
        break;
    case 2: m_progress.StepIt(); break;
    case 3: {
        // The flag drops before the result box opens and EnableButtons follows it, so buttons
        // other than Done stay greyed while the result is on show.
        m_downloading = false;
        m_progress.SetPos(0);
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        const std::string caption = LoadLibraryString(IDS_SUBSYSTEM);
        // DownloadFirmware posts 0 or 1 here; any other value gets its own text and counts as not
        // completed.
        if (lParam == 0)
            MessageBox("Download Complete", caption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
        else if (lParam == 1)
            MessageBox("Download did not complete\nPlease try again.", caption, orvex::mb::OK | orvex::mb::ICONWARNING);
        else
            MessageBox("Unknown download message.\nDownload did not complete\nPlease try again.", caption,
                       orvex::mb::OK | orvex::mb::ICONWARNING);
        EnableButtons(true);
        break;
    }
    default: break;
    }
    return 0;
}

// ---- the panel ----

CDigitalIOPanelDlg::CDigitalIOPanelDlg(MartenManager* manager, CWnd* parent)
    : CFirmwareDialogBase(IDD_DIO_PANEL, IDC_DIO_PROGRESS, manager, parent)
{
    MapNotify(BN_CLICKED, IDC_DIO_WRITE, [this] { OnWrite(); });
    MapNotify(BN_CLICKED, IDC_DIO_READ, [this] { OnRead(); });
    MapNotify(BN_CLICKED, IDC_DIO_HOME, [this] {
        orvex::BusyScope busy;
        // With no manager the handlers use -101, which shows as N_DIGITALIO_CMD_FAILED_COMPLETION.
        Command(m_manager ? m_manager->HomeFW() : -101);
    });
    // n is captured by value, so each button keeps its own position after the loop ends.
    for (int n = 0; n < 5; ++n)
        MapNotify(BN_CLICKED, kPositionButtons[n], [this, n] {
            orvex::BusyScope busy;
            Command(m_manager ? m_manager->MoveToFWPos(n, false) : -101);
        });
    // The order gives the LampState values 0, 1 and 2, so moving an entry would change what its
    // button does.
    const int lamps[] = {IDC_DIO_LAMP_OFF, IDC_DIO_LAMP_IDLE, IDC_DIO_LAMP_MAX};
    for (int state = 0; state < 3; ++state)
        MapNotify(BN_CLICKED, lamps[state], [this, state] {
            orvex::BusyScope busy;
            Command(m_manager ? m_manager->SetLampState(LampState(state)) : -101);
        });
    MapNotify(BN_CLICKED, IDC_DIO_SHUTTER, [this] { OnShutter(); });
    MapNotify(BN_CLICKED, IDC_DIO_VERSION, [this] { OnVersion(); });
    MapNotify(BN_CLICKED, IDC_DIO_CYCLE, [this] { OnCycle(); });
    MapNotify(BN_CLICKED, IDC_DIO_DOWNLOAD, [this] { StartDownload(); });
}

BOOL CDigitalIOPanelDlg::OnInitDialog()
{
    CFirmwareDialogBase::OnInitDialog();
    SetDlgItemText(IDC_DIO_SHUTTER, "Open Shutter");
    return TRUE;
}

const char* CDigitalIOPanelDlg::QuestionCaption() const { return "K4Q KVR Sub-System"; }

void CDigitalIOPanelDlg::EnableButtons(bool on)
{
    // Each id listed must exist in the panel's template, as the GetDlgItem result is used
    // directly.
    for (int id : {IDC_DIO_WRITE, IDC_DIO_READ, IDC_DIO_HOME, IDC_DIO_SHUTTER, IDC_DIO_LAMP_OFF, IDC_DIO_LAMP_IDLE,
                   IDC_DIO_LAMP_MAX, IDC_DIO_VERSION, IDC_DIO_CYCLE, IDC_DIO_DOWNLOAD, IDOK, IDCANCEL})
        GetDlgItem(id)->EnableWindow(on);
    for (int id : kPositionButtons)
        GetDlgItem(id)->EnableWindow(on);
    for (int id : kInactiveButtons)
        GetDlgItem(id)->EnableWindow(on);
}

void CDigitalIOPanelDlg::Command(int result) { ShowDigitalIOResult(*this, result); }

// OnWrite starts from the boxes, while this sets them from the value: 0x05 checks boxes 0 and 2.
void CDigitalIOPanelDlg::ShowWritten(unsigned char value)
{
    SetDlgItemText(IDC_DIO_WRITTEN, FormatBoardByte(value));
    for (int i = 0; i < 8; ++i)
        CheckDlgButton(IDC_DIO_WRITE0 + i, (value >> i) & 1);
}

void CDigitalIOPanelDlg::OnWrite()
{
    unsigned char value = 0;
    // Box i is bit i: with boxes 0 and 3 checked the value is 1 | 8 = 0x09.
    for (int i = 0; i < 8; ++i)
        if (IsDlgButtonChecked(IDC_DIO_WRITE0 + i))
            value = static_cast<unsigned char>(value | (1u << i));
    if (m_manager)
        m_manager->DigitalIO_WriteByte(value);
    SetDlgItemText(IDC_DIO_WRITTEN, FormatBoardByte(value));
}

void CDigitalIOPanelDlg::OnRead()
{
    // Without a manager the read shows as 0x00 with all boxes cleared.
    const unsigned char value = m_manager ? m_manager->DigitalIO_ReadByte() : 0;
    for (int i = 0; i < 8; ++i)
        CheckDlgButton(IDC_DIO_READ0 + i, (value >> i) & 1);
    SetDlgItemText(IDC_DIO_READ_BYTE, FormatBoardByte(value));
}

void CDigitalIOPanelDlg::OnShutter()
{
    // m_shutterOpen is the panel's own record and flips only on result 0, so after a failure the
    // next click asks for the same move again.
    const int result = m_manager ? m_manager->OpenShutter(!m_shutterOpen) : -101;
    Command(result);
    if (result == 0)
        m_shutterOpen = !m_shutterOpen;
    SetDlgItemText(IDC_DIO_SHUTTER, m_shutterOpen ? "Close Shutter" : "Open Shutter");
}

void CDigitalIOPanelDlg::OnVersion()
{
    unsigned char version = 0;
    const int result = m_manager ? m_manager->GetDigitalIOVersion(version) : -101;
    Command(result);
    if (result == 0)
        SetDlgItemText(IDC_DIO_VERSION_TEXT, std::to_string(unsigned(version)));
}

void CDigitalIOPanelDlg::OnCycle()
{
    // Holds the dialog's thread until the cycle ends: the pauses alone are 16 * 200 + 255 * 25 =
    // 9575 ms.
    orvex::BusyScope busy;
    m_progress.SetPos(0);
    auto step = [this](unsigned char value, int pauseMs) {
        m_progress.StepIt();
        if (m_manager)
            m_manager->DigitalIO_WriteByte(value);
        ShowWritten(value);
        orvex::Clock().SleepFor(std::chrono::milliseconds(pauseMs));
    };
    for (int bit = 0; bit < 8; ++bit)
        step(static_cast<unsigned char>(1u << bit), 200);
    // value is an int because an unsigned char would wrap from 255 to 0 and the loop would not
    // end.
    for (int value = 1; value <= 255; ++value)
        step(static_cast<unsigned char>(value), 25);
    for (int bit = 0; bit < 8; ++bit)
        step(static_cast<unsigned char>(1u << bit), 200);
    m_progress.SetPos(0);
}

// ---- the download on its own ----

CFirmwareDownloadDlg::CFirmwareDownloadDlg(MartenManager* manager, CWnd* parent)
    : CFirmwareDialogBase(IDD_FIRMWARE_DOWNLOAD, IDC_FW_PROGRESS, manager, parent)
{
    MapNotify(BN_CLICKED, IDC_FW_DOWNLOAD, [this] { StartDownload(); });
}

const char* CFirmwareDownloadDlg::QuestionCaption() const { return kCaption; }

void CFirmwareDownloadDlg::EnableButtons(bool on) { GetDlgItem(IDOK)->EnableWindow(on); }

} // namespace orvex::camera
