// The small dialogs of the program: About (100) and, in service mode, the
// instrument selection (151).
#pragma once

#include "Dialog.h"

#include <string>

namespace orvex::shell {

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_INSTRUMENT_SELECTION = 151;
constexpr int IDC_ABOUT_PRODUCT = 1270;
constexpr int IDC_ABOUT_VERSION = 1271;
constexpr int IDC_ABOUT_COPYRIGHT = 1272;
constexpr int IDC_ABOUT_STUDY = 1273;
constexpr int IDC_ABOUT_STUDYVERSION = 1274;
constexpr int IDC_ABOUT_PAIR2 = 1275;
constexpr int IDC_ABOUT_PAIR2VERSION = 1276;
constexpr int IDC_ABOUT_PAIR3 = 1277;
constexpr int IDC_ABOUT_PAIR3VERSION = 1278;
constexpr int IDC_SEL_CAMERA = 1194;
constexpr int IDC_SEL_CYCLER = 1195;
constexpr int IDC_SEL_LOGIN = 1237;

// What the About box shows: the program's version texts and, when the
// study application was noted, its pair.
struct AboutTexts {
    std::string product, fileVersion, productVersion, copyright;
    bool study = false;
    std::string studyDescription, studyVersion;
};

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(AboutTexts texts, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

private:
    AboutTexts m_texts;
};

class InstrumentSelectionDLG : public CDialog {
public:
    explicit InstrumentSelectionDLG(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // -1 none, 0 the camera and digital I/O electronics, 1 the thermal cycler.
    int m_nDevice = -1;

private:
    void OnDeviceClicked();
};

// Registers the templates of the program's dialogs (harmless twice).
void RegisterShellDialogs();

} // namespace orvex::shell
