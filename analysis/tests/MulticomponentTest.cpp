/*
 * Checks the unmixing of filter readings into dye contributions by building readings from known
 * amounts of pure dyes and comparing what Multicomponent stores in the document. The fixture joins
 * a test document, which holds the readings, with a host that answers for pure dyes, wells and
 * settings. A test registers pure spectra, gives wells their dyes with UseWell, writes readings
 * with Mix, runs the engine and fetches the result with Stored. Further tests cover wells that
 * must get no matrix, the diagnostic files in the logs folder, the order of host requests,
 * background documents and reading a plate inside a study.
 */
#include "EngineFixtures.h"
#include "KVRAnalysisManager.h"
#include "KXDocumentQueries.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

using kxtest::EngineTestHost;
using kxtest::TestDocument;
namespace fs = std::filesystem;

namespace multicomponent_test {

using Filters = std::array<float, 4>;

// The values stand in filter order, and Mix multiplies them by an integer amount to make up a
// reading.
struct PureDye {
    const char* name;
    Filters values;
};

// Independent spectra over the four filters, largest values not 1.
const PureDye kDyes[] = {
    {"FAM", {100, 400, 1000, 200}},
    {"VIC", {50, 900, 300, 100}},
    {"TAMRA", {300, 300, 600, 900}},
    {"ROX", {800, 200, 50, 20}},
};

float Largest(const Filters& v)
{
    // Starting from 0 means that a spectrum without positive values has a largest value of 0, not
    // a negative one.
    float m = 0;
    for (float x : v)
        m = std::max(m, x);
    return m;
}

class MulticomponentTest : public orvex::testing::TempRootTest {
public:
    void SetUp() override { logs = GetSystemLogsFolder(); }

    // A well whose dyes are given directly; slot 0 names a detector so that
    // the well counts as valid.
    void UseWell(int well, std::vector<CString> dyes)
    {
        // Wells count from 1 here, while the pure dye entries of the host count them from 0.
        host.Assign(well, 0, "DET");
        wellDyes[well] = std::move(dyes);
        // The callback gets only the well record, so it finds the well number by comparing
        // addresses with the host's plate. It looks the dyes up at the time of the request, so a
        // test may change wellDyes after this call and the change still counts.
        host.wellDyes = [this](const TAGWELL& record, CStringList& out) {
            for (int w = 1; w <= host.plate.wellCount; ++w)
                if (&host.plate.wells[w] == &record)
                    for (const CString& d : wellDyes[w])
                        out.push_back(d);
        };
    }

    // Readings that are the integer mixture sum of coefficient * pure values.
    void Mix(int frame, int well, const std::vector<std::pair<const PureDye*, int>>& parts)
    {
        // Two parts FAM and one part ROX, for example, give 2 * 100 + 800 = 1000, 2 * 400 + 200 =
        // 1000, 2 * 1000 + 50 = 2050 and 2 * 200 + 20 = 420. Negative pure values add nothing.
        std::array<uint16_t, 4> filters{};
        for (int i = 0; i < 4; ++i) {
            float sum = 0;
            for (const auto& [dye, c] : parts)
                sum += std::max(dye->values[i], 0.0f) * static_cast<float>(c);
            // The sum has to stay within 65535, the range of a stored reading, so amounts must be
            // chosen with the largest filter value in mind.
            filters[i] = static_cast<uint16_t>(std::lround(sum));
        }
        doc.SetReading(frame, well, filters);
    }

    // Gives null when the document has no matrix for the well, which the tests use as the sign of
    // a skipped well.
    IKXMCMatrix* Stored(int well)
    {
        IKXMCMatrix* m = nullptr;
        doc.Manager().GetMCDataAt(m, well);
        return m;
    }

    std::string Read(const char* name) const
    {
        // Binary mode keeps the line ends as they are in the file, so that the tests can compare
        // \r\n. A missing file reads as empty text.
        std::ifstream in(fs::path(logs) / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const char* name) const { return fs::exists(fs::path(logs) / name); }
    // The setting takes effect at the next Multicomponent call, even on an engine that already
    // exists.
    static void SetDiagnostics(DWORD on)
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false));
        ASSERT_TRUE(key.SetDWORD("AnalysisDiagnosticsLogging", on));
    }

    // Must stay ahead of the host, whose initialiser takes this document's manager.
    TestDocument doc;
    EngineTestHost host{&doc.Manager()};
    std::map<int, std::vector<CString>> wellDyes;
    CString logs;
};

