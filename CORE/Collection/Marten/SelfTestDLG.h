// The function test: each part of the instrument checked in turn, with
// "Pass" or "Fail" and a description per part.
#pragma once

#include "Dialog.h"

#include <memory>
#include <string>

class CInstrumentKTC;
class MartenManager;
class TCWrapper;

namespace marten2 {

DialogTemplate SelfTestTemplate();

// What the function test asks of the camera subsystem (the camera
// manager's own operations).
class SelfTestCamera {
public:
    virtual ~SelfTestCamera() = default;
    virtual bool IsInitialized() = 0;
    virtual long Initialize() = 0;
    virtual int ImageAcquireDirect(int exposure, int unused, short frames) = 0;
    virtual bool RunCCDStats(int exposure, double* mean, double* stdDev, double* minimum, double* maximum,
                             long* zeroCount, long* notWritten, long* pixelCount, int* histogram, int histogramBins,
                             int binWidth) = 0;
    virtual bool IsDigitalIOReady(bool warn) = 0;
    virtual int GetDigitalIOVersion(unsigned char& version) = 0;
    virtual int HomeFW() = 0;
    virtual int MoveToFWPos(int position, bool flag) = 0;
    virtual int OpenShutter(int open) = 0;
    virtual int SetLampState(int state) = 0;
};
// The camera manager itself.
std::unique_ptr<SelfTestCamera> ManagerSelfTestCamera(MartenManager* manager);

class SelfTestDLG : public CDialog {
public:
    enum Test { kUSB, kCCD, kFilterWheel, kShutter, kLamp, kThermalCycler, kTests };

    // camera null: no camera manager.
    SelfTestDLG(CInstrumentKTC* instrument, SelfTestCamera* camera, TCWrapper* cycler, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    void RunTest(Test test);
    std::string Result(Test test) const;
    const std::string& Description(Test test) const { return m_descriptions[test]; }

private:
    void Show(Test test, const std::string& description, bool pass);
    void EnsureCamera();
    void TestUSB();
    void TestCCD();
    void TestMotion(Test test);
    void TestThermalCycler();

    CInstrumentKTC* m_instrument;
    SelfTestCamera* m_camera;
    TCWrapper* m_tc;
    std::string m_descriptions[kTests];
};

} // namespace marten2
