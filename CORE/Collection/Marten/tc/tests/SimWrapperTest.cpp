/*
 * Checks what the cycler takes from and leaves in settings and log folders, then drives TCWrapper
 * over a simulated cycler, a real control and no cycler at all. The settings fixture points COM1
 * at a path that does not exist before each test, so a real control that tries to connect fails
 * with ENOENT. Simulation is switched in the settings before a wrapper is built, because the
 * wrapper picks its cycler then. The last tests put a real TCZ500Control behind the wrapper and
 * let it talk to the bench's device, with time moved by the test's clock.
 */
#include "Profiles.h"
#include "SerialLink.h"
#include "SimTCZ500Control.h"
#include "SteppingClock.h"
#include "TCSettings.h"
#include "TCWrapper.h"
#include "TestSupport.h"
#include "Z500Bench.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

using namespace orvex::testing;
namespace fs = std::filesystem;

namespace {

class TCSettingsTest : public TempRootTest {
protected:
    void SetUp() override
    {
        // Never the machine's own serial port.
        SetCom1Device((Base() / "no-such-tty").string());
    }
    // A failed ASSERT returns from this helper only, so the calling test goes on with the old
    // setting and its later checks fail too.
    static void SetCom1Device(const std::string& path)
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
        ASSERT_TRUE(key.SetString("COM1 Device", path.c_str()));
    }
    static std::string LogText(int number)
    {
        return ReadAll(fs::path(GetSystemLogsFolder()) / ("Z500log_" + std::to_string(number) + ".txt"));
    }
};

