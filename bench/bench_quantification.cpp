// The quantification of a whole 384-well standards run against the
// engine's Ct calls on it, and a Quantity-mode repaint of the plate's 384
// well cells against the colour-only cells of the graph panels' grid.
// Documents are built and analysed outside the timed loops.
#include "AnalysisSettings.h"
#include "BenchTimes.h"
#include "DC.h"
#include "EndToEndPlate.h"
#include "KVRAnalysisManager.h"
#include "Presenter.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdlib>
#include <memory>

using kxtest::E2EOptions;
using kxtest::EndToEndPlate;

namespace {

// Times the quantification and the painting of well cells, each beside a reference benchmark, and
// prints the ratio of each pair at the end. The benchmarks share one QuantRun, made on first use
// by TheRun(), whose host answers requests from the stored plate and the engine's results.
// Repaint() sets the run's gridMode before it paints, and the host's answer carries that mode to
// the cells. Forget() ends each pass by emptying the host's list of calls.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_quantification";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

orvex::testing::ScopedTempRoots& Roots()
{
    static orvex::testing::ScopedTempRoots roots;
    return roots;
}

orvex::HeadlessPresenter& Quiet()
{
    static orvex::HeadlessPresenter presenter;
    return presenter;
}

// The 384-well standards run, every well set up, analysed by the engine once;
// the host answers the requests the quantification and the cells send.
struct QuantRun {
    QuantRun()
    {
        // Finished before this constructor is, the static roots are destroyed after the static
        // run, so the plate does not outlive its temporary folders.
        Roots();
        E2EOptions o = E2EOptions::QuantificationPlate(384);
        o.setUpWells = 384;
        plate = std::make_unique<EndToEndPlate>(o);
        KVR2FileManager& manager = plate->Document().Manager();
        auto& host = plate->Host();
        host.On(SH_CMD_LOOKUPRESULTS, [&manager](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            // param points to a pointer to the detector name, not to the name itself. Without a
            // name or a place for the answer nothing is written, yet the request still succeeds.
            const char* name = param ? *reinterpret_cast<const char* const*>(param) : nullptr;
            if (data && name)
                *reinterpret_cast<CAnalysisSettings**>(data) =
                    manager.GetAnalysisSettingsByDetector(manager.GetAnalysisSettingsMap(nullptr), name);
            return CXErr(0);
        });
        host.On(SH_CMD_GETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const TAGPLATE& p = plate->Host().plate;
            // Wells are numbered from 1, so 0 is refused along with numbers past the plate's end.
            if (param < 1 || param > p.wellCount || !data)
                return CXErr(-1);
            *reinterpret_cast<TAGWELL*>(data) = p.wells[size_t(param)];
            return CXErr(0);
        });
        // In place, as the document answers it: the caller's plate holds
        // the wells both plates have.
        host.On(SH_CMD_GETPLATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            const TAGPLATE& p = plate->Host().plate;
            auto* out = reinterpret_cast<TAGPLATE*>(data);
            if (!out || !out->wells)
                return CXErr(0);
            for (int w = 1; w <= std::min(out->wellCount, p.wellCount); ++w)
                out->wells[size_t(w)] = p.wells[size_t(w)];
            return CXErr(0);
        });
        // The mode is read when the request arrives, not when the handler is installed, so
        // Repaint() can switch it on a run that is already built.
        host.On(SH_CMD_GETPLATEGRIDMODE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<int*>(data) = gridMode;
            return CXErr(0);
        });
        for (int32_t flag : {SH_CMD_ISRUNFINISHED, SH_CMD_GETDATAFLAG})
            host.On(flag, [](CXDispatch*, int32_t, intptr_t, intptr_t data) {
                *reinterpret_cast<int*>(data) = 1;
                return CXErr(0);
            });
        engine = std::make_unique<KVRAnalysisManager>(&host);
        EndToEndPlate::RunFive(*engine);
    }
    // Declared before the engine and so destroyed after it: the engine was given the address of
    // this plate's host.
    std::unique_ptr<EndToEndPlate> plate;
    std::unique_ptr<KVRAnalysisManager> engine;
    // 2 for the Quantity-mode cells, 3 for the colour-only ones.
    int gridMode = 2;
};

