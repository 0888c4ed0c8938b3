#include "Util.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Settings and logs in a folder of their own for the whole run.
class BenchRoots {
public:
    BenchRoots()
    {
        std::string templ = (fs::temp_directory_path() / "orvex-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()))
            m_base = templ;
        ::setenv("ORVEX_CONFIG_DIR", (m_base / "config").c_str(), 1);
        ::setenv("ORVEX_HOME", (m_base / "home").c_str(), 1);
    }
    ~BenchRoots()
    {
        std::error_code ec;
        fs::remove_all(m_base, ec);
    }
    const fs::path& Base() const { return m_base; }

private:
    fs::path m_base;
};

BenchRoots& Roots()
{
    static BenchRoots roots;
    return roots;
}

} // namespace

// One flag read as every caller does it: open the key, query, close. The
// hive file is only looked at (stat), not parsed, while it stays unchanged.
static void BM_ReadRegistryFlag(benchmark::State& state)
{
    Roots();
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    for (int i = 0; i < state.range(0); ++i)
        WriteRegistryDWORD(false, ("Filler " + std::to_string(i)).c_str(), DWORD(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadRegistryFlag(false, "Simulation Mode", 0));
}
BENCHMARK(BM_ReadRegistryFlag)->Arg(0)->Arg(100);

// Diagnostics log lines, each call opening, appending and closing the file.
static void BM_WriteLog(benchmark::State& state)
{
    const std::string path = (Roots().Base() / "bench.log").string();
    WriteLog(true, path, "start");
    long lines = 0;
    for (auto _ : state) {
        WriteLog(false, path, "well %d cycle %d Rn %f", int(lines % 96), int(lines % 40), 0.125 * double(lines));
        ++lines;
        if (lines % 100000 == 0)
            WriteLog(true, path, "restart"); // keep the file small
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteLog);
