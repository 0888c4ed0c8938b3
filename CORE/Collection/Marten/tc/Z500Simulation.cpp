#include "Z500Simulation.h"

#include "TProtocol.h"

#include <algorithm>

namespace {
constexpr int kMeltHolds[3] = {15, 20, 20};
}

std::vector<Z500SimStage> Z500Simulation::StagesOf(const TAGTPROTOCOL& protocol)
{
    std::vector<Z500SimStage> stages;
    const int count = std::min<int>(protocol.stageCount, kMaxThermalStages);
    for (int i = 0; i < count; ++i) {
        const TAGTCYCLE& c = protocol.stages[i];
        Z500SimStage stage;
        stage.repetitions = c.repetitions;
        for (int j = 0; j < std::min<int>(c.stepCount, kMaxThermalSteps); ++j)
            stage.steps.push_back({c.steps[j].temperature, c.steps[j].holdTime});
        stages.push_back(stage);
    }
    return stages;
}

void Z500Simulation::Load(const TAGTPROTOCOL& protocol)
{
    Load(StagesOf(protocol), protocol.appendMelting != 0, protocol.meltingStartTemp);
}

void Z500Simulation::Load(const std::vector<Z500SimStage>& stages, bool melt, int meltStart)
{
    *this = Z500Simulation();
    m_stageCount = static_cast<int>(stages.size());
    m_melt = melt;
    m_meltStart = meltStart;

    int64_t methodTime = 0;
    for (const auto& stage : stages)
        for (const auto& step : stage.steps)
            methodTime += static_cast<int64_t>(stage.repetitions) * step.hold;
    if (melt)
        methodTime += kMeltHolds[0] + kMeltHolds[1] + kMeltHolds[2];

    // The first stage with the most steps cycles.
    size_t cycling = 0;
    for (size_t i = 1; i < stages.size(); ++i)
        if (stages[i].steps.size() > stages[cycling].steps.size())
            cycling = i;
    if (!stages.empty()) {
        const Z500SimStage& stage = stages[cycling];
        m_cyclingStage = static_cast<int>(cycling) + 1;
        m_steps = static_cast<int>(stage.steps.size());
        m_repetitions = stage.repetitions;
        if (m_steps == 1) {
            m_tl = stage.steps[0].temperature;
            m_lowHold = stage.steps[0].hold;
            m_highHold = 0;
            m_th = m_tl + 20;
            m_t = m_tl - 20;
        } else if (m_steps >= 2) {
            m_th = stage.steps[m_steps - 2].temperature;
            m_highHold = stage.steps[m_steps - 2].hold;
            m_tl = stage.steps[m_steps - 1].temperature;
            m_lowHold = stage.steps[m_steps - 1].hold;
            m_t = m_tl;
        }
    }
    m_methodSeconds = static_cast<int>(std::min<int64_t>(methodTime, INT32_MAX / 1000));
    m_methodLeft = static_cast<int64_t>(m_methodSeconds) * 1000;
}

int Z500Simulation::RampIncrement() const
{
    if (m_th <= 0)
        return 5;
    const int d = m_th - m_tl;
    int inc = d / std::clamp(m_scale, 1, 5000);
    if (inc == 0 || d / inc < 2)
        inc = d / 2;
    return inc;
}

namespace {
// Calls a ramp over span takes at by a call.
int64_t CallsOver(int span, int by)
{
    if (span <= 0)
        return 0;
    by = std::max(by, 1);
    return (span + by - 1) / by;
}
} // namespace