TEST_F(MulticomponentTest, IntegerMixturesOfOneToFourDyesComeBack)
{
    for (const PureDye& d : kDyes)
        host.AddPureDyeAllWells(d.name, d.values);
    const int frames = 3;
    // Well n holds the first n dyes, so one run covers one to four unknowns against four filters.
    for (int n = 1; n <= 4; ++n) {
        std::vector<CString> names;
        for (int d = 0; d < n; ++d)
            names.push_back(kDyes[d].name);
        UseWell(n, names);
    }
    for (int f = 0; f < frames; ++f)
        for (int n = 1; n <= 4; ++n) {
            std::vector<std::pair<const PureDye*, int>> parts;
            // The amounts differ by dye and by frame, so swapped rows or columns would show in the
            // results.
            for (int d = 0; d < n; ++d)
                parts.push_back({&kDyes[d], d + f + 1});
            Mix(f, n, parts);
        }

    KVRAnalysisManager engine(&host);
    EXPECT_EQ(kxtest::Id(engine.Multicomponent(nullptr)), 0);
    for (int n = 1; n <= 4; ++n) {
        IKXMCMatrix* m = Stored(n);
        ASSERT_NE(m, nullptr) << n << " dyes";
        EXPECT_EQ(m->GetDyeCount(), n);
        EXPECT_EQ(m->GetCycleCount(), frames);
        for (int d = 0; d < n; ++d) {
            CString name;
            m->GetDyeName(d, name);
            EXPECT_EQ(name, kDyes[d].name);
            const float* row = m->GetDyeValues(kDyes[d].name);
            ASSERT_NE(row, nullptr);
            // A stored value is the amount times the dye's largest pure value. ROX in frame 2 has
            // the amount 3 + 2 + 1 = 6 and the largest value 800, which gives 4800.
            for (int f = 0; f < frames; ++f) {
                // Columns are normalised to their largest value.
                const double expected = double(d + f + 1) * Largest(kDyes[d].values);
                EXPECT_NEAR(row[f], expected, 1e-4 * expected) << n << " dyes, " << kDyes[d].name << " frame " << f;
            }
        }
    }
    // Well 5 was given neither dyes nor readings.
    EXPECT_EQ(Stored(5), nullptr);
}

// Logging takes the wells in another order; the numbers must not change.
TEST_F(MulticomponentTest, DiagnosticsOnGivesTheSameMatricesBitForBit)
{
    for (const PureDye& d : kDyes)
        host.AddPureDyeAllWells(d.name, d.values);
    const int frames = 5;
    for (int w = 1; w <= 6; ++w)
        UseWell(w, {"FAM", "VIC", "TAMRA", "ROX"});
    // Well 4 has no reading in frame 2, so the comparison also covers a gap between two frames
    // that were read.
    for (int f = 0; f < frames; ++f)
        for (int w = 1; w <= 6; ++w)
            if (f != 2 || w != 4) // one missing reading
                Mix(f, w, {{&kDyes[0], 3 * w + f + 1}, {&kDyes[1], 7 * f + 2}, {&kDyes[2], w}, {&kDyes[3], 11}});
    host.runFinished = 1; // diagnostics are written only for a finished run

    std::map<int, std::vector<float>> off;
    // The run without diagnostics must come first, because it fills the values against which the
    // second run is compared.
    for (DWORD diagnostics : {0u, 1u}) {
        SetDiagnostics(diagnostics);
        KVRAnalysisManager engine(&host);
        ASSERT_EQ(kxtest::Id(engine.Multicomponent(nullptr)), 0);
        for (int w = 1; w <= 6; ++w) {
            IKXMCMatrix* m = Stored(w);
            ASSERT_NE(m, nullptr);
            std::vector<float> values;
            // Strings the rows of the four dyes together, five frames each, so one comparison
            // covers all 20 values of a well.
            for (const PureDye& d : kDyes)
                values.insert(values.end(), m->GetDyeValues(d.name), m->GetDyeValues(d.name) + frames);
            if (diagnostics == 0)
                off[w] = values;
            else
                EXPECT_EQ(values, off[w]) << "well " << w;
        }
    }
    // Shows that the second run really went through the logging path; otherwise the equality above
    // would prove little.
    EXPECT_TRUE(Exists("MRU_MC_Model.csv"));
}

TEST_F(MulticomponentTest, ALargestValueOfOneAndNonPositiveValues)
{
    // The largest value is already 1, so normalising changes nothing and an amount of 8 comes back
    // as 8.
    const PureDye unit{"UNIT", {0.25f, 0.5f, 1.0f, 0.75f}};
    // The -40 counts as 0, which leaves a spectrum with 500 in the last filter alone. An amount of
    // 3 therefore comes back as 1500.
    const PureDye negative{"NEG", {-40, 0, 0, 500}};
    // Without a positive value the whole column is zero. The well must still be solved for its
    // other dye.
    const PureDye zero{"ZERO", {0, -3, 0, -1}};
    for (const PureDye* d : {&unit, &negative, &zero})
        host.AddPureDyeAllWells(d->name, d->values);
    UseWell(1, {"UNIT", "NEG"});
    UseWell(2, {"UNIT", "ZERO"});
    // The amounts 8 and 12 are multiples of 4, so the quarter steps of UNIT give whole readings
    // and rounding loses nothing.
    Mix(0, 1, {{&unit, 8}, {&negative, 3}});
    Mix(0, 2, {{&unit, 12}});
    KVRAnalysisManager engine(&host);
    engine.Multicomponent(nullptr);
    ASSERT_NE(Stored(1), nullptr);
    EXPECT_NEAR(Stored(1)->GetDyeValues("UNIT")[0], 8.0, 8e-4);
    EXPECT_NEAR(Stored(1)->GetDyeValues("NEG")[0], 3.0 * 500, 1500e-4);
    ASSERT_NE(Stored(2), nullptr);
    EXPECT_NEAR(Stored(2)->GetDyeValues("UNIT")[0], 12.0, 12e-4);
    EXPECT_EQ(Stored(2)->GetDyeValues("ZERO")[0], 0.0f); // a zero column gives a zero row
}

TEST_F(MulticomponentTest, WellsThatFailAConditionGetNoMatrix)
{
    // A rule is applied to a well that already has its detector and dyes, and what labels the
    // failure message.
    struct Rule {
        const char* what;
        std::function<void(MulticomponentTest&, int well)> apply;
    };
    // Rule i belongs to well i + 1. The first entry changes nothing and is the only well expected
    // to get a matrix, which shows that the common setup works.
    const Rule rules[] = {
        {"control", [](MulticomponentTest&, int) {}},
        {"omitted", [](MulticomponentTest& t, int w) { t.host.plate.wells[w].omitted = 1; }},
        {"not valid", [](MulticomponentTest& t, int w) { t.host.plate.wells[w].valid = 0; }},
        {"no detector in slot 0",
         [](MulticomponentTest& t, int w) {
             // The detector moves to slot 1, so the well still names one, just not in the slot
             // that counts.
             t.host.plate.wells[w].detectorName[0][0] = 0;
             t.host.Assign(w, 1, "DET");
         }},
        {"more dyes than the maximum", [](MulticomponentTest& t, int w) { t.wellDyes[w].push_back("TAMRA"); }},
        {"an empty dye name", [](MulticomponentTest& t, int w) { t.wellDyes[w].insert(t.wellDyes[w].begin(), ""); }},
        {"a dye without an entry", [](MulticomponentTest& t, int w) { t.wellDyes[w].push_back("CY5"); }},
        {"an entry only for another well",
         [](MulticomponentTest& t, int w) {
             t.wellDyes[w].push_back("JOE");
             t.host.AddPureDye("JOE", w, {10, 20, 30, 40}); // index w is well w + 1
         }},
        {"a non-finite pure value",
         [](MulticomponentTest& t, int w) {
             // Replaces the list, so the dye with the infinite value is the only one in the well.
             t.wellDyes[w] = {"NAN"};
             const float inf = std::numeric_limits<float>::infinity();
             t.host.AddPureDye("NAN", w - 1, {10, inf, 30, 40});
         }},
        {"no dyes", [](MulticomponentTest& t, int w) { t.wellDyes[w].clear(); }},
        {"no reading in frame 0", [](MulticomponentTest&, int) {}},
    };
    host.maxDyes = 3;
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    host.AddPureDyeAllWells("VIC", kDyes[1].values);
    host.AddPureDyeAllWells("TAMRA", kDyes[2].values);
    const int count = static_cast<int>(std::size(rules));
    for (int i = 0; i < count; ++i) {
        const int w = i + 1;
        UseWell(w, {"FAM", "VIC"});
        if (i > 0)
            wellDyes[w].push_back("TAMRA");
        rules[i].apply(*this, w);
    }
    // The last rule is carried out here and not by its function: its well gets a reading in frame
    // 1 but none in frame 0. A first frame without a reading costs the well its matrix, unlike a
    // gap later on.
    for (int f = 0; f < 2; ++f)
        for (int w = 1; w <= count; ++w)
            if (f > 0 || std::string(rules[w - 1].what) != "no reading in frame 0")
                Mix(f, w, {{&kDyes[0], 2}, {&kDyes[1], 3}});

    KVRAnalysisManager engine(&host);
    engine.Multicomponent(nullptr);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(Stored(i + 1) != nullptr, i == 0) << rules[i].what;
    }
}

