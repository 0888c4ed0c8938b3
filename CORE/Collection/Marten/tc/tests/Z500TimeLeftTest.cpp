// What the simulated cycler tells the status panel while a scaled run goes:
// the time left against the clock time the run then takes, and the block
// temperature against the method's steps.
#include "Z500Simulation.h"

#include "TProtocol.h"

#include <gtest/gtest.h>

#include <cmath>

namespace z500_time_left_test {

TAGTPROTOCOL Profile(int cycles, bool melt)
{
    TAGTPROTOCOL p{};
    p.stageCount = 1;
    p.stages[0].repetitions = static_cast<uint16_t>(cycles);
    p.stages[0].stepCount = 2;
    p.stages[0].steps[0].temperature = 950;
    p.stages[0].steps[0].holdTime = 15;
    p.stages[0].steps[1].temperature = 600;
    p.stages[0].steps[1].holdTime = 60;
    p.appendMelting = melt ? 1 : 0;
    p.meltingStartTemp = 600;
    return p;
}

struct Shown {
    int64_t atMs;
    int cycle, minutesLeft;
};

// Calls the simulation every pollMs of clock time (meltCallMs on the melt's
// slow ramp, as its readings make it) until it reports the end; answers the
// time left shown at each call.
std::vector<Shown> Walk(const TAGTPROTOCOL& profile, int scale, double pollMs, double meltCallMs, int64_t& endMs)
{
    Z500Simulation sim;
    sim.Load(profile);
    sim.SetTimeScale(scale);
    std::vector<Shown> shown;
    TCStatusRecord r;
    double now = 0;
    for (int calls = 0; calls < 2000000; ++calls) {
        sim.Status(static_cast<int64_t>(now), r);
        shown.push_back({static_cast<int64_t>(now), r.cycle, r.hoursLeft * 60 + r.minutesLeft});
        if (r.runState == 49)
            break;
        now += r.ramping && r.step == 3 && r.stage == profile.stageCount + 1 ? meltCallMs : pollMs;
    }
    endMs = static_cast<int64_t>(now);
    return shown;
}

TEST(Z500TimeLeft, FollowsTheClockTimeTheScaledRunTakes)
{
    struct Case {
        const char* name;
        int cycles, scale;
        bool melt;
        double meltCallMs;
    } cases[] = {
        {"real time, 500 ms polls", 5, 1, false, 500},
        {"40 cycles and a melt at 30", 40, 30, true, 120},
        {"40 cycles at 100", 40, 100, false, 5},
        {"a melt whose readings take long", 10, 30, true, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t endMs = 0;
        const auto shown = Walk(Profile(c.cycles, c.melt), c.scale, 500.0 / c.scale, c.meltCallMs, endMs);
        ASSERT_GT(shown.size(), 10u);
        // Once the first ramp and the melt's first calls have been timed,
        // each shown time left is the rest of the run to within a minute
        // (rounded up to whole minutes) and a tenth of it.
        for (const Shown& s : shown) {
            if (s.atMs < 2000)
                continue;
            const double left = (endMs - s.atMs) / 60000.0;
            EXPECT_LE(s.minutesLeft, std::ceil(left * 1.1) + 1) << "at " << s.atMs << " ms, cycle " << s.cycle;
            EXPECT_GE(s.minutesLeft, std::floor(left * 0.9)) << "at " << s.atMs << " ms, cycle " << s.cycle;
        }
        EXPECT_EQ(0, shown.back().minutesLeft);
    }
}

TEST(Z500TimeLeft, TheBlockHoldsAtEachStepAndLeadsTheSampleOnARamp)
{
    Z500Simulation sim;
    sim.Load(Profile(3, true));
    sim.SetTimeScale(10);
    TCStatusRecord r;
    bool sawHighHold = false, sawLowHold = false, sawRampUp = false;
    for (int calls = 0; calls < 100000; ++calls) {
        sim.Status(calls * 50, r);
        if (r.runState == 49)
            break;
        if (r.stage != 1)
            continue; // the melt: its own steps
        if (!r.ramping && r.sampleTemp >= 950) {
            EXPECT_EQ(950, r.blockTemp);
            sawHighHold = true;
        } else if (!r.ramping && r.sampleTemp <= 600) {
            EXPECT_EQ(600, r.blockTemp);
            sawLowHold = true;
        } else if (r.ramping && r.blockTemp == 950 && r.sampleTemp < 950) {
            sawRampUp = true;
        }
        EXPECT_GE(r.blockTemp, 600);
        EXPECT_LE(r.blockTemp, 950);
    }
    EXPECT_EQ(49, r.runState);
    EXPECT_TRUE(sawHighHold);
    EXPECT_TRUE(sawLowHold);
    EXPECT_TRUE(sawRampUp);
}

} // namespace z500_time_left_test
