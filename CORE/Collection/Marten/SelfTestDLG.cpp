#include "SelfTestDLG.h"

#include "Clock.h"
#include "RequestIds.h"
#include "InstrumentKTC.h"
#include "MartenManager.h"
#include "Presenter.h"
#include "ServiceDialogs.h"
#include "TCWrapper.h"

#include <chrono>
#include <functional>
#include <vector>

namespace marten2 {

namespace {

constexpr int kButtons[] = {2068, 2070, 2072, 2074, 2076, 2078};
constexpr int kResults[] = {2080, 2081, 2082, 2083, 2084, 2085};
constexpr int kDescriptions[] = {2086, 2087, 2088, 2089, 2090, 2091};
constexpr const char* kNames[] = {"USB", "CCD", "Filter Wheel", "Shutter", "Lamp", "Thermal Cycler"};
enum : int { IDC_ALL_TESTS = 2092, IDC_DOWNLOAD = 2096 };

constexpr const char* kNoUSB = "USB communications is not available";

class ManagerCamera : public SelfTestCamera {
public:
    explicit ManagerCamera(MartenManager* m) : m_m(m) {}
    bool IsInitialized() override { return m_m->IsInitialized(); }
    long Initialize() override { return m_m->Initialize(); }
    int ImageAcquireDirect(int exposure, int unused, short frames) override
    {
        return m_m->ImageAcquireDirect(exposure, unused, frames);
    }
    bool RunCCDStats(int exposure, double* mean, double* stdDev, double* minimum, double* maximum, long* zeroCount,
                     long* notWritten, long* pixelCount, int* histogram, int bins, int width) override
    {
        return m_m->RunCCDStats(exposure, mean, stdDev, minimum, maximum, zeroCount, notWritten, pixelCount,
                                histogram, bins, width);
    }
    bool IsDigitalIOReady(bool warn) override { return m_m->IsDigitalIOReady(warn); }
    int GetDigitalIOVersion(unsigned char& version) override { return m_m->GetDigitalIOVersion(version); }
    int HomeFW() override { return m_m->HomeFW(); }
    int MoveToFWPos(int position, bool flag) override { return m_m->MoveToFWPos(position, flag); }
    int OpenShutter(int open) override { return m_m->OpenShutter(open); }
    int SetLampState(int state) override { return m_m->SetLampState(static_cast<LampState>(state)); }

private:
    MartenManager* m_m;
};

} // namespace

std::unique_ptr<SelfTestCamera> ManagerSelfTestCamera(MartenManager* manager)
{
    return manager ? std::make_unique<ManagerCamera>(manager) : nullptr;
}

DialogTemplate SelfTestTemplate()
{
    DialogTemplate t;
    t.id = IDD_SELF_TEST;
    t.caption = "Function Test";
    t.size = CSize(300, 172);
    using K = ControlKind;
    t.controls = {
        {K::Static, -1, "Test", CRect(7, 7, 70, 15), 0},
        {K::Static, -1, "Pass/fail", CRect(75, 7, 112, 15), 0},
        {K::Static, -1, "Description", CRect(115, 7, 293, 15), 0},
    };
    for (int i = 0; i < SelfTestDLG::kTests; ++i) {
        const int top = 18 + 18 * i;
        t.controls.push_back({K::Button, kButtons[i], kNames[i], CRect(7, top, 70, top + 14), 0});
        t.controls.push_back({K::Static, kResults[i], "", CRect(75, top + 3, 112, top + 11), 0});
        t.controls.push_back({K::Edit, kDescriptions[i], "", CRect(115, top, 293, top + 14), ctl::READONLY});
    }
    t.controls.push_back({K::Button, IDC_ALL_TESTS, "All Tests", CRect(7, 130, 70, 144), 0});
    t.controls.push_back({K::Button, IDC_DOWNLOAD, "Download Firmware ...", CRect(75, 130, 170, 144), 0});
    t.controls.push_back({K::Button, IDOK, "OK", CRect(188, 151, 238, 165), ctl::DEFAULT});
    t.controls.push_back({K::Button, IDCANCEL, "Cancel", CRect(243, 151, 293, 165), 0});
    return t;
}

SelfTestDLG::SelfTestDLG(CInstrumentKTC* instrument, SelfTestCamera* camera, TCWrapper* cycler, CWnd* parent)
    : CDialog(IDD_SELF_TEST, parent), m_instrument(instrument), m_camera(camera), m_tc(cycler)
{
    for (int i = 0; i < kTests; ++i)
        MapNotify(BN_CLICKED, kButtons[i], [this, i] { RunTest(static_cast<Test>(i)); });
    MapNotify(BN_CLICKED, IDC_ALL_TESTS, [this] {
        for (int i = 0; i < kTests; ++i)
            RunTest(static_cast<Test>(i));
    });
    MapNotify(BN_CLICKED, IDC_DOWNLOAD, [this] {
        if (m_instrument)
            m_instrument->DoCommand(nullptr, DC_CMD_FIRMWAREDOWNLOAD, 0, 0);
    });
}

BOOL SelfTestDLG::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int id : kResults)
        SetDlgItemText(id, "");
    return TRUE;
}

