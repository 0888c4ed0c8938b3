// The engine end to end on a whole run, through the same host requests and
// document storage as in the application. The run's inputs and the engine's
// results go to a folder (ORVEX_E2E_OUT when set) where the numpy reference
// in reference/ recomputes and compares them.
#include "AnalysisSettings.h"
#include "EndToEndPlate.h"
#include "KVRAnalysisManager.h"
#include "KXAmplification.h"
#include "KXResults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using kxtest::EndToEndPlate;
using kxtest::E2EOptions;
using kxtest::E2EWell;

namespace {

constexpr const char* kDetectors[2] = {"FAM1", "VIC1"};

CAnalysisSettings* Global(KVR2FileManager& manager, const char* detector)
{
    CAnalysisSettings* s = nullptr;
    manager.GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings(detector, s);
    return s;
}

std::string OutputFolder(const std::string& fallback, const char* name)
{
    const char* out = std::getenv("ORVEX_E2E_OUT");
    return (std::filesystem::path(out && *out ? out : fallback) / name).string();
}

// The temperature of the largest negative derivative among the stored points.
float PeakTemperature(IKXMeltingPoints& points, const char* detector)
{
    const float* t = points.GetTemperatures(detector);
    const float* d = points.GetNegativeDerivative(detector);
    if (!t || !d || points.GetPointCount() < 1)
        return NAN;
    int best = 0;
    for (int i = 1; i < points.GetPointCount(); ++i)
        if (d[i] > d[best])
            best = i;
    return t[best];
}

// Where the noiseless amplification term, less the straight line fitted to
// it over the baseline window, crosses the threshold (interpolated between
// cycles as Cts are) within the run's cycles; NaN when it does not. Rn
// carries the ratio of the pure-dye maxima, by which multicomponenting
// normalises each dye.
double NoiselessCrossing(const char* reporter, double onset, int start, int end, double threshold, int cycles,
                         double creep)
{
    auto top = [](const char* dye) {
        const auto& v = EndToEndPlate::PureDye(dye);
        return double(*std::max_element(v.begin(), v.end()));
    };
    const double scale = top(reporter) / top("ROX");
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int x = start; x <= end; ++x) {
        const double y = EndToEndPlate::Amount(onset, false, x, creep);
        n += 1, sx += x, sy += y, sxx += double(x) * x, sxy += x * y;
    }
    const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0.0;
    if (n == 0)
        return NAN;
    const double intercept = (sy - slope * sx) / n;
    auto delta = [&](int c) { return scale * (EndToEndPlate::Amount(onset, false, c, creep) - intercept - slope * c); };
    for (int c = end + 1; c <= cycles; ++c)
        if (delta(c) > threshold && delta(c - 1) <= threshold)
            return c - (delta(c) - threshold) / (delta(c) - delta(c - 1));
    return NAN;
}

struct Snapshot {
    std::vector<float> cts;
    std::vector<int> statuses;
    std::vector<float> thresholds;
};

class EndToEndTest : public orvex::testing::TempRootTest {
protected:
    Snapshot Take(EndToEndPlate& run)
    {
        Snapshot s;
        for (const E2EWell& w : run.Wells())
            for (int d = 0; d < run.DetectorCount(); ++d) {
                s.cts.push_back(Global(run.Document().Manager(), kDetectors[d])->GetCt(w.well - 1));
                s.statuses.push_back(run.Host().plate.wells[w.well].ctStatus[d]);
            }
        for (int d = 0; d < run.DetectorCount(); ++d)
            s.thresholds.push_back(Global(run.Document().Manager(), kDetectors[d])->m_Threshold);
        return s;
    }

