/*
 * Tests the melting step: from the multicomponent rows of a well the engine derives temperatures,
 * a smoothed curve and a negative derivative, and writes the temperature of the derivative's peak
 * to tm.csv. A synthetic sigmoid with a known melting temperature serves as reporter, so expected
 * peaks follow from the input. Most tests store rows by hand, run ComputeMelting for the plate or
 * ComputeWellMelting for one well, then read back the stored points and the file. The last one
 * mixes raw readings and lets the engine build the rows itself first. A manual clock fixes the
 * time, which makes the file's header comparable byte by byte.
 */
#include "Clock.h"
#include "EngineFixtures.h"
#include "KVRAnalysisManager.h"
#include "KXResultObjects.h"
#include "RequestIds.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using kxtest::EngineTestHost;
using kxtest::Id;
using kxtest::TestDocument;

namespace fs = std::filesystem;

namespace melting_test {

// 40 cycles, then 50 melting readings from 60 °C in steps of 0.5 °C.
constexpr int kCycles = 40;
constexpr int kMeltReadings = 50;
constexpr int kFrames = kCycles + kMeltReadings;
constexpr double kFirstMeltTemp = 60.0;
constexpr double kStep = 0.5;
constexpr float kPassive = 1000.0f;

const std::string kDerv = kMeltDerivativeTag;
const std::string kRepr = kMeltReporterTag;
const std::string kTemp = kMeltTempTag;

// Frames count from 0 and the melt starts at frame 40. Frame 45, the centre of the first window of
// 11 frames, is at 60 + 0.5 * 5 = 62.5 °C, and the last frame, 89, at 84.5 °C.
double MeltTemperature(int frame) { return kFirstMeltTemp + kStep * (frame - kCycles); }

// A reporter that loses its signal as the product melts at tm.
std::vector<float> LogisticMelt(double tm, int frames = kFrames, double width = 1.5)
{
    std::vector<float> curve(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        // During the cycles the curve is taken at 40 °C, far below tm, so it sits near 3500. At tm
        // itself the exponent is 0 and the value is 500 + 3000 / 2 = 2000, where the fall is
        // steepest.
        const double t = f < kCycles ? kFirstMeltTemp - 20 : MeltTemperature(f);
        curve[static_cast<size_t>(f)] = static_cast<float>(500.0 + 3000.0 / (1.0 + std::exp((t - tm) / width)));
    }
    return curve;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class MeltingTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        clock.SetLocalTime(orvex::LocalTime{2026, 3, 7, 9, 5, 4, 0, 6});
        doc.SetWells({1, 2, 3, 4});
        for (int f = 0; f < kFrames; ++f)
            for (int w = 1; w <= 4; ++w) {
                const bool pcr = f < kCycles;
                // The temperature travels as whole tenths of a degree: 62.5 °C at frame 45 is the
                // word 625, and the cycles carry 600.
                const auto word = static_cast<uint16_t>(pcr ? 600 : std::lround(MeltTemperature(f) * 10));
                doc.SetReading(f, w, {100, 100, 100, 100}, word, pcr);
            }
        doc.Manager().SetPassiveReference("ROX");
        host.AddDetector("FAM1", "FAM");
        host.AddDetector("VIC1", "VIC");
        host.AddDetector("NED1", "NED"); // no multicomponent row anywhere
        host.meltingStart = kCycles;
        logs = GetSystemLogsFolder();
    }

    // A well set up with detectors (in slot order; "" leaves a slot empty)
    // and its multicomponent rows.
    void SetUpWell(int well, const std::vector<const char*>& detectors,
                   const std::map<std::string, std::vector<float>>& dyes, bool withPassive = true)
    {
        TAGWELL& record = host.plate.wells[well];
        for (size_t s = 0; s < detectors.size(); ++s) {
            record.SetDetector(static_cast<int>(s), detectors[s]);
            record.SetTask(static_cast<int>(s), kTaskUnknown);
        }
        std::map<std::string, std::vector<float>> rows = dyes;
        // dyes must hold at least one row, and its rows must be equally long, because the first
        // one sets the frame count. The right side of the ROX assignment is evaluated before the
        // new key goes in, so begin() is still one of the given dyes, even with VIC alone, which
        // sorts after ROX.
        if (withPassive)
            rows["ROX"] = std::vector<float>(rows.begin()->second.size(), kPassive);
        const long frames = static_cast<long>(rows.begin()->second.size());
        // The matrix counts rows and columns from 1, the names from 0. Both follow the map's
        // sorted order, so column d belongs to names[d - 1]: with three dyes FAM is 1, ROX 2 and
        // VIC 3, whatever order the test listed them in.
        auto* m = new CMatrix(frames, static_cast<long>(rows.size()));
        CStringArray names;
        long d = 0;
        for (const auto& [name, values] : rows) {
            names.push_back(name);
            ++d;
            for (long f = 0; f < frames; ++f)
                m->SetAt(f + 1, d, values[static_cast<size_t>(f)]);
        }
        ASSERT_TRUE(doc.Manager().SetMCDataAt(new CKXMCMatrix(m, names), well));
    }

    // Null if nothing is stored for the well; the tests take this as the sign that a well was not
    // analysed or that its old points were dropped.
    IKXMeltingPoints* Stored(int well)
    {
        IKXMeltingPoints* points = nullptr;
        doc.Manager().GetMeltingDataAt(points, well);
        return points;
    }

    std::string TmFile() const { return Read(fs::path(logs) / "tm.csv"); }
    bool TmFileExists() const { return fs::exists(fs::path(logs) / "tm.csv"); }

    // Declaration order matters here: scoped needs clock, host needs doc and engine needs host,
    // and destruction runs the other way round.
    orvex::ManualClock clock;
    orvex::ScopedClock scoped{clock};
    TestDocument doc;
    EngineTestHost host{&doc.Manager()};
    KVRAnalysisManager engine{&host};
    CString logs;
};

// The kernels as their exact fractions, over the curve as the engine
// normalises it.
double ExactKernel(const std::vector<float>& rn, int centre, const std::vector<int>& k, double norm)
{
    // Plain weighted sum over the 11 frames from centre - 5 to centre + 5, in double precision.
    // centre must lie at least 5 frames from both ends, since there is no bounds check.
    double sum = 0;
    for (int o = -5; o <= 5; ++o)
        sum += static_cast<double>(rn[static_cast<size_t>(centre + o)]) * k[static_cast<size_t>(o + 5)] / norm;
    return sum;
}

TEST_F(MeltingTest, LogisticMeltPeaksAtItsTmAndMatchesTheExactKernels)
{
    std::vector<float> fam = LogisticMelt(72.0);
    // A zero passive reading leaves the reporter as it is (past the peak
    // search, so that the jump it makes does not move the peak).
    std::vector<float> rox(kFrames, kPassive);
    // Frame 89 is within reach of just one window, the one centred on frame 84, which is the last
    // point.
    rox[kFrames - 1] = 0.0f;
    TAGWELL& record = host.plate.wells[1];
    record.SetDetector(0, "FAM1");
    record.SetTask(0, kTaskUnknown);
    auto* m = new CMatrix(kFrames, 2);
    for (int f = 0; f < kFrames; ++f) {
        m->SetAt(f + 1, 1, fam[static_cast<size_t>(f)]);
        m->SetAt(f + 1, 2, rox[static_cast<size_t>(f)]);
    }
    ASSERT_TRUE(doc.Manager().SetMCDataAt(new CKXMCMatrix(m, {"FAM", "ROX"}), 1));

    EXPECT_EQ(Id(engine.ComputeMelting(nullptr)), 60); // well 96 is not set up
    IKXMeltingPoints* mp = Stored(1);
    ASSERT_NE(mp, nullptr);
    // A window needs 5 frames on either side, so the 50 melting frames give 50 - 10 = 40 points,
    // at centres 45 to 84. GetPointCount answers one less, 39.
    const int points = kFrames - kCycles - 10;
    EXPECT_EQ(mp->GetPointCount(), points - 1);
    ASSERT_EQ(mp->GetDetectorCount(), 1);
    EXPECT_EQ(mp->GetDetectorName(0), "FAM1");

    std::vector<float> rn(kFrames);
    for (int f = 0; f < kFrames; ++f)
        rn[static_cast<size_t>(f)] = rox[static_cast<size_t>(f)] != 0 ? fam[static_cast<size_t>(f)] / kPassive
                                                                        : fam[static_cast<size_t>(f)];
    // Three spellings of one name: the lookup ignores case.
    const float* d = mp->GetNegativeDerivative("fam1");
    const float* s = mp->GetSmoothedCurve("Fam1");
    const float* t = mp->GetTemperatures("FAM1");
    ASSERT_TRUE(d && s && t);
    // Divided by 5148, the derivative weights give 0 on a flat curve and exactly 1 on a curve
    // rising by 1 per frame, so the slope is per frame and not per degree. The smoothing weights
    // add up to 429, their divisor, so a flat curve keeps its height. The test negates the slope,
    // which turns the fall at tm into a positive peak.
    const std::vector<int> derivative = {300, -294, -532, -503, -296, 0, 296, 503, 532, 294, -300};
    const std::vector<int> smoothing = {-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36};
    for (int i = 0; i < points; ++i) {
        const int c = kCycles + 5 + i;
        // Relative beyond 1: the last windows see the raw reporter.
        const double dx = -ExactKernel(rn, c, derivative, 5148.0);
        const double sx = ExactKernel(rn, c, smoothing, 429.0);
        EXPECT_NEAR(d[i], dx, 1e-6 * std::max(1.0, std::fabs(dx))) << "point " << i;
        EXPECT_NEAR(s[i], sx, 1e-6 * std::max(1.0, std::fabs(sx))) << "point " << i;
        EXPECT_FLOAT_EQ(t[i], static_cast<float>(MeltTemperature(c))) << "point " << i;
    }

    // The peak, read back from the file: within one step of the melt's Tm.
    const std::string file = TmFile();
    const std::string head = "Data File Created on 3/7/2026 9:5:4\r\nDissociation Data, Well, Temperature\r\n , 1, ";
    ASSERT_EQ(file.compare(0, head.size(), head), 0) << file;
    EXPECT_NEAR(std::stod(file.substr(head.size())), 72.0, kStep);
}

TEST_F(MeltingTest, RowsAreTaggedPerSlotAndAnEmptySlotBetweenKeepsTagsAlone)
{
    SetUpWell(1, {"FAM1", "", "VIC1"}, {{"FAM", LogisticMelt(70.0)}, {"VIC", LogisticMelt(75.0)}});
    EXPECT_EQ(Id(engine.ComputeWellMelting(1, &host.plate.wells[1], nullptr, 40, kFrames)), 0);
    IKXMeltingPoints* mp = Stored(1);
    ASSERT_NE(mp, nullptr);
    // Slots count up to the last named one, so the empty slot 1 still has its three rows and
    // answers to the empty name.
    ASSERT_EQ(mp->GetDetectorCount(), 3);
    EXPECT_EQ(mp->GetDetectorName(0), "FAM1");
    EXPECT_EQ(mp->GetDetectorName(1), kDerv); // the tag alone is not cut
    EXPECT_EQ(mp->GetDetectorName(2), "VIC1");
    for (const char* name : {"FAM1", "", "VIC1"}) {
        EXPECT_NE(mp->GetTemperatures(name), nullptr) << name;
        EXPECT_NE(mp->GetSmoothedCurve(name), nullptr) << name;
        EXPECT_NE(mp->GetNegativeDerivative(name), nullptr) << name;
    }
    // The empty slot melts nothing: its rows stay 0, and so does every
    // row's column after the last point.
    const float* empty[] = {mp->GetTemperatures(""), mp->GetSmoothedCurve(""), mp->GetNegativeDerivative("")};
    for (const float* row : empty)
        for (int i = 0; i <= 40; ++i)
            EXPECT_EQ(row[i], 0.0f) << "point " << i;
    for (const char* name : {"FAM1", "VIC1"})
        for (const float* row : {mp->GetTemperatures(name), mp->GetSmoothedCurve(name), mp->GetNegativeDerivative(name)})
            EXPECT_EQ(row[40], 0.0f) << name;
    EXPECT_FLOAT_EQ(mp->GetTemperatures("VIC1")[0], 62.5f);
}