QuantRun& TheRun()
{
    static QuantRun run;
    return run;
}

// Clears the recorded calls with the clock stopped, so that the list does not grow with the number
// of iterations and the clearing is not counted in the measured time.
void Forget(benchmark::State& state)
{
    state.PauseTiming();
    TheRun().plate->Host().ClearCalls();
    state.ResumeTiming();
}

void BM_CallCts384(benchmark::State& state)
{
    orvex::ScopedPresenter quiet(Quiet());
    QuantRun& run = TheRun();
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.engine->CallCts(nullptr));
        Forget(state);
    }
}
BENCHMARK(BM_CallCts384)->Unit(benchmark::kMillisecond);

void BM_Analyze384(benchmark::State& state)
{
    QuantRun& run = TheRun();
    CQUAnalysis analysis(nullptr, &run.plate->Host());
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis.Analyze(0));
        Forget(state);
    }
    TAGSTANDARDCURVE curve;
    // Checked once after the loop, so that a plate on which FAM1 has no curve, or one of fewer
    // than 17 points, is reported as an error instead of passing for a quick analysis.
    if (!analysis.GetStandardCurve("FAM1", curve) || curve.count < 17)
        state.SkipWithError("the plate came back without its standards");
}
BENCHMARK(BM_Analyze384)->Unit(benchmark::kMillisecond);

// The plate's 384 cells, 24 by 16 of 30 by 20 pixels.
void Repaint(benchmark::State& state, int gridMode)
{
    App();
    QuantRun& run = TheRun();
    run.gridMode = gridMode;
    CQUInternal app(&run.plate->Host(), nullptr);
    app.CreateApplication();
    // Analysed once before the loop, so that the passes time only the drawing.
    app.OnAnalyze();
    QImage image(24 * 30, 16 * 20, QImage::Format_RGB32);
    for (auto _ : state) {
        // Made anew in each pass, the painter has ended before the image is saved below; the CDC
        // declared after it goes first.
        QPainter painter(&image);
        CDC dc(&painter);
        for (int w = 1; w <= 384; ++w) {
            // Well 50 gives row 49 / 24 = 2 and column 49 % 24 = 1, so its cell spans x 30 to 60
            // and y 40 to 60.
            const int row = (w - 1) / 24, column = (w - 1) % 24;
            orvex::qu::WellCell cell{&dc, RECT{column * 30, row * 20, column * 30 + 30, row * 20 + 20}, w};
            app.DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
        }
        Forget(state);
    }
    state.SetItemsProcessed(state.iterations() * 384);
    // The last repaint kept for a look (and a byte-for-byte comparison
    // between builds) when asked for.
    if (const char* dir = std::getenv("ORVEX_CELLS_PNG"))
        image.save(QString::fromUtf8(dir) + (gridMode == 2 ? "/cells-quantity.png" : "/cells-colour.png"));
}

void BM_QuantityCells384(benchmark::State& state) { Repaint(state, 2); }
BENCHMARK(BM_QuantityCells384)->Unit(benchmark::kMillisecond);

void BM_ColourCells384(benchmark::State& state) { Repaint(state, 3); }
BENCHMARK(BM_ColourCells384)->Unit(benchmark::kMillisecond);

} // namespace

// No application object is made here: Repaint() gets it from App(). The ratios are asked of the
// same reporter that was handed to the run, so they come after it.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    orvexbench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Analyze384", "BM_CallCts384", "Analyze / CallCts on 384 wells", "0.5");
    reporter.PrintRatio("BM_QuantityCells384", "BM_ColourCells384", "Quantity-mode cells / colour-only cells", "2.0");
    benchmark::Shutdown();
    return 0;
}
