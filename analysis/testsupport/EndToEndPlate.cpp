/*
 * Simulates a real-time PCR plate whose true onsets, melting temperatures and quantities are
 * known. The constructor lays out the wells, computes every frame's filter readings into
 * m_Readings and then feeds them to the document through AddFrame. m_nFramesPresent counts the
 * frames the document holds, so KeepFrames can cut the run short and AddFrame can let it grow
 * again with the same readings. RunFive takes an engine through the analysis; WriteInputs writes
 * what went in, and WriteResults, called after an analysis, what came out.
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

// Ordered in pairs, one pair per block, with the FAM detector at the even index. Detector,
// Reporter and Automatic all count on this order.
constexpr const char* kDetectors[4] = {"FAM1", "VIC1", "FAM2", "VIC2"};
// Where the second detector pair's layout starts.
constexpr int kSecondBlock = 192;
constexpr const char* kReporters[2] = {"FAM", "VIC"};

// Writes through a C stdio file: numbers come out in the C locale whatever
// the process's locale is, since nothing here calls setlocale.
class TextFile {
public:
    explicit TextFile(const std::string& path) : m_File(std::fopen(path.c_str(), "w"))
    {
        // A constructor that throws gets no destructor call, so the destructor's fclose never sees
        // a null file.
        if (!m_File)
            throw std::runtime_error("cannot write " + path);
    }
    ~TextFile() { std::fclose(m_File); }
    // A copy would close the same file a second time.
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    std::FILE* get() const { return m_File; }

private:
    std::FILE* m_File;
};

// Gives null when the manager has no settings map. Callers use the result unchecked, so the
// detector must have been added first.
CAnalysisSettings* Global(KVR2FileManager& manager, const char* detector)
{
    CAnalysisSettings* s = nullptr;
    if (auto* map = manager.GetAnalysisSettingsDetectorMap(nullptr))
        map->LookupSettings(detector, s);
    return s;
}

} // namespace

// Of the 50 wells 18 are standards, the last 4 are NTCs and the 28 between are unknowns.
E2EOptions E2EOptions::StandardsPlate()
{
    E2EOptions o;
    o.layout = E2ELayout::Standards;
    o.setUpWells = 50;
    o.seed = 21;
    o.famAutomatic = true;
    o.vicAutomatic = false;
    return o;
}

E2EOptions E2EOptions::QuantificationPlate(int plateSize, int detectors)
{
    E2EOptions o = StandardsPlate();
    o.quantification = true;
    o.plateSize = plateSize;
    // The second block starts after well 192, so only a larger plate can carry four detectors;
    // asking for 4 on 96 wells gives 2.
    o.detectors = plateSize > kSecondBlock && detectors == 4 ? 4 : 2;
    // Standards, 15 unknown triplicates, a blank and the NTCs.
    o.setUpWells = std::min(plateSize, 68);
    o.vicAutomatic = true;
    return o;
}

// Each dye is strongest in a filter of its own: FAM in the first, VIC in the second, ROX in the
// fourth. A name other than FAM or VIC gives the ROX spectrum.
const std::array<float, 4>& EndToEndPlate::PureDye(const char* dye)
{
    static const std::array<float, 4> fam{3000, 900, 250, 60};
    static const std::array<float, 4> vic{400, 2600, 700, 150};
    static const std::array<float, 4> rox{80, 300, 1100, 2400};
    const std::string d = dye;
    return d == "FAM" ? fam : d == "VIC" ? vic : rox;
}

// The dye amount at a cycle, as a multiple of the background: a logistic from 1 to 3 that passes 2
// at the onset when there is no creep. A flat well stays at 1 for all cycles.
double EndToEndPlate::Amount(double onset, bool ntc, int cycle, double creep)
{
    if (ntc)
        return 1.0;
    constexpr double kWidth = 1.6;
    const double x = (cycle - onset) / kWidth;
    const double rise = 1.0 / (1.0 + std::exp(-x));
    // The growth after the rise follows the rise itself: the integral of the
    // logistic, so that nothing creeps before the rise.
    const double after = creep == 0.0 ? 0.0 : creep * 2.0 * kWidth * std::log1p(std::exp(x));
    return 1.0 + 2.0 * rise + after;
}

double EndToEndPlate::Creep() const { return Standards() ? kStdCreep : 0.0; }

double EndToEndPlate::Melt(double tm, double temperature)
{
    return 1.0 / (1.0 + std::exp((temperature - tm) / 1.2));
}

// The quantity must be above 0 for the logarithm. Each tenfold step moves the onset by 1 / log10(1
// + kStdEfficiency) cycles, so 1000 copies rise two such steps before the 36 of ten copies.
double EndToEndPlate::StandardOnset(double quantity)
{
    // Ten copies rise half way at cycle 36.
    return 36.0 - (std::log10(quantity) - 1.0) / std::log10(1.0 + kStdEfficiency);
}

bool EndToEndPlate::Standards() const { return m_Options.layout == E2ELayout::Standards; }
int EndToEndPlate::Cycles() const { return Standards() ? kStdCycles : kE2ECycles; }
int EndToEndPlate::MeltReadings() const
{
    // A positive option overrides the layout's own number of readings.
    if (m_Options.meltReadings > 0)
        return m_Options.meltReadings;
    return Standards() ? kStdMeltReadings : kE2EMeltReadings;
}
// Counts the detectors of the whole plate; the overload below counts those in one well, which can
// be fewer, as only some standards-plate wells carry a VIC detector.
int EndToEndPlate::DetectorCount() const
{
    if (!Standards())
        return 2;
    return m_Options.quantification ? m_Options.detectors : 1;
}
int EndToEndPlate::DetectorCount(const E2EWell& well) const
{
    return !Standards() ? 2 : well.vic ? 2 : 1;
}
const char* EndToEndPlate::Detector(int d) { return kDetectors[d]; }
const char* EndToEndPlate::Reporter(int d) { return kReporters[d % 2]; }
// Maps a well's slot to the plate's detector list: block 1, slot 0 is index 2, FAM2.
const char* EndToEndPlate::Detector(const E2EWell& well, int slot) { return kDetectors[2 * well.block + slot]; }
bool EndToEndPlate::Automatic(int d) const { return d % 2 == 0 ? m_Options.famAutomatic : m_Options.vicAutomatic; }

// Meant for melting frames: frame Cycles() is the first and lies at kE2EFirstMeltTemp.
double EndToEndPlate::MeltTemperature(int frame) const
{
    return kE2EFirstMeltTemp + (Standards() ? kStdMeltStep : kE2EMeltStep) * (frame - Cycles());
}

// Every eighth well is an NTC, well 7 is omitted and well 5 gets a noise of 500 instead of 4.
void EndToEndPlate::LayOutMixed(std::mt19937& random)
{
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int setUp = std::min(m_Options.setUpWells, m_Options.plateSize);
    for (int w = 1; w <= setUp; ++w) {
        E2EWell well;
        well.well = w;
        well.ntc = w % 8 == 0;
        well.omitted = w == 7;
        well.noise = w == 5 ? 500.0 : 4.0;
        // Every well takes its four draws, NTCs too. Adding, dropping or reordering a draw changes
        // all the wells after it and the readings' noise for the same seed.
        well.famOnset = 21.0 + 11.0 * uniform(random);
        well.vicOnset = 21.0 + 11.0 * uniform(random);
        well.famTm = 69.0 + 6.0 * uniform(random);
        well.vicTm = 69.0 + 6.0 * uniform(random);
        m_Wells.push_back(well);
    }
}

// Lays out one block, with w counting from the block's start: standards first, then unknowns, and
// NTCs in the last four wells. It appends to m_Wells, so a second block follows the first there.
void EndToEndPlate::LayOutStandards(std::mt19937& random, int block)
{
    constexpr int kStandards = 18, kNTCs = 4;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int setUp = std::min(m_Options.setUpWells, m_Options.plateSize);
    const size_t first = m_Wells.size();
    for (int w = 1; w <= setUp; ++w) {
        E2EWell well;
        // Block 1 begins at well 193.
        well.well = w + block * kSecondBlock;
        well.block = block;
        well.standard = w <= kStandards;
        well.ntc = w > setUp - kNTCs;
        // The integer division makes triplicates: wells 1 to 3 hold 10 copies, 4 to 6 hold 100,
        // and 16 to 18 hold 1,000,000.
        if (well.standard)
            well.quantity = std::pow(10.0, 1 + (w - 1) / 3);
        else if (!well.ntc)
            well.quantity = std::pow(10.0, 1.2 + 4.6 * uniform(random));
        well.famOnset = well.ntc ? 0.0 : StandardOnset(well.quantity);
        well.famTm = 80.0 + 3.0 * uniform(random);
        m_Wells.push_back(well);
    }
    // Runs after the whole block is drawn, because it finds the blank and the NTCs from the
    // block's final size.
    if (m_Options.quantification)
        LayOutQuantification(random, first);
}

// Turns the block that starts at index first into a quantification layout. It names the wells and
// gives the unknowns new quantities, one per triplicate, in place of those LayOutStandards drew.
void EndToEndPlate::LayOutQuantification(std::mt19937& random, size_t first)
{
    constexpr int kStandards = 18, kNTCs = 4;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Wells counted from the block's first: 19 .. unknownsEnd are unknowns.
    const int unknownsEnd = int(m_Wells.size() - first) - kNTCs;
    char name[32];
    for (size_t i = first; i < m_Wells.size(); ++i) {
        E2EWell& well = m_Wells[i];
        const int w = int(i - first) + 1;
        if (well.standard) {
            // 1000 copies become "STD 1e+03", so the three wells of a standard share one sample
            // name.
            std::snprintf(name, sizeof name, "STD %.0e", well.quantity);
            well.sample = name;
            // The second of the 1000-copy triplicate.
            well.omitted = w == 8;
        } else if (well.ntc) {
            well.sample = "NTC";
        } else if (w == unknownsEnd) {
            // After the triplicates: a blank unknown.
            well.blank = true;
            well.quantity = 0.0;
            well.famOnset = 0.0;
            well.sample = "Blank";
        } else {
            // Wells 19 to 21 are group 0, "Unknown 01", and wells 22 to 24 group 1, "Unknown 02".
            const int group = (w - kStandards - 1) / 3;
            // One quantity per triplicate, drawn at its first well.
            if ((w - kStandards - 1) % 3 == 0)
                well.quantity = std::pow(10.0, 1.2 + 4.6 * uniform(random));
            else
                well.quantity = m_Wells[i - 1].quantity;
            // The onset has to be found again, since it still belongs to the quantity that was
            // just replaced.
            well.famOnset = StandardOnset(well.quantity);
            std::snprintf(name, sizeof name, "Unknown %02d", group + 1);
            well.sample = name;
            // The first triplicate also carries VIC1; its third well is
            // swamped by noise.
            well.vic = group == 0;
            well.vicOnset = StandardOnset(well.quantity) + 1.0;
            // Drawn for every unknown, though only wells with vic set use it, so the choice of
            // those wells does not shift the later draws.
            well.vicTm = 76.0 + 3.0 * uniform(random);
            well.noise = w == kStandards + 3 ? 500.0 : well.noise;
        }
    }
}

EndToEndPlate::EndToEndPlate(const E2EOptions& options)
    : m_Options(options), m_Doc(std::make_unique<TestDocument>(options.plateSize)),
      m_Host(std::make_unique<EngineTestHost>(&m_Doc->Manager(), options.plateSize))
{
    // This one generator feeds the layout first and the noise afterwards, so the order of the
    // steps below is part of the data. The standard leaves the distributions' algorithms open: the
    // same seed may give other readings with another standard library.
    std::mt19937 random(options.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    if (Standards()) {
        // One block per detector pair: four detectors make two blocks.
        for (int block = 0; block < (m_Options.quantification ? m_Options.detectors / 2 : 1); ++block)
            LayOutStandards(random, block);
        // The settings store exists: the automatic baseline reads its window
        // search as on.
        CRegistryKey key;
        if (!key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false))
            throw std::runtime_error("cannot create the company key");
    } else {
        LayOutMixed(random);
    }

    const int cycles = Cycles();
    m_Doc->Manager().SetPassiveReference("ROX");
    m_Host->cycleCount = cycles;
    // Frames count from 0, so the index of the first melting frame equals the number of cycles.
    m_Host->meltingStart = cycles;
    for (int d = 0; d < DetectorCount(); ++d) {
        m_Host->AddDetector(kDetectors[d], Reporter(d));
        const bool automatic = Automatic(d);
        // Looked up only after AddDetector, which must have made the settings that the next lines
        // fill in.
        CAnalysisSettings* s = Global(m_Doc->Manager(), kDetectors[d]);
        s->m_BaselineStart = 3;
        s->m_BaselineEnd = 15;
        s->m_Threshold = d % 2 == 0 ? 0.2f : 0.3f;
        s->m_AutoBaseline = automatic ? 1 : 0;
        s->m_AutoCt = automatic ? 1 : 0;
    }
    for (const char* dye : {"FAM", "VIC", "ROX"})
        m_Host->AddPureDyeAllWells(dye, PureDye(dye));

    std::vector<uint16_t> numbers;
    for (const E2EWell& well : m_Wells) {
        TAGWELL& record = m_Host->plate.wells[well.well];
        for (int d = 0; d < DetectorCount(well); ++d) {
            record.SetDetector(d, Detector(well, d));
            record.SetTask(d, well.ntc ? kTaskNTC : well.standard ? kTaskStandard : kTaskUnknown);
            // NTCs and blanks have no positive quantity, and their record is left without one.
            if (well.quantity > 0)
                record.SetQuantity(d, float(well.quantity));
        }
        record.SetSampleName(well.sample);
        record.omitted = well.omitted ? 1 : 0;
        numbers.push_back(static_cast<uint16_t>(well.well));
    }
    // The document gets its well list before the frames that AddFrame writes further down.
    m_Doc->SetWells(numbers);

    // The melt starts below the annealing temperature, where the dye binds
    // more than at the last cycle's reading.
    const double meltGain = Standards() ? kStdMeltGain : 1.0;
    // On a standards plate the melt starts from what the well had gained by its last cycle, so a
    // late riser melts weakly. The mixed layout uses 2.0, the full height of the rise.
    const auto meltAmplitude = [&](double onset) {
        return Standards() ? meltGain * (Amount(onset, false, cycles, Creep()) - 1.0) : 2.0;
    };
    const int frames = Frames();
    // The inner index is the position in m_Wells and not the well number, which matters once a
    // second block starts at 193.
    m_Readings.assign(static_cast<size_t>(frames), std::vector<std::array<uint16_t, 4>>(m_Wells.size()));
    for (int f = 0; f < frames; ++f) {
        const bool pcr = f < cycles;
        const double temperature = pcr ? 60.0 : MeltTemperature(f);
        for (size_t i = 0; i < m_Wells.size(); ++i) {
            const E2EWell& well = m_Wells[i];
            // Without a VIC detector vic stays 0, so the well gets no VIC light at all, not even
            // the background of 1 that an NTC has.
            double fam, vic = 0.0;
            const bool withVic = DetectorCount(well) > 1;
            const bool flat = well.ntc || well.blank;
            if (pcr) {
                // Frame 0 is cycle 1, hence f + 1.
                fam = Amount(well.famOnset, flat, f + 1, Creep());
                if (withVic)
                    vic = Amount(well.vicOnset, well.ntc, f + 1, Creep());
            } else {
                fam = flat ? 1.0 : 1.0 + meltAmplitude(well.famOnset) * Melt(well.famTm, temperature);
                if (withVic)
                    vic = well.ntc ? 1.0 : 1.0 + 2.0 * meltGain * Melt(well.vicTm, temperature);
            }
            std::array<uint16_t, 4> reading{};
            for (int k = 0; k < 4; ++k) {
                // Each filter sums the dyes by amount, with ROX constant at 1 as the passive
                // reference. An NTC with FAM alone reads 3000 + 80 = 3080 in the first filter
                // before noise.
                const double v = fam * PureDye("FAM")[size_t(k)] + vic * PureDye("VIC")[size_t(k)] +
                                 PureDye("ROX")[size_t(k)] + well.noise * gauss(random);
                // Clamped before the cast: in a well with a noise of 500 a weak filter can fall
                // below 0, which would wrap to a large reading.
                reading[size_t(k)] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
            }
            m_Readings[size_t(f)][i] = reading;
        }
    }
    while (AddFrame()) {
    }
}

void EndToEndPlate::WriteFrame(int f)
{
    const bool pcr = f < Cycles();
    const double temperature = pcr ? 60.0 : MeltTemperature(f);
    const auto word = static_cast<uint16_t>(std::lround(temperature * 10));
    for (size_t i = 0; i < m_Wells.size(); ++i)
        m_Doc->SetReading(f, m_Wells[i].well, m_Readings[size_t(f)][i], word, pcr);
}

// Adds the next frame and returns true, or returns false once the document holds the whole run.
// Callers can so analyse a growing run frame by frame.
bool EndToEndPlate::AddFrame()
{
    if (m_nFramesPresent >= Frames())
        return false;
    WriteFrame(m_nFramesPresent++);
    return true;
}

// Leaves the document with the first count frames of the run. It empties the block and writes them
// again from m_Readings, so the values match the earlier ones exactly.
void EndToEndPlate::KeepFrames(int count)
{
    // Other well numbers make the block drop its frames; then the run's own.
    const CAcqDataComp* block = m_Doc->Manager().GetAcqDataBlock(kRawDataType);
    // Copied before SetWells changes the block, since the same list has to be put back.
    std::vector<uint16_t> numbers = block ? block->GetWellNumbers() : std::vector<uint16_t>{};
    std::vector<uint16_t> other = numbers;
    other.push_back(0xFFFF);
    m_Doc->SetWells(other);
    m_Doc->SetWells(numbers);
    m_nFramesPresent = 0;
    // AddFrame ends the loop when count exceeds the run; a count of 0 leaves the document without
    // frames.
    while (m_nFramesPresent < count && AddFrame()) {
    }
}

// Runs the five steps in the order of an analysis and keeps each one's answer. A failing step does
// not stop the later ones, so the caller has to look at all five.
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

// Writes the plan and all computed readings, even when the document holds fewer frames at the
// time.
void EndToEndPlate::WriteInputs(const std::string& folder) const
{
    std::filesystem::create_directories(folder);
    {
        TextFile f(folder + "/readings.csv");
        std::fprintf(f.get(), "frame,well,f1,f2,f3,f4,temperature,pcr\n");
        for (size_t fr = 0; fr < m_Readings.size(); ++fr) {
            const bool pcr = int(fr) < Cycles();
            // The temperature as the readings' word holds it.
            const double t = std::lround((pcr ? 60.0 : MeltTemperature(int(fr))) * 10) / 10.0;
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
            std::fprintf(f.get(), "%s,%.9g,%.9g,%.9g,%.9g\n", dye, v[0], v[1], v[2], v[3]);
        }
    }
    {
        TextFile f(folder + "/setup.csv");
        std::fprintf(f.get(), "well,slot,detector,reporter,ntc,omitted,onset,tm,task,quantity\n");
        for (const E2EWell& w : m_Wells)
            for (int d = 0; d < DetectorCount(w); ++d)
                std::fprintf(f.get(), "%d,%d,%s,%s,%d,%d,%.9g,%.9g,%s,%.9g\n", w.well, d, Detector(w, d),
                             kReporters[d], w.ntc ? 1 : 0, w.omitted ? 1 : 0, d == 0 ? w.famOnset : w.vicOnset,
                             d == 0 ? w.famTm : w.vicTm, w.ntc ? kTaskNTC : w.standard ? kTaskStandard : kTaskUnknown,
                             w.quantity);
    }
    {
        TextFile f(folder + "/settings.csv");
        std::fprintf(f.get(),
                     "detector,autoct,autobaseline,start,end,threshold,cycles,meltstart,meltparam1,passive,"
                     "variablewidth\n");
        for (int d = 0; d < DetectorCount(); ++d) {
            const bool automatic = Automatic(d);
            // The window 3 to 15 and the thresholds are written out again here and must match the
            // constructor's. As doubles they print as 0.2 and 0.3, without a float's rounding
            // digits.
            std::fprintf(f.get(), "%s,%d,%d,%d,%d,%.9g,%d,%d,%d,ROX,%d\n", kDetectors[d], automatic ? 1 : 0,
                         automatic ? 1 : 0, 3, 15, d % 2 == 0 ? 0.2 : 0.3, Cycles(), Cycles(), m_Host->meltingStart,
                         Standards() ? 1 : 0);
        }
    }
}

// Reads the results from the document and from the host's plate, so the analysis must have run on
// this object. Wells or detectors without a result are left out of the baseline, reporter and
// melting files.
void EndToEndPlate::WriteResults(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    KVR2FileManager& manager = m_Doc->Manager();
    {
        TextFile f(folder + "/thresholds.csv");
        std::fprintf(f.get(), "detector,threshold\n");
        // Read back from the settings and not from the constants, so the file shows the threshold
        // as the analysis left it.
        for (int d = 0; d < DetectorCount(); ++d)
            std::fprintf(f.get(), "%s,%.9g\n", kDetectors[d], Global(manager, kDetectors[d])->m_Threshold);
    }
    {
        TextFile f(folder + "/cts.csv");
        std::fprintf(f.get(), "well,slot,detector,ct,status\n");
        for (const E2EWell& w : m_Wells)
            for (int d = 0; d < DetectorCount(w); ++d)
                std::fprintf(f.get(), "%d,%d,%s,%.9g,%d\n", w.well, d, Detector(w, d),
                             Global(manager, Detector(w, d))->GetCt(w.well - 1),
                             static_cast<int>(m_Host->plate.wells[w.well].ctStatus[d]));
    }
    {
        TextFile f(folder + "/baselines.csv");
        std::fprintf(f.get(), "well,detector,start,end\n");
        for (const E2EWell& w : m_Wells)
            for (int d = 0; d < DetectorCount(w); ++d) {
                uint16_t start = 0, end = 0;
                // A well for which no baseline is given gets no row.
                if (Global(manager, Detector(w, d))->GetWellBaseline(w.well - 1, start, end))
                    std::fprintf(f.get(), "%d,%s,%u,%u\n", w.well, Detector(w, d), start, end);
            }
    }
    {
        // This table is copied from the system logs folder and not made here. A failed copy is
        // ignored, so a run without the table still writes the files that follow.
        const std::filesystem::path tm = std::filesystem::path(GetSystemLogsFolder()) / "tm.csv";
        std::error_code ignored;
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
            // Asks for every detector of the plate and skips those without a row in this well's
            // matrix. Cycles are written from 1, the melting points below from 0.
            for (int k = 0; k < DetectorCount(); ++k)
                if (const char* d = kDetectors[k]; const float* v = m->GetClippedValuesByProbeName(d))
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
            for (int k = 0; k < DetectorCount(); ++k) {
                const char* d = kDetectors[k];
                const float* t = p->GetTemperatures(d);
                const float* der = p->GetNegativeDerivative(d);
                // Both curves are needed for a row, so a detector that lacks either is skipped.
                if (!t || !der)
                    continue;
                for (int i = 0; i < p->GetPointCount(); ++i)
                    std::fprintf(f.get(), "%d,%s,%d,%.9g,%.9g\n", w.well, d, i, t[i], der[i]);
            }
        }
    }
}

} // namespace kxtest
