// The camera library on the simulated instrument's rendered frames:
// - one reading of a 1536-well plate: filters A to D, three exposures, one
//   frame each, through the camera manager, the controller link and the
//   plate masks, reported as how many such readings fit in the default 60 s
//   reading-step hold;
// - one image of the Service dialog's loop, against its exposure.
// Exposures pass on a clock that moves on when asked to wait.
#include "AOIList.h"
#include "CameraLink.h"
#include "Clock.h"
#include "FrameRenderer.h"
#include "MartenManager.h"
#include "MartenMessages.h"
#include "MartenResources.h"
#include "ModuleScope.h"
#include "ServiceDlg.h"
#include "SimulatedInstrument.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using orvex::sim::FrameRenderer;

namespace {

class PassingClock : public orvex::ManualClock {
public:
    void SleepFor(Duration d) override { Advance(d); }
};

// A mask whose areas are the rendered spots: outline pixels, then the
// inside captured from a matrix of ones.
std::unique_ptr<PlateMask> MakeSpotMask(int wells)
{
    auto mask = std::make_unique<PlateMask>();
    CMNImageMatrix ones;
    ones.CopyFrom16(std::vector<uint16_t>(size_t(FrameRenderer::kColumns) * FrameRenderer::kRows, 1),
                    FrameRenderer::kRows, FrameRenderer::kColumns);
    for (int w = 0; w < wells; ++w) {
        const auto spot = FrameRenderer::SpotOf(wells, w);
        auto aoi = std::make_unique<CMNImageAOI>(256);
        const auto inside = [&](int r, int c) { return FrameRenderer::Profile(spot, r, c) >= 0.5; };
        for (int r = int(spot.centreRow - 2 * spot.radiusRows); r <= int(spot.centreRow + 2 * spot.radiusRows); ++r)
            for (int c = int(spot.centreColumn - 2 * spot.radiusColumns);
                 c <= int(spot.centreColumn + 2 * spot.radiusColumns); ++c)
                if (inside(r, c) && !(inside(r - 1, c) && inside(r + 1, c) && inside(r, c - 1) && inside(r, c + 1)))
                    aoi->AddPixel(r, c);
        aoi->UpdateBounds();
        aoi->CaptureMask(ones);
        mask->AddTail(std::move(aoi));
    }
    return mask;
}

// Fresh roots, the simulated controller, a clock on which exposures pass
// at once, and the instrument with a plate of the given wells and masks of
// its rendered spots.
class Bench {
public:
    explicit Bench(int wells)
        : m_root(fs::temp_directory_path() / ("orvex_camera_bench_" + std::to_string(::getpid())))
    {
        fs::create_directories(m_root);
        ::setenv("ORVEX_HOME", (m_root / "home").c_str(), 1);
        ::setenv("ORVEX_CONFIG_DIR", (m_root / "config").c_str(), 1);
        {
            CRegistryKey key;
            if (key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Camera Controller").c_str(), true, false))
                key.SetString("Transport", "simulated");
            CRegistryKey exposures;
            if (exposures.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\ExposureTime").c_str(), true, false)) {
                exposures.SetDWORD("Extra Exposure 1", 1);
                exposures.SetDWORD("Extra Exposure 2", 1);
            }
        }
        m_instrument->Renderer().SetPlate(std::make_shared<orvex::sim::PlateModel>(wells));
        orvex::camera::SetSimulatedInstrument(m_instrument);
        auto mask = MakeSpotMask(wells);
        for (int f = 0; f < 4; ++f)
            WriteMaskFile(fs::path(GetMaskFolder()) /
                              ("MK_" + std::to_string(wells) + "R" + std::to_string(f) + ".aoi"),
                          *mask);
    }
    ~Bench()
    {
        orvex::camera::SetSimulatedInstrument(nullptr);
        fs::remove_all(m_root);
    }

private:
    fs::path m_root;
    PassingClock m_clock;
    orvex::ScopedClock m_scoped{m_clock};
    std::shared_ptr<orvex::sim::SimulatedInstrument> m_instrument =
        std::make_shared<orvex::sim::SimulatedInstrument>();
};

void BM_Reading1536(benchmark::State& state)
{
    Bench bench(1536);
    {
        MartenManager manager(1536);
        if (manager.Initialize() != 0 || !manager.AreMasksLoaded()) {
            state.SkipWithError("the simulated instrument did not start");
        } else {
            manager.StartRun("");
            for (auto _ : state)
                manager.ReadAsync();
            unsigned long record[32] = {};
            manager.GetResults(1535, record, 32);
            state.counters["well 1536, slot 9"] = double(record[12 + 9]);
            manager.EndRun();
            manager.Terminate();
        }
    }
    // Readings per 60 s hold, on this core.
    state.counters["hold / reading"] = benchmark::Counter(60.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Reading1536)->Unit(benchmark::kMillisecond)->UseRealTime();

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_camera";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

// The Service dialog, timing its handling of each finished image.
class TimedServiceDlg : public orvex::camera::CServiceDlg {
public:
    using CServiceDlg::CServiceDlg;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_CAMERA_ACQUISITION)
            return CServiceDlg::WindowProc(message, wParam, lParam);
        const auto t0 = std::chrono::steady_clock::now();
        const LRESULT r = CServiceDlg::WindowProc(message, wParam, lParam);
        handling += std::chrono::steady_clock::now() - t0;
        return r;
    }
    std::chrono::steady_clock::duration handling{};
};

// The Service dialog's loop at its default 64 ms exposure, 96 wells, raw
// data extracted. Each iteration is one loop image's handling: the
// finished image taken from the camera worker, the per-well values, the
// copy into the viewer, the loop count and the next request, and the
// viewer's repaint. The simulated camera's exposure and frame are not
// counted. Reported as how many times the handling fits in the exposure.
void BM_ServiceLoopImage(benchmark::State& state)
{
    App();
    Bench bench(96);
    InitMartenManagerEXTDLL();
    MartenManager manager(96);
    if (manager.Initialize() != 0 || !manager.AreMasksLoaded()) {
        state.SkipWithError("the simulated instrument did not start");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration total{};
    {
        orvex::fw::ResourceModuleScope scope(orvex::camera::kModuleName);
        TimedServiceDlg dlg(&manager);
        if (!dlg.Create(orvex::camera::IDD_SERVICE, nullptr)) {
            state.SkipWithError("the Service dialog did not open");
            return;
        }
        dlg.SetDlgItemText(orvex::camera::IDC_SVC_DELAY, "0");
        dlg.CheckDlgButton(orvex::camera::IDC_SVC_RESET, 1);
        dlg.OnNotify(BN_CLICKED, orvex::camera::IDC_SVC_LOOP, nullptr);
        int shown = 0;
        // Delivers what is posted until the loop count moves on, then lets
        // the viewer repaint; answers the time that took in the dialog.
        const auto nextImage = [&]() -> std::optional<Clock::duration> {
            dlg.handling = {};
            for (;;) {
                orvex::fw::ProcessPosted();
                if (!dlg.IsLooping())
                    return std::nullopt;
                const int count = dlg.GetDlgItemInt(orvex::camera::IDC_SVC_LOOP_COUNT);
                if (count != shown) {
                    shown = count;
                    const auto t0 = Clock::now();
                    QCoreApplication::processEvents();
                    return dlg.handling + (Clock::now() - t0);
                }
                std::this_thread::yield();
            }
        };
        nextImage(); // the first image sets everything up
        for (auto _ : state) {
            const auto took = nextImage();
            if (!took) {
                state.SkipWithError("the loop stopped");
                break;
            }
            total += *took;
            state.SetIterationTime(std::chrono::duration<double>(*took).count());
        }
        if (dlg.IsLooping())
            dlg.OnNotify(BN_CLICKED, orvex::camera::IDC_SVC_LOOP, nullptr);
        orvex::fw::ProcessPosted();
        dlg.DestroyWindow();
    }
    manager.Terminate();
    const double perImage = std::chrono::duration<double>(total).count() / double(std::max<int64_t>(1, state.iterations()));
    state.counters["exposure / handling"] = perImage > 0 ? 0.064 / perImage : 0.0;
}
BENCHMARK(BM_ServiceLoopImage)->Unit(benchmark::kMillisecond)->UseManualTime();


} // namespace
