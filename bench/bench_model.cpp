// Reading and writing a document of a few thousand small chunks in
// containers: the cost of the buffered file layer and of the atomic save.
#include "KVR2FileManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class BenchDoc : public KVR2FileManager {
public:
    // containers x 10 value and text children each.
    void Fill(int containers)
    {
        // Each container carries five number and text pairs, so it counts as 11 components with
        // itself: 300 containers make 3300 and 3000 make 33000. The benchmarks' item counts use
        // that 11.
        for (int i = 0; i < containers; ++i) {
            auto c = std::make_unique<CContainerComp>("CNTL");
            for (int k = 0; k < 5; ++k) {
                c->AddChild(new CLongComp("TSMP", static_cast<uint32_t>(i * k)));
                c->AddChild(new CStringComp("SPNM", "well " + std::to_string(i)));
            }
            AppendComponent(std::move(c));
        }
    }
};

std::string BenchPath()
{
    // The process id keeps two runs of the program apart. Within one run the benchmarks share this
    // path, so each removes the file when it is done.
    return (std::filesystem::temp_directory_path() / ("bench_model_" + std::to_string(::getpid()) + ".kvr")).string();
}

void BM_SaveDocument(benchmark::State& state)
{
    BenchDoc doc;
    doc.Fill(static_cast<int>(state.range(0)));
    const std::string path = BenchPath();
    for (auto _ : state) {
        // From the second iteration on a file is already there, so the usual case measured is a
        // save over an existing document.
        if (doc.SaveToFile(path.c_str(), false) != 0)
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveDocument)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// The same bytes written in place, without the temporary and its sync.
void BM_WriteInPlace(benchmark::State& state)
{
    BenchDoc doc;
    doc.Fill(static_cast<int>(state.range(0)));
    const std::string path = BenchPath();
    for (auto _ : state) {
        // Opening and closing are timed with the writing, as they are part of what a save costs
        // too.
        doc.SafeOpen(path.c_str(), 1, 0);
        if (doc.WriteComponentFile(nullptr) != 0)
            state.SkipWithError("write failed");
        doc.Close();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteInPlace)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state)
{
    BenchDoc doc;
    doc.Fill(static_cast<int>(state.range(0)));
    const std::string path = BenchPath();
    // Written once before the loop, so only the reading is timed.
    doc.SaveToFile(path.c_str(), false);
    for (auto _ : state) {
        // A new manager for each iteration starts empty; making it and freeing its components
        // count towards the time.
        KVR2FileManager back;
        if (back.ReadFromFile(path.c_str(), false) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(back.GetAllComponentCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadDocument)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace
