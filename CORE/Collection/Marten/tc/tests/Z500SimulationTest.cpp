#include "Z500Simulation.h"

#include "TProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace z500_simulation_test {

TAGTPROTOCOL Profile(int cycles, bool melt)
{
    TAGTPROTOCOL p{};
    p.stageCount = 2;
    p.stages[0].repetitions = 1;
    p.stages[0].stepCount = 1;
    p.stages[0].steps[0].temperature = 950;
    p.stages[0].steps[0].holdTime = 600;
    p.stages[1].repetitions = static_cast<uint16_t>(cycles);
    p.stages[1].stepCount = 2;
    p.stages[1].steps[0].temperature = 950;
    p.stages[1].steps[0].holdTime = 15;
    p.stages[1].steps[1].temperature = 600;
    p.stages[1].steps[1].holdTime = 60;
    p.appendMelting = melt ? 1 : 0;
    p.meltingStartTemp = 600;
    return p;
}

TEST(Z500Simulation, ReadingStageAndMethodTimeFromTheProfile)
{
    Z500Simulation sim;
    sim.Load(Profile(40, false));
    EXPECT_EQ(40, sim.Repetitions());
    EXPECT_EQ(2, sim.CyclingStage());
    EXPECT_EQ(600 + 40 * 75, sim.MethodSeconds());
    EXPECT_EQ(600 + 40 * 75 + 55, [] {
        Z500Simulation m;
        m.Load(Profile(40, true));
        return m.MethodSeconds();
    }());

    TCStatusRecord r;
    sim.Status(123456, r); // the first call reports no time passed
    EXPECT_EQ(0u, r.methodSeconds);
    EXPECT_EQ(4, r.runState);
    // The time left is the whole method's: the first stage's hold, 40 high
    // and 40 low holds, and 80 ramps of two 500 ms calls (the cycles begin
    // at the first stage's 95.0 degC), 3680 s shown as 1:02.
    EXPECT_EQ(1, r.hoursLeft);
    EXPECT_EQ(2, r.minutesLeft);
}

TEST(Z500Simulation, AStageOfOneStepHoldsItsTemperatureOncePerRepetition)
{
    Z500Simulation sim;
    sim.Load({{3, {{550, 30}}}});
    TCStatusRecord r;
    std::vector<int> holds;
    for (int call = 0; call < 1000 && r.runState != 49; ++call) {
        sim.Status(call * 1000, r);
        if (r.runState == 4 && !r.ramping && (holds.empty() || holds.back() != r.cycle))
            holds.push_back(r.cycle);
        if (r.runState == 4) {
            EXPECT_LE(r.sampleTemp, 550);
        }
        if (r.runState == 4 && !r.ramping) {
            EXPECT_EQ(550, r.blockTemp);
        }
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3}), holds);
    EXPECT_EQ(49, r.runState);
}

TEST(Z500Simulation, ScaleIsClampedAndSetsTheRampIncrement)
{
    struct Case {
        int scale, stored, callsToFirstHold;
    };
    const Case cases[] = {{1, 1, 2}, {0, 1, 2}, {10, 10, 10}, {9000, 5000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Z500Simulation sim;
        sim.Load(Profile(40, false));
        sim.SetTimeScale(c.scale);
        TCStatusRecord r;
        int calls = 0;
        do {
            sim.Status(calls, r); // a millisecond a call: even 5000 times that leaves the hold visible
            ++calls;
        } while (r.ramping == 1 && calls < 100);
        EXPECT_EQ(c.stored, sim.TimeScale());
        EXPECT_EQ(c.callsToFirstHold + 1, calls); // the first call that shows the hold
        EXPECT_EQ(950, r.sampleTemp);
    }
    // A new download goes back to real time.
    Z500Simulation sim;
    sim.SetTimeScale(10);
    sim.Load(Profile(40, false));
    EXPECT_EQ(1, sim.TimeScale());
}

// Polls every simulated second until the method ends; answers the
// sequence of (stage, cycle, step) changes and the calls it took.
struct Walk {
    std::vector<std::array<int, 3>> changes;
    int calls = 0;
    int lastRampCalls = 0; // calls of the final melting ramp
};

Walk RunToEnd(const TAGTPROTOCOL& profile, int scale)
{
    Z500Simulation sim;
    sim.Load(profile);
    sim.SetTimeScale(scale);
    Walk walk;
    TCStatusRecord r;
    for (; walk.calls < 100000; ++walk.calls) {
        sim.Status(static_cast<int64_t>(walk.calls) * 1000, r);
        const std::array<int, 3> now = {r.stage, r.cycle, r.step};
        if (walk.changes.empty() || walk.changes.back() != now)
            walk.changes.push_back(now);
        if (r.stage == 3 && r.step == 3 && r.ramping)
            ++walk.lastRampCalls;
        if (r.runState == 49)
            break;
        EXPECT_EQ(4, r.runState);
    }
    return walk;
}

TEST(Z500Simulation, FiveCyclesThenTheMeltThenFinished)
{
    for (int scale : {1, 10}) {
        SCOPED_TRACE(scale);
        const Walk walk = RunToEnd(Profile(5, true), scale);
        // The first stage's hold, each step of each cycle in turn, then the
        // melt's three steps.
        std::vector<std::array<int, 3>> expected = {{1, 1, 1}};
        for (int c = 1; c <= 5; ++c) {
            expected.push_back({2, c, 1});
            expected.push_back({2, c, 2});
        }
        expected.push_back({3, 1, 1});
        expected.push_back({3, 1, 2});
        expected.push_back({3, 1, 3});
        EXPECT_EQ(expected, walk.changes);
        EXPECT_EQ(117, walk.lastRampCalls); // 35.0 degC at 0.3 degC a call
    }
    // Scaled time passes ten times faster: fewer calls for the same holds.
    EXPECT_LT(RunToEnd(Profile(5, true), 10).calls, RunToEnd(Profile(5, true), 1).calls);
}

TEST(Z500Simulation, FinishedAsSoonAsTheCyclesAreDoneWithoutMelt)
{
    Z500Simulation sim;
    sim.Load(Profile(2, false));
    TCStatusRecord r;
    int calls = 0;
    int lastCycleSeen = 0;
    for (; calls < 10000; ++calls) {
        sim.Status(calls * 1000, r);
        if (r.runState == 49)
            break;
        lastCycleSeen = r.cycle;
    }
    EXPECT_EQ(49, r.runState);
    EXPECT_EQ(2, lastCycleSeen);
    EXPECT_EQ(2, r.cycle); // the call that passes the repetitions still shows the last cycle
    EXPECT_GE(r.holdLeft, 0);
}

} // namespace z500_simulation_test