void SelfTestDLG::DoDataExchange(CDataExchange* dx)
{
    for (int i = 0; i < kTests; ++i)
        DDX_Text(dx, kDescriptions[i], m_descriptions[i]);
}

std::string SelfTestDLG::Result(Test test) const { return GetDlgItemText(kResults[test]); }

void SelfTestDLG::Show(Test test, const std::string& description, bool pass)
{
    m_descriptions[test] = description;
    SetDlgItemText(kResults[test], pass ? "Pass" : "Fail");
    UpdateData(FALSE);
}

void SelfTestDLG::EnsureCamera()
{
    if (m_camera && !m_camera->IsInitialized())
        m_camera->Initialize();
}

void SelfTestDLG::RunTest(Test test)
{
    orvex::BusyScope busy;
    switch (test) {
    case kUSB:
        TestUSB();
        break;
    case kCCD:
        TestCCD();
        break;
    case kFilterWheel:
    case kShutter:
    case kLamp:
        TestMotion(test);
        break;
    default:
        TestThermalCycler();
        break;
    }
}

void SelfTestDLG::TestUSB()
{
    EnsureCamera();
    if (m_camera && m_camera->IsInitialized())
        Show(kUSB, "USB communications is operational", true);
    else
        Show(kUSB, kNoUSB, false);
}

void SelfTestDLG::TestCCD()
{
    EnsureCamera();
    if (!m_camera || !m_camera->IsInitialized()) {
        Show(kCCD, kNoUSB, false);
        return;
    }
    if (m_camera->ImageAcquireDirect(0, 0, 1) == 0) {
        Show(kCCD, "Image collection failed", false);
        return;
    }
    double mean = 0, stdDev = 0, minimum = 0, maximum = 0;
    long zeros = 0, notWritten = 0, pixels = 0;
    int histogram[10] = {};
    if (!m_camera->RunCCDStats(0, &mean, &stdDev, &minimum, &maximum, &zeros, &notWritten, &pixels, histogram, 10,
                               32)) {
        Show(kCCD, "CCD imaging test incomplete", false);
        return;
    }
    if (stdDev < 100.0)
        Show(kCCD, "CCD imaging control OK", true);
    else
        Show(kCCD, "CCD imaging control OK, failed performance test", false);
}

void SelfTestDLG::TestMotion(Test test)
{
    EnsureCamera();
    if (!m_camera || !m_camera->IsDigitalIOReady(false)) {
        Show(test, "Digital I/O is not available", false);
        return;
    }
    unsigned char version = 0;
    m_camera->GetDigitalIOVersion(version);
    const std::string head = "FW Version " + std::to_string(static_cast<unsigned>(version));
    SelfTestCamera& c = *m_camera;
    std::vector<std::function<int()>> sequence;
    const char *ok = nullptr, *failed = nullptr;
    if (test == kFilterWheel) {
        sequence = {[&] { return c.HomeFW(); }, [&] { return c.MoveToFWPos(0, false); },
                    [&] { return c.MoveToFWPos(1, false); }, [&] { return c.MoveToFWPos(2, false); },
                    [&] { return c.MoveToFWPos(3, false); }, [&] { return c.HomeFW(); },
                    [&] { return c.MoveToFWPos(0, false); }};
        ok = " Filter Wheel control is operational";
        failed = " Filter Wheel control failed";
    } else if (test == kShutter) {
        for (int open : {1, 0, 1, 0})
            sequence.push_back([&c, open] { return c.OpenShutter(open); });
        ok = " Shutter control is operational";
        failed = " Shutter control failed";
    } else {
        for (int state : {0, 1, 2, 0, 1})
            sequence.push_back([&c, state] { return c.SetLampState(state); });
        ok = " Lamp control is operational";
        failed = " Lamp control failed";
    }
    bool pass = true;
    for (const auto& call : sequence) {
        const int result = call();
        orvex::Clock().SleepFor(std::chrono::milliseconds(500));
        if (result != 0) {
            pass = false;
            break;
        }
    }
    Show(test, head + (pass ? ok : failed), pass);
}

void SelfTestDLG::TestThermalCycler()
{
    bool connected = m_tc && m_tc->IsConnected();
    if (m_tc && !connected)
        connected = m_tc->Connect(true) == 0;
    bool application = false, boot = false;
    if (connected) {
        application = m_tc->IsApplicationMode();
        if (!application)
            boot = m_tc->IsBootMode();
    }
    if ((application || boot) && connected && !m_tc->IsInitialized())
        m_tc->Initialize(false);
    if (application && connected && m_tc->IsInitialized()) {
        const bool newer = m_tc->IsNewerFirmwareAvailable();
        const std::string version = m_tc->GetVersionText();
        if (version.empty())
            Show(kThermalCycler, "Get Version failed", false);
        else
            Show(kThermalCycler, version + (newer ? ", newer firmware is available" : ", firmware is up-to-date"),
                 true);
        return;
    }
    const char* why = !connected ? "Not connected"
                      : application ? "Not initialized"
                      : boot        ? "Firmware corrupt or not loaded, download again"
                                    : "Device not responding";
    Show(kThermalCycler, why, false);
}

} // namespace marten2
