// A test method of the service dialog ended by the cycler's initialisation
// or by a stop of its method: the status reads that follow gather nothing
// into the test's figures, and a cycle's timing starts again from its hold.
#include "Z500Bench.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvex::testing;
using namespace std::chrono_literals;

namespace {

class TestModeEnd : public Z500Bench {
protected:
    // One status read of a cycler holding or ramping at a sample temperature.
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
};

TEST_F(TestModeEnd, InitializeAndStopMethodEndTheTestMode)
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