TEST_F(TCSettingsTest, EachCyclerObjectStartsTheNextOfTenLogs)
{
    struct Case {
        DWORD stored;
        int log;
    };
    // The stored value is the number used last and the next object takes the one after it: 8 gives
    // 9, 10 wraps to 1, and the largest DWORD also gives 1 instead of an unusable number.
    const Case cases[] = {{0, 1}, {8, 9}, {9, 10}, {10, 1}, {0xFFFFFFFF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteRegistryDWORD(false, "TC Log Counter", c.stored);
        TCZ500Control control(nullptr, false);
        EXPECT_EQ(c.log, control.LogNumber());
        // The constructor itself writes the new number back, so the next object moves on even if
        // this one does nothing.
        EXPECT_EQ(DWORD(c.log), ReadRegistryDWORD(false, "TC Log Counter", 0));
    }
    // The last case left 1 in the counter, hence log 2 here.
    TCZ500Control control(nullptr, false);
    EXPECT_EQ(2, control.LogNumber());
    // With no port and no protocol the call still answers 0 and writes its log line, which is all
    // this test needs from it.
    EXPECT_EQ(0, control.DownloadProtocol(nullptr));
    // The log is read while the control is still alive, so its lines must already be in the file
    // and not wait for the destructor.
    const std::string text = LogText(2);
    EXPECT_EQ(0u, text.find("Z500 Log started on "));
    EXPECT_NE(std::string::npos, text.find("\r\nCreate TCZ500Control object\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\nDownload Z500 Protocol\r\n"));
    // A new object on the same number starts that log afresh.
    WriteRegistryDWORD(false, "TC Log Counter", 1);
    // The counter was set back to 1, so this object takes number 2 again, and the earlier download
    // line must be gone.
    TCZ500Control again(nullptr, false);
    EXPECT_EQ(std::string::npos, LogText(2).find("Download Z500 Protocol"));
}

TEST_F(TCSettingsTest, Com1DeviceSettingNamesThePort)
{
    EXPECT_EQ((Base() / "no-such-tty").string(), RegistryGetCOM1Device());
    // Each path is tried with a new control built after the setting is written, so the result does
    // not depend on when a control reads it.
    TCZ500Control missing(nullptr, false);
    EXPECT_EQ(ENOENT, missing.Connect(false));
    SetCom1Device("");
    TCZ500Control empty(nullptr, false);
    EXPECT_EQ(ENOENT, empty.Connect(false));
    SetCom1Device(Base().string());
    TCZ500Control folder(nullptr, false);
    // The system's own error number reaches the caller: a folder gives EISDIR, where the missing
    // path gave ENOENT.
    EXPECT_EQ(EISDIR, folder.Connect(false));
}

// Uses the plain base fixture because TCSettingsTest writes the COM1 setting in SetUp, which would
// hide the default.
TEST_F(TempRootTest, Com1DeviceDefaultsToTheFirstSerialPort) { EXPECT_EQ("/dev/ttyS0", RegistryGetCOM1Device()); }

TEST_F(TCSettingsTest, NewestFirmwareFileInTheFirmwareFolder)
{
    EXPECT_EQ("", FindTCFirmwareFile());
    const fs::path folder = GetFirmwareFolder();
    WriteAll(folder / "tecZ500_2_27_00Y9_appl.bin", "x");
    EXPECT_EQ((folder / "tecZ500_2_27_00Y9_appl.bin").string(), FindTCFirmwareFile());
    WriteAll(folder / "tecZ500_2_27_00Z3_appl.bin", "x");
    // Z3 is chosen over Y9 although its digit is lower.
    EXPECT_EQ((folder / "tecZ500_2_27_00Z3_appl.bin").string(), FindTCFirmwareFile());
}

TEST_F(TCSettingsTest, ErrorLogLinesAreStamped)
{
    // Takes a printf-style format. The stamp goes between "Error on " and " : ", and the line ends
    // with CR LF.
    WriteErrorLog("Thermal Cycler Error = %d", -3);
    const std::string text = ReadAll(fs::path(GetSystemLogsFolder()) / "errorlog.txt");
    EXPECT_EQ(0u, text.find("Error on "));
    EXPECT_NE(std::string::npos, text.find(" : Thermal Cycler Error = -3\r\n"));
}

// A reply's error code reaches the error log only when the cycler has an owner.
TEST_F(TCSettingsTest, ReplyErrorCodeGoesToTheOwnersErrorLog)
{
    orvex::serial::MemorySerialPair pair;
    // The port talks through the in-memory link it is given, so the device path opens nothing on
    // the machine.
    TCSerialPort port(false, "COM1", 9600, &pair.Host(), "/dev/ttyS0");
    Z500Device device(pair.Device());
    ASSERT_EQ(0, port.Open());
    const fs::path errorLog = fs::path(GetSystemLogsFolder()) / "errorlog.txt";
    {
        TCZ500Control orphan(&port);
        orphan.SetSinks(nullptr, nullptr, [](int, int) {});
        device.SetFault(Z500Device::Fault::ErrorCode);
        TCZ500Status status;
        // An error code inside a well-formed reply is not a failed exchange, so the read still
        // answers 0.
        EXPECT_EQ(0, orphan._getStatus(&status));
        EXPECT_EQ("", ReadAll(errorLog));
    }
    // Any non-null address serves as an owner. It is declared before the control so that it
    // outlives it.
    int owner = 0;
    TCZ500Control owned(&port, &owner, true);
    owned.SetSinks(nullptr, nullptr, [](int, int) {});
    device.SetErrorCode(-12);
    // A fault set without a count serves one reply, so it has to be set again for the second
    // control.
    device.SetFault(Z500Device::Fault::ErrorCode);
    TCZ500Status status;
    EXPECT_EQ(0, owned._getStatus(&status));
    EXPECT_NE(std::string::npos, ReadAll(errorLog).find(" : Thermal Cycler Error = -12\r\n"));
    EXPECT_NE(std::string::npos, LogText(owned.LogNumber()).find("error [ERR(-12)IN:BYTES=71] "));
}

// The simulated cycler, chosen by the setting, with a clock that moves only
// when the test says.
class SimulatedCycler : public TCSettingsTest {
protected:
    // Declared before m_scoped, which refers to it: the clock must exist first and be destroyed
    // last.
    SteppingClock m_clock;
    orvex::ScopedClock m_scoped{m_clock};
};

TEST_F(SimulatedCycler, WrapperAnswersWithoutTheLink)
{
    RegistrySetSimulationMode(true);
    TCWrapper wrapper(nullptr, false);
    ASSERT_TRUE(wrapper.IsSimulation());
    // The cast proves which class was built; IsSimulation alone could merely repeat the setting.
    ASSERT_NE(nullptr, dynamic_cast<SimTCZ500Control*>(wrapper.Cycler()));
    EXPECT_FALSE(wrapper.IsInitialized());
    EXPECT_EQ(0, wrapper.Connect(true));
    EXPECT_TRUE(wrapper.IsConnected());
    EXPECT_TRUE(wrapper.IsInitialized()) << "the connection initialises it, as a working cycler";
    EXPECT_EQ(0, wrapper.Initialize(true));
    EXPECT_TRUE(wrapper.IsInitialized());
    // Its firmware as a working cycler's, answered without a word on the
    // link: no exchange failed.
    EXPECT_TRUE(wrapper.IsApplicationMode());
    EXPECT_FALSE(wrapper.IsBootMode());
    EXPECT_EQ("2.27.00B1", wrapper.GetVersionText());
    EXPECT_FALSE(wrapper.IsNewerFirmwareAvailable());
    EXPECT_EQ(0, wrapper.GetUnexpectedReplyCount());
    EXPECT_EQ(5, wrapper.GetReadStepHoldTime());
    // The 4 is MakeProfile's sample volume, not a stage count; the accepted profile below uses 25.
    EXPECT_FALSE(wrapper.IsProtocolValid(MakeProfile({{2, {{950, 10}, {600, 10}}}}, 4)));
    EXPECT_TRUE(wrapper.IsProtocolValid(PcrProfile()));

    const TAGTPROTOCOL five = MakeProfile({{1, {{950, 60}}}, {5, {{950, 15}, {600, 30}}}}, 25, true);
    EXPECT_EQ(0, wrapper.DownloadProtocol(five));
    // The 5 is the second stage's repetitions. The single hold before it and the appended melting
    // add nothing.
    EXPECT_EQ(5, wrapper.GetCycleCount()) << "the protocol's cycles, as the simulation walks them";
    wrapper.SetSimulationScalar(10);
    TCStatusRecord r;
    EXPECT_EQ(0, wrapper.GetStatus(r));
    // No time has passed on the test's clock, so the first read shows a running method (4) at zero
    // seconds.
    EXPECT_EQ(0u, r.methodSeconds);
    EXPECT_EQ(4, r.runState);
    int calls = 1;
    // One simulated second passes per read. The limit on calls turns a run that never finishes
    // into a failed check below instead of a hang.
    while (r.runState != 49 && calls < 100000) {
        m_clock.Advance(std::chrono::seconds(1));
        wrapper.GetStatus(r);
        ++calls;
    }
    // The simulated run ends in state 49, whereas the device walked in the last test of this file
    // ends in 50.
    EXPECT_EQ(49, r.runState);
    EXPECT_EQ(0, wrapper.StartMethod());
    EXPECT_EQ(0, wrapper.StopMethod());
    EXPECT_EQ(0, wrapper.Disconnect());
}

// The diagnostics' status reads go over a link nothing answers and count as
// failed exchanges; a run's start initialises the cycler, and its session
// begins with none, as the real cycler's does.
TEST_F(SimulatedCycler, InitialisingForgetsFailedExchangesOfEarlierQuestions)
{
    RegistrySetSimulationMode(true);
    TCWrapper wrapper(nullptr, false);
    TCZ500Status status;
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(0, wrapper.ReadStatus(status));
    // Asks for at least three, so the test does not fix that each of the four failed reads is
    // counted.
    EXPECT_GE(wrapper.GetUnexpectedReplyCount(), 3);
    EXPECT_EQ(0, wrapper.Initialize(false));
    EXPECT_EQ(0, wrapper.GetUnexpectedReplyCount());
}

// A serial device where COM1 is: the simulated cycler never opens it, not
// even for the questions it cannot answer.
TEST_F(TCSettingsTest, TheSimulatedCyclerSendsNothingToTheMachinesSerialDevice)
{
    int master = -1;
    std::string device;
    if (const int error = orvex::serial::OpenPtyPair(master, device))
        GTEST_SKIP() << "no pseudo-terminals here: " << error;
    // Replaces the missing path from SetUp with a device that can be opened, so any byte sent to
    // COM1 would reach the master end held here.
    SetCom1Device(device);
    RegistrySetSimulationMode(true);
    TCWrapper wrapper(nullptr, false);
    TCZ500Status status;
    for (int i = 0; i < 3; ++i)
        wrapper.ReadStatus(status);
    wrapper.AbortIfRunning();
    EXPECT_EQ(0, wrapper.Connect(true));
    EXPECT_TRUE(wrapper.IsApplicationMode());
    wrapper.StopMethod();
    // Read while the cycler is still there: a device it had opened would
    // still be open.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    uint8_t buffer[256];
    // The master is non-blocking, so a read with nothing waiting returns at once with -1 instead
    // of hanging. Zero or less means nothing was sent.
    EXPECT_LE(::read(master, buffer, sizeof buffer), 0) << "bytes came out of COM1";
    ::close(master);
}

TEST_F(SimulatedCycler, RealCyclerWhenSimulationIsOff)
{
    RegistrySetSimulationMode(false);
    TCWrapper wrapper(nullptr, false);
    EXPECT_FALSE(wrapper.IsSimulation());
    EXPECT_EQ(nullptr, dynamic_cast<SimTCZ500Control*>(wrapper.Cycler()));
    // ENOENT shows that the real port was tried; on the same path the simulated cycler connects
    // with 0.
    EXPECT_EQ(ENOENT, wrapper.Connect(false));
    EXPECT_FALSE(wrapper.IsConnected());
}

TEST(TCWrapperEmpty, AnswersWithoutACycler)
{
    // The argument order picks the constructor: (false, cycler) takes a ready cycler, here none,
    // while (nullptr, false) builds one from the settings.
    TCWrapper wrapper(false, nullptr);
    EXPECT_EQ(0, wrapper.Connect(false));
    EXPECT_TRUE(wrapper.IsConnected());
    EXPECT_EQ(0, wrapper.Initialize(false));
    EXPECT_FALSE(wrapper.IsInitialized());
    EXPECT_TRUE(wrapper.IsProtocolValid(PcrProfile()));
    EXPECT_EQ(0, wrapper.DownloadProtocol(PcrProfile()));
    // The wrapper works this out from the protocol it was given, without a cycler. The entry count
    // and read step hold time further down stay 0.
    EXPECT_EQ(40, wrapper.GetCycleCount());
    TCZ500Status status;
    // Questions that need a cycler's answer fail with -1, unlike the commands above, which answer
    // 0.
    EXPECT_EQ(-1, wrapper.ReadStatus(status));
    EXPECT_EQ(-1, wrapper.AbortIfRunning());
    EXPECT_EQ("", wrapper.GetVersionText());
    EXPECT_FALSE(wrapper.IsBootMode());
    EXPECT_FALSE(wrapper.SetFirmwareFile("x", nullptr));
    EXPECT_FALSE(wrapper.DownloadFirmware());
    EXPECT_EQ(0, wrapper.CompareFirmwareVersion("x"));
    EXPECT_EQ(0, wrapper.GetMethodEntryCount());
    EXPECT_EQ(0, wrapper.GetReadStepHoldTime());
}

class WrappedCycler : public Z500Bench {
protected:
    // Members are initialised in declaration order, so m_roots has redirected the folders before
    // this control is built and starts its log. Keep m_roots ahead of m_wrapper.
    WrappedCycler() : m_wrapper(false, std::make_unique<TCZ500Control>(&m_port)) {}
    ScopedTempRoots m_roots; // the cycler's own logs stay in the test's folders
    TCWrapper m_wrapper;
};

TEST_F(WrappedCycler, CycleCountIsTheRepetitionsOfTheStageTheRunReads)
{
    EXPECT_EQ(0, m_wrapper.Connect(false));
    EXPECT_TRUE(m_wrapper.IsInitialized());
    // A step added to the first hold gives it as many steps as the cycles:
    // the run still reads 40 times.
    EXPECT_EQ(0, m_wrapper.DownloadProtocol(MakeProfile({{1, {{500, 120}, {720, 30}}}, {40, {{950, 15}, {600, 60}}}})));
    EXPECT_EQ(40, m_wrapper.GetCycleCount());
    EXPECT_EQ(0, m_wrapper.DownloadProtocol(
                     MakeProfile({{1, {{950, 60}}}, {35, {{950, 15}, {600, 30}}}, {20, {{950, 15}, {650, 30}}}})));
    // The count comes from the second stage (35), neither from the last (20) nor from the sum of
    // both.
    EXPECT_EQ(35, m_wrapper.GetCycleCount());
    EXPECT_EQ(8, m_wrapper.GetMethodEntryCount());
    EXPECT_EQ(30, m_wrapper.GetReadStepHoldTime());
    EXPECT_EQ(0, m_wrapper.DownloadProtocol(MakeProfile({{3, {}}})));
    // A stage without steps has nothing to read, so its three repetitions count as 0, though the
    // download is accepted.
    EXPECT_EQ(0, m_wrapper.GetCycleCount());
    TCZ500Status status;
    EXPECT_EQ(0, m_wrapper.ReadStatus(status));
    EXPECT_EQ(0, m_wrapper.AbortIfRunning());
    // The successful reads before this left the failure count at 0. A silent reply is not retried,
    // so two polls use up both faults and count exactly 2.
    m_device.SetFault(Z500Device::Fault::Silence, 2);
    m_wrapper.GetStatus(*std::make_unique<TCStatusRecord>());
    m_wrapper.GetStatus(*std::make_unique<TCStatusRecord>());
    EXPECT_EQ(2, m_wrapper.GetUnexpectedReplyCount());
}

} // namespace

