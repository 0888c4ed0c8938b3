// orvex-simrecord: writes the default recorded files that "Simulation
// Mode" replays, from the same plate model and renderer the simulated
// camera draws: run, plate read and water files for filters 0 to 3 and
// exposure indexes 0 to 2, the pure dye files of each dye in its folder,
// and the matching calibration (background and pure dye spectra). With a
// layout, the plate shown is the genotype or plus/minus plate instead of
// the quantification one (the plate-read files then hold its state before
// amplification for the pre-read and its end point for the post-read),
// and the calibration's pure dye spectra are in the filter order in which
// the program stores its readings. With --pure-dye, only one pure dye
// plate's files are written, into <folder>/<dye>: every well the dye,
// except the wells named after the colon, which hold another dye or water
// (a plate with faults for the extraction's repair).
//
//   orvex-simrecord [--layout genotypes|plusminus] <folder>
//   orvex-simrecord --pure-dye <dye>[:<well>=<dye|water>[,...]] <folder>
#include "FrameRenderer.h"
#include "PlateModel.h"

#include "AtomicFile.h"
#include "CalibrationFile.h"
#include "MartenUtility.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvex::sim;

namespace {

constexpr int kWells = 96;
constexpr int kCycles = 40, kPlateReadings = 40;
constexpr int kExposures[3] = {2000, 1000, 500};

// The replay goes by reading number, so the melt rows follow the melt as
// the program reads it off the simulated cycler (from 60.0 degC): the two
// readings its 20 s hold at the start temperature lasts (the cycler counts
// each reading of the melt as ten seconds at least), one at each 0.3 degC
// of the slow ramp to 35 degC above it, one in the hold there.
std::vector<double> MeltTemperatures()
{
    constexpr int kStart = 600, kEnd = 950, kRampPerReading = 3, kHoldReadings = 2;
    std::vector<double> temperatures(kHoldReadings, kStart / 10.0);
    for (int t = kStart; t < kEnd;) {
        t = std::min(t + kRampPerReading, kEnd);
        temperatures.push_back(t / 10.0);
    }
    temperatures.push_back(kEnd / 10.0);
    return temperatures;
}

bool WriteFile(const fs::path& path, const std::vector<std::vector<unsigned long>>& rows, int exposure)
{
    fs::remove(path);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!AppendReadingCSVRowUnsigned(path.c_str(), i != 0, 8, 12, int(i) + 1, exposure, rows[i].data()))
            return false;
    return true;
}

std::vector<unsigned long> Reading(const FrameRenderer& renderer, FrameRenderer::State state, int filter,
                                   int exposure)
{
    state.filter = filter;
    std::vector<unsigned long> values(kWells);
    for (int w = 0; w < kWells; ++w)
        values[size_t(w)] = static_cast<unsigned long>(renderer.WellValue(w, uint32_t(exposure), state));
    return values;
}

// A dye of the list by its name as the list spells it, or water (kDyes);
// -1 for anything else.
int DyeOrWater(const std::string& name)
{
    for (int d = 0; d < kDyes; ++d)
        if (name == DyeName(d))
            return d;
    return name == "water" ? int(kDyes) : -1;
}

// "A1" to "H12" on the 96-well plate; -1 for anything else.
int WellByLabel(const std::string& label)
{
    if (label.size() < 2 || label[0] < 'A' || label[0] > 'H')
        return -1;
    char* end = nullptr;
    const long column = std::strtol(label.c_str() + 1, &end, 10);
    if (*end != 0 || column < 1 || column > 12)
        return -1;
    return (label[0] - 'A') * 12 + int(column) - 1;
}

