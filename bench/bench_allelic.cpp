// The allelic discrimination of the 96-well known-cluster plate: the three
// engine steps the application runs before it (prepare, multicomponent,
// reporter matrices), the analysis of every marker slot from the matrices,
// the export of the whole plate and its printed report. The plate is built
// once, outside the timed loops.
#include "ADAnalysis.h"
#include "ADInternal.h"
#include "ADResultsViewer.h"
#include "KVRAnalysisManager.h"
#include "PlateRead.h"
#include "Presenter.h"
#include "ReportPrint.h"
#include "TestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// QApplication keeps references to argc and argv, so they are static like the object itself. The
// platform is set before construction, and the final 0 leaves a value already in the environment
// alone.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_allelic";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

// Answers each command with 0, so an analysis can run without the application behind it.
class Owner : public CXDispatch {
public:
    CXErr DoCommand(CXDispatch*, int32_t, intptr_t, intptr_t) override { return CXErr(0); }
};

// The shared set-up of all four benchmarks. The engine is constructed with the host inside
// clusters, so clusters must stay declared before it.
struct Plate {
    Plate() : engine(&clusters.Host())
    {
        App();
        static orvex::testing::ScopedTempRoots roots;
        static orvex::HeadlessPresenter quiet;
        orvex::SetPresenter(&quiet);
        // Runs the engine steps once, ahead of OnAnalyze, since the analysis works from their
        // matrices.
        aptest::KnownClusters::RunEngine(engine);
        clusters.Host().kx = &engine;
        app = std::make_unique<CADInternal>(&clusters.Host(), nullptr);
        app->CreateApplication();
        parent.Create(nullptr, CRect(0, 0, 900, 500), 0, false);
        viewer = new CADResultsViewer(app.get(), &clusters.Host());
        viewer->Create("", WS_CHILD, CRect(0, 0, 900, 500), &parent, 0xFFFF, nullptr);
        app->OnAnalyze(0);
        ONSELECTWELL all{};
        // Starts from an empty selection and adds wells 1 to 96, so that the viewer has the whole
        // plate selected.
        ClearWellSelection(all, 96);
        for (int w = 1; w <= 96; ++w)
            SelectWell(all, w);
        viewer->OnSelectWell(&all, true);
        orvexbench::TextPagesOnly(viewer->Settings());
    }
    ~Plate()
    {
        // The window tree goes first, while the application its viewer was given still exists.
        // release() then leaves the disposal to DestroyApplication, so the unique_ptr does not
        // delete the object as well.
        parent.DestroyWindow();
        app.release()->DestroyApplication();
    }

    aptest::KnownClusters clusters;
    KVRAnalysisManager engine;
    std::unique_ptr<CADInternal> app;
    CWnd parent;
    CADResultsViewer* viewer = nullptr; // the window tree's
};

// Built on the first call, which each benchmark makes before its timed loop.
Plate& ThePlate()
{
    static Plate plate;
    return plate;
}

void BM_EngineSteps96(benchmark::State& state)
{
    Plate& p = ThePlate();
    for (auto _ : state)
        benchmark::DoNotOptimize(aptest::KnownClusters::RunEngine(p.engine));
    state.SetItemsProcessed(state.iterations() * 96);
}
BENCHMARK(BM_EngineSteps96)->Unit(benchmark::kMillisecond);

// Uses an analysis of its own on the shared host, separate from the one behind the viewer. The
// engine steps are not part of its time.
void BM_Analyze96(benchmark::State& state)
{
    Plate& p = ThePlate();
    Owner owner;
    CADAnalysis analysis(&owner, &p.clusters.Host());
    for (auto _ : state)
        analysis.Analyze(0);
    state.SetItemsProcessed(state.iterations() * 96);
}
BENCHMARK(BM_Analyze96)->Unit(benchmark::kMicrosecond);

void BM_Export96(benchmark::State& state)
{
    Plate& p = ThePlate();
    // Summed over all iterations, because SetBytesProcessed expects the total and not the size of
    // one export.
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = p.viewer->WriteResults();
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Export96)->Unit(benchmark::kMicrosecond);

void BM_Report96(benchmark::State& state)
{
    orvexbench::MeasureReport(state, *ThePlate().viewer, "bench-allelic-report.pdf", 96);
}
BENCHMARK(BM_Report96)->Unit(benchmark::kMillisecond);

} // namespace
