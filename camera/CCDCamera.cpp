#include "CCDCamera.h"

#include "CameraLink.h"
#include "CcdLink.h"
#include "Clock.h"
#include "MartenEvent.h"
#include "MartenUtility.h"
#include "Presenter.h"
#include "Splash.h"

#include <chrono>
#include <cstdio>

using std::chrono::milliseconds;

namespace {
ccEvent& ProcessEvent(int which)
{
    static ccEvent* const events = new ccEvent[2]; // never freed, see the header
    return events[which];
}
} // namespace

CCDCamera::CCDCamera()
    : m_pImage(kImageWords, 0), m_hReadoutDone(ProcessEvent(0)), m_hImageReady(ProcessEvent(1)),
      m_pBoard(std::make_unique<DigitalIOController>())
{
}

CCDCamera::~CCDCamera() { Shutdown(); }

void CCDCamera::StartBoardAndGain()
{
    m_pBoard->Start();
    m_bReady = true;
    short gain = 0;
    if (ccGetGain(&gain))
        ccSetGain(gain);
}

int CCDCamera::Initialize()
{
    int result = 0;
    orvex::BusyScope busy;
    try {
        const std::filesystem::path folder = orvex::camera::PrepareControllerLink();
        if (m_wControllerStatus != 0) {
            // The controller is up already.
            StartBoardAndGain();
            ccSetPeltierTemperature(15);
            return result;
        }
        char text[128];
        if (m_nStartCount == 0)
            std::snprintf(text, sizeof text, "\n\nTVQ Orvex K4Q Initializing,\nplease wait ...");
        else
            std::snprintf(text, sizeof text, "\n\nTVQ Orvex K4Q Initializing #%d,\nplease wait ...",
                          m_nStartCount + 1);
        std::unique_ptr<orvex::fw::ISplashWindow> splash =
            orvex::fw::CreateSplashWindow(kSplashBitmap, text, 0x000000, nullptr);
        if (splash)
            splash->Show();

        // The controller library reads its start-up files from this folder
        // (where the old library needed the current directory).
        orvex::ccdlink::SetFirmwareFolder(folder);
        if (m_nStartCount > 0)
            orvex::Clock().SleepFor(milliseconds(3000));
        unsigned short status = m_wControllerStatus;
        const int ok = ccInitDLL(&status, &m_hReadoutDone, &m_hImageReady);
        m_wControllerStatus = status;
        ++m_nStartCount;
        if (ok) {
            StartBoardAndGain();
            DWORD t = RegistryGetCCDTemperature();
            const unsigned short t16 = static_cast<unsigned short>(t);
            if (t16 < 10 || t16 > 40)
                t = 20;
            ccSetPeltierTemperature(static_cast<unsigned short>(t)); // the library refuses what it cannot hold
        }
        if (splash)
            splash->Hide();
        if (!ok) {
            Shutdown();
            int code = 0;
            ccGetLastDLLError(&code);
            result = MapCCDErrorCode(static_cast<unsigned>(code));
            // The user sees the manager's "Instrument Check"; the reason goes
            // to the information log.
            const CString why = GetCCDInitMessage(result & 0xFF00) + "\n";
            WriteInfoLog("%s", why.c_str());
        }
    } catch (...) {
        result |= N_CCD_CC_INIT_EXCEPTION;
    }
    return result;
}

void CCDCamera::RestoreBoard(int lamp, int filter, bool shutterOpen)
{
    if (filter > 0 && m_pBoard->GetFilterPosition() != filter)
        m_pBoard->MoveFilter(filter, false);
    if (m_pBoard->GetLampState() != lamp)
        m_pBoard->SetLamp(lamp);
    if (shutterOpen && !m_pBoard->GetShutterState())
        m_pBoard->OpenShutter(true);
}

int CCDCamera::Shutdown()
{
    int result = 1;
    if (m_wControllerStatus != 0)
        result = ccShutDownDLL(m_wControllerStatus, 10000);
    m_wControllerStatus = 0;
    m_bReady = false;
    return result;
}

