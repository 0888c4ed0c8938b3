// Readings answered from recorded run files, and the file readers around
// them, over small generated files.
#include "ScriptedManager.h"

#include "CalibrationFile.h"
#include "FrameRenderer.h"
#include "MartenUtility.h"
#include "PlateModel.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace cameratest;
namespace fs = std::filesystem;
using orvex::sim::PlateModel;

namespace {

// Well w of reading r in a file: r * 1000 + w (+ offset).
std::string Line(int reading, int exposure, int wells, int offset = 0, const char* end = "\r\n")
{
    // Line(2, 60, 3, 5) gives "2,60,2005,2006,2007". Readings stay distinguishable as long as well
    // plus offset is below 1000, so a value seen in a result tells which line, well and file it
    // came from.
    std::string line = std::to_string(reading) + "," + std::to_string(exposure);
    for (int w = 0; w < wells; ++w)
        line += "," + std::to_string(reading * 1000 + w + offset);
    return line + end;
}

std::string Header(int wells)
{
    // The header counts wells from 1 while Line counts them from 0: the column "Well 1" holds the
    // value of well 0.
    std::string header = "Reading,Exposure Time";
    for (int w = 1; w <= wells; ++w)
        header += ",Well " + std::to_string(w);
    return header + "\r\n";
}

std::string File(int lines, int exposure, int wells = 96, int offset = 0)
{
    // Readings are numbered from 1 without gaps, and all lines carry the same exposure.
    std::string text = Header(wells);
    for (int r = 1; r <= lines; ++r)
        text += Line(r, exposure, wells, offset);
    return text;
}

// The using declarations make the inherited helpers public, so the test can call them directly
// without starting a run.
class FileReaders : public MartenManager {
public:
    using MartenManager::_getMatchingWaterCSVFilePath;
    using MartenManager::_getMaxIntensityFromPlate;
    using MartenManager::_getOptimalCSVFilePath;
    using MartenManager::_getReadingCount;
    using MartenManager::_getWaterAverage;
    using MartenManager::_registryGetSimulationDir;
    using MartenManager::MartenManager;
};

// Gives each test an empty folder of recordings and points the machine's "Simulation Path" at it.
// Tests fill the folder, then either call LoadSimData directly or bring up a manager that replays
// the files.
class SimulationTest : public ReadingTest {
protected:
    void SetUp() override
    {
        ReadingTest::SetUp();
        m_folder = Base() / "recorded";
        fs::create_directories(m_folder);
        SetMachineText("Simulation Path", m_folder.string());
        RegistrySetSimulationMode(true);
    }
    void WriteRunFiles(const char* prefix, int lines, const fs::path& folder)
    {
        // Writes twelve files, one for each filter f and exposure e, whose slot is f * 3 + e. The
        // slot sets both the exposure, 100 * (slot + 1), and the offset of the values. Run2_1.csv
        // is slot 7: its exposure is 800 and well 50 of reading 5 holds 5057.
        for (int f = 0; f < 4; ++f)
            for (int e = 0; e < 3; ++e)
                WriteAll(folder / (std::string(prefix) + std::to_string(f) + "_" + std::to_string(e) + ".csv"),
                         File(lines, 100 * (f * 3 + e + 1), 96, f * 3 + e));
    }
    // What one LoadSimData call left behind: its return value, the well buffer and the tones it
    // sounded, in order.
    struct Loaded {
        long exposure;
        std::vector<unsigned long> values;
        std::vector<std::pair<int, int>> beeps;
    };
    // Puts the text in the file for filter 0 and exposure 0 and reads it back. An empty text still
    // makes an empty file, unless the reading is negative, in which case no file is written.
    Loaded Load(const std::string& text, int reading, int wells = 4, bool asDirectory = false)
    {
        const fs::path file = m_folder / "Run0_0.csv";
        // remove_all, since an earlier call may have left a directory under this name.
        fs::remove_all(file);
        if (asDirectory)
            fs::create_directories(file);
        else if (!text.empty() || reading >= 0)
            WriteAll(file, text);
        // Forgets earlier tones, so that the result holds those of this call alone.
        m_presenter.Clear();
        Loaded out;
        // Filled with 77, so a well the loader does not write shows up as 77 and not as a
        // plausible 0.
        out.values.assign(size_t(wells), 77);
        out.exposure = LoadSimData(nullptr, 0, 0, out.values.data(), wells, reading, RT_REALTIME, m_folder.string());
        for (const auto& b : Beeps())
            out.beeps.emplace_back(b.a, b.b);
        return out;
    }
    fs::path m_folder;
};

using Tones = std::vector<std::pair<int, int>>;
using Values = std::vector<unsigned long>;

TEST_F(SimulationTest, RecordedLinesGoodAndBad)
{
    const std::string h = "Reading,Exposure Time,Well 1,Well 2,Well 3,Well 4\n";
    struct Row {
        const char* name;
        std::string text;
        int reading;
        long exposure;
        Values values;
    };
    // Well 1 repeats the reading number, so the answer proves that the right line was found deep
    // in the file.
    std::string many = h;
    for (int r = 1; r <= 50000; ++r)
        many += std::to_string(r) + ",10," + std::to_string(r) + ",0,0,1\n";
    const std::vector<Row> rows = {
        {"the reading asked for", h + "1,50,1,2,3,4\n2,60,5,6,7,8\n", 2, 50, {5, 6, 7, 8}},
        {"a reading past the file answers with line 1", h + "1,50,1,2,3,4\n2,60,5,6,7,8\n3,60,9,9,9,9\n", 4, 50,
         {1, 2, 3, 4}},
        {"CR LF and no final line end", "x\r\n1,50,1,2,3,4\r\n2,60,5,6,7,8", 2, 50, {5, 6, 7, 8}},
        {"empty file", "", 1, 0, {0, 0, 0, 0}},
        {"header only", h, 1, 0, {0, 0, 0, 0}},
        {"a header over 2047 characters", std::string(5000, 'H') + "\n1,50,1,2,3,4\n", 1, 50, {1, 2, 3, 4}},
        {"letters stop the reading", h + "1,50,1,2,3,4\n2,60,5,x6,7,8\n", 2, 50, {1, 2, 3, 4}},
        {"a sign stops the reading", h + "1,50,1,2,3,4\n2,60,5,-6,7,8\n", 2, 50, {1, 2, 3, 4}},
        {"a value above 32 bits stops the reading", h + "1,50,1,2,3,4\n2,60,5,4294967296,7,8\n", 2, 50,
         {1, 2, 3, 4}},
        {"the largest 32-bit value", h + "1,50,4294967295,2,3,4\n", 1, 50, {4294967295ul, 2, 3, 4}},
        {"out of order", h + "3,70,9,9,9,9\n1,50,1,2,3,4\n2,60,5,6,7,8\n", 3, 0, {9, 9, 9, 9}},
        {"repeated: reading stops at the first match", h + "2,60,5,6,7,8\n2,60,1,1,1,1\n", 2, 0, {5, 6, 7, 8}},
        {"a repeated line 1 counts each time", h + "1,50,1,2,3,4\n1,40,4,3,2,1\n", 5, 40, {4, 3, 2, 1}},
        {"a short line reads 0 for its missing wells", h + "1,50,1,2\n", 1, 50, {1, 2, 0, 0}},
        {"extra values are ignored", h + "1,50,1,2,3,4,5,6,x\n", 1, 50, {1, 2, 3, 4}},
        {"50 000 lines", many, 49999, 10, {49999, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Loaded got = Load(row.text, row.reading);
        EXPECT_EQ(got.exposure, row.exposure);
        EXPECT_EQ(got.values, row.values);
        // Bad content is silent; tones are for files that cannot be read, as the next test shows.
        EXPECT_TRUE(got.beeps.empty());
    }
}

TEST_F(SimulationTest, MissingOrUnreadableFilesBeep)
{
    fs::remove_all(m_folder / "Run0_0.csv");
    m_presenter.Clear();
    Values values(4, 77);
    // Called directly, because Load would create the file. The buffer must come back as zeros, not
    // as the 77 it was filled with.
    EXPECT_EQ(LoadSimData(nullptr, 0, 0, values.data(), 4, 1, RT_REALTIME, m_folder.string()), 0);
    EXPECT_EQ(values, Values(4, 0));
    Tones beeps;
    for (const auto& b : Beeps())
        beeps.emplace_back(b.a, b.b);
    EXPECT_EQ(beeps, (Tones{{200, 250}, {300, 250}, {100, 100}}));

    const Loaded folder = Load("", 1, 4, true);
    EXPECT_EQ(folder.exposure, 0);
    // The directory does exist, so the 200 Hz tone that a missing path adds is not sounded; the
    // other two are.
    EXPECT_EQ(folder.beeps, (Tones{{300, 250}, {100, 100}}));

    m_presenter.Clear();
    EXPECT_EQ(LoadSimData(nullptr, 0, 0, values.data(), 4, 1, RunType(7), m_folder.string()), 0)
        << "no file name for another run type";
    EXPECT_EQ(Beeps().size(), 3u);
}

TEST_F(SimulationTest, ARealTimeRunReplaysEachReadingsLine)
{
    WriteRunFiles("Run", 6, m_folder);
    // The files are written before the manager comes up and starts its run.
    auto manager = Up();
    ASSERT_EQ(manager->StartRun(""), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ReadOnce(*manager), 0u);
    for (int w : {0, 50, 95}) {
        const Record r = Results(*manager, w);
        // A result record has the exposures of the twelve slots in words 0 to 11 and their values
        // in words 12 to 23. Well 50 in slot 7 must read 800 and 5057.
        for (int s = 0; s < 12; ++s) {
            EXPECT_EQ(r[size_t(s)], 100u * unsigned(s + 1)) << "the exposure of line 1";
            EXPECT_EQ(r[size_t(12 + s)], 5000u + unsigned(w + s)) << "line 5";
        }
        for (size_t i = 24; i < 32; ++i)
            EXPECT_EQ(r[i], 0u);
    }
    EXPECT_TRUE(manager->calls.empty()) << "no frames in simulation";

    // Filter position 4 is never simulated, whatever the optional filter.
    SetSwitch("OptionalFilterIndex", 4);
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    EXPECT_EQ(Results(*manager, 1)[12 + 9], 1000u + 1 + 9);
}

TEST_F(SimulationTest, PlateReadsReplayTheirLineAndPureDyeRunsReadTheDyeFolder)
{
    WriteRunFiles("PlateRead", 40, m_folder);
    auto manager = Up();
    ASSERT_EQ(manager->StartPlateReadRun("", 1, 34), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ReadOnce(*manager), 0u);
        EXPECT_EQ(Results(*manager, 2)[12], 35002u);
    }

    CRegistryKey user;
    ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false));
    // The dye name is a setting of the current user and names the subfolder of the recordings. It
    // is set before the pure dye run starts.
    user.SetString("Sim Dye Name", "VIC");
    for (int f = 0; f < 4; ++f)
        WriteAll(m_folder / "VIC" / ("PureDye" + std::to_string(f) + "_0.csv"), File(3, 300 + f, 96, 7 * f));
    ASSERT_EQ(manager->StartPureDyeRun("", 1), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    const Record r = Results(*manager, 4);
    // There is one pure dye file per filter, and it fills all three exposure slots of that filter.
    // Filter 2 must give exposure 302 and, for well 4, 1000 + 4 + 14 = 1018 in slots 6, 7 and 8.
    for (int f = 0; f < 4; ++f)
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(r[size_t(f * 3 + e)], 300u + unsigned(f));
            EXPECT_EQ(r[size_t(12 + f * 3 + e)], 1000u + 4 + 7 * unsigned(f));
        }
}