int64_t Z500Simulation::RemainingClockMs() const
{
    const int inc = std::max(RampIncrement(), 1);
    const int64_t rest = m_phase == 1 ? std::max<int64_t>(m_holdLeft, 0) : 0;
    const int64_t hh = int64_t(m_highHold) * 1000, lh = int64_t(m_lowHold) * 1000;
    const int64_t span = m_th - m_tl;
    const int64_t rampCalls = CallsOver(int(span), inc);
    int64_t holds = 0, calls = 0, meltCalls = 0;
    const bool cycling = m_cycles <= m_repetitions;
    if (cycling) {
        const int64_t n = std::max(m_repetitions - m_cycles, 0);
        if (m_steps >= 2) {
            switch (m_phase) {
            case 0: // first ramp, then every cycle
                calls += CallsOver(m_th - m_t, inc) + (2 * n + 1) * rampCalls;
                holds += (n + 1) * hh + n * lh;
                break;
            case 1:
                if (m_t > m_tl) { // holding high
                    holds += rest + n * (hh + lh);
                    calls += (2 * n + 1) * rampCalls;
                } else {
                    holds += rest + (n + 1) * hh + n * lh;
                    calls += (2 * n + 2) * rampCalls;
                }
                break;
            case 2: // up: the high hold, then down and the cycles after
                calls += CallsOver(m_th - m_t, inc) + (2 * n + 1) * rampCalls;
                holds += (n + 1) * hh + n * lh;
                break;
            default: // down: this cycle counts on reaching the low hold
                calls += CallsOver(m_t - m_tl, inc) + 2 * n * rampCalls;
                holds += n * (hh + lh);
                break;
            }
        } else {
            if (m_phase == 0)
                calls += CallsOver(m_tl - m_t, inc);
            holds += rest + n * lh;
        }
    }
    if (m_melt && m_meltPhase <= 6) {
        const int targets[3] = {kMeltHigh, m_meltStart, m_meltStart + 350};
        const int phase = cycling || m_meltPhase == 0 ? 1 : m_meltPhase;
        int from = cycling ? m_tl : m_t;
        for (int p = phase; p <= 6; ++p) {
            const int step = (p - 1) / 2;
            if (p % 2 == 1) {
                const int span = std::abs(targets[step] - from);
                if (step == 2)
                    meltCalls += CallsOver(span, kMeltRampPerCall);
                else
                    calls += CallsOver(span, inc);
                from = targets[step];
            } else {
                holds += p == m_meltPhase && !cycling ? std::max<int64_t>(m_holdLeft, 0)
                                                      : int64_t(kMeltHolds[step]) * 1000;
            }
        }
    }
    const double ms = double(holds) / std::clamp(m_scale, 1, 5000) + double(calls) * RampCallMs(m_rampCallMs) +
                      double(meltCalls) * RampCallMs(m_meltCallMs);
    return static_cast<int64_t>(ms);
}

bool Z500Simulation::StepMelt(int inc, int64_t dts, TCStatusRecord& r)
{
    // Ramp and hold of each of the three melting steps in turn; the last
    // ramp climbs a fixed 0.3 degC per call, as the camera reads each step.
    const int targets[3] = {kMeltHigh, m_meltStart, m_meltStart + 350};
    if (m_meltPhase == 0)
        m_meltPhase = 1;
    const int step = (m_meltPhase - 1) / 2;
    const int target = targets[step];
    r.stage = static_cast<uint16_t>(m_stageCount + 1);
    r.step = static_cast<uint16_t>(step + 1);
    r.cycle = 1;
    r.targetTemp16 = static_cast<int16_t>(target);
    if (m_meltPhase % 2 == 1) {
        const int by = step == 2 ? kMeltRampPerCall : std::max(inc, 1);
        m_t = m_t < target ? std::min(m_t + by, target) : std::max(m_t - by, target);
        r.ramping = 1;
        if (m_t == target) {
            ++m_meltPhase;
            m_holdLeft = static_cast<int64_t>(kMeltHolds[step]) * 1000;
        }
        r.holdLeft = 0;
        return false;
    }
    r.ramping = 0;
    m_holdLeft -= dts;
    m_methodLeft -= dts;
    if (m_holdLeft <= 0) {
        m_holdLeft = 0;
        ++m_meltPhase;
    }
    r.holdLeft = static_cast<int16_t>(m_holdLeft / 1000);
    return m_meltPhase > 6;
}