TEST_F(MeltingTest, TmFileGoldenBytesWithTwoDetectorsInWellOne)
{
    // Leftover content from an earlier run, which must be gone afterwards; the comparison below is
    // of the whole file.
    std::ofstream(fs::path(logs) / "tm.csv") << "last run\r\n";
    SetUpWell(1, {"FAM1", "VIC1"}, {{"FAM", LogisticMelt(72.0)}, {"VIC", LogisticMelt(74.0)}});
    SetUpWell(2, {"FAM1"}, {{"FAM", LogisticMelt(70.5)}});
    engine.ComputeMelting(nullptr);
    const std::string expected = "Data File Created on 3/7/2026 9:5:4\r\n"
                                 "Dissociation Data, Well, Temperature\r\n"
                                 " , 1, 72.000000\r\n"
                                 " , 1, 74.000000\r\n"
                                 " , 2, 70.500000\r\n";
    EXPECT_EQ(TmFile(), expected);
    // The next analysis starts the file anew rather than growing it.
    clock.SetLocalTime(orvex::LocalTime{2026, 3, 7, 10, 15, 0, 0, 6});
    engine.ComputeMelting(nullptr);
    EXPECT_EQ(TmFile(), "Data File Created on 3/7/2026 10:15:0\r\n" + expected.substr(expected.find("Diss")));
}

TEST_F(MeltingTest, TmFileGoldenBytesWithWellOneOmitted)
{
    SetUpWell(1, {"FAM1"}, {{"FAM", LogisticMelt(72.0)}});
    SetUpWell(2, {"FAM1"}, {{"FAM", LogisticMelt(70.5)}});
    SetUpWell(3, {"VIC1"}, {{"VIC", LogisticMelt(77.0)}});
    host.plate.wells[1].omitted = 1;
    for (int run = 0; run < 2; ++run)
        engine.ComputeMelting(nullptr);
    EXPECT_EQ(TmFile(), "Data File Created on 3/7/2026 9:5:4\r\n"
                        "Dissociation Data, Well, Temperature\r\n"
                        " , 2, 70.500000\r\n"
                        " , 3, 77.000000\r\n");
    EXPECT_EQ(Stored(1), nullptr);
    EXPECT_NE(Stored(2), nullptr);
}

TEST_F(MeltingTest, UnderTwentyPointsEveryWellReportsItsFirstPoint)
{
    // 45 melting readings of which the engine sees 29 frames: 19 points.
    const int frames = kCycles + 29;
    SetUpWell(1, {"FAM1"}, {{"FAM", LogisticMelt(68.0, frames)}});
    SetUpWell(2, {"VIC1"}, {{"VIC", LogisticMelt(66.0, frames)}});
    // 19 points are 69 - 40 - 10. The melts lie at 68 and 66 °C, so the 62.5 expected below, the
    // temperature of frame 45, shows that the first point is reported in place of the peak.
    for (int w : {1, 2})
        EXPECT_EQ(Id(engine.ComputeWellMelting(w, &host.plate.wells[w], nullptr, 19, frames)), 0);
    ASSERT_NE(Stored(1), nullptr);
    EXPECT_EQ(Stored(1)->GetPointCount(), 18);
    // Outside ComputeMelting the file is not started anew: it is appended.
    EXPECT_EQ(TmFile(), "\r\n , 1, 62.500000\r\n , 2, 62.500000\r\n");
}

