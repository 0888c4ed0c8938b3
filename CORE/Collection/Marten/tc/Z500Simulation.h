// A believable thermal cycler for runs without hardware: status records that
// walk the cycling stage of a profile on simulated time (the time between
// status calls times a scale), then, when the profile asks for it, the
// melting stage.
#pragma once

#include <cstdint>
#include <vector>

struct TAGTPROTOCOL;

// What the run worker and the status dialog read of the cycler's state.
struct TCStatusRecord {
    uint32_t methodSeconds = 0;
    uint32_t failedExchanges = 0; // written by the run worker, never by a status call
    uint16_t runState = 0;        // 4 running, 50 no method, 49 finished (simulation only)
    int16_t blockTemp = 0;
    uint16_t one12 = 1, zero14 = 0;
    int16_t targetTemp16 = 0;     // offsets 16 to 19: not read by the callers
    uint16_t word18 = 0;
    int16_t sampleTemp = 0;
    int16_t coverTemp = 0;
    int16_t sinkTemp = 0;
    int16_t sampleTemp26 = 0;
    uint16_t stage = 0;           // from 1
    uint16_t cycle = 0;
    uint16_t step = 0;            // from 1
    int16_t holdLeft = 0;         // seconds
    uint16_t hoursLeft = 0;
    uint16_t minutesLeft = 0;
    uint8_t coverWait = 0;
    uint8_t ramping = 0;
};

struct Z500SimStep {
    int temperature = 0; // 0.1 degC
    int hold = 0;        // seconds
};
struct Z500SimStage {
    int repetitions = 0;
    std::vector<Z500SimStep> steps;
};

class Z500Simulation {
public:
    static constexpr int kMeltHigh = 950;
    static constexpr int kMeltRampPerCall = 3;

    // The stages of a document profile (repetitions and the steps' hold
    // temperatures and times), and its melting flag and start.
    static std::vector<Z500SimStage> StagesOf(const TAGTPROTOCOL& protocol);

    // Restarts the simulation on a new method; the scale goes back to 1.
    void Load(const std::vector<Z500SimStage>& stages, bool melt = false, int meltStart = 600);
    void Load(const TAGTPROTOCOL& protocol);
    void SetTimeScale(int scale) { m_scale = scale; }
    int TimeScale() const { return m_scale; }

    // One status call at clock time nowMs.
    void Status(int64_t nowMs, TCStatusRecord& record);
    // The clock time the rest of the method takes at the scale: the rest of
    // the hold under way and every hold still to come (simulated time, so
    // divided by the scale), and every ramp still to come at the clock time
    // a ramp's call has taken so far (a ramp moves by calls, not by time;
    // the melt's slow ramp, read at every call, at its own). This is what
    // a status shows as the time left.
    int64_t RemainingClockMs() const;

    int HighTemp() const { return m_th; }
    int LowTemp() const { return m_tl; }
    int HighHold() const { return m_highHold; }
    int LowHold() const { return m_lowHold; }
    int Repetitions() const { return m_repetitions; }
    int CyclingStage() const { return m_cyclingStage; }
    int MethodSeconds() const { return m_methodSeconds; }
    // What the plate sees now: cycles completed (at most the stage's
    // repetitions) and the sample temperature in degrees.
    void ThermalState(double& cycle, double& temperature) const
    {
        cycle = m_cycles < m_repetitions ? m_cycles : m_repetitions;
        temperature = m_t / 10.0;
    }

private:
    bool StepMelt(int inc, int64_t dts, TCStatusRecord& record);
    int RampIncrement() const;
    // Clock milliseconds a call of a ramp takes: as measured, or before any
    // was, the worker's pace of a simulated poll.
    double RampCallMs(double measured) const { return measured > 0 ? measured : 500.0 / m_scale; }
    enum class Call { Hold, Ramp, MeltRamp };
    Call m_lastCall = Call::Hold;
    double m_rampCallMs = 0, m_meltCallMs = 0;

    bool m_started = false;
    int64_t m_lastTick = 0;
    int m_t = 550, m_cycles = 0, m_phase = 0;
    int64_t m_methodLeft = 0, m_elapsed = 0, m_holdLeft = 0;
    int m_highHold = 15, m_lowHold = 60, m_th = 950, m_tl = 600;
    int m_cyclingStage = 1, m_steps = 0, m_repetitions = 0, m_scale = 1;
    int m_methodSeconds = 0;
    int m_stageCount = 0;
    bool m_melt = false;
    int m_meltStart = 600;
    int m_meltPhase = 0; // 0 not begun; 1..6 ramp/hold of the three steps; 7 done
};