TEST_F(MulticomponentTest, AnEarlierMatrixIsDeletedWhenTheWellNowFails)
{
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    UseWell(1, {"FAM"});
    UseWell(2, {"FAM"});
    Mix(0, 1, {{&kDyes[0], 2}});
    Mix(0, 2, {{&kDyes[0], 2}});
    KVRAnalysisManager engine(&host);
    engine.Multicomponent(nullptr);
    ASSERT_NE(Stored(1), nullptr);
    ASSERT_NE(Stored(2), nullptr);
    // Only the well's flag changes between the runs; its readings and dyes stay. The result of the
    // first run must not remain as if it were current.
    host.plate.wells[2].omitted = 1;
    engine.Multicomponent(nullptr);
    EXPECT_NE(Stored(1), nullptr);
    EXPECT_EQ(Stored(2), nullptr);
}

TEST_F(MulticomponentTest, WellsPastThePlateRecordAndPlatesWithoutFramesAreSkipped)
{
    TestDocument big(384);
    EngineTestHost small(&big.Manager(), 96); // the plate record knows fewer wells
    small.AddPureDyeAllWells("FAM", kDyes[0].values);
    // Index 199 is well 200. With its pure dye and its reading in place, the only thing that well
    // lacks is a record in the host's plate of 96.
    small.AddPureDye("FAM", 199, kDyes[0].values);
    small.wellDyes = [](const TAGWELL&, CStringList& out) { out.push_back("FAM"); };
    small.Assign(96, 0, "DET");
    big.SetReading(0, 96, {100, 400, 1000, 200});
    big.SetReading(0, 200, {100, 400, 1000, 200});
    KVRAnalysisManager engine(&small);
    engine.Multicomponent(nullptr);
    IKXMCMatrix* m = nullptr;
    EXPECT_TRUE(big.Manager().GetMCDataAt(m, 96));
    EXPECT_NE(m, nullptr);
    // The pointer still holds the matrix of well 96 at this point, so the null found below means
    // that the call has overwritten it.
    big.Manager().GetMCDataAt(m, 200);
    EXPECT_EQ(m, nullptr);

    // No raw data at all: nothing is read, nothing stored.
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    UseWell(1, {"FAM"});
    KVRAnalysisManager empty(&host);
    EXPECT_EQ(kxtest::Id(empty.Multicomponent(nullptr)), 0);
    EXPECT_EQ(Stored(1), nullptr);
    // Without frames the run ends before any well is asked for its dyes.
    EXPECT_EQ(host.CountOf(SH_CMD_GETWELLDYES), 0);
}

