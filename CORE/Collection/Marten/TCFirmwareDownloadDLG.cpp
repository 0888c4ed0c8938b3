#include "TCFirmwareDownloadDLG.h"

#include "Clock.h"
#include "InstrumentKTC.h"
#include "MartenUtility.h"
#include "Presenter.h"
#include "ServiceDialogs.h"
#include "TCSettings.h"
#include "TCWrapper.h"

#include <chrono>

using orvex::tc::Format;

namespace marten2 {

namespace {

enum : int { IDC_SELECT = 2093, IDC_BAR = 2094, IDC_TEXT = 2095 };

constexpr const char* kTail =
    "will take several minutes and will over-write the existing firmware.\n\nDo you want to continue ?";

// "m:ss" as the cycler's downloads have always shown it: seconds below ten
// with their zero, others as they are.
std::string TimeLeft(int64_t t)
{
    return t % 60 < 10 ? Format(", time left %d:0%d", int(t / 60), int(t % 60))
                       : Format(", time left %d:%d", int(t / 60), int(t % 60));
}

} // namespace

DialogTemplate FirmwareDownloadTemplate()
{
    DialogTemplate t;
    t.id = IDD_FIRMWARE_DOWNLOAD;
    t.caption = "Firmware download";
    t.size = CSize(270, 84);
    using K = ControlKind;
    t.controls = {
        {K::Static, IDC_BAR, "", CRect(7, 7, 263, 21), 0},
        {K::Static, IDC_TEXT, "5000000 of 5000000 bytes sent: 100% complete: Time Remaining 25:00",
         CRect(7, 27, 263, 37), 0},
        {K::Button, IDC_SELECT, "Select file and Download ...", CRect(7, 62, 127, 76), 0},
        {K::Button, IDOK, "Done", CRect(155, 62, 205, 76), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(213, 62, 263, 76), 0},
    };
    return t;
}

TCFirmwareDownloadDLG::TCFirmwareDownloadDLG(const std::string& thermalCyclerFile, const std::string& digitalIOFile,
                                             CInstrumentKTC* instrument, bool automatic, CWnd* parent)
    : CDialog(IDD_FIRMWARE_DOWNLOAD, parent), m_instrument(instrument), m_auto(automatic),
      m_tcFile(thermalCyclerFile), m_dioFile(digitalIOFile)
{
    MapMessage(WM_FIRMWARE_PROGRESS, [this](WPARAM w, LPARAM l) { return OnProgress(w, l); });
    MapNotify(BN_CLICKED, IDC_SELECT, [this] { ManualDownload(); });
}

BOOL TCFirmwareDownloadDLG::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_progress.CreateInPlaceOf(progress::SMOOTH, this, IDC_BAR);
    m_progress.SetRange32(0, 1000);
    m_progress.SetStep(10);
    SetDlgItemText(IDC_TEXT, "");
    if (m_auto) {
        GetDlgItem(IDC_SELECT)->ShowWindow(SW_HIDE);
        GetDlgItem(IDOK)->EnableWindow(FALSE);
        PostMessage(WM_FIRMWARE_PROGRESS, 17, 0);
    }
    return TRUE;
}

long TCFirmwareDownloadDLG::NowSeconds() const
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(orvex::Clock().SteadyNow().time_since_epoch()).count());
}

void TCFirmwareDownloadDLG::EnableButtons(bool enable)
{
    GetDlgItem(IDOK)->EnableWindow(enable);
    GetDlgItem(IDC_SELECT)->EnableWindow(enable);
}

