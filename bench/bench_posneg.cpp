// The 96-well plus/minus plate with an internal control: the analysis of
// every slot from the reporter matrices (both passes and the control's
// rule), and the printed report of the whole plate. The plate is built and
// its engine steps run once, outside the timed loops.
#include "KVRAnalysisManager.h"
#include "PMAnalysis.h"
#include "PMInternal.h"
#include "PMResultsViewer.h"
#include "PlusMinus.h"
#include "Presenter.h"
#include "ReportPrint.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

struct Plate {
    Plate() : plate(aptest::PlusMinusKind::IPC), engine(&plate.Host())
    {
        static orvex::testing::ScopedTempRoots roots;
        static orvex::HeadlessPresenter quiet;
        orvex::SetPresenter(&quiet);
        auto& host = plate.Host();
        host.title = "Plus Minus 96";
        host.kx = &engine;
        app = new CPMInternal(&host, nullptr);
        app->CreateApplication();
        app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
        parent.Create(nullptr, CRect(0, 0, 900, 500), 0, false);
        viewer = new CPMResultsViewer(app, &host);
        viewer->Create("", WS_CHILD, CRect(0, 0, 900, 500), &parent, 0xFFFF, nullptr);
        ONSELECTWELL all;
        ClearWellSelection(all, 96);
        for (int w = 1; w <= 96; ++w)
            SelectWell(all, w);
        viewer->OnSelectWell(&all, true);
        orvexbench::TextPagesOnly(*viewer->GetReportSettings());
    }
    ~Plate()
    {
        parent.DestroyWindow();
        app->DestroyApplication();
    }

    aptest::PlusMinusPlate plate;
    KVRAnalysisManager engine;
    CPMInternal* app = nullptr; // destroys itself
    CWnd parent;
    CPMResultsViewer* viewer = nullptr; // the window tree's
};

// Made on first use and gone before the application object.
std::unique_ptr<Plate> thePlate;

Plate& ThePlate()
{
    if (!thePlate)
        thePlate = std::make_unique<Plate>();
    return *thePlate;
}

void BM_Analyze96(benchmark::State& state)
{
    Plate& p = ThePlate();
    CPMAnalysis* analysis = p.app->GetAnalysis();
    for (auto _ : state)
        analysis->Analyze(0);
    state.SetItemsProcessed(state.iterations() * 96);
}
BENCHMARK(BM_Analyze96)->Unit(benchmark::kMicrosecond);

void BM_Report96(benchmark::State& state)
{
    orvexbench::MeasureReport(state, *ThePlate().viewer, "bench-posneg-report.pdf", 96);
}
BENCHMARK(BM_Report96)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // On the stack: a function's static would go after Qt's own statics.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    thePlate.reset();
    benchmark::Shutdown();
    return 0;
}