TEST_F(MeltingTest, RunWithoutMeltingReadingsStoresNothing)
{
    host.meltingStart = -1;
    SetUpWell(1, {"FAM1"}, {{"FAM", LogisticMelt(72.0)}});
    SetUpWell(2, {"FAM1"}, {{"FAM", LogisticMelt(70.0)}});
    engine.ComputeMelting(nullptr);
    for (int w = 1; w <= 96; ++w)
        EXPECT_EQ(Stored(w), nullptr) << "well " << w;
    EXPECT_FALSE(TmFileExists());
    // The start is asked again next time, as the run may have gone on.
    host.meltingStart = kCycles;
    engine.ComputeMelting(nullptr);
    EXPECT_NE(Stored(1), nullptr);
}

TEST_F(MeltingTest, AnUnfinishedRunStoresCurvesButWritesNoFile)
{
    host.runFinished = 0;
    SetUpWell(1, {"FAM1"}, {{"FAM", LogisticMelt(72.0)}});
    engine.ComputeMelting(nullptr);
    EXPECT_NE(Stored(1), nullptr);
    EXPECT_FALSE(TmFileExists());
}

TEST_F(MeltingTest, AnswerCodesOfAWell)
{
    SetUpWell(1, {"FAM1"}, {{"FAM", LogisticMelt(72.0)}});
    struct Case {
        const char* what;
        std::function<void(TAGWELL&)> change;
        bool nullRecord;
        int well, points, frames;
        long answer;
        bool wellOneStored;
    };
    const auto same = [](TAGWELL&) {};
    // 60 marks a well that cannot be analysed, 0 one that was accepted, even if it ends with
    // nothing stored, as with no task in slot 0, no frames or a point count of 0 or less.
    // wellOneStored stays true where another well, 2 or 97, is asked for, because the old points
    // are dropped for the requested well alone.
    const Case cases[] = {
        {"analysed", same, false, 1, 40, kFrames, 0, true},
        {"null record", same, true, 1, 40, kFrames, 60, false},
        {"not valid", [](TAGWELL& w) { w.valid = 0; }, false, 1, 40, kFrames, 60, false},
        {"omitted", [](TAGWELL& w) { w.omitted = 1; }, false, 1, 40, kFrames, 60, false},
        {"no detector", [](TAGWELL& w) { w.detectorName[0][0] = 0; }, false, 1, 40, kFrames, 60, false},
        {"no multicomponent matrix", same, false, 2, 40, kFrames, 60, true},
        {"well out of range", same, false, 97, 40, kFrames, 60, true},
        {"slot 0 without task", [](TAGWELL& w) { w.SetTask(0, kTaskNone); }, false, 1, 40, kFrames, 0, false},
        {"slot 0 with an empty task", [](TAGWELL& w) { w.SetTask(0, ""); }, false, 1, 40, kFrames, 0, false},
        {"no frames", same, false, 1, 40, 0, 0, false},
        {"no points", same, false, 1, 0, kFrames, 0, false},
        {"negative points", same, false, 1, -5, kFrames, 0, false},
    };
    for (const Case& c : cases) {
        // Melting points of an earlier analysis go whatever the answer.
        engine.ComputeWellMelting(1, &host.plate.wells[1], nullptr, 40, kFrames);
        ASSERT_NE(Stored(1), nullptr);
        // A copy, so that a change made for one case does not reach the host's plate or the next
        // case.
        TAGWELL record = host.plate.wells[1];
        c.change(record);
        EXPECT_EQ(Id(engine.ComputeWellMelting(c.well, c.nullRecord ? nullptr : &record, nullptr, c.points,
                                               c.frames)),
                  c.answer)
            << c.what;
        EXPECT_EQ(Stored(1) != nullptr, c.wellOneStored) << c.what;
    }
}

TEST_F(MeltingTest, WithoutAHostBothAnswerThirteen)
{
    KVRAnalysisManager alone(nullptr);
    TAGWELL well;
    EXPECT_EQ(Id(alone.ComputeMelting(nullptr)), 13);
    EXPECT_EQ(Id(alone.ComputeWellMelting(1, &well, nullptr, 40, kFrames)), 13);
}

