// A whole real-time run of 40 cycles with its melt on the simulated
// instrument ("Simulation Mode", the shipped recorded files): the run
// worker polling the simulated cycler, every plate reading processed and
// committed to a run document on disk, on a manual clock the driver moves
// on whenever the worker sleeps. The time measured is the process's own
// CPU time, every thread together: the hours of cycling cost nothing, what
// is left is the program's work (the wall-clock figure is given beside it). Reported per stored reading as how many
// such readings fit in the default 60 s reading-step hold.
#include "RunBench.h"

#include "AcqData.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"
#include "Util.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

struct RunResult {
    bool ended = false;
    int frames = 0;
};

RunResult RunOnce(const std::string& path)
{
    RunResult out;
    martentest::RunClock clock;
    orvex::ScopedClock scopedClock(clock);
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scopedPresenter(presenter);
    martentest::DocumentHost host(path, kRunKindPCR);
    martentest::HeadlessPanel* panel = nullptr;
    const InstrumentPanelFactory previous =
        SetInstrumentPanelFactory([&panel](CWnd*, CXDispatch* h, CInstrumentKTC* i, int runType) {
            panel = new martentest::HeadlessPanel(h, i, runType);
            panel->profile = martentest::ShortProfile(40, true);
            return panel;
        });
    {
        CInstrumentKTC instrument(&host, std::make_unique<TCWrapper>(nullptr, false));
        instrument.SetOnline(true);
        instrument.CreatePanel(nullptr, &host);
        if (panel && instrument.ConnectThermalCycler().GetID() == 0 &&
            instrument.DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID() == 0) {
            out.ended = martentest::DriveRun(clock, instrument, *panel, 200000);
            martentest::WaitForWorker(instrument);
        }
    }
    orvex::fw::ProcessPosted();
    SetInstrumentPanelFactory(previous);
    delete panel;
    KVR2FileManager back;
    if (back.ReadFromFile(path.c_str(), false) == 0)
        out.frames = back.GetDataFrameCount(kRawDataType);
    return out;
}

void BM_SimulatedRun40WithMelt(benchmark::State& state)
{
    orvex::testing::ScopedTempRoots roots;
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    {
        CRegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false))
            key.SetString("Simulation Path", MARTEN2_SIMULATION_DIR);
    }
    int run = 0;
    RunResult last;
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        last = RunOnce((roots.Base() / ("run" + std::to_string(run++) + ".kvr")).string());
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!last.ended || last.frames <= 40) {
            state.SkipWithError("the run did not end with 40 cycling readings and its melt");
            break;
        }
    }
    state.counters["readings"] = double(last.frames);
    // The same on the wall clock, the driver's hand-overs between threads
    // included.
    if (wallSeconds > 0 && run > 0)
        state.counters["wall hold / reading"] = 60.0 * last.frames * run / wallSeconds;
    state.counters["hold / reading"] =
        benchmark::Counter(60.0 * last.frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SimulatedRun40WithMelt)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    struct Ratio : benchmark::ConsoleReporter {
        double ratio = 0;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs)
                if (auto it = r.counters.find("hold / reading"); it != r.counters.end())
                    ratio = it->second.value;
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("60 s reading hold / own processing time per reading: %.0f (target at least 100)\n",
                reporter.ratio);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