TEST_F(SimulationTest, MissingFilesFailTheReadingWithABox)
{
    WriteRunFiles("Run", 3, m_folder);
    // Filter 2 at exposure 1 is slot 7, the one checked for zeros below.
    fs::remove(m_folder / "Run2_1.csv");
    auto manager = Up();
    ASSERT_EQ(manager->StartRun(""), 0);
    // The answer is scripted before the reading, which raises the box while it runs.
    m_presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ(ReadOnce(*manager), 1u);
    const auto boxes = m_presenter.MessageBoxes();
    // Fatal, because the lines below index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to process simulation CSV files");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    const Record r = Results(*manager, 0);
    EXPECT_EQ(r[7], 0u);
    EXPECT_EQ(r[12 + 7], 0u);
    EXPECT_EQ(r[8], 900u) << "the other slots are read";
    // A failed reading still counts.
    EXPECT_EQ(manager->GetReadingNumber(), 1);
}

TEST_F(SimulationTest, FileReaders)
{
    // Built for 4 wells, so the files here have 4 value columns.
    FileReaders m(4);
    const fs::path file = m_folder / "r.csv";
    WriteAll(file, File(40, 20, 4));
    EXPECT_EQ(m._getReadingCount(file.string()), 40);
    EXPECT_EQ(m._getReadingCount((m_folder / "none.csv").string()), 0);
    // The largest value is in the last line and last well: 40 * 1000 + 3.
    EXPECT_EQ(m._getMaxIntensityFromPlate(file.string().c_str()), 40003);
    WriteAll(m_folder / "header.csv", Header(4));
    // A file without readings answers -1, the same as a missing one.
    EXPECT_EQ(m._getMaxIntensityFromPlate((m_folder / "header.csv").string().c_str()), -1);
    EXPECT_EQ(m._getMaxIntensityFromPlate((m_folder / "none.csv").string().c_str()), -1);

    // Two lines, the last at 20 ms: 16 x sum / (2 x 20).
    WriteAll(file, "h\n1,10,100,200,0,5\n2,20,300,400,0,6\n");
    std::vector<long> average(4, -1);
    EXPECT_TRUE(m._getWaterAverage(file.string(), average.data(), 4));
    // Well 0 is 16 * (100 + 300) / 40 = 160, and the last well 16 * 11 / 40 = 4.4, cut to 4. The
    // 10 ms of the first line does not enter.
    EXPECT_EQ(average, (std::vector<long>{160, 240, 0, 4}));
    // With no readings to average, the call reports false and must leave the caller's buffer as it
    // was.
    std::vector<long> untouched(4, -1);
    EXPECT_FALSE(m._getWaterAverage((m_folder / "header.csv").string(), untouched.data(), 4));
    EXPECT_EQ(untouched, std::vector<long>(4, -1));

    const std::string folder = m_folder.string();
    // Starts at 9 to show that the call sets it. No Run2 file exists in the folder, and the answer
    // is then exposure 0.
    int index = 9;
    EXPECT_EQ(m._getOptimalCSVFilePath(2, &index, folder.c_str()), folder + "/Run2_0.csv");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m._getMatchingWaterCSVFilePath(1, 2, folder.c_str()), folder + "/Water1_2.csv");
    // Filter numbers out of range give a fixed, recognizable file name instead of a failure, here
    // and for 7 below. Valid filters of the corrected files appear as letters, 3 being D.
    EXPECT_EQ(m.GenerateWaterCSVFilePath(5, 2, folder.c_str()), folder + "/invalid_water.csv");
    EXPECT_EQ(m.GenerateWaterCorrectedCSVFilePath(3, 1, folder.c_str()), folder + "/BgdCorr_D_1.csv");
    EXPECT_EQ(m.GenerateWaterCorrectedCSVFilePath(7, 1, folder.c_str()), folder + "/invalid bgd corrected filter.csv");
    EXPECT_EQ(m.GenerateResultsLBVFilePath("", ""), (fs::path(m.GetUserLBVDir()) / "results.lbv").string());
    EXPECT_EQ(m.GenerateResultsLBVFilePath(folder.c_str(), "a.lbv"), folder + "/a.lbv");
    EXPECT_EQ(m._registryGetSimulationDir(), folder);

    WriteAll(m_folder / "Run1_2.csv", File(2, 20, 4));
    m.RefreshExpTable(folder.c_str());
    EXPECT_EQ(m.GetSlotMaxIntensity(5), 2003);
    EXPECT_EQ(m.GetSlotMaxIntensity(0), -1);
}

