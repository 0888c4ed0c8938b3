/*
 * Checks the cycler control against a simulated device on the bench fixture: connecting,
 * initializing, reading status, judging profiles and running a method. Most tests put the device
 * into a state or make it silent, call the control, then compare the return code with the requests
 * the device saw, the log lines and the time passed on the bench's clock. The suite names are
 * aliases of one fixture, so they share its members. The hold and validity tables need no link and
 * use a control built on a null one.
 */
#include "Profiles.h"
#include "TestSupport.h"
#include "Z500Bench.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cerrno>

using namespace orvex::testing;
using Fault = Z500Device::Fault;

namespace {

using Z500Connect = Z500Bench;

TEST_F(Z500Connect, BootLoaderAnswers500)
{
    // The device answers here, so 500 tells a boot loader apart from the silence of the next test.
    m_device.SetBootMode(true);
    EXPECT_EQ(500, m_control.Connect(false));
}

TEST_F(Z500Connect, SilenceGivesNoDataAfterFourProbesWithTheirProgress)
{
    StrictPresenter presenter;
    // Far more than Connect sends, so that no probe gets through.
    m_device.SetFault(Fault::Silence, 100);
    EXPECT_EQ(-1007, m_control.Connect(true));
    const std::vector<uint16_t> ids = m_device.RequestIds();
    EXPECT_EQ(4, std::count(ids.begin(), ids.end(), TC_GET_MODE));
    std::vector<std::string> calls;
    // Flattens each presenter call to one string; the number is added only for the range and step
    // calls, where it is part of what is checked.
    for (const auto& c : presenter.Calls())
        calls.push_back(c.kind + (c.text.empty() ? "" : " " + c.text) +
                        (c.kind == "ProgressRange" || c.kind == "ProgressStep" ? " " + std::to_string(c.a) : ""));
    // Four probes but five step calls. The attempt texts number only the three repeats, so the
    // first probe runs under the opening status line.
    EXPECT_EQ((std::vector<std::string>{"ProgressShow", "ProgressStatus Attempting to establish communication...",
                                        "ProgressRange 1", "ProgressStep 1", "ProgressStepIt",
                                        "ProgressStatus Attempt #1, connecting to KVR Instrument...", "ProgressStepIt",
                                        "ProgressStatus Attempt #2, connecting to KVR Instrument...", "ProgressStepIt",
                                        "ProgressStatus Attempt #3, connecting to KVR Instrument...", "ProgressStepIt",
                                        "ProgressClose"}),
              calls);
}

TEST_F(Z500Connect, ApplicationAnswersOnTheSecondProbe)
{
    // Only the first request is lost. The second mode probe is answered, and the version request
    // follows without another probe.
    m_device.SetFault(Fault::Silence, 1);
    EXPECT_EQ(0, m_control.Connect(false));
    EXPECT_EQ((std::vector<uint16_t>{TC_GET_MODE, TC_GET_MODE, TC_GET_VERSION}), m_device.RequestIds());
}

TEST_F(Z500Connect, PortThatCannotBeOpenedGivesItsSystemCode)
{
    // The positive system code comes back unchanged, unlike the negative codes of a link that
    // opened but stayed silent. Nothing may reach the device.
    m_pair.Host().FailOpen(EBUSY);
    EXPECT_EQ(EBUSY, m_control.Connect(false));
    EXPECT_TRUE(m_device.RequestIds().empty());
    EXPECT_EQ(-1403, m_control.Disconnect());
    // Without a link both calls have codes of their own, so they differ from a port that failed to
    // open.
    TCZ500Control unlinked(nullptr);
    EXPECT_EQ(501, unlinked.Connect(false));
    EXPECT_EQ(-1, unlinked.Disconnect());
}

using Z500Initialize = Z500Bench;

// The rows run on the same control, so their order matters: the row with the silent status follows
// a successful one and still expects IsInitialized to be false, which proves that a failed
// Initialize clears the earlier success.
TEST_F(Z500Initialize, OutcomeTable)
{
    struct Case {
        const char* what;
        bool boot;
        Fault fault;
        int count, onlyId;
        int result;
        bool initialized;
    };
    const Case cases[] = {
        {"boot loader", true, Fault::None, 0, -1, -6, false},
        {"no version in three tries", false, Fault::Silence, 3, TC_GET_VERSION, -5, false},
        {"version on the third try", false, Fault::Silence, 2, TC_GET_VERSION, 0, true},
        {"last status silent", false, Fault::Silence, 2, TC_GET_STATUS, -5, false},
        {"ready", false, Fault::None, 0, -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_device.SetBootMode(c.boot);
        // Set anew for each row, so silence left over from the row before cannot leak into this
        // one.
        m_device.SetFault(c.fault, c.count, c.onlyId);
        EXPECT_EQ(c.result, m_control.Initialize(false));
        EXPECT_EQ(c.initialized, m_control.IsInitialized());
        if (c.result == 0) {
            // Holds for the row that lost two version requests as well: retries that end in
            // success leave no failure count.
            EXPECT_EQ(0, m_control.m_nUnexpectedReplyMsgCount);
        }
    }
}

TEST_F(Z500Initialize, AbortsAnActiveMethodAndKeepsTheStatusWord)
{
    TCZ500Status status;
    // State 4 with sequencer 2 is a method on its hold, so Initialize has something to abort.
    status.state = 4;
    status.sequencer = 2;
    status.coverTemp = 1050;
    status.statusWord = 0x1234;
    m_device.SetStatus(status);
    const auto before = m_clock.SteadyNow();
    EXPECT_EQ(0, m_control.Initialize(true));
    // The abort comes after the second status read, and one more status read follows it.
    EXPECT_EQ((std::vector<uint16_t>{TC_GET_MODE, TC_GET_VERSION, TC_GET_STATUS, TC_GET_STATUS, TC_ABORT_METHOD,
                                     TC_GET_STATUS}),
              m_device.RequestIds());
    // Measured on the bench's clock, which makes the exact figure testable.
    EXPECT_EQ(std::chrono::milliseconds(2000), m_clock.SteadyNow() - before);
    ASSERT_TRUE(m_control._buildMethod(PcrProfile()));
    // The status word read during Initialize lands in the method record high byte first, so 0x1234
    // is split over bytes 44 and 45.
    EXPECT_EQ(0x12, (*m_control.MethodRecord())[44]);
    EXPECT_EQ(0x34, (*m_control.MethodRecord())[45]);
    // Beeping was asked for, but the cover stands at 1050; the next test has the cold cover.
    EXPECT_TRUE(m_beeps.empty());
}

TEST_F(Z500Initialize, CoverStillHeatingBeepsWhenAsked)
{
    TCZ500Status status;
    status.state = 1;
    status.coverTemp = 600; // reads as waiting for the cover
    m_device.SetStatus(status);
    EXPECT_EQ(0, m_control.Initialize(true));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{250, 250}}), m_beeps);
}

