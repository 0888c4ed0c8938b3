// One reading of a 1536-well plate on the simulated instrument's rendered
// frames: filters A to D, three exposures, one frame each, through the
// camera manager, the controller link and the plate masks. Exposures pass
// on a clock that moves on when asked to wait. Reported as how many such
// readings fit in the default 60 s reading-step hold.
#include "AOIList.h"
#include "CameraLink.h"
#include "Clock.h"
#include "FrameRenderer.h"
#include "MartenManager.h"
#include "SimulatedInstrument.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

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

void BM_Reading1536(benchmark::State& state)
{
    const fs::path root = fs::temp_directory_path() / ("orvex_camera_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("ORVEX_HOME", (root / "home").c_str(), 1);
    ::setenv("ORVEX_CONFIG_DIR", (root / "config").c_str(), 1);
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
    PassingClock clock;
    orvex::ScopedClock scoped(clock);
    auto instrument = std::make_shared<orvex::sim::SimulatedInstrument>();
    instrument->Renderer().SetPlate(std::make_shared<orvex::sim::PlateModel>(1536));
    orvex::camera::SetSimulatedInstrument(instrument);
    auto mask = MakeSpotMask(1536);
    for (int f = 0; f < 4; ++f)
        WriteMaskFile(fs::path(GetMaskFolder()) / ("MK_1536R" + std::to_string(f) + ".aoi"), *mask);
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
    orvex::camera::SetSimulatedInstrument(nullptr);
    fs::remove_all(root);
}
BENCHMARK(BM_Reading1536)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
