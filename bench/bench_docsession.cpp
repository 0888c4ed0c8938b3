// One program session that opens the same finished run document (a 96-well
// run of the engine tests' plate builder, written as the program writes
// it), analyses it as the user's Analyze command does (the application
// plug-in drives the engine and its own analysis) and closes it, N times over (N = 1, 10, 60, in this order, all in one
// process). Each case reports the CPU time of its cycles (first, second,
// last, and the last against the second), the resident memory and the
// heap in use after its last cycle, and how far both grew from the end of
// the session's first cycle: with every document closed, nothing should
// stay of them.
#include "CSHApp.h"
#include "CSHDoc.h"
#include "EndToEndPlate.h"
#include "IKX.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "Presenter.h"
#include "TestSupport.h"
#include "Util.h"

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

double CpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last)
{
    std::vector<double> v(first, last);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Resident memory from /proc/self/statm, in MB.
double ResidentMB()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Bytes the allocator has handed out and not had back, in MB.
double HeapInUseMB() { return double(::mallinfo2().uordblks) / (1024.0 * 1024.0); }

// Boxes (the instrument plug-in is not there) are counted, not printed.
class QuietPresenter : public orvex::HeadlessPresenter {
public:
    int MessageBox(orvex::WindowHandle, const std::string&, const std::string&, unsigned flags) override
    {
        ++boxes;
        return orvex::DefaultAnswer(flags);
    }
    long boxes = 0;
};

struct Session {
    Session()
    {
        orvex::SetPresenter(&quiet);
        orvex::util::SetProgramPathForTesting(ORVEX_BENCH_PROGRAM);
        kxtest::E2EOptions options;
        options.plateSize = 96;
        options.setUpWells = 96;
        kxtest::EndToEndPlate plate(options);
        path = (roots.Base() / "session96.kvr").string();
        if (!plate.WriteDocument(path))
            std::abort();
    }

    // Open, analyse, close; false when the document did not open or the
    // analysis stored nothing.
    bool Cycle()
    {
        auto* doc = new CSHDoc();
        bool ok = doc->OnOpenDocument(path.c_str()) && doc->GetApplication();
        if (ok) {
            doc->Analyze(0);
            IKXMCMatrix* mc = nullptr;
            IKXClippedMatrix* delta = nullptr;
            KVR2FileManager& fm = *doc->GetFileManager();
            ok = fm.GetMCDataAt(mc, 1) && mc && fm.GetReporterAt(nullptr, delta, 1, true) && delta;
        }
        const bool deletes = doc->m_bAutoDelete;
        doc->OnCloseDocument();
        if (!deletes)
            delete doc;
        // What the program's event loop does between the user's commands,
        // the windows' deferred deletions among it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return ok;
    }

    orvex::testing::ScopedTempRoots roots;
    QuietPresenter quiet;
    CSHApp app;
    std::string path;
    // The end of the session's first cycle.
    bool started = false;
    double firstResident = 0, firstHeap = 0;
};

// Made at the first case and ended by main while the application and the
// plug-ins it loaded are still there: a static ended at exit would unload
// the instrument plug-in after both are gone.
std::unique_ptr<Session>& SessionSlot()
{
    static std::unique_ptr<Session> session;
    return session;
}

Session& TheSession()
{
    std::unique_ptr<Session>& session = SessionSlot();
    if (!session)
        session = std::make_unique<Session>();
    return *session;
}

void BM_OpenAnalyseClose(benchmark::State& state)
{
    Session& s = TheSession();
    const int cycles = int(state.range(0));
    std::vector<double> cpu;
    for (auto _ : state) {
        cpu.clear();
        for (int c = 0; c < cycles; ++c) {
            const double start = CpuSeconds();
            if (!s.Cycle()) {
                state.SkipWithError("the document did not open and analyse");
                return;
            }
            cpu.push_back(CpuSeconds() - start);
            if (!s.started) {
                s.started = true;
                s.firstResident = ResidentMB();
                s.firstHeap = HeapInUseMB();
            }
        }
    }
    double total = 0;
    for (double t : cpu)
        total += t;
    state.counters["cpu_ms_per_cycle"] = 1e3 * total / double(cpu.size());
    state.counters["cpu_ms_first"] = 1e3 * cpu.front();
    state.counters["cpu_ms_last"] = 1e3 * cpu.back();
    if (cpu.size() > 1) {
        state.counters["cpu_ms_second"] = 1e3 * cpu[1];
        state.counters["last_vs_second"] = cpu.back() / cpu[1];
    }
    // One cycle's time is at the mercy of a shared machine: the medians of
    // five cycles from the second on and of the last five say the same
    // more steadily.
    if (cpu.size() >= 6) {
        const double early = Median(cpu.begin() + 1, cpu.begin() + 6), late = Median(cpu.end() - 5, cpu.end());
        state.counters["cpu_ms_2to6"] = 1e3 * early;
        state.counters["cpu_ms_last5"] = 1e3 * late;
        state.counters["last5_vs_2to6"] = late / early;
    }
    state.counters["rss_MB"] = ResidentMB();
    state.counters["rss_growth_MB"] = ResidentMB() - s.firstResident;
    state.counters["heap_MB"] = HeapInUseMB();
    state.counters["heap_growth_MB"] = HeapInUseMB() - s.firstHeap;
}
BENCHMARK(BM_OpenAnalyseClose)->ArgName("cycles")->Arg(1)->Arg(10)->Arg(60)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SessionSlot().reset();
    return 0;
}