    // What can be said without the reference: each Tm within one step of its
    // melt's midpoint, each Ct within half a cycle of where the noiseless
    // amplification term crosses the engine's threshold.
    void CheckAgainstTheModel(EndToEndPlate& run, const std::string& label)
    {
        KVR2FileManager& manager = run.Document().Manager();
        for (const E2EWell& w : run.Wells()) {
            const std::string where = label + " well " + std::to_string(w.well);
            IKXMeltingPoints* points = nullptr;
            manager.GetMeltingDataAt(points, w.well);
            if (w.omitted) {
                for (int d = 0; d < run.DetectorCount(); ++d)
                    EXPECT_FLOAT_EQ(Global(manager, kDetectors[d])->GetCt(w.well - 1), kNoCt) << where;
                continue;
            }
            for (int d = 0; d < run.DetectorCount(); ++d) {
                const std::string at = where + " " + kDetectors[d];
                CAnalysisSettings* s = Global(manager, kDetectors[d]);
                const float ct = s->GetCt(w.well - 1);
                if (w.ntc) {
                    EXPECT_FLOAT_EQ(ct, kNoCt) << at;
                    continue;
                }
                if (w.noise > 10) {
                    // Noise swamps the model here: the automatic caller must
                    // refuse the curve; the reference checks the rest.
                    if (s->m_AutoCt != 0) {
                        // In progress the statuses are cleared; the Ct stays.
                        const int status = run.Host().runFinished ? -103 : 0;
                        EXPECT_EQ(run.Host().plate.wells[w.well].ctStatus[d], status) << at;
                        EXPECT_FLOAT_EQ(ct, kNoCt) << at;
                    }
                    continue;
                }
                const double onset = d == 0 ? w.famOnset : w.vicOnset;
                const double th = s->m_Threshold;
                ASSERT_GT(th, 0.0) << at;
                uint16_t start = uint16_t(s->m_BaselineStart), end = uint16_t(s->m_BaselineEnd);
                if (s->m_AutoCt != 0) {
                    ASSERT_TRUE(s->GetWellBaseline(w.well - 1, start, end)) << at;
                }
                const double crossing = NoiselessCrossing(d == 0 ? "FAM" : "VIC", onset, start, end, th, run.Cycles(),
                                                          run.Creep());
                EXPECT_LT(std::fabs(ct - crossing), 0.5) << at << " ct " << ct << " threshold " << th;
                ASSERT_NE(points, nullptr) << at;
                const double tm = d == 0 ? w.famTm : w.vicTm;
                const double step = run.MeltTemperature(run.Cycles() + 1) - run.MeltTemperature(run.Cycles());
                // The reading's word holds tenths of a degree.
                EXPECT_LE(std::fabs(PeakTemperature(*points, kDetectors[d]) - tm), step + 0.05 + 1e-3) << at;
            }
        }
    }

    void RunAndCompare(const E2EOptions& options, const char* name)
    {
        EndToEndPlate run(options);
        RunAndCompare(run, name);
    }

    void RunAndCompare(EndToEndPlate& run, const char* name)
    {
        const std::string folder = OutputFolder(Base().string(), name);
        run.WriteInputs(folder);

        KVRAnalysisManager engine(&run.Host());
        // ComputeMelting answers for the plate's last well, which is not set up.
        const std::array<long, 5> answers{0, 0, 0, 60, 0};
        EXPECT_EQ(EndToEndPlate::RunFive(engine), answers);
        run.WriteResults(folder);
        CheckAgainstTheModel(run, name);
        const Snapshot finished = Take(run);

        // In progress the Cts and thresholds stay as the finished run left
        // them and the statuses are cleared, while the curves are computed
        // again the same way.
        run.Host().runFinished = 0;
        EXPECT_EQ(EndToEndPlate::RunFive(engine), answers);
        const Snapshot progress = Take(run);
        EXPECT_EQ(progress.cts, finished.cts);
        EXPECT_EQ(progress.statuses, std::vector<int>(finished.statuses.size(), 0));
        EXPECT_EQ(progress.thresholds, finished.thresholds);
        CheckAgainstTheModel(run, std::string(name) + " in progress");
    }
};

TEST_F(EndToEndTest, OneAutomaticAndOneManualDetector)
{
    E2EOptions options;
    options.famAutomatic = false;
    options.vicAutomatic = true;
    RunAndCompare(options, "mixed");
}

TEST_F(EndToEndTest, BothDetectorsManual)
{
    E2EOptions options;
    options.famAutomatic = false;
    options.vicAutomatic = false;
    RunAndCompare(options, "manual");
}


// ---------------------------------------------------------------- the standards plate

// The least-squares slope of y over x.
double Slope(const std::vector<std::pair<double, double>>& points)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points)
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST_F(EndToEndTest, TheStandardsPlateCallsEveryDilutionOnItsLine)
{
    EndToEndPlate run(E2EOptions::StandardsPlate());
    RunAndCompare(run, "standards");
    KVR2FileManager& manager = run.Document().Manager();
    std::vector<std::pair<double, double>> standards;
    for (const E2EWell& w : run.Wells()) {
        const float ct = Global(manager, "FAM1")->GetCt(w.well - 1);
        SCOPED_TRACE("well " + std::to_string(w.well));
        if (w.ntc) {
            EXPECT_FLOAT_EQ(ct, kNoCt);
            continue;
        }
        EXPECT_NE(ct, kNoCt);
        EXPECT_GT(ct, 3.0f);
        EXPECT_LT(ct, float(kxtest::kStdCycles));
        if (w.standard)
            standards.emplace_back(std::log10(w.quantity), ct);
    }
    ASSERT_EQ(standards.size(), 18u);
    const double slope = Slope(standards);
    EXPECT_GT(slope, -3.6);
    EXPECT_LT(slope, -3.1);
}

TEST_F(EndToEndTest, CountingTheMeltAsCyclesWouldLiftTheStandardsPlatesThresholdOverItsRises)
{
    EndToEndPlate run(E2EOptions::StandardsPlate());
    KVRAnalysisManager engine(&run.Host());
    EndToEndPlate::RunFive(engine);
    KVR2FileManager& manager = run.Document().Manager();
    CAnalysisSettings* settings = Global(manager, "FAM1");
    const float threshold = settings->m_Threshold;

    // The plateau: delta Rn of the strongest standards at their last cycle.
    double plateau = 0;
    for (int w = 16; w <= 18; ++w) {
        IKXClippedMatrix* m = nullptr;
        manager.GetReporterAt(nullptr, m, w, true);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->GetCycleCount(), run.Frames());
        plateau += m->GetClippedValuesByProbeName("FAM1")[kxtest::kStdCycles - 1] / 3.0;
    }
    EXPECT_EQ(kxcycles::AmplificationCycles(run.Frames(), kxcycles::HostMeltingStart(&run.Host(), nullptr)),
              kxtest::kStdCycles);
    EXPECT_GT(threshold, 0.05f);
    EXPECT_LT(threshold, 0.2 * plateau);

    // The same delta Rn curves with the melting readings taken for cycles.
    run.Host().meltingStart = -1;
    EXPECT_EQ(kxcycles::AmplificationCycles(run.Frames(), kxcycles::HostMeltingStart(&run.Host(), nullptr)),
              run.Frames());
    orvex::testing::StrictPresenter presenter;
    presenter.ScriptAnswer(orvex::IDOK);
    AutoCallerM900 caller;
    caller.SetPlateSize(run.Options().plateSize);
    CString detector = "FAM1";
    ASSERT_TRUE(caller.ComputeThreshold(nullptr, &detector, &run.Host(), settings, &manager));
    // Most wells then rise at the step from the plateau to the first melting
    // reading: the threshold climbs to the plateau.
    EXPECT_GT(settings->m_Threshold, 3 * threshold);
    EXPECT_GT(settings->m_Threshold, 0.5 * plateau);
}

} // namespace
