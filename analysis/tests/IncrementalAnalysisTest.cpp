// A run is analysed after every frame, and one engine keeps multicomponenting
// work from one analysis to the next. Whatever it keeps, each analysis must
// store exactly what a fresh engine computes from the same document.
#include "EndToEndPlate.h"
#include "EngineFixtures.h"
#include "KVR2FileManager.h"
#include "KVRAnalysisManager.h"
#include "KXResultObjects.h"
#include "KXResults.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using kxtest::EndToEndPlate;
using kxtest::E2EOptions;
using kxtest::E2EWell;

namespace {

// Every well's dye names and contributions, its Rn and delta Rn rows and its
// melting rows (temperatures, smoothed curve, negative derivative), as
// stored.
struct Stored {
    std::vector<std::string> names;
    std::vector<float> values;
    bool operator==(const Stored&) const = default;
};

// A storage's results, taken out of it (the storage no longer deletes them)
// and put back.
struct TakenResults {
    std::vector<std::unique_ptr<IKXMCMatrix>> mc;
    std::vector<std::unique_ptr<IKXClippedMatrix>> rn, delta;
    std::vector<std::unique_ptr<IKXMeltingPoints>> melt;

    TakenResults(KVR2FileManager& manager, int wells)
        : mc(size_t(wells) + 1), rn(size_t(wells) + 1), delta(size_t(wells) + 1), melt(size_t(wells) + 1)
    {
        for (int w = 1; w <= wells; ++w) {
            IKXMCMatrix* m = nullptr;
            if (manager.GetMCDataAt(m, w) && m && manager.SetMCDataAt(nullptr, w))
                mc[size_t(w)].reset(m);
            for (bool second : {false, true}) {
                IKXClippedMatrix* r = nullptr;
                if (manager.GetReporterAt(nullptr, r, w, second) && r &&
                    manager.SetReporterAt(nullptr, nullptr, w, second))
                    (second ? delta : rn)[size_t(w)].reset(r);
            }
            IKXMeltingPoints* p = nullptr;
            if (manager.GetMeltingDataAt(p, w) && p && manager.SetMeltingDataAt(nullptr, w))
                melt[size_t(w)].reset(p);
        }
    }

    // Into a storage as empty as a new one.
    void PutBack(KVR2FileManager& manager)
    {
        for (size_t w = 1; w < mc.size(); ++w) {
            const int well = int(w);
            if (mc[w] && manager.SetMCDataAt(mc[w].get(), well))
                mc[w].release();
            if (rn[w] && manager.SetReporterAt(nullptr, rn[w].get(), well, false))
                rn[w].release();
            if (delta[w] && manager.SetReporterAt(nullptr, delta[w].get(), well, true))
                delta[w].release();
            if (melt[w] && manager.SetMeltingDataAt(melt[w].get(), well))
                melt[w].release();
        }
    }
};

using kxtest::SetMachineDWORD;

class IncrementalAnalysisTest : public orvex::testing::TempRootTest {
protected:
    // What the document holds now, for every well of the plate.
    static Stored Take(EndToEndPlate& run)
    {
        Stored s;
        KVR2FileManager& manager = run.Document().Manager();
        for (int w = 1; w <= run.Options().plateSize; ++w) {
            IKXMCMatrix* mc = nullptr;
            s.names.push_back("well " + std::to_string(w));
            if (!manager.GetMCDataAt(mc, w) || !mc)
                continue;
            for (int d = 0; d < mc->GetDyeCount(); ++d) {
                CString name;
                mc->GetDyeName(d, name);
                s.names.push_back(name);
                // Read as only read, so that the engine may keep them.
                const float* row = ReadDyeValues(*mc, name);
                s.values.insert(s.values.end(), row, row + mc->GetCycleCount());
            }
            for (bool second : {false, true}) {
                IKXClippedMatrix* rn = nullptr;
                if (!manager.GetReporterAt(nullptr, rn, w, second) || !rn)
                    continue;
                for (short d = 0; d < rn->GetDetectorCount(); ++d) {
                    const CString name = rn->GetDetectorName(d);
                    s.names.push_back((second ? "delta " : "rn ") + name);
                    const float* row = ReadClippedValues(*rn, name.c_str());
                    s.values.insert(s.values.end(), row, row + rn->GetCycleCount());
                }
            }
            IKXMeltingPoints* melt = nullptr;
            if (!manager.GetMeltingDataAt(melt, w) || !melt)
                continue;
            // Read as only read (the engine's own points are all there is).
            const auto* points = dynamic_cast<const CKXMeltingPoints*>(melt);
            EXPECT_NE(points, nullptr);
            for (short d = 0; points && d < melt->GetDetectorCount(); ++d) {
                const CString name = melt->GetDetectorName(d);
                s.names.push_back("melt " + name);
                for (const char* tag : {kMeltTempTag, kMeltReporterTag, kMeltDerivativeTag})
                    if (const float* row = points->Row(tag, name.c_str()))
                        s.values.insert(s.values.end(), row, row + melt->GetPointCount());
            }
        }
        return s;
    }