TEST_F(MulticomponentTest, AMiddleFrameWithoutASpectrumKeepsAZeroRow)
{
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    host.AddPureDyeAllWells("ROX", kDyes[3].values);
    UseWell(2, {"FAM", "ROX"});
    Mix(0, 1, {{&kDyes[0], 1}});
    Mix(0, 2, {{&kDyes[0], 2}, {&kDyes[3], 5}});
    // The reading of well 1 is what makes frame 1 exist in the document while well 2 has none
    // there.
    Mix(1, 1, {{&kDyes[0], 1}}); // well 2 has no reading in frame 1
    Mix(2, 1, {{&kDyes[0], 1}});
    Mix(2, 2, {{&kDyes[0], 4}, {&kDyes[3], 1}});
    KVRAnalysisManager engine(&host);
    engine.Multicomponent(nullptr);
    IKXMCMatrix* m = Stored(2);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetCycleCount(), 3);
    const float* fam = m->GetDyeValues("FAM");
    const float* rox = m->GetDyeValues("ROX");
    // Amounts 2 and 5 times the largest pure values 1000 and 800 give 2000 and 4000.
    EXPECT_NEAR(fam[0], 2000, 0.2);
    EXPECT_NEAR(rox[0], 4000, 0.4);
    // Compared exactly, because the row of a frame without a reading is left at zero and not
    // computed.
    EXPECT_EQ(fam[1], 0.0f);
    EXPECT_EQ(rox[1], 0.0f);
    EXPECT_NEAR(fam[2], 4000, 0.4);
    EXPECT_NEAR(rox[2], 800, 0.08);
}

TEST_F(MulticomponentTest, AnEmptyDyeListKeepsEarlierMatrices)
{
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    UseWell(1, {"FAM"});
    Mix(0, 1, {{&kDyes[0], 2}});
    KVRAnalysisManager engine(&host);
    engine.Multicomponent(nullptr);
    IKXMCMatrix* first = Stored(1);
    ASSERT_NE(first, nullptr);
    // Clearing the plate's dye list ends the run before the wells are looked at. The stored matrix
    // is then the same object as before, whereas a well that fails a condition loses its matrix.
    host.dyeList.clear();
    engine.Multicomponent(nullptr);
    EXPECT_EQ(Stored(1), first);
}

// ---------------------------------------------------------------- diagnostics

const char* const kDiagnosticFiles[] = {"MRU_MC_NormalizedPureDyes.csv", "MRU_MC_PreInversionMatrix.csv",
                                        "MRU_MC_Model.csv", "MRU_MC_Spectra.csv"};

TEST_F(MulticomponentTest, DiagnosticFilesAreDeletedEveryCallAndWrittenOnlyWhenOnAndFinished)
{
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    UseWell(1, {"FAM"});
    Mix(0, 1, {{&kDyes[0], 2}});
    KVRAnalysisManager engine(&host);

    // Puts old content into all four files, so that a file left alone can be told from one written
    // anew.
    const auto plant = [&] {
        for (const char* f : kDiagnosticFiles)
            std::ofstream(fs::path(logs) / f) << "stale";
    };
    const struct {
        DWORD on;
        int finished;
        bool written;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const auto& c : cases) {
        // Planted anew for each case, since the run before has deleted or rewritten the files.
        plant();
        SetDiagnostics(c.on);
        host.runFinished = c.finished;
        engine.Multicomponent(nullptr);
        for (const char* f : kDiagnosticFiles) {
            EXPECT_EQ(Exists(f), c.written) << f << " on " << c.on << " finished " << c.finished;
            if (Exists(f)) {
                EXPECT_EQ(Read(f).find("stale"), std::string::npos) << f;
            }
        }
        ASSERT_NE(Stored(1), nullptr); // the analysis itself is the same either way
    }
    // An empty dye list still deletes them.
    host.dyeList.clear();
    // The last case has left all four files written, so their absence now is the work of this
    // call.
    engine.Multicomponent(nullptr);
    for (const char* f : kDiagnosticFiles)
        EXPECT_FALSE(Exists(f)) << f;
}

TEST_F(MulticomponentTest, DiagnosticLinesWhenOn)
{
    SetDiagnostics(1);
    host.AddPureDyeAllWells("FAM", {100, 400, 1000, 200});
    host.AddPureDyeAllWells("ROX", {800, 200, 50, 20});
    UseWell(3, {"FAM", "ROX"});
    Mix(0, 3, {{&kDyes[0], 2}, {&kDyes[3], 1}});
    // Well 1 has no dyes assigned. Its readings only give the document a second frame, in which
    // well 3 has none.
    Mix(0, 1, {{&kDyes[0], 1}});
    Mix(1, 1, {{&kDyes[0], 1}}); // well 3 has no reading in frame 1
    KVRAnalysisManager engine(&host);
    engine.Multicomponent(nullptr);

    // The lines carry a running number, the well, the dye and its values as the host gave them:
    // FAM keeps its 1000 and is not scaled to 1.
    EXPECT_EQ(Read("MRU_MC_NormalizedPureDyes.csv"),
              "1,3,FAM,100.000000,400.000000,1000.000000,200.000000\r\n"
              "2,3,ROX,800.000000,200.000000,50.000000,20.000000\r\n");
    // The first line is the mixture 2 * FAM + ROX. The frame without a reading still gets a line,
    // filled with zeros.
    EXPECT_EQ(Read("MRU_MC_Spectra.csv"),
              "3,0, 1000.000000,1000.000000,2050.000000,420.000000\r\n"
              "3,1, 0.000000,0.000000,0.000000,0.000000\r\n");
    EXPECT_EQ(Read("MRU_MC_PreInversionMatrix.csv"), "3,0,0.000000,0.000000\r\n");
    // Parsed instead of compared as text, because the solved amounts match only within a
    // tolerance.
    const std::string model = Read("MRU_MC_Model.csv");
    double fam = 0, rox = 0;
    int well = -1, frame = -1;
    ASSERT_EQ(std::sscanf(model.c_str(), "%d,%d,%lf,%lf", &well, &frame, &fam, &rox), 4) << model;
    EXPECT_EQ(well, 3);
    EXPECT_EQ(frame, 0);
    EXPECT_NEAR(fam, 2000, 0.2);
    EXPECT_NEAR(rox, 800, 0.08);
    // Frame 1 has no reading and adds no line here, unlike in the file of the spectra.
    EXPECT_EQ(std::count(model.begin(), model.end(), '\n'), 1);
    EXPECT_EQ(model.substr(model.size() - 2), "\r\n");
}

TEST_F(MulticomponentTest, MissingHostAnswersStoreNothingAndAnswerZero)
{
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    UseWell(1, {"FAM"});
    Mix(0, 1, {{&kDyes[0], 2}});
    // Without the plate record there are no wells to go through, and the call still returns 0.
    host.answerPlate = false;
    {
        KVRAnalysisManager engine(&host);
        EXPECT_EQ(kxtest::Id(engine.Multicomponent(nullptr)), 0);
        EXPECT_EQ(Stored(1), nullptr);
    }
    host.answerPlate = true;
    host.fileManager = nullptr;
    KVRAnalysisManager engine(&host);
    EXPECT_EQ(kxtest::Id(engine.Multicomponent(nullptr)), 0);
    // The count covers both runs, so neither got as far as asking for a well's dyes.
    EXPECT_EQ(host.CountOf(SH_CMD_GETWELLDYES), 0);
}

TEST_F(MulticomponentTest, AnUnwritableLogsFolderDoesNotStopTheAnalysis)
{
    SetDiagnostics(1);
    // The folder must go first, because a file cannot be created under the name of an existing
    // directory. With a plain file in its place no diagnostic file can be opened.
    fs::remove_all(fs::path(logs));
    std::ofstream(fs::path(logs)) << "a file where the folder belongs";
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    UseWell(1, {"FAM"});
    Mix(0, 1, {{&kDyes[0], 2}});
    KVRAnalysisManager engine(&host);
    EXPECT_EQ(kxtest::Id(engine.Multicomponent(nullptr)), 0);
    EXPECT_NE(Stored(1), nullptr);
    // The file is still there, so the run has not replaced it with a folder.
    EXPECT_TRUE(fs::is_regular_file(fs::path(logs)));
}

// The host's own rule: each named slot's reporter and quencher, then the
// passive reference, each once.
TEST_F(MulticomponentTest, DyesOfTheWellsDetectorsAndThePassiveReference)
{
    host.AddDetector("FAM1", "FAM", "TAMRA");
    host.AddDetector("VIC1", "VIC", "TAMRA");
    // UseWell is not called in this test, so the host's own dye rule stays in force. Slots 0 and 2
    // leave slot 1 empty, and the empty slot must be passed over.
    host.Assign(7, 0, "FAM1");
    host.Assign(7, 2, "VIC1");
    for (const PureDye& d : kDyes)
        host.AddPureDye(d.name, 6, d.values);
    Mix(0, 7, {{&kDyes[0], 3}, {&kDyes[1], 1}, {&kDyes[2], 2}, {&kDyes[3], 4}});
    KVRAnalysisManager engine(&host);
    engine.Multicomponent(nullptr);
    IKXMCMatrix* m = Stored(7);
    ASSERT_NE(m, nullptr);
    // TAMRA comes second as the quencher of FAM1 and is not repeated for VIC1. The three arrays
    // run in step: entry 1 is TAMRA with amount 2, found at kDyes[2], so 2 * 900 = 1800 is
    // expected.
    const char* const order[] = {"FAM", "TAMRA", "VIC", "ROX"};
    const int coefficient[] = {3, 2, 1, 4};
    const int dyeIndex[] = {0, 2, 1, 3};
    ASSERT_EQ(m->GetDyeCount(), 4);
    for (int i = 0; i < 4; ++i) {
        CString name;
        m->GetDyeName(i, name);
        EXPECT_EQ(name, order[i]);
        const double expected = coefficient[i] * Largest(kDyes[dyeIndex[i]].values);
        EXPECT_NEAR(m->GetDyeValues(order[i])[0], expected, 1e-4 * expected) << order[i];
    }
}

TEST_F(MulticomponentTest, AsksTheHostInOrderNamingThePlate)
{
    host.AddPureDyeAllWells("FAM", kDyes[0].values);
    UseWell(1, {"FAM"});
    Mix(0, 1, {{&kDyes[0], 2}});
    KVRAnalysisManager engine(&host);
    // Requests made while the engine was being constructed are not part of the expected order.
    host.ClearCalls();
    // The requests are checked for this very address, so the name has to be handed on as the
    // caller's pointer and not as a copy.
    static const char kPlate[] = "Plate 2";
    engine.Multicomponent(kPlate);
    const intptr_t plate = reinterpret_cast<intptr_t>(kPlate);
    // The flag tells whether the request carries the plate name in data. The request for the wells
    // has it in param instead, which is checked separately.
    const std::vector<std::pair<int32_t, bool>> expected = {
        {SH_CMD_ISRUNFINISHED, false}, {SH_CMD_GETPLATEDYES, true}, {SH_CMD_GETMAXDYESPERWELL, false},
        {SH_CMD_LOADDYELIST, true},    {SH_CMD_GETPLATEWELLS, false},
    };
    ASSERT_EQ(host.Calls().size(), expected.size()); // a study plate without frames reads no well
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& call = host.Calls()[i];
        EXPECT_EQ(call.request, expected[i].first) << i;
        EXPECT_EQ(call.sender, &engine) << i;
        if (expected[i].second) {
            EXPECT_EQ(call.data, plate) << i; // the list goes as param
        }
        if (call.request == SH_CMD_GETPLATEWELLS) {
            EXPECT_EQ(call.param, plate);
        }
    }
}

// A background calibration document's filter readings are those the
// document gives: each filter's line through its three exposures and their
// readings, taken at the first exposure. Here the lines are exact: filter k
// reads 16 times its slope (the virtual exposure 16). Other documents keep
// the raw readings.
TEST_F(MulticomponentTest, ABackgroundDocumentsSpectraAreCorrectedBeforeUnmixing)
{
    // Positions 0 to 11 hold three exposures for each filter, 12 to 23 the readings that go with
    // them, and 24 to 27 the plain filter readings.
    std::array<uint16_t, 32> spectrum{};
    const int intercepts[4] = {3, 6, 9, 12}, slopes[4] = {2, 3, 5, 7};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j) {
            // For the first filter the readings are 16 * 5 / 1 = 80, 16 * 7 / 2 = 56 and 16 * 9 /
            // 3 = 48. The intercepts are multiples of 3, so the division leaves no remainder for
            // any exposure and the points lie exactly on the line.
            const int exposure = j + 1;
            spectrum[size_t(3 * k + j)] = uint16_t(exposure);
            // reading * exposure / 16 lies on the line
            spectrum[size_t(12 + 3 * k + j)] = uint16_t(16 * (intercepts[k] + slopes[k] * exposure) / exposure);
        }
    spectrum[24] = 1000;
    spectrum[25] = 2000;
    spectrum[26] = 3000;
    spectrum[27] = 4000;
    // The corrected readings 32, 48, 80 and 112 average 68 and the raw ones 2500, so the two paths
    // cannot be confused.
    const struct {
        const char* assay;
        float contribution; // the one dye, alike in all four filters: their mean
    } cases[] = {
        {"BGND", (32 + 48 + 80 + 112) / 4.0f},
        {"AbsQ", (1000 + 2000 + 3000 + 4000) / 4.0f},
    };
    // A spectrum of ones is unchanged by normalising, and the least-squares amount of a constant
    // column is the mean of the readings.
    host.AddPureDyeAllWells("BKG", {1, 1, 1, 1});
    UseWell(1, {"BKG"});
    for (int f = 0; f < 2; ++f)
        doc.SetSpectrum(f, 1, spectrum);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assay);
        // Only the four characters are copied, without a terminating zero. The type has to be set
        // before the run, as it decides whether the readings are corrected.
        std::memcpy(doc.Manager().GetHeader().m_AssayType, c.assay, 4);
        KVRAnalysisManager engine(&host);
        engine.Multicomponent(nullptr);
        IKXMCMatrix* m = Stored(1);
        ASSERT_NE(m, nullptr);
        const float* row = m->GetDyeValues("BKG");
        ASSERT_NE(row, nullptr);
        for (int f = 0; f < 2; ++f)
            EXPECT_FLOAT_EQ(row[f], c.contribution) << "frame " << f;
    }
}

TEST(KXWellReadings, AStudyPlateIsReadFromThatPlate)
{
    // This test has no fixture, so it sets up its own temporary folders. They must exist before
    // the plate is saved into them.
    orvex::testing::ScopedTempRoots roots;
    TestDocument plate;
    // Well 2 is set up but never gets a reading, which the check of an empty slot relies on.
    plate.SetWells({1, 2});
    plate.SetReading(0, 1, {11, 12, 13, 14});
    const std::string path = (roots.Base() / "plateA.kvr").string();
    // The saved path supplies the name plateA, under which the study finds the plate later, so
    // saving has to come before adding.
    ASSERT_EQ(plate.Manager().SaveToFile(path.c_str(), false), 0);

    KVR2FileManager study;
    ASSERT_TRUE(study.InitMultiplate());
    ASSERT_TRUE(study.AddRQPlate(&plate.Manager(), ""));

    MartenSpectrum spectrum(0, 0);
    const uint32_t* values = KXWellReadings(study, "plateA", 1).Spectrum(0, spectrum);
    ASSERT_NE(values, nullptr);
    // The four filter readings sit behind 24 other values, so 11 to 14 are found at positions 24
    // to 27.
    EXPECT_EQ(values[24], 11u);
    EXPECT_EQ(values[27], 14u);
    EXPECT_FALSE(KXWellReadings(study, "plateA", 2).Spectrum(0, spectrum)) << "a slot without a reading";
    EXPECT_FALSE(KXWellReadings(study, nullptr, 1).Spectrum(0, spectrum)) << "the study itself holds no readings";
    EXPECT_FALSE(KXWellReadings(study, "unknown", 1).Spectrum(0, spectrum));
    EXPECT_FALSE(KXWellReadings(study, "plateA", 1).Spectrum(1, spectrum)) << "a frame past the last";
}

} // namespace multicomponent_test