TEST_F(MeltingTest, APlateOfNoWellsAnswersZero)
{
    EngineTestHost bare(nullptr, 0);
    KVRAnalysisManager bareEngine(&bare);
    EXPECT_EQ(Id(bareEngine.ComputeMelting(nullptr)), 0);
}

TEST_F(MeltingTest, ADetectorWithoutReporterRowMeltsNothingButTheOthersDo)
{
    // NED1 is a known detector whose dye has no row. In well 1 FAM1 still carries the well, with
    // NED1's rows left at 0; in well 2 nothing melts, so nothing is stored.
    SetUpWell(1, {"NED1", "FAM1"}, {{"FAM", LogisticMelt(72.0)}});
    SetUpWell(2, {"NED1"}, {{"FAM", LogisticMelt(72.0)}});
    engine.ComputeMelting(nullptr);
    ASSERT_NE(Stored(1), nullptr);
    // A row has two columns more than the point count answers.
    const int last = Stored(1)->GetPointCount() + 1;
    for (int i = 0; i <= last; ++i) {
        EXPECT_EQ(Stored(1)->GetTemperatures("NED1")[i], 0.0f) << "point " << i;
        EXPECT_EQ(Stored(1)->GetNegativeDerivative("NED1")[i], 0.0f) << "point " << i;
    }
    EXPECT_GT(Stored(1)->GetNegativeDerivative("FAM1")[20], 0.0f);
    EXPECT_EQ(Stored(2), nullptr);
    EXPECT_EQ(TmFile().substr(TmFile().find(" , ")), " , 1, 72.000000\r\n");
}

TEST_F(MeltingTest, CallersPointsAndFramesNeverReadPastTheMulticomponentRows)
{
    // A matrix 20 readings shorter than the run: 20 points at most.
    const int rows = kFrames - 20;
    SetUpWell(1, {"FAM1"}, {{"FAM", LogisticMelt(66.0, rows)}});
    // The oversized arguments are cut to what the rows allow: 70 - 40 - 10 = 20 points, of which
    // GetPointCount reports 19.
    EXPECT_EQ(Id(engine.ComputeWellMelting(1, &host.plate.wells[1], nullptr, 100000, 100000)), 0);
    ASSERT_NE(Stored(1), nullptr);
    EXPECT_EQ(Stored(1)->GetPointCount(), rows - kCycles - 10 - 1);

    // A melting start at or past the end leaves nothing to melt.
    for (int start : {rows - 10, rows, 100000, std::numeric_limits<int>::max()}) {
        // The first start, 60, is the edge: 70 - 60 - 10 leaves exactly 0 points. With the largest
        // int, adding anything to the start would overflow. A new engine for each start keeps one
        // found earlier out of the result.
        KVRAnalysisManager fresh(&host);
        host.meltingStart = start;
        EXPECT_EQ(Id(fresh.ComputeWellMelting(1, &host.plate.wells[1], nullptr, 40, kFrames)), 0) << start;
        EXPECT_EQ(Stored(1), nullptr) << start;
    }
}

TEST_F(MeltingTest, BadCurvesNeitherCrashNorStore)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> zeroAtStart = LogisticMelt(72.0);
    // Frame 40 is the melting start. A reporter of 0 there gives a normalised value of exactly 0,
    // and nothing is stored for the well.
    zeroAtStart[kCycles] = 0.0f;
    std::vector<float> nans(kFrames, nan);
    std::vector<float> infs = LogisticMelt(72.0);
    // Frame 65 first comes within reach of the window centred on frame 60, at 70.0 °C. The last
    // derivative weight is -300 and the sum is negated, so the value there is plus infinity and
    // wins as the peak.
    infs[kCycles + 25] = inf;
    SetUpWell(1, {"FAM1"}, {{"FAM", zeroAtStart}});
    SetUpWell(2, {"FAM1"}, {{"FAM", nans}});
    SetUpWell(3, {"FAM1"}, {{"FAM", infs}});
    SetUpWell(4, {"FAM1"}, {{"FAM", LogisticMelt(72.0)}}, false);
    engine.ComputeMelting(nullptr);
    EXPECT_EQ(Stored(1), nullptr); // Rn exactly 0 at the melting start
    ASSERT_NE(Stored(2), nullptr); // stored, but no peak: the first point
    ASSERT_NE(Stored(3), nullptr); // the first window reaching the infinity peaks
    ASSERT_NE(Stored(4), nullptr); // no passive row: the reporter as it is
    EXPECT_EQ(TmFile().substr(TmFile().find(" , ")), " , 2, 62.500000\r\n , 3, 70.000000\r\n , 4, 72.000000\r\n");
}