int CCDCamera::Acquire(int exposureMs)
{
    if (!m_bReady) {
        // After a failed exposure the camera starts again here, and the start
        // leaves the board shutter closed, wheel home and lamp idle. The
        // exposures after it belong to the same reading or run: they need the
        // board as it was set, or the rest of the reading is dark and every
        // later one taken at the idle lamp's tenth of the light.
        const int lamp = m_pBoard->GetLampState();
        const int filter = m_pBoard->GetFilterPosition();
        const bool shutterOpen = m_pBoard->GetShutterState();
        Initialize();
        if (!m_bReady) {
            Shutdown();
            return 0;
        }
        if (lamp >= 0)
            RestoreBoard(lamp, filter, shutterOpen);
    }
    int ok = ccSetExposureTime(static_cast<unsigned short>(exposureMs));
    m_hReadoutDone.Reset();
    m_hImageReady.Reset();
    milliseconds firstWait(0);
    if (ok) {
        ok = ccStartAcquisition();
        firstWait = milliseconds(30000);
    } else {
        m_bReady = false;
    }
    milliseconds secondWait(0);
    if (orvex::camera::WaitFor(m_hReadoutDone, firstWait)) {
        ok = 1;
        secondWait = milliseconds(5000);
    } else {
        Shutdown();
        Beep(250, 250);
        ok = 0;
    }
    if (orvex::camera::WaitFor(m_hImageReady, secondWait))
        return ccGetImage(kImageWords, m_pImage.data()) ? 1 : 0;
    Shutdown();
    Beep(250, 250);
    return 0;
}

bool CCDCamera::TransferImage(short* target, int rows, int cols) const
{
    if (!target || rows != kImageRows || cols != kImageCols)
        return false;
    // The controller's image runs column after column (240 values each);
    // ours row after row, mirrored left to right.
    for (int r = 0; r < kImageRows; ++r)
        for (int c = 0; c < kImageCols; ++c)
            target[r * kImageCols + c] = static_cast<short>(m_pImage[size_t(kImageCols - 1 - c) * kImageRows + r]);
    return true;
}

void CCDCamera::GetCCDTemperature(double& t)
{
    t = -999.99;
    short answer = 0;
    // A signed answer: an imager below zero must not read as 65 degrees.
    if (m_bReady && ccGetImagerTemperature(&answer))
        t = answer * 0.001;
}

void CCDCamera::SetGain(int gain)
{
    if (m_bReady)
        ccSetGain(gain);
}

void CCDCamera::SetBias(int bias)
{
    if (m_bReady)
        ccSetBias(bias);
}

void CCDCamera::SetPeltierTemperature(int t)
{
    if (m_bReady)
        ccSetPeltierTemperature(static_cast<unsigned short>(t));
}

void CCDCamera::GetCaptureParams(int& gain, int& bias)
{
    if (!m_bReady)
        return;
    short value = 0;
    if (ccGetGain(&value))
        gain = static_cast<unsigned short>(value);
    if (ccGetBias(&value))
        bias = static_cast<unsigned short>(value);
}

void CCDCamera::WriteBoardByte(unsigned char value)
{
    if (BoardUsable())
        m_pBoard->WriteByte(value);
}

unsigned char CCDCamera::ReadBoardByte() { return BoardUsable() ? m_pBoard->ReadByte() : 0; }

int CCDCamera::OpenShutter(bool open) { return BoardUsable() ? m_pBoard->OpenShutter(open) : 0; }

int CCDCamera::MoveToFilter(int position, bool flag) { return BoardUsable() ? m_pBoard->MoveFilter(position, flag) : 0; }

int CCDCamera::SetLamp(int state) { return BoardUsable() ? m_pBoard->SetLamp(state) : 0; }

int CCDCamera::HomeFilterWheel() { return BoardUsable() ? m_pBoard->Home() : 0; }

int CCDCamera::GetLampState() { return BoardUsable() ? m_pBoard->GetLampState() : -1; }

int CCDCamera::GetFilterPosition() { return BoardUsable() ? m_pBoard->GetFilterPosition() : 0; }

bool CCDCamera::GetShutterState() { return BoardUsable() && m_pBoard->GetShutterState(); }

int CCDCamera::GetBoardVersion(unsigned char* version) { return BoardUsable() ? m_pBoard->GetVersion(version) : 0; }

bool CCDCamera::IsBoardReady() { return BoardUsable() && m_pBoard->IsReady(); }

bool CCDCamera::DownloadBoardFirmware(const CString& path, HWND window)
{
    return BoardUsable() && m_pBoard->DownloadFirmware(path, window);
}