LRESULT TCFirmwareDownloadDLG::OnProgress(WPARAM wParam, LPARAM lParam)
{
    const int code = static_cast<int>(wParam);
    const int value = static_cast<int>(lParam);
    static const char* const kTexts[] = {"Validating Firmware File", "Starting Firmware Downloader",
                                         "Erasing Firmware Image ...", "Downloading Firmware ...",
                                         "Download Complete, restarting firmware ..."};
    switch (code) {
    case 17:
        AutomaticStart();
        return 0;
    case 25:
        m_downloading = false;
        m_progress.SetPos(0);
        EnableButtons(true);
        SetDlgItemText(IDC_TEXT, "");
        return 0;
    case 3:
    case 13:
        DownloadEnded(value);
        return 0;
    case 2:
    case 12:
    case 18:
        m_downloading = true;
        ProgressText(code, value);
        return 0;
    case 4:
    case 14:
    case 15:
    case 16:
        m_downloading = true;
        StageStart(code, value);
        return 0;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        m_downloading = true;
        SetDlgItemText(IDC_TEXT, kTexts[code - 20]);
        return 0;
    default:
        return 0;
    }
}

void TCFirmwareDownloadDLG::StageStart(int code, int value)
{
    switch (code) {
    case 4:
        SetWindowText("Stage I Firmware Download");
        RedrawWindow();
        m_progress.SetRange32(0, value);
        m_progress.SetStep(1);
        m_totalBytes = m_totalUnits = value;
        m_unitsDone = 0;
        m_unitSize = 1;
        break;
    case 14:
        SetWindowText("Stage II Firmware Download");
        RedrawWindow();
        m_progress.SetRange32(0, value);
        m_progress.SetStep(1);
        m_totalUnits = value;
        m_unitsDone = 0;
        break;
    case 15:
        m_unitsDone = 0;
        m_totalBytes = value;
        break;
    default:
        m_unitSize = value;
        break;
    }
}

void TCFirmwareDownloadDLG::ProgressText(int code, int value)
{
    RedrawWindow();
    if (code != 18) {
        m_progress.StepIt();
        if (m_unitsDone == 0)
            m_startSeconds = NowSeconds();
        ++m_unitsDone;
    }
    const int64_t bytes = code == 2 ? m_unitsDone : m_unitsDone * m_unitSize;
    const int64_t percent = m_totalBytes > 0 ? bytes * 100 / m_totalBytes : 0;
    const int64_t elapsed = NowSeconds() - m_startSeconds;
    // No estimate before 2 % of the units are done (nor of nothing).
    int64_t left = 0;
    if (m_totalUnits >= 1 && m_unitsDone > 0 && m_unitsDone * 100 / m_totalUnits >= 2)
        left = m_totalUnits * elapsed / m_unitsDone - elapsed;
    // More units than the total: nothing is left, whatever the sum says.
    if (left < 0)
        left = 0;
    const int b = static_cast<int>(bytes), total = static_cast<int>(m_totalBytes), p = static_cast<int>(percent);
    std::string text;
    if (code == 18) {
        text = Format("%d of %d bytes sent(%d): %d%% complete", b, total, value + 1, p);
    } else if (left != 0 || code == 12 || p != 0) {
        text = Format("%d of %d bytes sent: %d%% complete", b, total, p);
    } else {
        text = Format("%d of %d bytes sent", b, total);
    }
    if (left != 0)
        text += TimeLeft(left);
    SetDlgItemText(IDC_TEXT, text);
}

void TCFirmwareDownloadDLG::AutomaticStart()
{
    if (!m_instrument)
        return;
    const HWND self = GetSafeHwnd();
    m_instrument->SetThermalCyclerFirmwareFile(m_tcFile, self);
    m_instrument->SetDigitalIOFirmwareFile(m_dioFile, self);
    bool started = true;
    if (!m_dioFile.empty())
        started = m_instrument->StartDigitalIOFirmwareDownload();
    else if (!m_tcFile.empty())
        started = m_instrument->StartFirmwareThread();
    else
        return;
    // A download that never began sends no end: it ends here as failed,
    // and a chain goes on with what remains.
    if (!started)
        DownloadEnded(11);
}

