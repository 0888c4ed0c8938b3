/*
 * Builds a synthetic plate whose true onsets and melting midpoints are known, loads it into a test
 * document and host, runs the engine's five steps over it and dumps both sides as CSV. The
 * constructor does all the set-up, so an engine can be run on the host as soon as the object
 * exists. WriteInputs writes what was generated and can be called before or after a run.
 * WriteResults reads back what the engine left in the document's manager and the host's plate, so
 * it belongs after RunFive.
 */
#include "EndToEndPlate.h"

#include "AnalysisSettings.h"
#include "KXResults.h"
#include "Util.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace kxtest {

namespace {

// The index is the detector slot throughout: d == 0 selects FAM1, reporter FAM and the fam fields
// of a well, d == 1 the VIC ones. Both arrays must stay in step.
constexpr const char* kDetectors[2] = {"FAM1", "VIC1"};
constexpr const char* kReporters[2] = {"FAM", "VIC"};

// Writes through a C stdio file: numbers come out in the C locale whatever
// the process's locale is, since nothing here calls setlocale.
class TextFile {
public:
    explicit TextFile(const std::string& path) : m_File(std::fopen(path.c_str(), "w"))
    {
        // Throwing here means the destructor does not run, so fclose is not handed a null pointer.
        if (!m_File)
            throw std::runtime_error("cannot write " + path);
    }
    ~TextFile() { std::fclose(m_File); }
    // A copy would hold the same FILE and close it a second time.
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    std::FILE* get() const { return m_File; }

private:
    std::FILE* m_File;
};

// Finds a detector's settings in the map obtained with a null plate argument. Gives null when
// there is no map or the lookup leaves s untouched; the callers here dereference the result
// directly, so the detector must have been added to the host first.
CAnalysisSettings* Global(KVR2FileManager& manager, const char* detector)
{
    CAnalysisSettings* s = nullptr;
    if (auto* map = manager.GetAnalysisSettingsDetectorMap(nullptr))
        map->LookupSettings(detector, s);
    return s;
}

} // namespace

// Pure-dye signal in the four filters; FAM peaks in the first, VIC in the second, ROX in the
// fourth. Any name other than FAM or VIC yields ROX. The arrays are static, so the returned
// reference stays valid.
const std::array<float, 4>& EndToEndPlate::PureDye(const char* dye)
{
    static const std::array<float, 4> fam{3000, 900, 250, 60};
    static const std::array<float, 4> vic{400, 2600, 700, 150};
    static const std::array<float, 4> rox{80, 300, 1100, 2400};
    const std::string d = dye;
    return d == "FAM" ? fam : d == "VIC" ? vic : rox;
}

// A logistic rise from 1 towards 3, half way at the onset: with onset 25, cycle 25 gives 1 + 2 / 2
// = 2. A no-template well stays at 1.
double EndToEndPlate::Amount(double onset, bool ntc, int cycle)
{
    if (ntc)
        return 1.0;
    return 1.0 + 2.0 / (1.0 + std::exp(-(cycle - onset) / 1.6));
}

// Falls from 1 to 0 as the temperature rises: 0.5 at tm, and about 0.27 at 1.2 degrees above it.
double EndToEndPlate::Melt(double tm, double temperature)
{
    return 1.0 / (1.0 + std::exp((temperature - tm) / 1.2));
}

