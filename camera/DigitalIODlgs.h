// The digital I/O board's service dialogs: the test panel (bytes, filter
// wheel, shutter, lamp, version, the output cycle test, the firmware) and
// the firmware download on its own.
#pragma once

#include "CommonControls.h"
#include "Dialog.h"

#include <vector>

class MartenManager;

namespace orvex::camera {

constexpr int IDD_DIO_PANEL = 3014, IDD_FIRMWARE_DOWNLOAD = 3023;
constexpr int IDC_DIO_WRITE0 = 3119, IDC_DIO_READ0 = 3127, IDC_DIO_WRITE = 3136, IDC_DIO_WRITTEN = 3137;
constexpr int IDC_DIO_READ = 3135, IDC_DIO_READ_BYTE = 3142, IDC_DIO_HOME = 3138;
constexpr int IDC_DIO_POS0 = 3139, IDC_DIO_POS1 = 3140, IDC_DIO_POS2 = 3141, IDC_DIO_POS3 = 3143, IDC_DIO_POS4 = 3144;
constexpr int IDC_DIO_SHUTTER = 3010, IDC_DIO_LAMP_OFF = 3145, IDC_DIO_LAMP_IDLE = 3146, IDC_DIO_LAMP_MAX = 3147;
constexpr int IDC_DIO_VERSION = 3042, IDC_DIO_VERSION_TEXT = 3235, IDC_DIO_CYCLE = 3148, IDC_DIO_PROGRESS = 3150;
constexpr int IDC_DIO_DOWNLOAD = 3188;
constexpr int IDC_FW_PROGRESS = 3192, IDC_FW_DOWNLOAD = 3193;

std::vector<DialogTemplate> DigitalIODialogTemplates();

// "0x%2X" with the blank after "0x" made a "0" (5 shows as 0x05).
std::string FormatBoardByte(unsigned char value);

// What both firmware dialogs do: choose and check the file, ask, start the
// download and follow its progress messages. While a download runs the
// dialog cannot be closed: closed, it would let other commands into the
// board's firmware stream.
class CFirmwareDialogBase : public CDialog {
public:
    CFirmwareDialogBase(int templateId, int progressId, MartenManager* manager, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    bool IsDownloading() const { return m_downloading; }

protected:
    // Every button but the ones the dialog enables itself.
    virtual void EnableButtons(bool on) = 0;
    virtual const char* QuestionCaption() const = 0;
    void StartDownload();

    MartenManager* m_manager;
    CProgressCtrl m_progress;

private:
    LRESULT OnProgress(WPARAM wParam, LPARAM lParam);

    int m_progressId;
    bool m_downloading = false;
};

class CDigitalIOPanelDlg : public CFirmwareDialogBase {
public:
    explicit CDigitalIOPanelDlg(MartenManager* manager, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    bool ShutterOpen() const { return m_shutterOpen; }

protected:
    void EnableButtons(bool on) override;
    const char* QuestionCaption() const override;

private:
    void ShowWritten(unsigned char value);
    void OnWrite();
    void OnRead();
    void OnShutter();
    void OnVersion();
    void OnCycle();
    void Command(int result);

    bool m_shutterOpen = false;
};

class CFirmwareDownloadDlg : public CFirmwareDialogBase {
public:
    explicit CFirmwareDownloadDlg(MartenManager* manager, CWnd* parent = nullptr);

protected:
    void EnableButtons(bool on) override;
    const char* QuestionCaption() const override;
};

} // namespace orvex::camera
