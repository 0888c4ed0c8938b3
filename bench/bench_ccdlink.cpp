// One acquisition through the simulated controller: register writes, seven
// bulk transfers, the tap re-order and the image cut.
#include "CcdLink.h"
#include "CcdLinkTesting.h"
#include "SimulatedController.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct Setup {
    Setup()
    {
        folder = std::filesystem::temp_directory_path() / "ccdlink_bench";
        std::filesystem::create_directories(folder);
        for (const char* name : {"PixelRam", "ScanRam", "StartState"})
            std::ofstream(folder / name, std::ios::trunc);
        // State is reset before the simulated transport and the folder are set, and both are in
        // place when ccInitDLL runs.
        orvex::ccdlink::ResetForTest();
        sim = std::make_shared<orvex::usb::SimulatedController>();
        orvex::ccdlink::SetTransport(sim);
        orvex::ccdlink::SetFirmwareFolder(folder);
        unsigned short status = 0;
        // Start-up is given the addresses of the two event members, and only an answer of 1 counts
        // as success.
        ok = ccInitDLL(&status, &readoutDone, &imageReady) == 1;
    }
    ~Setup()
    {
        // Shutdown comes first in the destructor's body, while the events and the simulator still
        // exist; the folder goes last.
        ccShutDownDLL(0, 5000);
        orvex::ccdlink::ResetForTest();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::shared_ptr<orvex::usb::SimulatedController> sim;
    ccEvent readoutDone, imageReady;
    bool ok = false;
};

void BM_Acquisition(benchmark::State& state)
{
    Setup setup;
    if (!setup.ok) {
        state.SkipWithError("start-up failed");
        return;
    }
    std::vector<unsigned short> image(153600);
    for (auto _ : state) {
        // Both events are cleared before each start, so a signal left by the previous iteration
        // cannot end the wait early.
        setup.imageReady.Reset();
        setup.readoutDone.Reset();
        ccStartAcquisition();
        setup.imageReady.Wait(std::chrono::seconds(10));
        if (!ccGetImage(static_cast<int>(image.size()), image.data())) {
            state.SkipWithError("acquisition failed");
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    // Counts 378880 bytes per iteration, more than the 307200 bytes that the 153600 two-byte
    // pixels of the image take.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 378880);
}
BENCHMARK(BM_Acquisition)->Unit(benchmark::kMillisecond);

} // namespace
