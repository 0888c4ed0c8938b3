// The analysis of a run in progress after its frame k, as the application
// makes it after every frame (PrepareAnalysis, Multicomponent,
// BuildReporterMatrices, ComputeMelting), on 96 and 384 set-up wells of a
// 40-cycle run with a 158-reading melt. Each iteration's engine has analysed
// the run after frame k - 1 before the frame arrives; that, and the
// document's frames, are made outside the timed part. The cost after the
// last frame should stay within twice that after frame 20.
#include "EndToEndPlate.h"
#include "EngineBench.h"
#include "KVRAnalysisManager.h"

#include <benchmark/benchmark.h>

#include <memory>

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
        state.ResumeTiming();
        benchmark::DoNotOptimize(AnalyseNewFrame(*engine));
    }
    state.SetItemsProcessed(state.iterations() * size);
    state.counters["frames"] = run.FramesPresent();
}
BENCHMARK(BM_AnalysisAfterFrame)
    ->ArgNames({"wells", "frame"})
    ->ArgsProduct({{96, 384}, {20, 40, 120, 198}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace
