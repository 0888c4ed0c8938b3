// Storing and reloading the setup of a 1536-well plate with four detectors
// a well: building the CELS chunk, the atomic save, reading the document
// back and turning its CELLs into well records.
#include "KVR2FileManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kWells = 1536;
constexpr int kColumns = 48;

void FillPlate(KVR2PlateSetup& setup)
{
    setup.SetWellCount(kWells);
    for (int i = 0; i < kWells; ++i) {
        KVR2WellSetup& w = setup.Well(i);
        w.m_Row = static_cast<uint16_t>(i / kColumns);
        w.m_Column = static_cast<uint16_t>(i % kColumns);
        w.m_SampleName.Set("sample " + std::to_string(i));
        for (int d = 0; d < 4; ++d) {
            KVR2WellDetector& det = w.AddDetector();
            det.m_Name.Set("detector " + std::to_string(d));
            det.m_Task.Set(d == 0 ? "Standard" : "Unknown");
            det.m_Quantity = static_cast<float>(i * 10 + d);
        }
    }
}

std::string BenchPath()
{
    return (std::filesystem::temp_directory_path() / ("bench_setup_" + std::to_string(::getpid()) + ".kvr")).string();
}

void BM_StoreAndReloadPlateSetup(benchmark::State& state)
{
    KVR2PlateSetup setup;
    FillPlate(setup);
    const std::string path = BenchPath();
    for (auto _ : state) {
        KVR2FileManager doc;
        doc.ReplacePlateSetup(&setup);
        if (doc.SaveToFile(path.c_str(), false) != 0) {
            state.SkipWithError("save failed");
            break;
        }
        KVR2FileManager back;
        KVR2PlateSetup got;
        if (back.ReadFromFile(path.c_str(), false) != 0 || back.GetPlateSetupInfo(&got) != 0 ||
            got.GetWellCount() != kWells) {
            state.SkipWithError("reload failed");
            break;
        }
        benchmark::DoNotOptimize(got.Well(kWells - 1).m_Detectors.size());
    }
    state.SetItemsProcessed(state.iterations() * kWells);
    std::remove(path.c_str());
}
BENCHMARK(BM_StoreAndReloadPlateSetup)->Unit(benchmark::kMillisecond);

// The chunk alone: building it from the records and the records from it.
void BM_PlateSetupInMemory(benchmark::State& state)
{
    KVR2PlateSetup setup;
    FillPlate(setup);
    KVR2FileManager doc;
    for (auto _ : state) {
        doc.ReplacePlateSetup(&setup);
        KVR2PlateSetup got;
        doc.GetPlateSetupInfo(&got);
        benchmark::DoNotOptimize(got.GetWellCount());
    }
    state.SetItemsProcessed(state.iterations() * kWells);
}
BENCHMARK(BM_PlateSetupInMemory)->Unit(benchmark::kMillisecond);

} // namespace