TEST_F(MeltingTest, AnyTemperatureWordIsRead)
{
    SetUpWell(1, {"FAM1"}, {{"FAM", LogisticMelt(72.0)}});
    // Frame 45 is the centre of point 0, so its word comes out at index 0: 65535 / 10 = 6553.5.
    // The word has to be read as unsigned; as a signed 16-bit value it would be -1.
    doc.SetReading(kCycles + 5, 1, {1, 1, 1, 1}, 0xFFFF, false);
    engine.ComputeMelting(nullptr);
    ASSERT_NE(Stored(1), nullptr);
    EXPECT_FLOAT_EQ(Stored(1)->GetTemperatures("FAM1")[0], 6553.5f);
}

// Through the engine's own multicomponenting: readings mixed from the pure
// dyes as the instrument gives them, in integers.
TEST_F(MeltingTest, AfterMulticomponentingEachTmLiesWithinOneStepOfItsMelt)
{
    const std::array<float, 4> fam = {1000, 400, 100, 20};
    const std::array<float, 4> rox = {30, 150, 500, 1000};
    host.AddPureDyeAllWells("FAM", fam);
    host.AddPureDyeAllWells("ROX", rox);
    const double tms[] = {68.3, 71.0, 74.6, 77.2};
    for (int w = 1; w <= 4; ++w) {
        host.plate.wells[w].SetDetector(0, "FAM1");
        host.plate.wells[w].SetTask(0, kTaskUnknown);
        const std::vector<float> melt = LogisticMelt(tms[w - 1]);
        for (int f = 0; f < kFrames; ++f) {
            std::array<uint16_t, 4> filters{};
            // A filter sees the FAM melt scaled by its share plus a constant amount of ROX. At the
            // start, with a melt of 3500, filter 0 reads 3500 * 1000 / 1000 + 1.5 * 30 = 3545,
            // which fits the 16 bits of a reading.
            for (int i = 0; i < 4; ++i)
                filters[static_cast<size_t>(i)] = static_cast<uint16_t>(
                    std::lround(melt[static_cast<size_t>(f)] * fam[static_cast<size_t>(i)] / 1000.0 +
                                1.5 * rox[static_cast<size_t>(i)]));
            const bool pcr = f < kCycles;
            doc.SetReading(f, w, filters, static_cast<uint16_t>(pcr ? 600 : std::lround(MeltTemperature(f) * 10)),
                           pcr);
        }
    }
    // Order matters: Multicomponent creates the rows that ComputeMelting reads, and no rows were
    // stored by hand here.
    engine.PrepareAnalysis(nullptr);
    engine.Multicomponent(nullptr);
    engine.ComputeMelting(nullptr);
    std::istringstream lines(TmFile());
    std::string line;
    int well = 0;
    while (std::getline(lines, line)) {
        int w = 0;
        double t = 0;
        if (std::sscanf(line.c_str(), " , %d, %lf", &w, &t) != 2)
            continue;
        // Counting the lines and comparing with the well number shows one line per well in rising
        // order; the final 4 catches a file that stopped early.
        ++well;
        EXPECT_EQ(w, well);
        EXPECT_NEAR(t, tms[w - 1], kStep) << "well " << w;
    }
    EXPECT_EQ(well, 4);
}

} // namespace melting_test
