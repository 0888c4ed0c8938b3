// The analysis of a run in progress after its frame k, as the application
// makes it after every frame (PrepareAnalysis, Multicomponent,
// BuildReporterMatrices, ComputeMelting), on 96 and 384 set-up wells of a
// 40-cycle run with a 158-reading melt. Each iteration's engine has analysed
// the run after frame k - 1 before the frame arrives; that, and the
// document's frames, are made outside the timed part. The cost after the
// last frame should stay within twice that after frame 20.
//
// cold: 1 times the analysis as a run makes it. Frames arrive seconds
// apart, with the camera's images taken and read and the screen repainted
// between them, so the analysis of a frame finds nothing of the last one in
// the caches: the caches are filled with other data first. cold 0 times it
// straight after the analysis of frame k - 1, whose data a small plate
// leaves in the caches and a long run's does not.
#include "EndToEndPlate.h"
#include "EngineBench.h"
#include "KVRAnalysisManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

using kxbench::Quiet;
using kxbench::Roots;
using kxtest::EndToEndPlate;

namespace {

constexpr int kMeltReadings = 158;

long Analyse(IKX& engine)
{
    long answers = engine.PrepareAnalysis(nullptr).GetID();
    answers += engine.Multicomponent(nullptr).GetID();
    answers += engine.BuildReporterMatrices(nullptr, true).GetID();
    answers += engine.ComputeMelting(nullptr).GetID();
    return answers;
}

// Writes over more memory than the last-level cache holds (as this machine
// tells it, within 64 MB to 256 MB), so that what was cached is gone.
void EvictCaches()
{
    static std::vector<char> other = [] {
        const long reported = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
        const size_t twice = reported > 0 ? 2 * size_t(reported) : 0;
        return std::vector<char>(std::clamp<size_t>(twice, size_t(64) << 20, size_t(256) << 20));
    }();
    for (size_t i = 0; i < other.size(); i += 64)
        ++other[i];
    benchmark::ClobberMemory();
}

// The timed analysis under a name of its own, so that a profiler can count
// it apart from the untimed one before it (callgrind --toggle-collect).
__attribute__((noinline)) long AnalyseNewFrame(IKX& engine) { return Analyse(engine); }

void BM_AnalysisAfterFrame(benchmark::State& state)
{
    Roots();
    orvex::ScopedPresenter quiet(Quiet());
    const int size = int(state.range(0));
    const int frame = int(state.range(1));
    EndToEndPlate run(kxbench::Plate(size, kMeltReadings));
    run.Host().runFinished = 0;
    for (auto _ : state) {
        state.PauseTiming();
        run.KeepFrames(frame - 1);
        auto engine = std::make_unique<KVRAnalysisManager>(&run.Host());
        Analyse(*engine);
        run.AddFrame();
        run.Host().ClearCalls();
        if (state.range(2) != 0)
            EvictCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(AnalyseNewFrame(*engine));
    }
    state.SetItemsProcessed(state.iterations() * size);
    state.counters["frames"] = run.FramesPresent();
}
BENCHMARK(BM_AnalysisAfterFrame)
    ->ArgNames({"wells", "frame", "cold"})
    ->ArgsProduct({{96, 384}, {20, 40, 120, 198}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace
