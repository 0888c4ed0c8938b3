// The Spectra and Rn exports of a 384-well run of 45 cycles and 149 melting
// readings (the engine tests' standards plate, every well set up, written
// as a run document and opened as the program reads it), each against a
// plain fprintf loop writing the same lines from numbers gathered
// beforehand. The ratios are printed.
#include "BenchTimes.h"
#include "CSHApp.h"
#include "CSHDoc.h"
#include "EndToEndPlate.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "PlateDirector.h"
#include "Presenter.h"
#include "TestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWells = 384;

// One detector's Rn over every reading, as the engine leaves it.
class Rn : public IKXClippedMatrix {
public:
    Rn(const char* detector, std::vector<float> values) : m_Detector(detector), m_Values(std::move(values)) {}
    short GetDetectorCount() const override { return 1; }
    // The count includes the melting readings, 45 + 149 = 194 here, which fits a short easily.
    short GetCycleCount() const override { return static_cast<short>(m_Values.size()); }
    CString GetDetectorName(short) const override { return m_Detector; }
    // The pointer leads into this object's own vector, so it is good only while the object lives.
    // A detector name other than the one given at construction yields null.
    float* GetClippedValuesByProbeName(const char* name) override
    {
        return m_Detector == name ? m_Values.data() : nullptr;
    }

private:
    CString m_Detector;
    std::vector<float> m_Values;
};

// The opened document and the plain numbers that all four benchmarks share. Members are destroyed
// in reverse order, so the document goes before the application object, the presenter and the
// temporary folders it was opened under; keep doc declared after them.
struct ExportRun {
    ExportRun()
    {
        orvex::SetPresenter(&quiet);
        kxtest::E2EOptions options = kxtest::E2EOptions::StandardsPlate();
        options.plateSize = kWells;
        options.setUpWells = kWells;
        kxtest::EndToEndPlate plate(options);
        const std::string path = (roots.Base() / "standards384.kvr").string();
        // A benchmark on a half-made document would give meaningless times, so a failure in the
        // set-up ends the program.
        if (!plate.WriteDocument(path))
            std::abort();
        doc = std::make_unique<CSHDoc>();
        if (doc->GetFileManager()->ReadFromFile(path.c_str(), false) != 0)
            std::abort();
        PlateDirector& director = *doc->GetPlateDirector();
        director.Reset();
        director.ExchangeWithDocument(false, doc.get(), doc->GetFileManager());
        doc->m_nRunType = kRunTypeRealTime;
        KVR2FileManager& fm = *doc->GetFileManager();
        const int frames = plate.Frames();
        for (int w = 1; w <= kWells; ++w) {
            // Made-up but repeatable values from 0.5 to 10.46: well 1 at reading 0 gives 0.01 * 31
            // + 0.5 = 0.81.
            std::vector<float> values(static_cast<size_t>(frames));
            for (int c = 0; c < frames; ++c)
                values[static_cast<size_t>(c)] = 0.01f * static_cast<float>((w * 31 + c * 7) % 997) + 0.5f;
            // The matrix takes a copy of the values, so this must come before the move below
            // empties the vector. Wells count from 1 here, while rn is indexed from 0.
            fm.SetReporterAt(new Rn("FAM1", values), w, false);
            rn.push_back(std::move(values));
        }
        // The same numbers for the plain loops.
        for (int f = 0; f < frames; ++f)
            for (int w = 1; w <= kWells; ++w) {
                // Readings are the outer loop and wells the inner, so a record lands at f * 384 +
                // w - 1: the second reading of well 3 is entry 386. BM_SpectraFprintf walks the
                // list in this same order and relies on it.
                KVR2WellRecord record{};
                if (!fm.GetAcqDataWellRecord(&record, f, w, kRawDataType))
                    std::abort();
                // Filters A to D come from slots 27 down to 24, so the order is turned round here
                // once and the plain loop can print 0 to 3.
                spectra.push_back({record.data[27], record.data[26], record.data[25], record.data[24]});
            }
        // rn holds every reading, melt included; this count limits the plain Rn table to the
        // cycling part.
        cycles = kxtest::kStdCycles;
        null = std::fopen("/dev/null", "w");
    }
    ~ExportRun() { std::fclose(null); }

    orvex::testing::ScopedTempRoots roots;
    orvex::HeadlessPresenter quiet;
    CSHApp app;
    std::unique_ptr<CSHDoc> doc;
    std::vector<std::vector<float>> rn;
    std::vector<std::array<unsigned, 4>> spectra;
    int cycles = 0;
    std::FILE* null = nullptr;
};

// The run sits behind a resettable pointer so that main can destroy it while the QApplication is
// still there. A plain static object would outlive main's locals.
std::unique_ptr<ExportRun>& TheRunSlot()
{
    static std::unique_ptr<ExportRun> run;
    return run;
}

// Built on first use and then kept, because the library may call a benchmark function several
// times while it settles the iteration count. The callers fetch it before their timed loop, so the
// set-up is not measured.
ExportRun& TheRun()
{
    if (!TheRunSlot())
        TheRunSlot() = std::make_unique<ExportRun>();
    return *TheRunSlot();
}

// The table as the export command builds it before the file is written.
void BM_SpectraExport(benchmark::State& state)
{
    ExportRun& r = TheRun();
    size_t bytes = 0;
    // Building the text in memory, copying it out of the stream and handing it to the null device
    // are all timed.
    for (auto _ : state) {
        std::ostringstream out;
        if (r.doc->WriteSpectraTable(out, nullptr) != 0)
            state.SkipWithError("no spectra");
        const std::string text = out.str();
        std::fwrite(text.data(), 1, text.size(), r.null);
        bytes = text.size();
    }
    // Each iteration writes the same table, so the size of the last one stands for all.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SpectraExport)->Unit(benchmark::kMillisecond);

void BM_SpectraFprintf(benchmark::State& state)
{
    ExportRun& r = TheRun();
    for (auto _ : state) {
        std::fprintf(r.null, "Reading,Well,Filter A,Filter B,Filter C,Filter D\r\n");
        size_t i = 0;
        // The number of readings follows from the list's length, since each reading adds exactly
        // 384 entries.
        for (size_t f = 0; f < r.spectra.size() / kWells; ++f)
            for (int w = 1; w <= kWells; ++w, ++i) {
                const auto& v = r.spectra[i];
                std::fprintf(r.null, "%zu,%d,%u,%u,%u,%u\r\n", f + 1, w, v[0], v[1], v[2], v[3]);
            }
    }
}
BENCHMARK(BM_SpectraFprintf)->Unit(benchmark::kMillisecond);

void BM_RnExport(benchmark::State& state)
{
    ExportRun& r = TheRun();
    for (auto _ : state) {
        std::ostringstream out;
        if (r.doc->WriteReporterTable(out, nullptr, false) != 0)
            state.SkipWithError("no Rn");
        const std::string text = out.str();
        std::fwrite(text.data(), 1, text.size(), r.null);
    }
}
BENCHMARK(BM_RnExport)->Unit(benchmark::kMillisecond);

void BM_RnFprintf(benchmark::State& state)
{
    ExportRun& r = TheRun();
    for (auto _ : state) {
        std::fprintf(r.null, "Well,Detector,Reporter Dye");
        for (int c = 1; c <= r.cycles; ++c)
            std::fprintf(r.null, ",Cycle %d", c);
        std::fprintf(r.null, "\r\n");
        for (int w = 1; w <= kWells; ++w) {
            std::fprintf(r.null, "%d,%s,%s", w, "FAM1", "FAM");
            // Only the first 45 values of a well are printed, to match the header's cycle columns.
            for (int c = 0; c < r.cycles; ++c)
                std::fprintf(r.null, ",%f", r.rn[static_cast<size_t>(w - 1)][static_cast<size_t>(c)]);
            std::fprintf(r.null, "\r\n");
        }
    }
}
BENCHMARK(BM_RnFprintf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Must exist before the first benchmark builds the shared run, and outlive it.
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    orvexbench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names are put together from the table's name, giving BM_SpectraExport and
    // BM_SpectraFprintf for example, so renaming a benchmark function means changing this too.
    for (const std::string table : {"Spectra", "Rn"})
        reporter.PrintRatio("BM_" + table + "Export", "BM_" + table + "Fprintf",
                            (table + " export / plain fprintf, 384 wells, 45 + 149 readings").c_str(), "3.0");
    // Done by hand here, as static destruction would come only after the QApplication had gone.
    TheRunSlot().reset();
    benchmark::Shutdown();
    return 0;
}