TEST_F(SimulationTest, DefaultRecordedFilesFollowThePlateModel)
{
    const fs::path out = Base() / "Simulation";
    // Runs the recorder as a separate program, with leak detection off and its error output merged
    // in, so that a failure shows what it printed.
    const auto made = orvex::testing::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" + std::string(ORVEX_SIMRECORD) +
                                                 "' '" + out.string() + "' 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_TRUE(fs::exists(out / "SimCalibration.bin"));
    // Reads a recording into rows of reading, exposure and wells, without the header, so well w is
    // in column 2 + w. stoul stops at a carriage return, which makes CR LF line ends harmless, but
    // it throws on a cell that has no number.
    const auto lines = [](const fs::path& p) {
        std::vector<std::vector<unsigned long>> rows;
        std::istringstream in(ReadAll(p));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::vector<unsigned long> row;
            std::istringstream cells(line);
            std::string cell;
            while (std::getline(cells, cell, ','))
                row.push_back(std::stoul(cell));
            rows.push_back(row);
        }
        return rows;
    };
    for (const char* prefix : {"Run", "PlateRead", "Water"})
        for (int f = 0; f < 4; ++f)
            for (int e = 0; e < 3; ++e) {
                const fs::path p = out / (std::string(prefix) + std::to_string(f) + "_" + std::to_string(e) + ".csv");
                SCOPED_TRACE(p.filename().string());
                const auto rows = lines(p);
                // A run: 40 cycles and the melt's 120 readings (two at its
                // start, one each 0.3 degC up to 95.0, one more there).
                ASSERT_EQ(rows.size(), std::string(prefix) == "Run" ? 160u : 40u);
                for (const auto& row : rows)
                    ASSERT_EQ(row.size(), 2u + 96u) << "reading, exposure and 96 wells";
                // The exposure halves from one exposure index to the next.
                EXPECT_EQ(rows[0][1], e == 0 ? 2000u : e == 1 ? 1000u : 500u);
            }
    for (const char* dye : {"FAM", "VIC", "ROX"})
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(lines(out / dye / ("PureDye" + std::to_string(f) + "_0.csv")).size(), 40u) << dye << f;

    // The pure dye spectra hold the dye's response at wheel position f in
    // value f, where the program keeps a well's reading of that position:
    // in the other order a plate read unmixes into the wrong amounts.
    CDyeList spectra;
    ASSERT_TRUE(LoadCalibrationDyeList((out / "SimCalibration.bin").string(), spectra));
    // Every dye of the system dye list, each with its own spectrum.
    const char* const dyes[] = {"FAM", "VIC", "ROX", "TAMRA", "SYBR", "JOE", "NED"};
    // One entry per dye and well: 7 * 96 = 672.
    ASSERT_EQ(spectra.size(), std::size(dyes) * 96u);
    for (const auto& entry : spectra) {
        const auto dye = std::find(std::begin(dyes), std::end(dyes), std::string(entry->m_Name));
        ASSERT_NE(dye, std::end(dyes)) << entry->m_Name;
        // The pixel count depends on the well, so the expected spectrum is worked out per entry
        // and not once per dye.
        const double pixels = orvex::sim::FrameRenderer::WellPixels(96, entry->m_Index);
        for (int f = 0; f < 4; ++f)
            EXPECT_FLOAT_EQ(entry->m_Values[f],
                            float(pixels * PlateModel::Response(orvex::sim::DyeByName(entry->m_Name), f) *
                                  orvex::sim::FrameRenderer::kCountsPerMs))
                << *dye << " well " << entry->m_Index << " wheel position " << f;
    }

    // Each amplifying well crosses the model's threshold near its Ct in its
    // reporter's filter; NTC and empty wells stay flat.
    const PlateModel plate(96);
    const auto fam = lines(out / "Run0_0.csv"), vic = lines(out / "Run1_0.csv");
    for (int w = 0; w < 96; ++w) {
        SCOPED_TRACE(w);
        // FAM wells are read at wheel position 0, and wells with another reporter at position 1.
        const auto& rows = plate.Well(w).reporter == orvex::sim::kFAM ? fam : vic;
        std::vector<double> v, x;
        // Only the 40 cycles are used; the melt readings after them would spoil the fit. Cycle c
        // is in row c - 1.
        for (int c = 1; c <= 40; ++c) {
            v.push_back(double(rows[size_t(c - 1)][size_t(2 + w)]));
            x.push_back(plate.ReporterCurve(w, c, 60.0));
        }
        if (!plate.Amplifies(w)) {
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            // One percent of the highest value, but never less than 0.01, so a well of zeros does
            // not get a tolerance of zero.
            EXPECT_LE(*hi - *lo, 0.01 * std::max(*hi, 1.0)) << "flat";
            continue;
        }
        // value = a + b x (the reporter's amount) by least squares.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            sx += x[i];
            sy += v[i];
            sxx += x[i] * x[i];
            sxy += x[i] * v[i];
        }
        // The fit finds the background a and the counts per unit of reporter b, which turn the
        // model's threshold into counts of this file. It divides by the spread of x, so x must
        // vary; flat wells have already been left out above.
        const double n = double(v.size());
        const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
        const double threshold = a + b * plate.Threshold();
        // Stays at -1 if the curve never crosses, which then fails the check against the Ct.
        double crossing = -1;
        // v[i - 1] belongs to cycle i, so the crossing is i plus the fraction of the way to the
        // next cycle. With v[23] = 900, v[24] = 1100 and a threshold of 950, i is 24 and the
        // crossing 24 + 50 / 200 = 24.25.
        for (size_t i = 1; i < v.size() && crossing < 0; ++i)
            if (v[i - 1] < threshold && v[i] >= threshold)
                crossing = double(i) + (threshold - v[i - 1]) / (v[i] - v[i - 1]);
        EXPECT_NEAR(crossing, plate.Well(w).ct, 0.3);
    }

    // The manager replays them.
    SetMachineText("Simulation Path", out.string());
    auto manager = Up();
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    // Word 12 is the value of slot 0, so it must equal well 0 in the first reading of Run0_0.csv.
    EXPECT_EQ(Results(*manager, 0)[12], fam[0][2]);
}

