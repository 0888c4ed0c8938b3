/*
 * Turns a cycling profile into a flat list of segments, one per step of each repetition, and plays
 * it back one status call at a time. Load builds the list and resets the run state, so a time
 * scale has to be set after it. Status then moves the position: it ramps the sample by a fixed
 * amount a call, counts holds down in scaled clock time, and enters the next segment on the call
 * after a hold ran out. RemainingClockMs and ThermalState read that same position. Temperatures
 * are in tenths of a degree.
 */
#include "Z500Simulation.h"

#include "TProtocol.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Seconds at the high, start and final temperature of the melt, in the order Load appends them.
constexpr int kMeltHolds[3] = {15, 20, 20};
// The block's range: what a step or its Auto Increment asks beyond it, the
// block does not reach.
constexpr int kBlockLow = 40, kBlockHigh = 999;
} // namespace

std::vector<Z500SimStage> Z500Simulation::StagesOf(const TAGTPROTOCOL& protocol)
{
    std::vector<Z500SimStage> stages;
    const int count = std::min<int>(protocol.stageCount, kMaxThermalStages);
    for (int i = 0; i < count; ++i) {
        const TAGTCYCLE& c = protocol.stages[i];
        if (c.repetitions == 0)
            continue;
        Z500SimStage stage;
        // The cycler takes the low byte of the repetitions.
        stage.repetitions = c.repetitions & 0xFF;
        for (int j = 0; j < std::min<int>(c.stepCount, kMaxThermalSteps); ++j) {
            const TAGTSTEP& t = c.steps[j];
            // The cast restores the sign of the low byte: an extension of -5 stays -5, while 200
            // turns into -56.
            stage.steps.push_back(
                {t.temperature, t.holdTime, static_cast<int8_t>(t.extensionTemp & 0xFF), t.extensionTime});
        }
        // Tested again after the masking: a count of 256 is not zero, but its low byte is.
        if (stage.repetitions > 0)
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

    int64_t methodTime = 0;
    for (size_t s = 0; s < stages.size(); ++s) {
        const Z500SimStage& stage = stages[s];
        for (int rep = 1; rep <= stage.repetitions; ++rep) {
            for (size_t k = 0; k < stage.steps.size(); ++k) {
                const Z500SimStep& step = stage.steps[k];
                // The first repetition runs unextended, hence rep - 1: a step at 600 with an
                // extension of -5 has its third repetition at 590.
                const int target = std::clamp(step.temperature + (rep - 1) * step.extensionTemp, kBlockLow, kBlockHigh);
                const int hold = std::max(0, step.hold + (rep - 1) * step.extensionTime);
                methodTime += hold;
                m_segments.push_back({int(s) + 1, rep, int(k) + 1, target, int64_t(hold) * 1000, false, false});
            }
        }
        // ">=": a later stage with as many repetitions is the one read.
        if (!stage.steps.empty() && stage.repetitions >= m_repetitions) {
            m_repetitions = stage.repetitions;
            m_cyclingStage = int(s) + 1;
            m_cyclingSteps = int(stage.steps.size());
        }
    }
    if (melt) {
        const int meltStage = int(stages.size()) + 1;
        // A start of 600 gives 950, 600, 950. Only the last of the three is marked slow, so the
        // first two ramp like ordinary steps.
        const int targets[3] = {kMeltHigh, meltStart, meltStart + 350};
        for (int k = 0; k < 3; ++k) {
            methodTime += kMeltHolds[k];
            m_segments.push_back({meltStage, 1, k + 1, std::clamp(targets[k], kBlockLow, kBlockHigh),
                                  int64_t(kMeltHolds[k]) * 1000, k == 2, true});
        }
    }
    // Holds only, ramps are not in it. The cap keeps the value times 1000 within 32 bits.
    m_methodSeconds = static_cast<int>(std::min<int64_t>(methodTime, INT32_MAX / 1000));
}

// Tenths of a degree the sample moves per call, fixed for a whole ramp by its full span. A span of
// 700 at scale 100 moves 7 a call. At scale 1 the quotient would cover it in one call, and at 5000
// it would be 0, so both fall back to 350, which makes two calls. The result is at least 1, so
// callers may divide by it.
int Z500Simulation::RampIncrement(int span) const
{
    span = std::abs(span);
    int inc = span / std::clamp(m_scale, 1, 5000);
    if (inc == 0 || span / inc < 2)
        inc = span / 2;
    return std::max(inc, 1);
}

int64_t Z500Simulation::RampCalls(int span) const
{
    span = std::abs(span);
    if (span == 0)
        return 0;
    const int by = RampIncrement(span);
    return (span + by - 1) / by;
}

// Fills the sums from the back, so entry i covers segment i and all after it, and the extra last
// entry stays 0 for lookups at m_index + 1. The sums are rebuilt only when the scale or the
// segment count differs; a new Load empties them by resetting the object.
void Z500Simulation::UpdateSuffix() const
{
    const int scale = std::clamp(m_scale, 1, 5000);
    if (m_suffixScale == scale && m_holdsAfter.size() == m_segments.size() + 1)
        return;
    const size_t n = m_segments.size();
    m_holdsAfter.assign(n + 1, 0);
    m_callsAfter.assign(n + 1, 0);
    m_slowCallsAfter.assign(n + 1, 0);
    for (size_t i = n; i-- > 0;) {
        const Segment& s = m_segments[i];
        // A ramp starts at the previous target because a hold begins only once the sample has
        // reached it.
        const int from = i == 0 ? kAmbient : m_segments[i - 1].target;
        const int span = std::abs(s.target - from);
        // The melt's holds are counted apart: they end by calls too.
        m_holdsAfter[i] = m_holdsAfter[i + 1] + (s.melt ? 0 : s.holdMs);
        m_callsAfter[i] = m_callsAfter[i + 1] + (s.slow ? 0 : RampCalls(span));
        m_slowCallsAfter[i] = m_slowCallsAfter[i + 1] + (s.slow ? (span + kMeltRampPerCall - 1) / kMeltRampPerCall : 0);
    }
    m_suffixScale = scale;
}

int64_t Z500Simulation::RemainingClockMs() const
{
    if (m_index >= m_segments.size())
        return 0;
    UpdateSuffix();
    const Segment& s = m_segments[m_index];
    int64_t holds = m_holdsAfter[m_index + 1];
    int64_t calls = m_callsAfter[m_index + 1];
    int64_t slowCalls = m_slowCallsAfter[m_index + 1];
    if (m_holding) {
        holds += std::max<int64_t>(m_holdLeft, 0);
    } else {
        holds += s.holdMs;
        const int rest = std::abs(s.target - m_t);
        if (s.slow) {
            slowCalls += (rest + kMeltRampPerCall - 1) / kMeltRampPerCall;
        } else if (rest > 0) {
            // The increment comes from the whole ramp and not from the rest of it, as in Status;
            // otherwise the estimated calls would not match the ones the ramp takes.
            const int by = RampIncrement(s.target - m_from);
            calls += (rest + by - 1) / by;
        }
    }
    // The melt's steps are the method's last.
    double meltHolds = 0;
    // Runs backwards from the end and stops at the first segment that is not of the melt, or after
    // the current one.
    for (size_t i = m_segments.size(); i-- > m_index && m_segments[i].melt;)
        meltHolds +=
            MeltHoldClockMs(i == m_index && m_holding ? std::max<int64_t>(m_holdLeft, 0) : m_segments[i].holdMs);
    // The current hold went into the sum above whatever its kind; for a melt step it is already in
    // meltHolds and would count twice.
    if (s.melt)
        holds -= m_holding ? std::max<int64_t>(m_holdLeft, 0) : s.holdMs;
    const double ms = double(holds) / std::clamp(m_scale, 1, 5000) + double(calls) * RampCallMs(m_rampCallMs) +
                      double(slowCalls) * RampCallMs(m_meltCallMs) + meltHolds;
    return static_cast<int64_t>(ms);
}

double Z500Simulation::MeltHoldClockMs(int64_t holdMs) const
{
    const double byTime = double(holdMs) / std::clamp(m_scale, 1, 5000);
    // Rounded up to whole calls: a hold of 15000 ms is two calls of 10000.
    const double byCalls = double((holdMs + kMeltReadingMs - 1) / kMeltReadingMs) * RampCallMs(m_meltCallMs);
    return std::min(byTime, byCalls);
}

void Z500Simulation::ThermalState(double& cycle, double& temperature) const
{
    temperature = m_t / 10.0;
    cycle = 0;
    if (m_cyclingStage == 0 || m_segments.empty())
        return;
    // Once finished, m_index is one past the end; the clamp keeps the reference valid, and the
    // next test then reports all repetitions.
    const Segment& s = m_segments[std::min(m_index, m_segments.size() - 1)];
    if (m_index >= m_segments.size() || s.stage > m_cyclingStage)
        cycle = m_repetitions;
    else if (s.stage == m_cyclingStage)
        cycle = s.step == m_cyclingSteps && (m_holding || m_t == s.target) ? s.rep : s.rep - 1;
}

void Z500Simulation::Report(TCStatusRecord& r, const Segment& s) const
{
    r.stage = static_cast<uint16_t>(s.stage);
    r.cycle = static_cast<uint16_t>(s.rep);
    r.step = static_cast<uint16_t>(s.step);
    r.targetTemp16 = static_cast<int16_t>(s.target);
    // The block is where the method holds it: at the step's temperature,
    // ahead of the sample while it ramps there, and with the sample on the
    // melt's slow climb.
    r.blockTemp = static_cast<int16_t>(s.slow && !m_holding ? m_t : s.target);
    r.sampleTemp = static_cast<int16_t>(m_t);
    r.sampleTemp26 = r.sampleTemp;
}

void Z500Simulation::Status(int64_t nowMs, TCStatusRecord& r)
{
    r.runState = 4;
    r.one12 = 1;
    r.zero14 = 0;
    r.word18 = 50;
    r.coverTemp = 1030;
    r.sinkTemp = 230;
    r.coverWait = 0;
    r.ramping = 0;
    r.holdLeft = 0;

    // The first call only sets the starting point, so no time passes on it.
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
        // The first interval is taken whole, later ones are smoothed: 500 followed by a 1000 ms
        // interval gives 600.
        measured = measured > 0 ? 0.8 * measured + 0.2 * double(dt) : double(dt);
    }

    // A hold that ran out on an earlier call ends now: every hold is seen
    // by at least one call, however far the clock jumps.
    if (m_index < m_segments.size() && m_holding && m_holdLeft <= 0) {
        ++m_index;
        m_holding = false;
        // Fixes the start of the next ramp, whose increment is derived from it. That ramp takes
        // its first move in this same call.
        m_from = m_t;
    }

    if (m_index >= m_segments.size()) {
        r.runState = 49;
        if (!m_segments.empty()) {
            Report(r, m_segments.back());
        } else {
            r.stage = r.cycle = r.step = 1;
            r.blockTemp = r.targetTemp16 = static_cast<int16_t>(m_t);
            r.sampleTemp = r.sampleTemp26 = static_cast<int16_t>(m_t);
        }
        m_lastCall = Call::Hold;
        r.hoursLeft = r.minutesLeft = 0;
        return;
    }

    const Segment& s = m_segments[m_index];
    if (!m_holding) {
        // The sample moves from where the ramp began to the step's
        // temperature and stops there: never past it.
        const int by = s.slow ? kMeltRampPerCall : RampIncrement(s.target - m_from);
        if (m_t != s.target) {
            m_t = m_t < s.target ? std::min(m_t + by, s.target) : std::max(m_t - by, s.target);
            r.ramping = 1;
        }
        // Also true at once when two steps share a temperature: the hold then starts without a
        // ramping call. After a real ramp, the arriving call still reports ramping, and the
        // countdown starts with the next one.
        if (m_t == s.target) {
            m_holding = true;
            m_holdLeft = s.holdMs;
        }
    } else {
        // A melt hold loses at least one reading's worth a call, so 20 s are over after two calls
        // even when little clock time passed.
        m_holdLeft -= s.melt ? std::max(dts, kMeltReadingMs) : dts;
    }
    Report(r, s);
    if (!r.ramping)
        r.holdLeft = static_cast<int16_t>(std::clamp<int64_t>(m_holdLeft / 1000, 0, INT16_MAX));

    m_lastCall = !r.ramping ? Call::Hold : s.slow ? Call::MeltRamp : Call::Ramp;
    // Whole minutes left, rounded up while any time is left: "00:00" never
    // stands for time still to go.
    const int64_t clock = RemainingClockMs();
    // Seconds, as a multiple of 60: 60001 ms gives 120, shown as 0 hours and 2 minutes.
    const int64_t m = (clock + 59999) / 60000 * 60;
    r.hoursLeft = static_cast<uint16_t>(std::min<int64_t>(m / 3600, UINT16_MAX));
    r.minutesLeft = static_cast<uint16_t>(m / 60 - 60 * (m / 3600));
}