void Z500Simulation::Status(int64_t nowMs, TCStatusRecord& r)
{
    r.runState = 4;
    r.blockTemp = static_cast<int16_t>(m_tl);
    r.one12 = 1;
    r.zero14 = 0;
    r.targetTemp16 = static_cast<int16_t>(m_th);
    r.word18 = 50;
    r.sampleTemp = static_cast<int16_t>(m_th);
    r.coverTemp = 1030;
    r.sinkTemp = 230;
    r.sampleTemp26 = static_cast<int16_t>(m_th);
    r.stage = static_cast<uint16_t>(m_cyclingStage);
    r.coverWait = 0;
    r.ramping = 0;

    const int64_t dt = m_started ? nowMs - m_lastTick : 0;
    m_started = true;
    m_lastTick = nowMs;
    m_scale = std::clamp(m_scale, 1, 5000);
    const int64_t dts = dt * m_scale;
    m_elapsed += dts;
    r.methodSeconds = static_cast<uint32_t>(m_elapsed / 1000);

    // What the call before this one was tells what its interval measured.
    if (dt > 0 && m_lastCall != Call::Hold) {
        double& measured = m_lastCall == Call::Ramp ? m_rampCallMs : m_meltCallMs;
        measured = measured > 0 ? 0.8 * measured + 0.2 * double(dt) : double(dt);
    }
    const int inc = RampIncrement();

    r.cycle = static_cast<uint16_t>(m_cycles == 0 ? 1 : m_cycles);
    r.step = 1;

    const bool cyclesDone = m_cycles > m_repetitions;
    if (cyclesDone && m_melt && m_meltPhase <= 6) {
        if (StepMelt(inc, dts, r))
            r.runState = 49;
        r.sampleTemp = static_cast<int16_t>(m_t);
        // The melt's slow ramp carries the block along with the sample.
        r.blockTemp = static_cast<int16_t>(r.ramping && r.step == 3 ? m_t : r.targetTemp16);
    } else if (cyclesDone && m_melt) {
        r.stage = static_cast<uint16_t>(m_stageCount + 1);
        r.step = 3;
        r.sampleTemp = static_cast<int16_t>(m_t);
        r.blockTemp = static_cast<int16_t>(m_t);
        r.holdLeft = 0;
        r.runState = 49;
    } else {
        if (m_phase == 1) {
            r.ramping = 0;
            if (m_steps >= 2) {
                if (m_t <= m_tl) {
                    r.step = 2;
                    if (m_holdLeft <= 0)
                        m_phase = 2;
                } else if (m_t >= m_th) {
                    r.step = 1;
                    if (m_holdLeft <= 0)
                        m_phase = 3;
                }
            } else {
                r.step = 1;
                if (m_holdLeft <= 0)
                    ++m_cycles;
            }
        }
        if (m_phase == 3) {
            r.ramping = 1;
            r.step = 1;
            m_t -= inc;
            r.targetTemp16 = static_cast<int16_t>(m_tl);
            r.blockTemp = static_cast<int16_t>(m_tl);
            if (m_t <= m_tl) {
                ++m_cycles;
                m_phase = 1;
                m_holdLeft = static_cast<int64_t>(m_lowHold) * 1000;
            }
        } else if (m_phase == 2) {
            r.ramping = 1;
            r.step = 1;
            m_t += inc;
            r.targetTemp16 = static_cast<int16_t>(m_th);
            r.blockTemp = static_cast<int16_t>(m_th);
            if (m_t >= m_th) {
                m_phase = 1;
                m_holdLeft = static_cast<int64_t>(m_highHold) * 1000;
            }
        } else if (m_phase == 0) {
            r.ramping = 1;
            m_t += inc;
            const int target = m_steps >= 2 ? m_th : m_tl;
            r.targetTemp16 = static_cast<int16_t>(target);
            if (m_t >= target) {
                m_phase = 1;
                m_holdLeft = static_cast<int64_t>(m_steps >= 2 ? m_highHold : m_lowHold) * 1000;
            }
        }
        r.sampleTemp = static_cast<int16_t>(m_t);
        // The block is where the method holds it: at the step's temperature
        // while holding, at the target while it ramps (ahead of the sample).
        if (m_phase == 1)
            r.blockTemp = static_cast<int16_t>(m_steps >= 2 && m_t > m_tl ? m_th : m_tl);
        else
            r.blockTemp = r.targetTemp16;
        if (m_phase == 1) {
            m_holdLeft -= dts;
            m_methodLeft -= dts;
        }
        r.holdLeft = static_cast<int16_t>(std::clamp<int64_t>(m_holdLeft / 1000, INT16_MIN, INT16_MAX));
        if (m_cycles > m_repetitions && !m_melt) {
            r.runState = 49;
            if (m_holdLeft < 0)
                m_holdLeft = 0;
        }
    }

    m_lastCall = !r.ramping ? Call::Hold : r.stage == m_stageCount + 1 && r.step == 3 ? Call::MeltRamp : Call::Ramp;
    // Whole minutes left, rounded up while any time is left: "00:00" never
    // stands for time still to go.
    const int64_t clock = r.runState == 49 ? 0 : RemainingClockMs();
    const int64_t m = (clock + 59999) / 60000 * 60;
    r.hoursLeft = static_cast<uint16_t>(m / 3600);
    r.minutesLeft = static_cast<uint16_t>(m / 60 - 60 * (m / 3600));
}
