// Opening and saving a study of 10 plates of 384 wells with 40 readings
// each (about 12 MB), against copying the same file's bytes.
#include "KVR2FileManager.h"
#include "Studies.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Two timings that share one input: StudyPath builds the study on its first call, and both
// benchmarks read that file in each iteration and write the result under another name.
// BM_StudyOpenAndSave goes through the document class and BM_StudyFileCopy through plain streams.
// Both report bytes per second on the same file size, so the two rates compare directly.
// Everything is written to one scratch folder that lasts until the program ends.
class BenchDoc : public KVR2FileManager {
public:
    using KVR2FileManager::AppendComponent;
};

// A scratch folder, removed when the program ends.
struct Scratch {
    // The process id keeps two runs at the same time out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench_studies_" + std::to_string(::getpid()));
    Scratch() { std::filesystem::create_directories(folder); }
    ~Scratch()
    {
        // With an error code a failed removal is reported instead of thrown; an exception leaving
        // a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

std::filesystem::path Folder()
{
    static const Scratch scratch;
    return scratch.folder;
}

// The study file, built once.
const std::string& StudyPath()
{
    static const std::string path = [] {
        // A static setting that nothing here turns back, so it still holds for the saves timed in
        // BM_StudyOpenAndSave.
        CFile::SetDurableSync(false);
        BenchDoc study;
        study.GetHeader().SetDefaults();
        // Exactly four characters are copied, without a terminator; the plate type below fills its
        // fourth with a space.
        std::copy_n("RQSt", 4, study.GetHeader().m_AssayType);
        std::copy_n("p3C ", 4, study.GetHeader().m_PlateType);
        study.InitMultiplate();
        std::vector<uint16_t> wells(384);
        for (int w = 0; w < 384; ++w)
            wells[static_cast<size_t>(w)] = static_cast<uint16_t>(w + 1);
        for (int p = 0; p < 10; ++p) {
            BenchDoc plate;
            plate.GetHeader().SetDefaults();
            std::copy_n("RelQ", 4, plate.GetHeader().m_AssayType);
            std::copy_n("p3C ", 4, plate.GetHeader().m_PlateType);
            plate.AppendComponent(std::make_unique<CStringComp>("CALR", "cal"));
            plate.InitAcqDataWellNumberArray(wells.data(), 384, kRawDataType);
            for (int f = 0; f < 40; ++f)
                for (int w = 1; w <= 384; ++w) {
                    // Wells count from 1 and readings from 0. The largest value, well 384 in
                    // reading 39 at i = 31, is 2688 + 507 + 31 = 3226, so the cast to 16 bits
                    // loses nothing.
                    KVR2WellRecord r{};
                    r.header[0] = static_cast<uint16_t>(w);
                    for (int i = 0; i < 32; ++i)
                        r.data[i] = static_cast<uint16_t>(w * 7 + f * 13 + i);
                    plate.SetAcqDataWellRecord(&r, f, w, kRawDataType);
                }
            const std::string file = (Folder() / ("plate" + std::to_string(p) + ".kvr")).string();
            plate.SaveToFile(file.c_str(), false);
            study.AddRQPlate(&plate, "Jan 02, 2026 03:04 PM");
        }
        const std::string out = (Folder() / "study.kvm").string();
        study.SaveToFile(out.c_str(), false);
        return out;
    }();
    return path;
}

void BM_StudyOpenAndSave(benchmark::State& state)
{
    // Called before the loop so that building the study is not timed.
    const std::string& path = StudyPath();
    const std::string out = (Folder() / "saved.kvm").string();
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        KVR2FileManager doc;
        if (doc.ReadFromFile(path.c_str(), false) != 0 || doc.SaveToFile(out.c_str(), false) != 0)
            state.SkipWithError("open or save failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_StudyOpenAndSave)->Unit(benchmark::kMillisecond);

// The yardstick: reading the file's bytes and writing them to another file.
void BM_StudyFileCopy(benchmark::State& state)
{
    const std::string& path = StudyPath();
    const std::string out = (Folder() / "copied.kvm").string();
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream o(out, std::ios::binary | std::ios::trunc);
        o.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Closing inside the loop puts the flush of the stream's buffer into the measured time.
        o.close();
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_StudyFileCopy)->Unit(benchmark::kMillisecond);

} // namespace