namespace {

// The cycler on the far side of the wire walks what it was sent, Auto
// Increments included: the hardware-free instrument's run shows the
// profile's own stages, repetitions, steps and temperatures.
TEST_F(WrappedCycler, TheDeviceWalksTheMethodItWasSent)
{
    ASSERT_EQ(0, m_wrapper.Connect(false));
    StepSpec rising{600, 5};
    // The change applies from the second cycle on: the step holds at 600, 605 and 610 over the
    // three cycles.
    rising.extensionTemp = 5;
    rising.extensionTime = 2;
    const TAGTPROTOCOL profile =
        MakeProfile({{1, {{500, 4}}}, {3, {{950, 3}, rising, {720, 5}}}}, 25, true, 600);
    ASSERT_TRUE(m_wrapper.IsProtocolValid(profile));
    ASSERT_EQ(0, m_wrapper.DownloadProtocol(profile));
    ASSERT_EQ(0, m_wrapper.StartMethod());
    std::vector<std::array<int, 4>> holds;
    TCStatusRecord r;
    // Caps the run at 2000 polls of half a second, 1000 seconds on the test's clock, so a method
    // that never ends cannot hang the test.
    for (int poll = 0; poll < 2000; ++poll) {
        m_clock.Advance(std::chrono::milliseconds(500));
        m_wrapper.GetStatus(r);
        if (r.runState != 4)
            break;
        const std::array<int, 4> at = {r.stage, r.cycle, r.step, r.blockTemp};
        // A hold spans several polls, so a position is stored only when it differs from the last
        // one stored. Ramping reads are skipped because the block temperature is still moving.
        if (!r.ramping && (holds.empty() || holds.back() != at))
            holds.push_back(at);
        EXPECT_LE(r.sampleTemp, 1000);
        EXPECT_GE(r.sampleTemp, 250);
    }
    EXPECT_EQ(50, r.runState) << "the method ran to its end";
    // One hold, three cycles of three steps and three melting steps make 13 entries. The appended
    // melting shows up as stage 3, with the requested start of 600 as its second step.
    const std::vector<std::array<int, 4>> expected = {
        {1, 1, 1, 500}, {2, 1, 1, 950}, {2, 1, 2, 600}, {2, 1, 3, 720}, {2, 2, 1, 950}, {2, 2, 2, 605},
        {2, 2, 3, 720}, {2, 3, 1, 950}, {2, 3, 2, 610}, {2, 3, 3, 720}, {3, 1, 1, 950}, {3, 1, 2, 600},
        {3, 1, 3, 950}};
    EXPECT_EQ(expected, holds);
}

} // namespace