    // The analysis of a run in progress, as the application makes it after
    // each frame.
    static void Analyse(IKX& engine)
    {
        engine.PrepareAnalysis(nullptr);
        engine.Multicomponent(nullptr);
        engine.BuildReporterMatrices(nullptr, true);
        engine.ComputeMelting(nullptr);
    }

    // The kept engine's analysis, then a fresh engine's on the same
    // document; both must store the same, to the bit. The kept engine
    // refills the results the storage holds, the fresh one starts from an
    // empty storage: no value either stores may be one left from before.
    // The kept engine's results then go back into the storage, so that its
    // next analysis refills its own.
    static void ExpectLikeAFreshEngine(EndToEndPlate& run, KVRAnalysisManager& kept, const std::string& label)
    {
        Analyse(kept);
        const Stored incremental = Take(run);
        KVR2FileManager& manager = run.Document().Manager();
        TakenResults keptResults(manager, run.Options().plateSize);
        manager.CreateAnalysisStorage(1);
        KVRAnalysisManager fresh(&run.Host());
        Analyse(fresh);
        const Stored full = Take(run);
        EXPECT_EQ(incremental.names, full.names) << label;
        EXPECT_TRUE(incremental.values == full.values) << label;
        manager.CreateAnalysisStorage(1);
        keptResults.PutBack(manager);
    }

