// The service dialog's test support in the control: the methods the two
// tests send, the cycle timing and the hold statistics that status reads
// gather, on the cycler at the far end of the in-memory pair.
#include "TestSupport.h"
#include "Z500Bench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace orvex::testing;
using namespace std::chrono_literals;

namespace {

class Z500Diagnostics : public Z500Bench {
protected:
    // One status read of a scripted cycler state.
    void Read(int sequencer, int holdLeft = 0, int sample = 0)
    {
        TCZ500Status s;
        s.state = 4;
        s.coverTemp = 1050;
        s.sequencer = static_cast<uint8_t>(sequencer);
        s.holdLeft = holdLeft;
        s.sampleTemp = static_cast<uint16_t>(sample);
        m_device.SetStatus(s);
        TCZ500Status read;
        ASSERT_EQ(0, m_control._getStatus(&read));
    }
    int HoldCount(int group)
    {
        double mean = 0, sd = 0, max = 0, min = 0;
        int count = -1;
        m_control.GetHoldStatistics(group, mean, sd, count, max, min);
        return count;
    }
    unsigned long FirstCycleTime()
    {
        unsigned long times[TCZ500Control::kCycleTimes] = {};
        m_control.GetCycleTimes(times, TCZ500Control::kCycleTimes);
        return times[0];
    }
    long Now() { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.SteadyNow().time_since_epoch()).count()); }
};

TEST_F(Z500Diagnostics, CycleTestSendsItsEightCycleMethodAndStartsIt)
{
    ASSERT_EQ(0, m_control.StartCycleTest());
    EXPECT_EQ((std::vector<uint16_t>{TC_SEND_METHOD, TC_START_METHOD}), m_device.RequestIds());
    const std::vector<uint8_t> m = m_device.Method();
    ASSERT_EQ(48u + 3 * 10, m.size());
    EXPECT_EQ(1, m[0]);
    EXPECT_EQ("Msmall", std::string(reinterpret_cast<const char*>(&m[1])));
    EXPECT_EQ("martn", std::string(reinterpret_cast<const char*>(&m[18])));
    EXPECT_EQ(std::vector<uint8_t>({99, 10, 2, 2, 10, 11, 12, 0, 0}), std::vector<uint8_t>(&m[25], &m[34]));
    EXPECT_EQ(std::vector<uint8_t>({2, 0, 8, 2}), std::vector<uint8_t>(&m[48], &m[52]));
    // Hold and temperature big-endian, the ramp in byte 9.
    EXPECT_EQ(std::vector<uint8_t>({0, 15, 0x03, 0xAC}), std::vector<uint8_t>(&m[60], &m[64]));
    EXPECT_EQ(100, m[67]);
    EXPECT_EQ(std::vector<uint8_t>({0, 60, 0x02, 0x26}), std::vector<uint8_t>(&m[70], &m[74]));
    EXPECT_EQ(1, m_control.TestMode());
}

TEST_F(Z500Diagnostics, HoldTestSendsItsOwnSixtyEightByteRecord)
{
    TCZ500Status idle;
    idle.state = 1;
    idle.coverTemp = 1050;
    idle.statusWord = 0x1234;
    m_device.SetStatus(idle);
    ASSERT_EQ(0, m_control.Initialize(false)); // keeps the status word
    ASSERT_EQ(0x1234, m_control.StatusWord());
    const auto before = m_clock.SteadyNow();
    const size_t requestsBefore = m_device.RequestIds().size();
    ASSERT_EQ(0, m_control.StartHoldTest(370));
    const auto ids = m_device.RequestIds();
    EXPECT_EQ((std::vector<uint16_t>{TC_SEND_METHOD, TC_START_METHOD}),
              std::vector<uint16_t>(ids.begin() + static_cast<long>(requestsBefore), ids.end()));
    EXPECT_GE(m_clock.SteadyNow() - before, 500ms);
    const std::vector<uint8_t> m = m_device.Method();
    std::vector<uint8_t> expected(68, 0);
    expected[0] = 1;
    std::memcpy(&expected[1], "Msmall", 6);
    std::memcpy(&expected[18], "martn", 5);
    const uint8_t stamps[18] = {99, 5, 6, 1, 2, 3, 4, 0, 0, 98, 11, 12, 2, 13, 14, 15, 0, 0};
    std::memcpy(&expected[25], stamps, 18);
    expected[43] = 50;
    expected[44] = static_cast<uint8_t>(m_control.StatusWord() >> 8);
    expected[45] = static_cast<uint8_t>(m_control.StatusWord());
    expected[46] = 1;
    const uint8_t entries[20] = {2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 180, 0x01, 0x72, 0, 0, 0, 100};
    std::memcpy(&expected[48], entries, 20);
    EXPECT_EQ(expected, m);
    EXPECT_EQ(2, m_control.TestMode());
}

