// A scaled simulated run ("SimulationMode Scalar") on the real clock with the
// real status panel: the run worker polls the simulated cycler at the
// scale's pace and the panel shows what it polled while the user-interface
// thread also stores every reading. Reported: the user-interface thread's
// share of the run's wall time spent busy (its own CPU time over the wall
// time: what is left of it answers the user), and the run's wall time over
// the profile's time at real speed divided by the scale (1 is exactly the
// scaled time; the readings the camera takes add to it).
#include "RunBench.h"

#include "AcqData.h"
#include "Framework.h"
#include "PanelInstrument.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"
#include "Util.h"
#include "Z500Simulation.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace {

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TAGTPROTOCOL Profile(int cycles)
{
    TAGTPROTOCOL p = martentest::ShortProfile(cycles, true);
    p.stages[0].steps[0].holdTime = 15;
    p.stages[0].steps[1].holdTime = 60;
    return p;
}

void BM_ScaledRun(benchmark::State& state)
{
    const int scale = int(state.range(0)), cycles = int(state.range(1));
    orvex::testing::ScopedTempRoots roots;
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    WriteRegistryDWORD(false, "SimulationMode Scalar", DWORD(scale));
    {
        CRegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false))
            key.SetString("Simulation Path", MARTEN2_SIMULATION_DIR);
    }
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scopedPresenter(presenter);
    const TAGTPROTOCOL profile = Profile(cycles);
    // The profile at real speed, as the simulated cycler counts it.
    Z500Simulation real;
    real.Load(profile);
    const double profileSeconds = double(real.RemainingClockMs()) / 1000.0;

    CFrameWnd mainWindow;
    InstallInstrumentPanel();
    orvex::fw::SetMainWnd(&mainWindow);
    CWnd parent;
    parent.Create(&mainWindow, CRect(0, 0, 1000, 520), 0, true);
    double busy = 0, wall = 0;
    int runs = 0, frames = 0;
    for (auto _ : state) {
        martentest::DocumentHost host((roots.Base() / ("run" + std::to_string(runs) + ".kvr")).string(), kRunKindPCR);
        host.On(SH_CMD_GETTHERMALPROTOCOL, [&](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<TAGTPROTOCOL*>(data) = profile;
            return CXErr(0);
        });
        auto instrument = std::make_unique<CInstrumentKTC>(&host, std::make_unique<TCWrapper>(nullptr, false));
        instrument->SetOnline(true);
        auto* panel = dynamic_cast<CPanelInstrument*>(instrument->CreatePanel(&parent, &host));
        if (!panel || instrument->ConnectThermalCycler().GetID() != 0) {
            state.SkipWithError("the instrument did not come up");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuSeconds();
        if (instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID() != 0) {
            state.SkipWithError("the run did not start");
            break;
        }
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (instrument->RunPhase() == kPhaseReady && !instrument->IsWorkerAlive())
                loop.quit();
        });
        watch.start(5);
        loop.exec();
        busy += ThreadCpuSeconds() - cpu;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames = host.Document().GetDataFrameCount(kRawDataType);
        ++runs;
        instrument->Detach();
        panel->DestroyWindow();
        instrument.reset();
        orvex::fw::ProcessPosted();
    }
    orvex::fw::SetMainWnd(nullptr);
    if (runs > 0 && wall > 0) {
        state.counters["ui busy share"] = busy / wall;
        state.counters["wall / (profile / scale)"] = (wall / runs) / (profileSeconds / scale);
        state.counters["readings"] = frames;
    }
}
// {scale, cycles}: the smallest case first (the tests run it once).
BENCHMARK(BM_ScaledRun)
    ->Args({300, 5})
    ->Args({30, 10})
    ->Args({100, 40})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
