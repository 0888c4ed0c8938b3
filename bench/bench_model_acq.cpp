// Frame commits during a run against the plain cost of writing and flushing
// the same bytes; frame reads from memory and from a file; loading a run.
#include "KVR2FileManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Makes AppendComponent public for this type; the rest is the file manager as it is.
class RunDoc : public KVR2FileManager {
public:
    using KVR2FileManager::AppendComponent;
};

// The tag gives each benchmark a file of its own, and the process id keeps two runs of the program
// apart.
std::string BenchPath(const char* what)
{
    return (std::filesystem::temp_directory_path() /
            ("bench_acq_" + std::string(what) + "_" + std::to_string(::getpid()) + ".kvr"))
        .string();
}

// Each value is well + slot + frame, so neighbouring wells and frames differ: well 3 in frame 2
// holds 5 in slot 0 and 36 in slot 31. The header carries the well number and is otherwise zero.
KVR2WellRecord Reading(int well, int frame)
{
    KVR2WellRecord r{};
    r.header[0] = static_cast<uint16_t>(well);
    for (int i = 0; i < 32; ++i)
        r.data[i] = static_cast<uint16_t>(well + i + frame);
    return r;
}

// Brings the document to the state a run has before its first frame. The save puts a file at the
// path for the commits to work on, and the well numbers, counted from 1, are set before any record
// is stored.
void StartRun(RunDoc& doc, const std::string& path, int wells)
{
    doc.Reset();
    doc.GetHeader().SetDefaults();
    doc.SaveToFile(path.c_str(), false);
    std::vector<uint16_t> numbers(wells);
    for (int w = 0; w < wells; ++w)
        numbers[w] = static_cast<uint16_t>(w + 1);
    doc.InitAcqDataWellNumberArray(numbers.data(), static_cast<uint16_t>(wells), kRawDataType);
}

void SetAll(RunDoc& doc, int frame, int wells)
{
    // Wells count from 1 but frames from 0, here and in the calls that commit and read them.
    for (int w = 1; w <= wells; ++w) {
        const KVR2WellRecord r = Reading(w, frame);
        doc.SetAcqDataWellRecord(&r, frame, w, kRawDataType);
    }
}

// range(0): wells; range(1): 1 with the flush to disk, 0 without.
void BM_Commit40Frames(benchmark::State& state)
{
    const int wells = static_cast<int>(state.range(0));
    // The switch is static and so holds for the whole process. It is turned on again after the
    // loop, or the benchmarks that follow would commit without flushing.
    CFile::SetDurableSync(state.range(1) != 0);
    const std::string path = BenchPath("commit");
    for (auto _ : state) {
        // Every iteration starts a new run on the same path with the clock stopped, so the 40
        // commits begin from an empty document each time.
        state.PauseTiming();
        RunDoc doc;
        StartRun(doc, path, wells);
        state.ResumeTiming();
        for (int f = 0; f < 40; ++f) {
            // Storing the records is timed together with the commit, as each frame needs both.
            SetAll(doc, f, wells);
            if (doc.CommitAcqDataFrame(path.c_str(), f, kRawDataType) != 0)
                state.SkipWithError("commit failed");
        }
    }
    CFile::SetDurableSync(true);
    // 80 bytes a well: 40 frames of 96 wells come to 307,200 bytes.
    state.SetBytesProcessed(state.iterations() * 40 * 80 * wells);
    std::remove(path.c_str());
}
BENCHMARK(BM_Commit40Frames)->Args({96, 0})->Args({96, 1})->Args({1536, 0})->Args({1536, 1})->Unit(benchmark::kMillisecond);

// One frame committed, against the floor: 80N bytes appended, 4 rewritten,
// each flushed, with plain POSIX calls.
void BM_CommitOneFrame(benchmark::State& state)
{
    const int wells = static_cast<int>(state.range(0));
    const std::string path = BenchPath("one");
    RunDoc doc;
    StartRun(doc, path, wells);
    // The frame number goes up with each iteration, so every commit adds a new frame to a growing
    // document instead of replacing one.
    int frame = 0;
    for (auto _ : state) {
        SetAll(doc, frame, wells);
        if (doc.CommitAcqDataFrame(path.c_str(), frame, kRawDataType) != 0)
            state.SkipWithError("commit failed");
        ++frame;
    }
    state.SetBytesProcessed(state.iterations() * 80 * wells);
    std::remove(path.c_str());
}
BENCHMARK(BM_CommitOneFrame)->Arg(1536);

void BM_PosixAppendAndFlush(benchmark::State& state)
{
    const int wells = static_cast<int>(state.range(0));
    const std::string path = BenchPath("posix");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    // As many bytes as one frame of 80-byte records, 122,880 for 1536 wells. They are made before
    // the loop, so no time goes into preparing data.
    std::vector<uint8_t> bytes(80 * wells, 7);
    const uint8_t size[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fdatasync(fd) != 0 ||
            ::pwrite(fd, size, 4, 0) != 4 || ::fdatasync(fd) != 0)
            state.SkipWithError("write failed");
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * 80 * wells);
    std::remove(path.c_str());
}
BENCHMARK(BM_PosixAppendAndFlush)->Arg(1536);

void BM_ReadFrameInMemory(benchmark::State& state)
{
    const int wells = static_cast<int>(state.range(0));
    RunDoc doc;
    const std::string path = BenchPath("mem");
    StartRun(doc, path, wells);
    SetAll(doc, 0, wells);
    // One result object serves all iterations. Its records array belongs to the caller, who frees
    // it with delete[] after the loop.
    KVR2FrameData out;
    for (auto _ : state) {
        doc.ReadDataFrame(0, &out, kRawDataType);
        benchmark::DoNotOptimize(out.records);
    }
    delete[] out.records;
    // Gives the library the plate size, from which it fits the times of the three sizes to a
    // straight line.
    state.SetComplexityN(wells);
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadFrameInMemory)->Arg(96)->Arg(384)->Arg(1536)->Complexity(benchmark::oN);

void BM_ReadFrameByPath(benchmark::State& state)
{
    const int wells = static_cast<int>(state.range(0));
    RunDoc doc;
    const std::string path = BenchPath("path");
    StartRun(doc, path, wells);
    // All 40 frames are stored before the one save, so the file is complete when the reading
    // starts.
    for (int f = 0; f < 40; ++f)
        SetAll(doc, f, wells);
    doc.SaveToFile(path.c_str(), false);
    KVR2FrameData out;
    for (auto _ : state) {
        // This overload takes a path and reads from the saved file. Frame 20 lies in the middle of
        // the 40, so the read is neither the first nor the last frame.
        if (doc.ReadDataFrame(path.c_str(), 20, &out, kRawDataType) != 0)
            state.SkipWithError("read failed");
    }
    delete[] out.records;
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadFrameByPath)->Arg(96)->Arg(1536);

void BM_Load40FrameRun(benchmark::State& state)
{
    const int wells = static_cast<int>(state.range(0));
    RunDoc doc;
    const std::string path = BenchPath("load");
    StartRun(doc, path, wells);
    for (int f = 0; f < 40; ++f)
        SetAll(doc, f, wells);
    doc.SaveToFile(path.c_str(), false);
    for (auto _ : state) {
        // The manager is new each time, so nothing loaded earlier is reused; freeing the loaded
        // run is part of the time.
        KVR2FileManager back;
        if (back.ReadFromFile(path.c_str(), false) != 0)
            state.SkipWithError("load failed");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_Load40FrameRun)->Arg(96)->Arg(1536)->Unit(benchmark::kMillisecond);

} // namespace