void TCFirmwareDownloadDLG::ManualDownload()
{
    m_progress.SetPos(0);
    EnableButtons(false);
    orvex::FileDialogRequest request;
    request.owner = GetSafeHwnd();
    request.open = true;
    request.title = "Select Thermal Cycler Firmware (*.bin) file";
    request.defaultExtension = "bin";
    request.filters = {{"Thermal Cycler Firmware (*.bin)", "*.bin"}, {"All Files", "*.*"}};
    request.initialFolder = GetFirmwareFolder();
    const orvex::FileDialogResult chosen = orvex::Presenter().FileDialog(request);
    if (chosen.answer != orvex::IDOK || chosen.paths.empty()) {
        EnableButtons(true);
        return;
    }
    const std::string& file = chosen.paths.front();
    TCWrapper* cycler = m_instrument ? m_instrument->ThermalCycler() : nullptr;
    // The cycler's own check first: a damaged file never takes the cycler
    // out of its application.
    if (!cycler || !cycler->IsFirmwareFileValid(file)) {
        MessageBox("FW file is invalid, cannot continue.\nPlease select valid file", CInstrumentKTC::kCaption,
                   orvex::mb::OK | orvex::mb::ICONWARNING);
        EnableButtons(true);
        return;
    }
    const int comparison = m_instrument->CompareThermalCyclerFirmwareVersion(file);
    std::string text;
    if (comparison == 1)
        text = "You have selected a Z500 Firmware file that is newer\nthan the current instrument firmware.  This "
               "upgrade\n";
    else if (comparison == 0)
        text = "You have selected firmware that is the same\nversion as the current instrument firmware.  This "
               "process is\nunnecessary.  If you proceed, this download will\n";
    else
        text = "You have selected a firmware that is older than the\ncurrent instrument firmware.  This process is "
               "not recommended\nunless supported by service.  If you proceed, this download will\n";
    text += kTail;
    const unsigned icon = comparison == -1 ? orvex::mb::ICONEXCLAMATION : orvex::mb::ICONINFORMATION;
    if (MessageBox(text, CInstrumentKTC::kCaption, orvex::mb::YESNO | icon) != orvex::IDYES) {
        EnableButtons(true);
        return;
    }
    m_instrument->SetThermalCyclerFirmwareFile(file, GetSafeHwnd());
    if (!m_instrument->StartFirmwareThread())
        EnableButtons(true);
}

void TCFirmwareDownloadDLG::DownloadEnded(int result)
{
    if (!m_dioFile.empty())
        m_dioFile.clear();
    else if (!m_tcFile.empty())
        m_tcFile.clear();
    if (m_dioFile.empty() && m_tcFile.empty())
        m_chaining = false;
    if (result != 0)
        m_stageFailed = true;
    if (m_chaining) {
        m_progress.SetStep(0);
        if (!m_instrument || !m_instrument->StartFirmwareThread())
            DownloadEnded(11);
        return;
    }
    m_downloading = false;
    m_progress.SetPos(0);
    EnableButtons(true);
    if (result == 0 && !m_stageFailed)
        MessageBox("Download Complete", CInstrumentKTC::kCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
    else if (result == 11 || result == 0)
        MessageBox("Download did not complete\nPlease try again.", CInstrumentKTC::kCaption,
                   orvex::mb::OK | orvex::mb::ICONEXCLAMATION);
    else
        MessageBox("Unknown download message.\nDownload did not complete\nPlease try again.",
                   CInstrumentKTC::kCaption, orvex::mb::OK | orvex::mb::ICONEXCLAMATION);
    m_stageFailed = false;
    SetDlgItemText(IDC_TEXT, "");
    if (m_auto)
        OnOK();
}

void TCFirmwareDownloadDLG::OnOK()
{
    if (m_downloading)
        return;
    CDialog::OnOK();
}

void TCFirmwareDownloadDLG::OnCancel()
{
    if (m_downloading)
        return;
    CDialog::OnCancel();
}

} // namespace marten2