TEST_F(Z500Diagnostics, SilentMethodReplyFailsTheStartWithoutStartingIt)
{
    m_device.SetFault(Z500Device::Fault::Silence, 1, TC_SEND_METHOD);
    EXPECT_EQ(-1, m_control.StartHoldTest(940));
    m_device.SetFault(Z500Device::Fault::Silence, 1, TC_SEND_METHOD);
    EXPECT_EQ(-1, m_control.StartCycleTest());
    const auto ids = m_device.RequestIds();
    EXPECT_EQ(0, std::count(ids.begin(), ids.end(), TC_START_METHOD));
}

TEST_F(Z500Diagnostics, CycleTimesRunFromTheHighHoldToTheRampAfterTheLowHold)
{
    ASSERT_EQ(0, m_control.StartCycleTest());
    // Ramp, then per cycle: hold high, ramp, hold low, ramp, each phase
    // a different length so a wrong edge shows.
    Read(1);
    std::vector<long> expected;
    for (int cycle = 0; cycle < 9; ++cycle) {
        m_clock.Advance(1000ms);
        const long start = Now();
        Read(2);
        m_clock.Advance(std::chrono::milliseconds(15000 + 100 * cycle));
        Read(2);
        Read(1);
        m_clock.Advance(7000ms);
        Read(1);
        Read(2);
        m_clock.Advance(60000ms);
        Read(1);
        expected.push_back(Now() - start);
    }
    unsigned long times[8] = {};
    m_control.GetCycleTimes(times, 8);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(static_cast<unsigned long>(expected[static_cast<size_t>(i)]), times[i]) << i;
    EXPECT_EQ(0u, times[7]) << "only seven are kept";
    // A new test starts from nothing.
    ASSERT_EQ(0, m_control.StartCycleTest());
    m_control.GetCycleTimes(times, 7);
    EXPECT_EQ(0u, times[0]);
}

TEST_F(Z500Diagnostics, HoldStatisticsMatchNumpyPerWindow)
{
    ASSERT_EQ(0, m_control.StartHoldTest(940));
    // A wobble around 94.0 degC over the whole hold, with the edges of both
    // windows and reads that must count nowhere.
    std::vector<double> early, late;
    for (int left = 180; left >= -2; --left) {
        const int sample = 940 + static_cast<int>(std::lround(7 * std::sin(left * 0.37))) + (left % 5 == 0 ? -3 : 0);
        Read(2, left, sample);
        if (left >= 61 && left <= 150)
            early.push_back(sample * 0.1);
        else if (left >= 1 && left <= 60)
            late.push_back(sample * 0.1);
    }
    Read(1, 100, 100); // ramping: not a hold sample
    ASSERT_EQ(90u, early.size());
    ASSERT_EQ(60u, late.size());
    int g = 0;
    for (const auto* samples : {&early, &late}) {
        std::ostringstream script;
        script.precision(17);
        script << "import numpy as np; a = np.array([";
        for (double v : *samples)
            script << v << ",";
        script << "]); print('%.9f %.9f %d %.9f %.9f' % (a.mean(), a.std(ddof=1), a.size, a.max(), a.min()))";
        const CommandResult r = RunCommand("/usr/bin/python3 -c \"" + script.str() + "\"");
        ASSERT_EQ(0, r.status) << r.output;
        std::istringstream in(r.output);
        double mean, sd, max, min;
        int count;
        in >> mean >> sd >> count >> max >> min;
        double gotMean = -1, gotSd = -1, gotMax = 0, gotMin = 0;
        int gotCount = -1;
        m_control.GetHoldStatistics(g, gotMean, gotSd, gotCount, gotMax, gotMin);
        EXPECT_NEAR(mean, gotMean, 1e-9) << g;
        EXPECT_NEAR(sd, gotSd, 1e-7) << g;
        EXPECT_EQ(count, gotCount) << g;
        EXPECT_NEAR(max, gotMax, 1e-9) << g;
        EXPECT_NEAR(min, gotMin, 1e-9) << g;
        ++g;
    }
}