    // A run analysed after its first frames by the kept engine, then
    // changed: the kept engine's next analyses, at the same frames and one
    // frame on, store what a fresh engine's do.
    static void ExpectAChangeToReachTheKeptEngine(int framesBefore, const std::function<void(EndToEndPlate&)>& change)
    {
        EndToEndPlate run;
        run.Host().runFinished = 0;
        run.KeepFrames(framesBefore);
        KVRAnalysisManager engine(&run.Host());
        ExpectLikeAFreshEngine(run, engine, "before");
        change(run);
        ExpectLikeAFreshEngine(run, engine, "changed, same frames");
        run.AddFrame();
        ExpectLikeAFreshEngine(run, engine, "changed, next frame");
    }
};

TEST_F(IncrementalAnalysisTest, EveryAnalysisOfAGrowingRunIsTheFullComputation)
{
    // Smoothing the multicomponent rows changes what is stored in place:
    // nothing the engine keeps may be smoothed with it. Over 5 readings
    // (over 3 a quadratic fits every reading exactly) each new frame also
    // changes the smoothed values of the two frames before it.
    SetMachineDWORD("Smooth Width 1", 5);
    for (DWORD method : {0u, 4u}) {
        SetMachineDWORD("Smooth Method", method);
        EndToEndPlate run;
        run.Host().runFinished = 0;
        run.KeepFrames(0);
        KVRAnalysisManager engine(&run.Host());
        while (run.AddFrame())
            ExpectLikeAFreshEngine(run, engine,
                                   "method " + std::to_string(method) + ", after frame " +
                                       std::to_string(run.FramesPresent()));
    }
}

// While a run goes on, each delta Rn row is its Rn row less the mean of its
// first three values, fewer while there are fewer: every frame up to the
// fourth changes that mean. The kept results' room depends on the frames
// first analysed, so the kept engine starts at each of those.
TEST_F(IncrementalAnalysisTest, TheFirstFramesOfARunMoveTheBaselineOfEveryFrameKept)
{
    for (const int start : {1, 2, 3, 4}) {
        EndToEndPlate run;
        run.Host().runFinished = 0;
        run.KeepFrames(start);
        KVRAnalysisManager engine(&run.Host());
        ExpectLikeAFreshEngine(run, engine, "first analysis at frame " + std::to_string(start));
        for (int f = start + 1; f <= 8 && run.AddFrame(); ++f)
            ExpectLikeAFreshEngine(run, engine,
                                   "from frame " + std::to_string(start) + ", after frame " + std::to_string(f));
    }
}

// A finished run's curves are corrected by their own baselines, a run going
// on by the fallback: a run analysed as finished and then as going on again
// keeps no correction of the first kind.
TEST_F(IncrementalAnalysisTest, ARunGoingOnAfterItsFinishedAnalysisKeepsNoFinishedBaseline)
{
    EndToEndPlate run;
    run.KeepFrames(30);
    run.Host().runFinished = 1;
    KVRAnalysisManager engine(&run.Host());
    ExpectLikeAFreshEngine(run, engine, "finished");
    run.Host().runFinished = 0;
    ExpectLikeAFreshEngine(run, engine, "going on, same frames");
    run.AddFrame();
    ExpectLikeAFreshEngine(run, engine, "going on, next frame");
}

// What the engine keeps of a melt is laid out for the frames it has seen,
// with room to grow: a melt longer than twice its first analysed frames
// outgrows that room, and what was kept must come along.
TEST_F(IncrementalAnalysisTest, ALongMeltOutgrowsTheRoomKeptForIt)
{
    E2EOptions options;
    options.meltReadings = 80;
    EndToEndPlate run(options);
    run.Host().runFinished = 0;
    // The first melting point, then every frame to the end.
    run.KeepFrames(run.Cycles() + 11);
    KVRAnalysisManager engine(&run.Host());
    ExpectLikeAFreshEngine(run, engine, "first point");
    while (run.AddFrame())
        ExpectLikeAFreshEngine(run, engine, "after frame " + std::to_string(run.FramesPresent()));
}

// Each change between two analyses must reach the kept engine's next one.
TEST_F(IncrementalAnalysisTest, AChangeOfWhatTheContributionsDependOnDropsWhatWasKept)
{
    struct Case {
        const char* change;
        std::function<void(EndToEndPlate&)> apply;
    };
    const auto first = [](EndToEndPlate& run) { return run.Wells().front().well; };
    const Case cases[] = {
        {"a pure dye of one well calibrated anew",
         [&](EndToEndPlate& run) {
             for (CDyeListEntry& e : run.Host().dyeList)
                 if (e.m_Name == "FAM" && e.m_Index == first(run) - 1)
                     e.m_Values[1] *= 1.25f;
         }},
        {"the well's dyes in another order",
         [&](EndToEndPlate& run) {
             const int well = first(run);
             run.Host().wellDyes = [&run, well](const TAGWELL& record, CStringList& out) {
                 run.Host().WellDyes(record, out);
                 if (&record == &run.Host().plate.wells[well] && out.size() > 1)
                     std::swap(out.front(), out.back());
             };
         }},
        {"another passive reference", [](EndToEndPlate& run) { run.Host().passive = "VIC"; }},
        {"fewer dyes allowed per well", [](EndToEndPlate& run) { run.Host().maxDyes = 2; }},
        {"a well omitted", [&](EndToEndPlate& run) { run.Host().plate.wells[first(run)].omitted = 1; }},
        {"an earlier reading taken anew (another mask)",
         [&](EndToEndPlate& run) {
             run.Document().SetReading(3, first(run), {9000, 8000, 7000, 6000});
         }},
        // The fallback baseline of a run going on is the mean of these.
        {"a reading of the first frames taken anew",
         [&](EndToEndPlate& run) {
             run.Document().SetReading(1, first(run), {9000, 8000, 7000, 6000});
         }},
        {"the run read again from its start", [](EndToEndPlate& run) { run.KeepFrames(run.FramesPresent()); }},
        // Each Rn value then reads its neighbours' frames.
        {"the Rn rows smoothed", [](EndToEndPlate&) { SetMachineDWORD("Smooth Method", 6); }},
        {"the Rn rows averaged", [](EndToEndPlate&) { SetMachineDWORD("Smooth Method", 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        SetMachineDWORD("Smooth Method", 0);
        SetMachineDWORD("Smooth Width 1", 5);
        ExpectAChangeToReachTheKeptEngine(10, c.apply);
    }
}

// A well's results are refilled from one analysis to the next: each change
// of their shape must leave nothing of the results before it.
TEST_F(IncrementalAnalysisTest, AWellsResultsChangingShapeKeepNothingOfTheirOldShape)
{
    struct Case {
        const char* change;
        std::function<void(EndToEndPlate&, int well)> apply;
    };
    const Case cases[] = {
        {"a detector fewer", [](EndToEndPlate& run, int well) { run.Host().Assign(well, 1, ""); }},
        {"a detector fewer, then back",
         [](EndToEndPlate& run, int well) {
             run.Host().Assign(well, 1, "");
             KVRAnalysisManager between(&run.Host());
             Analyse(between);
             run.Host().Assign(well, 1, "VIC1");
         }},
        {"the detectors swapped",
         [](EndToEndPlate& run, int well) {
             run.Host().Assign(well, 0, "VIC1");
             run.Host().Assign(well, 1, "FAM1");
         }},
        {"a dye fewer", [](EndToEndPlate& run, int) { run.Host().maxDyes = 2; }},
        {"early melting points written by whoever was handed them",
         [](EndToEndPlate& run, int well) {
             IKXMeltingPoints* melt = nullptr;
             ASSERT_TRUE(run.Document().Manager().GetMeltingDataAt(melt, well) && melt);
             melt->GetNegativeDerivative("FAM1")[2] = 1e6f;
             melt->GetTemperatures("VIC1")[1] = -1.0f;
         }},
        {"early contributions written by whoever was handed them",
         [](EndToEndPlate& run, int well) {
             IKXMCMatrix* mc = nullptr;
             ASSERT_TRUE(run.Document().Manager().GetMCDataAt(mc, well) && mc);
             mc->GetDyeValues("FAM")[3] = 1e6f;
         }},
        {"early Rn values written by whoever was handed them",
         [](EndToEndPlate& run, int well) {
             IKXClippedMatrix* rn = nullptr;
             ASSERT_TRUE(run.Document().Manager().GetReporterAt(nullptr, rn, well, false) && rn);
             rn->GetClippedValuesByProbeName("FAM1")[3] = 1e6f;
         }},
        {"early delta Rn values written by whoever was handed them",
         [](EndToEndPlate& run, int well) {
             IKXClippedMatrix* delta = nullptr;
             ASSERT_TRUE(run.Document().Manager().GetReporterAt(nullptr, delta, well, true) && delta);
             delta->GetClippedValuesByProbeName("VIC1")[5] = 1e6f;
         }},
        {"the run read again from a shorter start", [](EndToEndPlate& run, int) { run.KeepFrames(45); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Into the melt, so that every kind of result is stored.
        ExpectAChangeToReachTheKeptEngine(70, [&c](EndToEndPlate& run) { c.apply(run, run.Wells().front().well); });
    }
}

// What the Rn rows and the melt keep stands on the contributions as the
// engine last read them: contributions written twice since, the first time
// all of them, keep nothing.
TEST_F(IncrementalAnalysisTest, ContributionsWrittenTwiceSinceTheyWereReadKeepNothing)
{
    for (const int frames : {12, 70}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        EndToEndPlate run;
        run.Host().runFinished = 0;
        run.KeepFrames(frames);
        KVRAnalysisManager engine(&run.Host());
        ExpectLikeAFreshEngine(run, engine, "before");
        run.Document().SetReading(3, run.Wells().front().well, {9000, 8000, 7000, 6000});
        run.Document().SetReading(frames - 5, run.Wells().back().well, {9000, 8000, 7000, 6000});
        engine.Multicomponent(nullptr);
        run.AddFrame();
        engine.Multicomponent(nullptr);
        ExpectLikeAFreshEngine(run, engine, "after two multicomponentings");
    }
}

// Results of some other kind in the storage are replaced, not refilled.
TEST_F(IncrementalAnalysisTest, ResultsOfAnotherKindInTheStorageAreReplaced)
{
    static float values[4] = {7, 7, 7, 7};
    struct ForeignRn : IKXClippedMatrix {
        short GetDetectorCount() const override { return 1; }
        short GetCycleCount() const override { return 4; }
        CString GetDetectorName(short) const override { return "FAM1"; }
        float* GetClippedValuesByProbeName(const char*) override { return values; }
    };
    struct ForeignMC : IKXMCMatrix {
        int GetDyeCount() const override { return 1; }
        int GetCycleCount() const override { return 4; }
        void GetDyeName(int, CString& name) const override { name = "FAM"; }
        float* GetDyeValues(const CString&) override { return values; }
    };
    struct ForeignMelt : IKXMeltingPoints {
        int GetPointCount() const override { return 2; }
        short GetDetectorCount() const override { return 1; }
        CString GetDetectorName(short) const override { return "FAM1"; }
        float* GetTemperatures(const char*) override { return values; }
        float* GetSmoothedCurve(const char*) override { return values; }
        float* GetNegativeDerivative(const char*) override { return values; }
    };
    EndToEndPlate run;
    run.Host().runFinished = 0;
    run.KeepFrames(70);
    KVRAnalysisManager engine(&run.Host());
    Analyse(engine);
    KVR2FileManager& manager = run.Document().Manager();
    const int well = run.Wells().front().well;
    IKXMCMatrix* mc = nullptr;
    ASSERT_TRUE(manager.GetMCDataAt(mc, well));
    ASSERT_TRUE(manager.SetMCDataAt(new ForeignMC, well));
    delete mc;
    ASSERT_TRUE(manager.RemoveReporterAt(nullptr, well, false));
    ASSERT_TRUE(manager.RemoveReporterAt(nullptr, well, true));
    ASSERT_TRUE(manager.RemoveMeltingDataAt(well));
    ASSERT_TRUE(manager.SetReporterAt(new ForeignRn, well, false));
    ASSERT_TRUE(manager.SetReporterAt(new ForeignRn, well, true));
    ASSERT_TRUE(manager.SetMeltingDataAt(new ForeignMelt, well));
    ExpectLikeAFreshEngine(run, engine, "foreign results");
}

// The melt's points are kept from one analysis to the next while the readings
// of their windows stay the same. Each change in the middle of the melt must
// reach the next analysis and every one after it, frame by frame.
TEST_F(IncrementalAnalysisTest, AChangeOfWhatTheMeltReadsReachesItsKeptPoints)
{
    struct Case {
        const char* change;
        DWORD smoothingBefore; // "Smooth Method" while the run is first analysed
        std::function<void(EndToEndPlate&)> apply;
    };
    const auto first = [](EndToEndPlate& run) { return run.Wells().front().well; };
    // A melting reading as the instrument would take it of the frame.
    const auto retake = [](EndToEndPlate& run, int frame, int well) {
        const auto word = static_cast<uint16_t>(std::lround(run.MeltTemperature(frame) * 10));
        run.Document().SetReading(frame, well, {9000, 8000, 7000, 6000}, word, false);
    };
    const Case cases[] = {
        {"a reading in the middle of the melt taken anew", 0, [&](EndToEndPlate& run) { retake(run, 55, first(run)); }},
        // Smoothing the dye rows changes the readings the melt reads, the
        // readings themselves staying as they were.
        {"the dye rows smoothed", 0, [](EndToEndPlate&) { SetMachineDWORD("Smooth Method", 4); }},
        {"the dye rows smoothed over a wider window", 4, [](EndToEndPlate&) { SetMachineDWORD("Smooth Width 1", 7); }},
        {"a well's two detectors swapped",
         0,
         [&](EndToEndPlate& run) {
             run.Host().Assign(first(run), 0, "VIC1");
             run.Host().Assign(first(run), 1, "FAM1");
         }},
        {"a detector's reporter another dye", 0, [](EndToEndPlate& run) { run.Host().probes["FAM1"].reporter = "VIC"; }},
        // The well's multicomponent rows stay as they are: only which row a
        // detector divides changes.
        {"a detector's reporter another of the well's dyes, which stay the same",
         0,
         [](EndToEndPlate& run) {
             kxtest::EngineTestHost& host = run.Host();
             host.wellDyes = [&host, before = host.probes](const TAGWELL& record, CStringList& out) {
                 auto now = before;
                 std::swap(now, host.probes);
                 host.WellDyes(record, out);
                 std::swap(now, host.probes);
             };
             host.probes["FAM1"].reporter = "VIC";
         }},
        {"the document's passive reference another dye",
         0,
         [](EndToEndPlate& run) { run.Document().Manager().SetPassiveReference("VIC"); }},
        {"the melt read again from the start, shorter and with another reading",
         0,
         [&](EndToEndPlate& run) {
             run.KeepFrames(60);
             retake(run, 52, first(run));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Over 3 readings a quadratic fits every reading exactly: the
        // smoothing would change nothing.
        SetMachineDWORD("Smooth Method", c.smoothingBefore);
        SetMachineDWORD("Smooth Width 1", 5);
        EndToEndPlate run;
        run.Host().runFinished = 0;
        run.KeepFrames(70);
        KVRAnalysisManager engine(&run.Host());
        ExpectLikeAFreshEngine(run, engine, "before");
        c.apply(run);
        ExpectLikeAFreshEngine(run, engine, "changed, same frames");
        // Past the window of the last point the change could have reached.
        for (int added = 1; added <= 12 && run.AddFrame(); ++added)
            ExpectLikeAFreshEngine(run, engine, "changed, then " + std::to_string(added) + " frames more");
    }
}

// The instrument stores a frame well by well: an analysis may see the
// newest frame before its last wells are in.
TEST_F(IncrementalAnalysisTest, TheNewestFrameFilledInAfterAnAnalysisIsTakenAgain)
{
    // During the cycles, and during the melt, whose points also read each
    // reading's temperature.
    for (const int frames : {12, 70}) {
        const std::string label = std::to_string(frames) + " frames";
        EndToEndPlate run;
        run.Host().runFinished = 0;
        run.KeepFrames(frames);
        KVRAnalysisManager engine(&run.Host());
        ExpectLikeAFreshEngine(run, engine, label);
        const int well = run.Wells().back().well;
        run.Document().SetReading(frames - 1, well, {1234, 2345, 3456, 4567}, 712);
        ExpectLikeAFreshEngine(run, engine, label + ", newest frame changed");
        run.AddFrame();
        run.Document().SetReading(frames, well, {4321, 5432, 6543, 7654}, 723);
        ExpectLikeAFreshEngine(run, engine, label + ", next frame changed");
        // Until both frames are the centres of melting points, whose
        // temperatures are theirs.
        for (int added = 1; added <= 6 && run.AddFrame(); ++added)
            ExpectLikeAFreshEngine(run, engine, label + ", then " + std::to_string(added) + " frames more");
        // A melting point's own reading, no longer the newest.
        run.Document().SetReading(frames - 10, well, {2143, 3254, 4365, 5476}, 705);
        ExpectLikeAFreshEngine(run, engine, label + ", an earlier frame changed");
    }
}

} // namespace
