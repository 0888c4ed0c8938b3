// One finished reading of a 384-well plate (the largest a run document
// holds) made into a frame of a run
// document on disk and committed, as the instrument does on the user
// interface thread after each plate reading. Reported as how many such
// frames fit in the default 60 s reading-step hold.
#include "AcqData.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "MartenManager.h"
#include "ReadingProcessing.h"
#include "TCWrapper.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWells = 384;

void BM_ProcessReading384(benchmark::State& state)
{
    const fs::path root = fs::temp_directory_path() / ("orvex_marten2_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("ORVEX_HOME", (root / "home").c_str(), 1);
    ::setenv("ORVEX_CONFIG_DIR", (root / "config").c_str(), 1);
    const std::string path = (root / "run.kvr").string();
    {
        KVR2FileManager doc;
        doc.GetHeader().SetDefaults();
        std::memcpy(doc.GetHeader().m_PlateType, "p3C ", 4);
        doc.SaveToFile(path.c_str(), false);
        std::vector<uint16_t> numbers(kWells);
        for (int w = 0; w < kWells; ++w)
            numbers[size_t(w)] = uint16_t(w + 1);
        doc.InitAcqDataWellNumberArray(numbers.data(), kWells, kRawDataType);
        // No cycler: the processing never talks to it.
        CInstrumentKTC instrument(nullptr, nullptr);
        instrument.SetFileManager(&doc);
        instrument.SetCameraManager(std::make_unique<MartenManager>(kWells));
        // A pre-read stores its one frame again at each reading: the same
        // work and commit as a cycle's frame, on a file that stays small.
        instrument.SetRunKind(kRunKindPlateRead);
        instrument.SetStartSubMode(kStartPreRead);
        std::vector<unsigned long> words(size_t(kWells) * kReadingWords, 0);
        for (int w = 0; w < kWells; ++w)
            for (int s = 0; s < kReadingSlots; ++s) {
                words[size_t(w) * kReadingWords + size_t(s)] = 250u << (s % 3);
                words[size_t(w) * kReadingWords + 12 + size_t(s)] = 1000u + unsigned(w) * 7u + unsigned(s);
            }
        CInstrumentKTC::ReadingTaken taken;
        taken.status.stage = 1;
        taken.status.step = 2;
        taken.temperature = 600;
        uint16_t cycle = 0;
        for (auto _ : state) {
            taken.status.cycle = ++cycle;
            taken.requested = instrument.m_readingsRequested.load();
            instrument.ProcessReading(words, taken);
        }
        state.counters["frames"] = double(doc.GetDataFrameCount(kRawDataType));
    }
    state.counters["hold / reading"] = benchmark::Counter(60.0, benchmark::Counter::kIsIterationInvariantRate);
    fs::remove_all(root);
}
BENCHMARK(BM_ProcessReading384)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

} // namespace
