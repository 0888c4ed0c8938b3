// A whole run for the engine end to end: a plate of set-up wells with two
// detectors each (FAM and VIC reporters over the ROX passive reference),
// integer readings mixed from the pure dyes with seeded noise, 40 cycles and
// then 50 melting readings in 0.5 degree steps. The benchmarks build the same
// plates, so that their times and the reference's are on the same inputs.
#pragma once

#include "EngineFixtures.h"
#include "IKX.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kxtest {

inline constexpr int kE2ECycles = 40;
inline constexpr int kE2EMeltReadings = 50;
inline constexpr double kE2EFirstMeltTemp = 60.0;
inline constexpr double kE2EMeltStep = 0.5;

// What one set-up well holds.
struct E2EWell {
    int well = 0;            // 1-based
    bool ntc = false;        // no template: no rise
    bool omitted = false;
    double noise = 4.0;      // standard deviation of the reading noise
    double famOnset = 0.0;   // cycle where the FAM rise is half way
    double vicOnset = 0.0;
    double famTm = 0.0;      // melting midpoints
    double vicTm = 0.0;
};

struct E2EOptions {
    int plateSize = 96;
    int setUpWells = 24;
    unsigned seed = 16;
    bool famAutomatic = false; // FAM1 on automatic baseline and Ct
    bool vicAutomatic = true;
};

class EndToEndPlate {
public:
    explicit EndToEndPlate(const E2EOptions& options = {});

    TestDocument& Document() { return *m_Doc; }
    EngineTestHost& Host() { return *m_Host; }
    const std::vector<E2EWell>& Wells() const { return m_Wells; }
    const E2EOptions& Options() const { return m_Options; }

    static const std::array<float, 4>& PureDye(const char* dye);
    // The amplification and melting terms without noise, in dye amounts.
    static double Amount(double onset, bool ntc, int cycle);
    static double Melt(double tm, double temperature);
    static double MeltTemperature(int frame) { return kE2EFirstMeltTemp + kE2EMeltStep * (frame - kE2ECycles); }

    // PrepareAnalysis, Multicomponent, BuildReporterMatrices (baseline
    // corrected), ComputeMelting, CallCts: their answers in that order.
    static std::array<long, 5> RunFive(IKX& engine, const char* plate = nullptr);

    // Inputs (readings, pure dyes, settings, setup) and the engine's
    // results (Cts, statuses, thresholds, baselines, melting points) as
    // C-locale text files in the folder.
    void WriteInputs(const std::string& folder) const;
    void WriteResults(const std::string& folder);

private:
    E2EOptions m_Options;
    std::unique_ptr<TestDocument> m_Doc;
    std::unique_ptr<EngineTestHost> m_Host;
    std::vector<E2EWell> m_Wells;
    // Readings as stored: [frame][well index][filter].
    std::vector<std::vector<std::array<uint16_t, 4>>> m_Readings;
};

} // namespace kxtest