// The host keeps a pointer into the document, so m_Doc must be declared before m_Host: it is then
// built first and destroyed last.
EndToEndPlate::EndToEndPlate(const E2EOptions& options)
    : m_Options(options), m_Doc(std::make_unique<TestDocument>(options.plateSize)),
      m_Host(std::make_unique<EngineTestHost>(&m_Doc->Manager(), options.plateSize))
{
    // One generator feeds the well parameters and then the noise, so the order of draws is part of
    // the data: one extra draw shifts all that follow. The automatic flags draw nothing, so the
    // same seed and sizes give the same readings whichever way the detectors are called.
    std::mt19937 random(options.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    const int setUp = std::min(options.setUpWells, options.plateSize);
    for (int w = 1; w <= setUp; ++w) {
        E2EWell well;
        well.well = w;
        // With 24 wells, 8, 16 and 24 are no-template, 7 is omitted and 5 is so noisy that the
        // test expects the automatic caller to refuse it. Onsets and midpoints are drawn for these
        // wells too, which keeps the sequence uniform.
        well.ntc = w % 8 == 0;
        well.omitted = w == 7;
        well.noise = w == 5 ? 500.0 : 4.0;
        well.famOnset = 21.0 + 11.0 * uniform(random);
        well.vicOnset = 21.0 + 11.0 * uniform(random);
        well.famTm = 69.0 + 6.0 * uniform(random);
        well.vicTm = 69.0 + 6.0 * uniform(random);
        m_Wells.push_back(well);
    }

    m_Doc->Manager().SetPassiveReference("ROX");
    m_Host->cycleCount = kE2ECycles;
    m_Host->meltParams[0] = kE2ECycles;
    for (int d = 0; d < 2; ++d) {
        m_Host->AddDetector(kDetectors[d], kReporters[d]);
        const bool automatic = d == 0 ? options.famAutomatic : options.vicAutomatic;
        CAnalysisSettings* s = Global(m_Doc->Manager(), kDetectors[d]);
        // The window 3 to 15 and the thresholds are repeated as literals in WriteInputs; change
        // both together.
        s->m_BaselineStart = 3;
        s->m_BaselineEnd = 15;
        s->m_Threshold = d == 0 ? 0.2f : 0.3f;
        s->m_AutoBaseline = automatic ? 1 : 0;
        s->m_AutoCt = automatic ? 1 : 0;
    }
    for (const char* dye : {"FAM", "VIC", "ROX"})
        m_Host->AddPureDyeAllWells(dye, PureDye(dye));

    std::vector<uint16_t> numbers;
    for (const E2EWell& well : m_Wells) {
        TAGWELL& record = m_Host->plate.wells[well.well];
        for (int d = 0; d < 2; ++d) {
            record.SetDetector(d, kDetectors[d]);
            record.SetTask(d, well.ntc ? kTaskNTC : kTaskUnknown);
        }
        record.omitted = well.omitted ? 1 : 0;
        numbers.push_back(static_cast<uint16_t>(well.well));
    }
    m_Doc->SetWells(numbers);

    const int frames = kE2ECycles + kE2EMeltReadings;
    // Indexed by position in m_Wells, which is the well number less one, not by the number itself.
    m_Readings.assign(static_cast<size_t>(frames), std::vector<std::array<uint16_t, 4>>(m_Wells.size()));
    for (int f = 0; f < frames; ++f) {
        const bool pcr = f < kE2ECycles;
        const double temperature = pcr ? 60.0 : MeltTemperature(f);
        // Tenths of a degree: 60.5 is stored as 605. The first melting reading is at 60.0 like the
        // cycles, so the temperature alone does not separate the two phases; the pcr flag does.
        const auto word = static_cast<uint16_t>(std::lround(temperature * 10));
        for (size_t i = 0; i < m_Wells.size(); ++i) {
            const E2EWell& well = m_Wells[i];
            double fam, vic;
            if (pcr) {
                // Frames count from 0 and cycles from 1.
                fam = Amount(well.famOnset, well.ntc, f + 1);
                vic = Amount(well.vicOnset, well.ntc, f + 1);
            } else {
                fam = well.ntc ? 1.0 : 1.0 + 2.0 * Melt(well.famTm, temperature);
                vic = well.ntc ? 1.0 : 1.0 + 2.0 * Melt(well.vicTm, temperature);
            }
            std::array<uint16_t, 4> reading{};
            for (int k = 0; k < 4; ++k) {
                // ROX enters at a constant amount of 1. A noiseless no-template well reads 3000 +
                // 400 + 80 = 3480 in the first filter.
                const double v = fam * PureDye("FAM")[size_t(k)] + vic * PureDye("VIC")[size_t(k)] +
                                 PureDye("ROX")[size_t(k)] + well.noise * gauss(random);
                // Clamped before the cast, because a noisy value below 0 would otherwise wrap
                // round to a large count.
                reading[size_t(k)] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
            }
            // The same integers go to m_Readings and the document, so readings.csv holds exactly
            // what was stored for the engine.
            m_Readings[size_t(f)][i] = reading;
            m_Doc->SetReading(f, well.well, reading, word, pcr);
        }
    }
}

// The calls are separate statements to fix their order. A non-zero answer does not stop the later
// steps; the test expects 60 from ComputeMelting and still checks CallCts.
std::array<long, 5> EndToEndPlate::RunFive(IKX& engine, const char* plate)
{
    std::array<long, 5> answers{};
    answers[0] = engine.PrepareAnalysis(plate).GetID();
    answers[1] = engine.Multicomponent(plate).GetID();
    answers[2] = engine.BuildReporterMatrices(plate, true).GetID();
    answers[3] = engine.ComputeMelting(plate).GetID();
    answers[4] = engine.CallCts(plate).GetID();
    return answers;
}

void EndToEndPlate::WriteInputs(const std::string& folder) const
{
    std::filesystem::create_directories(folder);
    {
        TextFile f(folder + "/readings.csv");
        std::fprintf(f.get(), "frame,well,f1,f2,f3,f4,temperature,pcr\n");
        for (size_t fr = 0; fr < m_Readings.size(); ++fr) {
            const bool pcr = int(fr) < kE2ECycles;
            const double t = pcr ? 60.0 : MeltTemperature(int(fr));
            for (size_t i = 0; i < m_Wells.size(); ++i) {
                const auto& r = m_Readings[fr][i];
                std::fprintf(f.get(), "%zu,%d,%u,%u,%u,%u,%.1f,%d\n", fr, m_Wells[i].well, r[0], r[1], r[2], r[3],
                             t, pcr ? 1 : 0);
            }
        }
    }
    {
        TextFile f(folder + "/dyes.csv");
        std::fprintf(f.get(), "dye,f1,f2,f3,f4\n");
        for (const char* dye : {"FAM", "VIC", "ROX"}) {
            const auto& v = PureDye(dye);
            // Nine significant digits are enough to recover a float exactly.
            std::fprintf(f.get(), "%s,%.9g,%.9g,%.9g,%.9g\n", dye, v[0], v[1], v[2], v[3]);
        }
    }
    {
        TextFile f(folder + "/setup.csv");
        std::fprintf(f.get(), "well,slot,detector,reporter,ntc,omitted,onset,tm\n");
        for (const E2EWell& w : m_Wells)
            for (int d = 0; d < 2; ++d)
                std::fprintf(f.get(), "%d,%d,%s,%s,%d,%d,%.9g,%.9g\n", w.well, d, kDetectors[d], kReporters[d],
                             w.ntc ? 1 : 0, w.omitted ? 1 : 0, d == 0 ? w.famOnset : w.vicOnset,
                             d == 0 ? w.famTm : w.vicTm);
    }
    {
        TextFile f(folder + "/settings.csv");
        std::fprintf(f.get(), "detector,autoct,autobaseline,start,end,threshold,cycles,meltstart,meltparam1,passive\n");
        for (int d = 0; d < 2; ++d) {
            const bool automatic = d == 0 ? m_Options.famAutomatic : m_Options.vicAutomatic;
            const auto param1 = m_Host->meltParams.find(1);
            // Writes the starting settings, not the manager's current ones, since a run can change
            // m_Threshold. The thresholds are doubles here, so 0.2 prints as 0.2, whereas the
            // stored 0.2f prints as 0.200000003 in thresholds.csv.
            std::fprintf(f.get(), "%s,%d,%d,%d,%d,%.9g,%d,%d,%d,ROX\n", kDetectors[d], automatic ? 1 : 0,
                         automatic ? 1 : 0, 3, 15, d == 0 ? 0.2 : 0.3, kE2ECycles, kE2ECycles,
                         param1 == m_Host->meltParams.end() ? 0 : param1->second);
        }
    }
}

void EndToEndPlate::WriteResults(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    KVR2FileManager& manager = m_Doc->Manager();
    {
        TextFile f(folder + "/thresholds.csv");
        std::fprintf(f.get(), "detector,threshold\n");
        for (const char* d : kDetectors)
            std::fprintf(f.get(), "%s,%.9g\n", d, Global(manager, d)->m_Threshold);
    }
    {
        TextFile f(folder + "/cts.csv");
        std::fprintf(f.get(), "well,slot,detector,ct,status\n");
        for (const E2EWell& w : m_Wells)
            for (int d = 0; d < 2; ++d)
                std::fprintf(f.get(), "%d,%d,%s,%.9g,%d\n", w.well, d, kDetectors[d],
                             Global(manager, kDetectors[d])->GetCt(w.well - 1),
                             static_cast<int>(m_Host->plate.wells[w.well].ctStatus[d]));
    }
    {
        TextFile f(folder + "/baselines.csv");
        std::fprintf(f.get(), "well,detector,start,end\n");
        for (const E2EWell& w : m_Wells)
            for (const char* d : kDetectors) {
                uint16_t start = 0, end = 0;
                // A well without a stored baseline gets no row, rather than a row of zeros.
                if (Global(manager, d)->GetWellBaseline(w.well - 1, start, end))
                    std::fprintf(f.get(), "%d,%s,%u,%u\n", w.well, d, start, end);
            }
    }
    {
        const std::filesystem::path tm = std::filesystem::path(GetSystemLogsFolder()) / "tm.csv";
        std::error_code ignored;
        // The error code overload does not throw on a failed copy, so the remaining files are
        // still written when there is no tm.csv.
        std::filesystem::copy_file(tm, std::filesystem::path(folder) / "tm.csv",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    {
        TextFile f(folder + "/rn.csv");
        std::fprintf(f.get(), "well,detector,cycle,value\n");
        for (const E2EWell& w : m_Wells) {
            IKXClippedMatrix* m = nullptr;
            manager.GetReporterAt(nullptr, m, w.well, true);
            if (!m)
                continue;
            for (const char* d : kDetectors)
                if (const float* v = m->GetClippedValuesByProbeName(d))
                    for (short c = 0; c < m->GetCycleCount(); ++c)
                        std::fprintf(f.get(), "%d,%s,%d,%.9g\n", w.well, d, c + 1, v[c]);
        }
    }
    {
        TextFile f(folder + "/melt.csv");
        std::fprintf(f.get(), "well,detector,point,temperature,derivative\n");
        for (const E2EWell& w : m_Wells) {
            IKXMeltingPoints* p = nullptr;
            manager.GetMeltingDataAt(p, w.well);
            if (!p)
                continue;
            for (const char* d : kDetectors) {
                const float* t = p->GetTemperatures(d);
                const float* der = p->GetNegativeDerivative(d);
                if (!t || !der)
                    continue;
                // Points are numbered from 0, unlike the cycles in rn.csv.
                for (int i = 0; i < p->GetPointCount(); ++i)
                    std::fprintf(f.get(), "%d,%s,%d,%.9g,%.9g\n", w.well, d, i, t[i], der[i]);
            }
        }
    }
}

} // namespace kxtest
