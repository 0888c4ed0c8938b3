// Whole runs for the engine end to end: plates of set-up wells whose FAM and
// VIC reporters sit over the ROX passive reference, integer readings mixed
// from the pure dyes with seeded noise, the amplification cycles and then
// the melting readings at rising temperature in the same frames. The
// benchmarks build the same plates, so that their times and the reference's
// are on the same inputs.
#pragma once

#include "EngineFixtures.h"
#include "IKX.h"

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kxtest {

inline constexpr int kE2ECycles = 40;
inline constexpr int kE2EMeltReadings = 50;
inline constexpr double kE2EFirstMeltTemp = 60.0;
inline constexpr double kE2EMeltStep = 0.5;

// The standards plate.
inline constexpr int kStdCycles = 45;
inline constexpr int kStdMeltReadings = 149;
inline constexpr double kStdMeltStep = 0.25;
// The melt's first reading over the plateau, both above the baseline.
inline constexpr double kStdMeltGain = 1.25;
// The standards plate's plateau keeps creeping up by this share of the rise
// per cycle, as real plateaus do.
inline constexpr double kStdCreep = 0.002;
// Amplification per cycle of the dilution series: Cts fall by
// 1 / log10(1 + efficiency), about 3.45 cycles, per decade.
inline constexpr double kStdEfficiency = 0.95;

enum class E2ELayout {
    // Two detectors in every well with onsets and melts at random: unknowns,
    // every eighth well an NTC, well 7 omitted and well 5 swamped by noise;
    // 40 cycles, then 50 melting readings in 0.5 degree steps that start as
    // bright as the plateau. Runs without the company key, so the automatic
    // baseline sees only its fixed window.
    Mixed,
    // The standards plate: one detector (FAM1, automatic baseline and Ct);
    // standards in triplicate from 10 to 1,000,000 copies, unknowns between
    // 10^1.2 and 10^5.8 copies, and NTCs; 45 cycles, then 149 melting
    // readings in 0.25 degree steps whose first reading is a quarter
    // brighter than the plateau. The company key exists, so the automatic
    // baseline searches its variable-width window.
    Standards,
};

// What one set-up well holds.
struct E2EWell {
    int well = 0;            // 1-based
    bool ntc = false;        // no template: no rise
    bool blank = false;      // an unknown without template: no rise, no Ct
    bool vic = false;        // the standards plate's well that also carries VIC1
    int block = 0;           // the detector pair: 0 FAM1 and VIC1, 1 FAM2 and VIC2
    std::string sample;      // the sample name (the quantification layout)
    bool standard = false;
    bool omitted = false;
    double quantity = 0.0;   // copies: standards and the standards plate's unknowns
    double noise = 4.0;      // standard deviation of the reading noise
    double famOnset = 0.0;   // cycle where the FAM rise is half way
    double vicOnset = 0.0;
    double famTm = 0.0;      // melting midpoints
    double vicTm = 0.0;
};

struct E2EOptions {
    E2ELayout layout = E2ELayout::Mixed;
    int plateSize = 96;
    int setUpWells = 24;
    unsigned seed = 16;
    bool famAutomatic = false; // FAM1 on automatic baseline and Ct
    bool vicAutomatic = true;
    // The standards plate as a quantification run lays it out: sample names
    // (standards and unknowns in triplicate, the NTCs), an omitted
    // standard, a well swamped by noise, an unknown blank (no Ct) and one
    // sample that also carries VIC1 (slot 1, a triplicate's worth).
    bool quantification = false;
    // 4 (a quantification plate of 384 wells): the layout again from well
    // 193 on, under FAM2 and VIC2 (the same dyes): four detectors, two
    // standard curves.
    int detectors = 2;
    // Melting readings after the cycles; 0: the layout's own count.
    int meltReadings = 0;

    static E2EOptions StandardsPlate();
    static E2EOptions QuantificationPlate(int plateSize = 96, int detectors = 2);
};

class EndToEndPlate {
public:
    explicit EndToEndPlate(const E2EOptions& options = {});

    TestDocument& Document() { return *m_Doc; }
    EngineTestHost& Host() { return *m_Host; }
    const std::vector<E2EWell>& Wells() const { return m_Wells; }
    const E2EOptions& Options() const { return m_Options; }

    int Cycles() const;
    int MeltReadings() const;
    int Frames() const { return Cycles() + MeltReadings(); }
    // The plate's detectors: FAM1, then VIC1, FAM2, VIC2 as far as the
    // layout has them.
    int DetectorCount() const;
    // The detectors a well carries (slots 0 to n - 1).
    int DetectorCount(const E2EWell& well) const;
    // The plate's detector d (its reporter: FAM for even d, VIC for odd).
    static const char* Detector(int d);
    static const char* Reporter(int d);
    // The detector in a well's slot.
    static const char* Detector(const E2EWell& well, int slot);
    bool Automatic(int d) const;
    // The temperature of a melting frame.
    double MeltTemperature(int frame) const;
    // Where the FAM rise of a standards plate's well of that many copies is
    // half way.
    static double StandardOnset(double quantity);

    static const std::array<float, 4>& PureDye(const char* dye);
    // The amplification and melting terms without noise, in dye amounts.
    // creep: the amount the product still grows by per cycle once the rise
    // is through.
    static double Amount(double onset, bool ntc, int cycle, double creep = 0.0);
    double Creep() const;
    static double Melt(double tm, double temperature);

    // The run as it stood after its first count readings: the document's
    // raw data drops every later frame; AddFrame brings them back in order.
    void KeepFrames(int count);
    // The run's next reading into the document; false after the last.
    bool AddFrame();
    int FramesPresent() const { return m_nFramesPresent; }

    // PrepareAnalysis, Multicomponent, BuildReporterMatrices (baseline
    // corrected), ComputeMelting, CallCts: their answers in that order.
    static std::array<long, 5> RunFive(IKX& engine, const char* plate = nullptr);

    // Inputs (readings, pure dyes, settings, setup) and the engine's
    // results (Cts, statuses, thresholds, baselines, melting points) as
    // C-locale text files in the folder.
    void WriteInputs(const std::string& folder) const;
    void WriteResults(const std::string& folder);

    // The run as a finished absolute quantification document (no analysis
    // results): header, passive reference, plate setup with samples, tasks
    // and quantities, the detectors with their analysis settings, the pure
    // dyes of every well, the thermal profile, the readings. True when
    // saved.
    bool WriteDocument(const std::string& path) const;

    // What the quantification reference reads of an analysed run, from the
    // plate and results of whoever analysed it (the engine's test host, or
    // a document opened by the program): setup.csv (slots as the plate has
    // them, with validity and Ct status), cts.csv (each well's Ct and cycle
    // count per detector) and plate.csv.
    void WriteQuantificationRun(const std::string& folder, const TAGPLATE& plate, KVR2FileManager& results) const;

private:
    bool Standards() const;
    void LayOutMixed(std::mt19937& random);
    void LayOutStandards(std::mt19937& random, int block);
    void LayOutQuantification(std::mt19937& random, size_t first);
    void WriteFrame(int frame);

    E2EOptions m_Options;
    std::unique_ptr<TestDocument> m_Doc;
    std::unique_ptr<EngineTestHost> m_Host;
    std::vector<E2EWell> m_Wells;
    // Readings as stored: [frame][well index][filter].
    std::vector<std::vector<std::array<uint16_t, 4>>> m_Readings;
    int m_nFramesPresent = 0;
};

} // namespace kxtest