TEST_F(Z500Diagnostics, HoldWindowEdgesAndEmptyGroups)
{
    struct Case {
        int holdLeft;
        int group; // -1: none
    };
    const Case cases[] = {{151, -1}, {150, 0}, {61, 0}, {60, 1}, {1, 1}, {0, -1}, {-5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdLeft);
        ASSERT_EQ(0, m_control.StartHoldTest(100));
        Read(2, c.holdLeft, 101);
        for (int group = 0; group < 2; ++group) {
            double mean = 42, sd = 42, max = 42, min = 42;
            int count = 42;
            m_control.GetHoldStatistics(group, mean, sd, count, max, min);
            const bool hit = group == c.group;
            EXPECT_EQ(hit ? 1 : 0, count);
            EXPECT_DOUBLE_EQ(hit ? 10.1 : 42, mean) << "an empty window leaves the mean";
            EXPECT_EQ(0, sd);
            EXPECT_DOUBLE_EQ(hit ? 10.1 : 0, max);
            EXPECT_DOUBLE_EQ(hit ? 10.1 : -999.9, min);
        }
    }
    // Another group writes nothing; neither does a ramp while holding is tested.
    double mean = 1, sd = 2, max = 3, min = 4;
    int count = 5;
    m_control.GetHoldStatistics(2, mean, sd, count, max, min);
    EXPECT_EQ(std::vector<double>({1, 2, 3, 4, 5}), std::vector<double>({mean, sd, max, min, double(count)}));
}

// A test method ended by the cycler's initialisation or by a stop of its
// method: the status reads that follow gather nothing into the test's
// figures, and a cycle's timing starts again from its hold.
TEST_F(Z500Diagnostics, InitializeAndStopMethodEndTheTestMode)
{
    struct Row {
        const char* name;
        std::function<int(TCZ500Control&)> end;
    };
    const Row rows[] = {
        {"Initialize", [](TCZ500Control& c) { return c.Initialize(false); }},
        {"StopMethod", [](TCZ500Control& c) { return c.StopMethod(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A hold test that gathered one read, then ended.
        ASSERT_EQ(0, m_control.StartHoldTest(940));
        Read(2, 100, 941);
        ASSERT_EQ(1, HoldCount(0));
        EXPECT_EQ(0, row.end(m_control));
        EXPECT_EQ(-1, m_control.TestMode());
        Read(2, 90, 945);
        Read(2, 30, 945);
        EXPECT_EQ(1, HoldCount(0)) << "a read after the end gathered into the hold test";
        EXPECT_EQ(0, HoldCount(1));

        // A cycle test broken off after its high hold began: its timing
        // state is reset, and status reads no longer time anything.
        ASSERT_EQ(0, m_control.StartCycleTest());
        Read(1);
        Read(2);
        EXPECT_EQ(0, row.end(m_control));
        EXPECT_EQ(-1, m_control.TestMode());
        const unsigned long started = FirstCycleTime();
        for (int q : {1, 2, 1, 2, 1}) {
            m_clock.Advance(1000ms);
            Read(q);
        }
        EXPECT_EQ(started, FirstCycleTime()) << "a read after the end timed a cycle";
    }
}

} // namespace
