// The firmware download dialog: the progress of the digital I/O board's and
// the thermal cycler's downloads, and the choice of a cycler firmware file.
#pragma once

#include "CommonControls.h"
#include "Dialog.h"

#include <cstdint>
#include <string>

class CInstrumentKTC;

namespace marten2 {

constexpr UINT WM_FIRMWARE_PROGRESS = 0x0400 + 610; // 1634

DialogTemplate FirmwareDownloadTemplate();

class TCFirmwareDownloadDLG : public CDialog {
public:
    TCFirmwareDownloadDLG(const std::string& thermalCyclerFile, const std::string& digitalIOFile,
                          CInstrumentKTC* instrument, bool automatic, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // What the tests look at.
    CProgressCtrl& Progress() { return m_progress; }
    bool Downloading() const { return m_downloading; }

private:
    LRESULT OnProgress(WPARAM code, LPARAM value);
    void AutomaticStart();
    void ManualDownload();
    void StageStart(int code, int value);
    void ProgressText(int code, int value);
    void DownloadEnded(int result);
    void EnableButtons(bool enable);
    long NowSeconds() const;

    CInstrumentKTC* m_instrument;
    CProgressCtrl m_progress;
    int64_t m_totalUnits = 0, m_unitsDone = 0, m_totalBytes = 0, m_unitSize = 0;
    bool m_auto;
    std::string m_tcFile, m_dioFile;
    long m_startSeconds = 0;
    bool m_chaining = true;
    // From the first progress message to the end message: the dialog
    // cannot close under a download.
    bool m_downloading = false;
    // A stage of a chain that failed: the last box must say so.
    bool m_stageFailed = false;
};

} // namespace marten2
