// A believable thermal cycler for runs without hardware: status records that
// walk the method they were given, stage by stage, repetition by
// repetition and step by step (each step's Auto Increment applied at every
// further repetition), then, when the method asks for it, the melting
// stage, on simulated time (the time between status calls times a scale).
#pragma once

#include <cstddef>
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
    int temperature = 0;   // 0.1 degC
    int hold = 0;          // seconds
    int extensionTemp = 0; // 0.1 degC added at each further repetition
    int extensionTime = 0; // seconds added at each further repetition
};
struct Z500SimStage {
    int repetitions = 0;
    std::vector<Z500SimStep> steps;
};

class Z500Simulation {
public:
    static constexpr int kMeltHigh = 950;
    static constexpr int kMeltRampPerCall = 3;
    // The melt is read at every call, and a reading of the real camera
    // takes about this long: a hold of the melt lasts at least as many calls
    // as readings fit in it, at every scale, however quickly the simulated
    // camera answers (its ramp climbs by calls for the same reason).
    static constexpr int64_t kMeltReadingMs = 10000;
    // Where the block and the samples stand before the method starts: the
    // room the instrument is in.
    static constexpr int kAmbient = 250;

    // The stages of a document profile as the cycler receives them: a stage
    // without repetitions is not sent, the extension temperature goes as its
    // low byte.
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

    // The stage the run reads in (the one with the most repetitions, a
    // later one winning ties), from 1; 0 without one.
    int CyclingStage() const { return m_cyclingStage; }
    int Repetitions() const { return m_repetitions; }
    int MethodSeconds() const { return m_methodSeconds; }
    // What the plate sees now: cycles of the reading stage completed (a
    // cycle counts once its last step is reached) and the sample
    // temperature in degrees.
    void ThermalState(double& cycle, double& temperature) const;

private:
    // One step of one repetition as the cycler runs it.
    struct Segment {
        int stage, rep, step; // from 1
        int target;           // 0.1 degC
        int64_t holdMs;
        bool slow;            // the melt's last ramp: a fixed climb a call
        bool melt;            // a step of the melting stage
    };
    // Calls a ramp over span takes at the scale.
    int64_t RampCalls(int span) const;
    int RampIncrement(int span) const;
    void UpdateSuffix() const;
    // The clock time a hold of the melt takes: its time at the scale, or
    // its calls at the pace of the melt's readings when those end it first.
    double MeltHoldClockMs(int64_t holdMs) const;
    // Clock milliseconds a call of a ramp takes: as measured, or before any
    // was, the worker's pace of a simulated poll.
    double RampCallMs(double measured) const { return measured > 0 ? measured : 500.0 / m_scale; }
    void Report(TCStatusRecord& r, const Segment& s) const;

    enum class Call { Hold, Ramp, MeltRamp };
    Call m_lastCall = Call::Hold;
    double m_rampCallMs = 0, m_meltCallMs = 0;

    std::vector<Segment> m_segments;
    size_t m_index = 0;       // the segment under way; the end: finished
    bool m_holding = false;   // on its hold (else ramping to it)
    int m_from = kAmbient;    // where its ramp began
    int m_t = kAmbient;       // the sample, 0.1 degC
    int64_t m_holdLeft = 0;
    bool m_started = false;
    int64_t m_lastTick = 0;
    int64_t m_methodLeft = 0, m_elapsed = 0;
    int m_scale = 1;
    int m_cyclingStage = 0, m_repetitions = 0, m_cyclingSteps = 0;
    int m_methodSeconds = 0;

    // From each segment to the end: holds, and ramp calls at the scale they
    // were counted for (each segment's own ramp included).
    mutable std::vector<int64_t> m_holdsAfter, m_callsAfter, m_slowCallsAfter;
    mutable int m_suffixScale = 0;
};