// The plate's four filter files at the first exposure, in folder.
bool WritePureDyeFiles(const FrameRenderer& renderer, const PlateModel& plate, const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    bool ok = true;
    for (int f = 0; f < 4; ++f) {
        std::vector<std::vector<unsigned long>> rows;
        std::vector<unsigned long> values(kWells);
        FrameRenderer::State state;
        for (int w = 0; w < kWells; ++w) {
            const double pixels = FrameRenderer::WellPixels(kWells, w);
            values[size_t(w)] = static_cast<unsigned long>(
                pixels * (renderer.BackgroundLevel(2000, state) +
                          plate.Signal(w, f, 0, 60.0) * FrameRenderer::kCountsPerMs * 2000));
        }
        rows.assign(kPlateReadings, values);
        ok = WriteFile(folder / ("PureDye" + std::to_string(f) + "_0.csv"), rows, 2000) && ok;
    }
    return ok;
}

// --pure-dye's plate: "FAM" or "FAM:C4=VIC,F9=water".
int WriteFaultyPlate(const std::string& plateText, const fs::path& folder)
{
    const size_t colon = plateText.find(':');
    const int dye = DyeOrWater(plateText.substr(0, colon));
    if (dye < 0 || dye >= kDyes) {
        std::fprintf(stderr, "orvex-simrecord: no such dye in %s\n", plateText.c_str());
        return 2;
    }
    auto plate = std::make_shared<PlateModel>(PlateModel::PureDyePlate(dye, kWells));
    for (size_t at = colon; at != std::string::npos && at + 1 < plateText.size();) {
        const size_t next = plateText.find(',', at + 1);
        const std::string fault =
            plateText.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t eq = fault.find('=');
        const int well = WellByLabel(fault.substr(0, eq));
        const int other = eq == std::string::npos ? -1 : DyeOrWater(fault.substr(eq + 1));
        if (well < 0 || other < 0) {
            std::fprintf(stderr, "orvex-simrecord: cannot read the fault %s\n", fault.c_str());
            return 2;
        }
        plate->SetWellDye(well, other);
        at = next;
    }
    const FrameRenderer renderer(plate);
    if (!WritePureDyeFiles(renderer, *plate, folder / DyeName(dye))) {
        std::fprintf(stderr, "orvex-simrecord: could not write every file in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}


} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--pure-dye")
        return WriteFaultyPlate(args[1], args[2]);
    PlateLayout layout = PlateLayout::Quantification;
    if (args.size() == 3 && args[0] == "--layout") {
        if (args[1] == "genotypes")
            layout = PlateLayout::Genotypes;
        else if (args[1] == "plusminus")
            layout = PlateLayout::PlusMinus;
        else
            args.clear();
        if (!args.empty())
            args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: orvex-simrecord [--layout genotypes|plusminus] <folder>\n"
                             "       orvex-simrecord --pure-dye <dye>[:<well>=<dye|water>[,...]] <folder>\n");
        return 2;
    }
    const fs::path folder = args[0];
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The calibration writer also exports beside the user's data: keep
    // that inside a scratch root of our own.
    const fs::path scratch = folder / ".simrecord";
    fs::create_directories(scratch, ec);
    ::setenv("ORVEX_HOME", scratch.c_str(), 1);
    ::setenv("ORVEX_CONFIG_DIR", (scratch / "config").c_str(), 1);

    auto plate = layout == PlateLayout::Quantification ? std::make_shared<PlateModel>(kWells)
                                                        : std::make_shared<PlateModel>(kWells, 20260101u, layout);
    FrameRenderer renderer(plate);
    bool ok = true;
    for (int f = 0; f < 4; ++f)
        for (int e = 0; e < 3; ++e) {
            const int exposure = kExposures[e];
            const std::string suffix = std::to_string(f) + "_" + std::to_string(e) + ".csv";
            std::vector<std::vector<unsigned long>> run, plateRead, water;
            FrameRenderer::State state;
            for (int c = 1; c <= kCycles; ++c) {
                state.cycle = c;
                state.temperature = 60.0;
                run.push_back(Reading(renderer, state, f, exposure));
            }
            for (double t : MeltTemperatures()) {
                state.cycle = kCycles;
                state.temperature = t;
                run.push_back(Reading(renderer, state, f, exposure));
            }
            state.temperature = 60.0;
            // A layout's plate is read twice, as a plate-read assay reads it:
            // the pre-read replays from the first reading on, before any
            // amplification, and the post-read its own reading from the
            // "PostRead CSV Line" setting (the 34th by default) on, at the end
            // point. The quantification plate's reads are all end point.
            for (int i = 0; i < kPlateReadings; ++i) {
                state.cycle = layout != PlateLayout::Quantification && i < kPlateReadings / 2 ? 0 : kCycles;
                plateRead.push_back(Reading(renderer, state, f, exposure));
            }
            state.cycle = kCycles;
            // Water: the plate's background, no dye.
            FrameRenderer::State waterState = state;
            waterState.filter = f;
            std::vector<unsigned long> background(kWells);
            for (int w = 0; w < kWells; ++w)
                background[size_t(w)] = static_cast<unsigned long>(
                    renderer.BackgroundLevel(uint32_t(exposure), waterState) * FrameRenderer::WellPixels(kWells, w));
            water.assign(kPlateReadings, background);
            ok = WriteFile(folder / ("Run" + suffix), run, exposure) && ok;
            ok = WriteFile(folder / ("PlateRead" + suffix), plateRead, exposure) && ok;
            ok = WriteFile(folder / ("Water" + suffix), water, exposure) && ok;
        }

    // Pure dye plates: every well the dye alone, at the first exposure; the
    // calibration holds every dye of the system dye list, each its own
    // spectrum, so any detector made from the libraries runs.
    CDyeList spectra;
    for (int d = 0; d < kDyes; ++d) {
        ok = WritePureDyeFiles(renderer, PlateModel::PureDyePlate(d, kWells), folder / DyeName(d)) && ok;
        for (int w = 0; w < kWells; ++w) {
            auto entry = std::make_unique<CDyeListEntry>();
            entry->m_Name = DyeName(d);
            entry->m_Index = w;
            const double pixels = FrameRenderer::WellPixels(kWells, w);
            // The program keeps the reading of wheel position f at value f
            // of a spectrum: the multicomponenting unmixes in that order.
            for (int i = 0; i < 4; ++i)
                entry->m_Values[i] = float(pixels * PlateModel::Response(d, i) * FrameRenderer::kCountsPerMs);
            spectra.push_back(std::move(entry));
        }
    }
    // Background: per well and filter the count at no exposure and its rise
    // per millisecond.
    std::vector<float> offset(kWells), slope(kWells);
    for (int w = 0; w < kWells; ++w) {
        const double pixels = FrameRenderer::WellPixels(kWells, w);
        offset[size_t(w)] = float(pixels * FrameRenderer::kBias);
        slope[size_t(w)] = float(pixels * FrameRenderer::kBackgroundPerMs);
    }
    const CString calibrationFolder = scratch.string();
    const float* o = offset.data();
    const float* s = slope.data();
    const bool calibrated = SaveBackgroundCalibration(calibrationFolder, kWells, o, o, o, o, s, s, s, s) &&
                            SavePureDyeCalibration(calibrationFolder, spectra);
    if (!calibrated) {
        std::fprintf(stderr, "orvex-simrecord: the calibration was not written\n");
        ok = false;
    }
    if (calibrated && !orvex::AtomicFile::SaveCopy(scratch / "Calibration.bin", folder / "SimCalibration.bin", 64u << 20)) {
        std::fprintf(stderr, "orvex-simrecord: %s was not written: %s\n", (folder / "SimCalibration.bin").c_str(),
                     orvex::AtomicFile::LastFailure().c_str());
        ok = false;
    }
    fs::remove_all(scratch, ec);
    if (!ok)
        std::fprintf(stderr, "orvex-simrecord: could not write every file in %s\n", folder.c_str());
    return ok ? 0 : 1;
}