using Z500GetStatus = Z500Bench;

// Time left is the finish stamp minus the start stamp minus the seconds run. In the wrap row,
// 11:50 to 1:10 is 4800 s; less 800 that leaves 4000 s, shown as 1 hour and 6 minutes.
TEST_F(Z500GetStatus, ConversionTable)
{
    struct Case {
        const char* what;
        uint8_t state, sequencer;
        int holdLeft;
        uint8_t h1, m1, s1, h2, m2, s2;
        uint32_t seconds;
        uint16_t runState;
        uint8_t coverWait, ramping;
        int16_t hold;
        uint16_t hours, minutes;
    };
    const Case cases[] = {
        {"no method, cover heating", 3, 0, 9, 0, 0, 0, 0, 0, 0, 0, 50, 1, 0, 0, 0, 0},
        {"holding", 4, 2, 37, 10, 0, 0, 10, 30, 0, 600, 4, 0, 0, 37, 0, 20},
        {"ramping", 4, 1, 37, 10, 0, 0, 10, 30, 0, 600, 4, 0, 1, 0, 0, 20},
        {"hours wrap by 12: 11:50 to 1:10 is 4800 s", 4, 2, 5, 11, 50, 0, 1, 10, 0, 800, 4, 0, 0, 5, 1, 6},
        {"100000 s left shows 24:59", 4, 2, 5, 0, 0, 0, 28, 46, 40, 3600, 4, 0, 0, 5, 24, 59},
        {"run longer than the method", 4, 2, 5, 10, 0, 0, 10, 1, 0, 600, 4, 0, 0, 5, 0, 0},
        {"paused leaves run state and hold", 4, 4, 5, 10, 0, 0, 10, 1, 0, 0, 77, 0, 9, 99, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCZ500Status s;
        s.state = c.state;
        s.sequencer = c.sequencer;
        s.holdLeft = c.holdLeft;
        // Together with state 3, the 1030 is what the first row expects to be read as waiting for
        // the cover.
        s.coverTemp = c.state == 3 ? 1030 : 1050;
        s.blockTemp = 612;
        s.sampleTemp = 605;
        s.sinkTemp = 231;
        // The device counts stages and steps from 0 and the record from 1, so these come out as 2
        // and 1, while the cycle stays 7.
        s.stage = 1;
        s.step = 0;
        s.cycle = 7;
        s.methodSeconds = c.seconds;
        // Hours, minutes and seconds sit at bytes 4 to 6 of a stamp; the leading bytes are the
        // same in both, so they add no difference.
        const uint8_t start[9] = {26, 1, 1, 0, c.h1, c.m1, c.s1, 0, 0};
        const uint8_t finish[9] = {26, 1, 1, 0, c.h2, c.m2, c.s2, 0, 0};
        std::copy(start, start + 9, s.startStamp);
        std::copy(finish, finish + 9, s.finishStamp);
        m_device.SetStatus(s);
        TCStatusRecord r;
        // Values no row produces by conversion. The paused row expects them back, which shows that
        // these fields were left alone.
        r.runState = 77;
        r.ramping = 9;
        r.holdLeft = 99;
        r.failedExchanges = 5;
        EXPECT_EQ(0, m_control.GetStatus(r));
        EXPECT_EQ(c.runState, r.runState);
        EXPECT_EQ(c.coverWait, r.coverWait);
        EXPECT_EQ(c.ramping, r.ramping);
        EXPECT_EQ(c.hold, r.holdLeft);
        EXPECT_EQ(c.hours, r.hoursLeft);
        EXPECT_EQ(c.minutes, r.minutesLeft);
        EXPECT_EQ(c.seconds, r.methodSeconds);
        EXPECT_EQ(612, r.blockTemp);
        EXPECT_EQ(605, r.sampleTemp);
        EXPECT_EQ(605, r.sampleTemp26);
        EXPECT_EQ(231, r.sinkTemp);
        EXPECT_EQ(2, r.stage);
        EXPECT_EQ(1, r.step);
        EXPECT_EQ(7, r.cycle);
        EXPECT_EQ(5u, r.failedExchanges); // the run worker's, never the poll's
    }
    // The log line has the device's own numbers, stage 1 and step 0, not the ones converted for
    // the record.
    EXPECT_TRUE(Logged("[Cycle, Step, Rep, Cover Temp, Sample Temp (Ramping)],1,0,7,1050,605"));
    // Counted over the whole table: only the first row waits for the cover.
    EXPECT_EQ(1, std::count(m_info.begin(), m_info.end(),
                            "TovrinState.seqState.state = NOTSTARTED, waiting for heated cover"));
    EXPECT_EQ(1, std::count(m_info.begin(), m_info.end(),
                            "Time calculation error - force display to 24:59, use next lines to debug"));
    // 28:46:40 less 3600 s is 100000 s, or 27 hours and 46 minutes. The log keeps these figures
    // while the record shows 24:59.
    EXPECT_EQ(1, std::count(m_info.begin(), m_info.end(), "nSecondsLeft=100000,nMinutesLeft=46,nHoursLeft=27"));
}

// GetStatus answers 0 even when the read failed, so a caller can tell only by the failure count;
// the record keeps its old content.
TEST_F(Z500GetStatus, FailedReadWritesNothing)
{
    m_device.SetFault(Fault::Silence);
    TCStatusRecord r;
    r.runState = 77;
    EXPECT_EQ(0, m_control.GetStatus(r));
    EXPECT_EQ(77, r.runState);
    EXPECT_EQ(1, m_control.m_nUnexpectedReplyMsgCount);
}

// Same choice of stage as the simulation makes: most repetitions, the later one on a tie. In the
// tie row both stages have 40, so the hold is 30 and not 60.
TEST(Z500Hold, ReadStepHoldTimeIsTheLastStepOfTheMostRepeatedStage)
{
    struct Case {
        const char* what;
        TAGTPROTOCOL profile;
        uint16_t hold;
    };
    const Case cases[] = {
        {"pcr", PcrProfile(true), 60},
        {"ties go to the later stage",
         MakeProfile({{1, {{950, 600}}}, {40, {{950, 15}, {600, 60}}}, {40, {{950, 10}, {650, 30}}}}), 30},
        {"more repetitions win", MakeProfile({{45, {{950, 15}, {600, 45}}}, {40, {{950, 10}, {650, 30}}}}), 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCZ500Control control(nullptr);
        // Before a method is built there is no read step, and the answer is 0.
        EXPECT_EQ(0, control.GetReadStepHoldTime());
        control._buildMethod(c.profile);
        EXPECT_EQ(c.hold, control.GetReadStepHoldTime());
    }
}

// Neighbouring rows stand on either side of a limit: 950 and 941 are 9 tenths apart and refused,
// 950 and 940 are accepted, and volumes pass from 5 to 100 with both ends included. The last row
// has the temperatures of the valid volume rows, so it is the 5940 s hold that gets it refused.
TEST(Z500Validity, ProtocolTable)
{
    struct Case {
        const char* what;
        TAGTPROTOCOL profile;
        bool valid;
    };
    const Case cases[] = {
        {"pcr", PcrProfile(true), true},
        {"second step at the first's temperature", MakeProfile({{2, {{950, 10}, {950, 10}}}}), false},
        {"steps 0.9 degC apart", MakeProfile({{2, {{950, 10}, {941, 10}}}}), false},
        {"steps 1.0 degC apart", MakeProfile({{2, {{950, 10}, {940, 10}}}}), true},
        {"volume 4", MakeProfile({{2, {{950, 10}, {600, 10}}}}, 4), false},
        {"volume 5", MakeProfile({{2, {{950, 10}, {600, 10}}}}, 5), true},
        {"volume 100", MakeProfile({{2, {{950, 10}, {600, 10}}}}, 100), true},
        {"volume 101", MakeProfile({{2, {{950, 10}, {600, 10}}}}, 101), false},
        {"record check fails", MakeProfile({{2, {{950, 10}, {600, 5940}}}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCZ500Control control(nullptr);
        EXPECT_EQ(c.valid, control.IsProtocolValid(c.profile));
    }
}

using Z500Run = Z500Bench;

TEST_F(Z500Run, DownloadStartAndStop)
{
    const TAGTPROTOCOL profile = PcrProfile();
    // The time is taken around the download alone; its waits add up to exactly 1500 ms.
    const auto before = m_clock.SteadyNow();
    EXPECT_EQ(0, m_control.DownloadProtocol(&profile));
    EXPECT_EQ(std::chrono::milliseconds(1500), m_clock.SteadyNow() - before);
    EXPECT_EQ(0, m_control.StartMethod(25, 5));
    // The status read comes before the prepare request, and the start goes out only after the
    // method was sent.
    EXPECT_EQ((std::vector<uint16_t>{TC_GET_STATUS, TC_PREPARE_DOWNLOAD, TC_SEND_METHOD, TC_START_METHOD}),
              m_device.RequestIds());
    // Compares the whole list, so any further info line from the download or the start would fail
    // here.
    EXPECT_EQ((std::vector<std::string>{"TCZ500Control::DownloadProtocol() : SampleVol = 25"}), m_info);
    EXPECT_TRUE(Logged("Download Z500 Protocol"));

    TCZ500Status running;
    running.state = 4;
    running.sequencer = 1;
    running.coverTemp = 1050;
    m_device.SetStatus(running);
    EXPECT_EQ(0, m_control.StopMethod());
    EXPECT_EQ(TC_ABORT_METHOD, m_device.RequestIds().back());
    // A silent cycler still answers 0; the failure count tells.
    m_device.SetFault(Fault::Silence, 3);
    EXPECT_EQ(0, m_control.StartMethod(25, 5));
    EXPECT_EQ(0, m_control.StopMethod());
    EXPECT_EQ(2, m_control.m_nUnexpectedReplyMsgCount);
}

} // namespace

namespace {

// The device walks the method it was sent: the hardware-free instrument's run.
TEST_F(Z500Run, DeviceWalksTheDownloadedMethodToItsEnd)
{
    // One hold, five repetitions of two steps, then a melt from 65.0 degrees, at a volume of 25.
    const TAGTPROTOCOL profile = MakeProfile({{1, {{950, 60}}}, {5, {{950, 15}, {600, 30}}}}, 25, true, 650);
    m_control.DownloadProtocol(&profile);
    m_control.StartMethod(25, 8);
    ASSERT_TRUE(m_device.Running());
    TCStatusRecord r;
    int maxCycle = 0, maxStage = 0, polls = 0;
    bool sawHold = false, sawRamp = false;
    // Polled before the clock moves, so the run has to stand at 0 s and already count as running.
    m_control.GetStatus(r);
    EXPECT_EQ(0u, r.methodSeconds);
    EXPECT_EQ(4, r.runState);
    int mostLeft = 0;
    // The cap ends the loop if the run never finishes; the check for state 50 below then fails
    // instead of the test hanging.
    while (r.runState == 4 && polls < 10000) {
        // One second a poll, which lets polls stand for the seconds the run took.
        m_clock.Advance(std::chrono::seconds(1));
        m_control.GetStatus(r);
        maxCycle = std::max<int>(maxCycle, r.cycle);
        maxStage = std::max<int>(maxStage, r.stage);
        // The run state is tested too, so that a record read after the end cannot count as a hold.
        sawHold |= r.runState == 4 && r.ramping == 0 && r.holdLeft > 0;
        sawRamp |= r.ramping == 1;
        // The largest value seen, in minutes, stands for the time left at the start.
        mostLeft = std::max(mostLeft, r.hoursLeft * 60 + r.minutesLeft);
        ++polls;
    }
    // A finished run reads as no method through the control; the simulation's own 49 does not come
    // out here.
    EXPECT_EQ(50, r.runState);
    EXPECT_FALSE(m_device.Running());
    // Only the second stage repeats, so its last repetition sets the maximum.
    EXPECT_EQ(5, maxCycle);
    // The time left at the start is the time the walk then took (a call a
    // second), to within a minute and a half: the holds, the ramps and the
    // melt's slow ramp at their calls.
    EXPECT_LE(std::abs(mostLeft * 60 - polls), 90) << mostLeft << " minutes shown, " << polls << " s taken";
    EXPECT_EQ(3, maxStage); // the melting stage after the two of the profile
    EXPECT_TRUE(sawHold);
    EXPECT_TRUE(sawRamp);
    EXPECT_EQ(0, m_control.m_nUnexpectedReplyMsgCount);
}

} // namespace