// A layout's recorded plate read holds the plate twice: the pre-read (from
// the first line) before amplification, the post-read (its line, the 34th
// by default) at the end point. The quantification plate reads its end
// point either way.
TEST_F(SimulationTest, LayoutPlateReadsReplayThePlateBeforeAndAfterAmplification)
{
    const struct {
        const char* layout; // null: the default plate
        orvex::sim::PlateLayout plate;
    } cases[] = {{nullptr, orvex::sim::PlateLayout::Quantification},
                 {"genotypes", orvex::sim::PlateLayout::Genotypes},
                 {"plusminus", orvex::sim::PlateLayout::PlusMinus}};
    for (const auto& c : cases) {
        const std::string name = c.layout ? c.layout : "default";
        SCOPED_TRACE(name);
        // Recording a layout takes a while on a sanitized build.
        orvex::testing::Progress("recording the " + name + " plate");
        const fs::path out = Base() / name;
        const auto made = orvex::testing::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" + std::string(ORVEX_SIMRECORD) +
                                                     "' " + (c.layout ? std::string("--layout ") + c.layout : "") +
                                                     " '" + out.string() + "' 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
        orvex::testing::Progress("replaying the " + name + " plate");
        SetMachineText("Simulation Path", out.string());
        // The values are compared for equality below, so this model must be built with the same
        // arguments as the one the recorder used for the layout.
        const orvex::sim::PlateModel plate =
            c.layout ? orvex::sim::PlateModel(96, 20260101u, c.plate) : orvex::sim::PlateModel(96);
        const orvex::sim::FrameRenderer renderer(std::make_shared<orvex::sim::PlateModel>(plate));
        auto manager = Up();
        // The setting counts lines from 1 and the run counts them from 0, so 34 becomes 33. The -1
        // asks for the pre-read.
        for (const int line : {-1, RegistryGetPostReadCSVLine() - 1}) {
            const bool pre = line < 0;
            SCOPED_TRACE(pre ? "pre-read" : "post-read");
            ASSERT_EQ(manager->StartPlateReadRun("", 1, line), 0);
            EXPECT_EQ(ReadOnce(*manager), 0u);
            orvex::sim::FrameRenderer::State state;
            // Only a layout's pre-read shows cycle 0. The default plate expects its end point,
            // cycle 40, in both passes.
            state.cycle = pre && c.layout ? 0 : 40;
            state.temperature = 60.0;
            for (int w : {0, 30, 50, 90})
                for (int f = 0; f < 4; ++f) {
                    state.filter = f;
                    // Word 12 + f * 3 is filter f at its first exposure, the one recorded at 2000.
                    // The rendered value is cut to a whole number, as the file holds it, before
                    // comparing.
                    EXPECT_EQ(Results(*manager, w)[size_t(12 + f * 3)],
                              static_cast<uint32_t>(static_cast<unsigned long>(renderer.WellValue(w, 2000, state))))
                        << "well " << w << " filter " << f;
                }
        }
    }
}

} // namespace
