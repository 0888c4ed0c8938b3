// The engine's five calls on a 96-well and a 384-well run, with the
// diagnostic logging off and on, and a ten-plate study; multicomponenting
// and the five calls on a background calibration document beside an
// ordinary one of the same readings. Documents are built outside the timed
// loops.
//
// With ORVEX_BENCH_WRITE=<folder> the program only writes the runs' inputs
// there (one sub-folder per case) for bench/reference_timing.py and exits.
// With ORVEX_BENCH_DUMP=<file> it only writes every result of the timed
// cases there, each value as its bits, and exits: two builds' dumps are
// equal exactly when their engines' answers are.
#include "AnalysisSettings.h"
#include "EndToEndPlate.h"
#include "EngineBench.h"
#include "KXMultiPlate.h"
#include "RequestIds.h"
#include "Util.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using kxbench::Plate;
using kxbench::Quiet;
using kxbench::Roots;
using kxtest::E2EOptions;
using kxtest::EndToEndPlate;

namespace {

constexpr int kStudyPlates = 10;

void SetDiagnostics(bool on)
{
    CRegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false))
        key.SetDWORD("AnalysisDiagnosticsLogging", on ? 1 : 0);
}

// The test host records every request it answers; a real host keeps no
// such log, so it is emptied between iterations, untimed, instead of
// growing through the whole run.
void ForgetCalls(benchmark::State& state, orvex::testing::RecordingHost& host)
{
    state.PauseTiming();
    host.ClearCalls();
    state.ResumeTiming();
}

void BM_FiveCalls(benchmark::State& state)
{
    Roots();
    orvex::ScopedPresenter quiet(Quiet());
    const int size = int(state.range(0));
    SetDiagnostics(state.range(1) != 0);
    EndToEndPlate run(Plate(size));
    std::unique_ptr<KVRAnalysisManager> engine;
    for (auto _ : state) {
        // A fresh engine each time: an engine keeps multicomponenting work
        // between analyses of an unchanged run, and the numpy reference
        // does the whole analysis every time.
        state.PauseTiming();
        engine.reset(); // the last one goes untimed too
        engine = std::make_unique<KVRAnalysisManager>(&run.Host());
        state.ResumeTiming();
        benchmark::DoNotOptimize(EndToEndPlate::RunFive(*engine));
        ForgetCalls(state, run.Host());
    }
    SetDiagnostics(false);
    state.SetItemsProcessed(state.iterations() * size);
    state.SetLabel(state.range(1) ? "diagnostics on" : "diagnostics off");
}
BENCHMARK(BM_FiveCalls)->ArgNames({"wells", "diag"})->Args({96, 0})->Args({96, 1})->Args({384, 0})->Args({384, 1})
    ->Unit(benchmark::kMillisecond);

// Every reading's values 0 to 23 as a background reading holds them: per
// filter three exposures and counts on the line whose slope is the
// filter's reading, so that the document's correction gives back about the
// readings the run has; then the document is a background document or not.
void MakeBackgroundReadings(EndToEndPlate& run, bool background)
{
    KVR2FileManager& fm = run.Document().Manager();
    const int frames = fm.GetDataFrameCount(kRawDataType);
    for (int f = 0; f < frames; ++f)
        for (int w = 1; w <= run.Options().plateSize; ++w) {
            KVR2WellRecord record{};
            if (!fm.GetAcqDataWellRecord(&record, f, w, kRawDataType) || record.header[0] == 0)
                continue;
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 3; ++j) {
                    const int exposure = 10 << j;
                    const double counts = 200.0 / exposure + record.data[24 + k];
                    record.data[3 * k + j] = uint16_t(exposure);
                    record.data[12 + 3 * k + j] = uint16_t(std::min(std::lround(counts), 65535L));
                }
            fm.SetAcqDataWellRecord(&record, f, w, kRawDataType);
        }
    std::memcpy(fm.GetHeader().m_AssayType, background ? "BGND" : "AbsQ", 4);
}

// The spectra as the document gives them (LoadSpectrum's), corrected or
// not: multicomponenting alone, or the five calls; a fresh engine each time.
void BM_DocumentSpectra(benchmark::State& state)
{
    Roots();
    orvex::ScopedPresenter quiet(Quiet());
    SetDiagnostics(false);
    const bool background = state.range(0) != 0, five = state.range(1) == 5;
    EndToEndPlate run(Plate(96));
    MakeBackgroundReadings(run, background);
    std::unique_ptr<KVRAnalysisManager> engine;
    for (auto _ : state) {
        state.PauseTiming();
        engine.reset();
        engine = std::make_unique<KVRAnalysisManager>(&run.Host());
        state.ResumeTiming();
        if (five)
            benchmark::DoNotOptimize(EndToEndPlate::RunFive(*engine));
        else
            benchmark::DoNotOptimize(engine->Multicomponent(nullptr).GetID());
        ForgetCalls(state, run.Host());
    }
    state.SetItemsProcessed(state.iterations() * 96);
    state.SetLabel(background ? "background document" : "ordinary document");
}
BENCHMARK(BM_DocumentSpectra)->ArgNames({"background", "calls"})->Args({0, 1})->Args({1, 1})->Args({0, 5})
    ->Args({1, 5})->Unit(benchmark::kMillisecond);

std::string PlateName(int p) { return "Plate" + std::to_string(p + 1); }

// A study of ten 96-well plates, each a whole run of its own seed, embedded
// in one document; the host answers each plate's wells and detectors.
class Study {
public:
    Study() : host(&doc.Manager())
    {
        for (int p = 0; p < kStudyPlates; ++p) {
            E2EOptions o = Plate(96);
            o.seed = 100 + unsigned(p);
            EndToEndPlate plate(o);
            const std::string name = PlateName(p);
            plate.Document().Manager().SafeOpen(("/nonexistent/" + name + ".kvr").c_str(), 0, 0);
            doc.Manager().AddRQPlate(&plate.Document().Manager(), "Dec 15, 2026 06:00 AM");
            doc.Manager().AddAnalysisSettingsMap(name.c_str(), new CAnalysisSettingsMap());
            wells.emplace(name, plate.Host().plate);
            if (p == 0) {
                host.dyeList = plate.Host().dyeList;
                host.meltingStart = plate.Host().meltingStart;
            }
        }
        doc.Manager().SetPassiveReference("ROX");
        host.On(SH_CMD_GETPLATEWELLS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const char* name = reinterpret_cast<const char*>(param);
            auto it = name ? wells.find(name) : wells.end();
            if (data)
                *reinterpret_cast<TAGPLATE**>(data) = it == wells.end() ? nullptr : &it->second;
            return CXErr(0);
        });
        host.On(SH_CMD_GETPLATEDETECTORS, [](CXDispatch*, int32_t, intptr_t param, intptr_t) {
            if (auto* list = reinterpret_cast<CStringList*>(param))
                *list = {"FAM1", "VIC1"};
            return CXErr(0);
        });
        for (const char* d : {"FAM1", "VIC1"}) {
            TAGPROBE& probe = host.AddDetector(d, d[0] == 'F' ? "FAM" : "VIC");
            for (int p = 0; p < kStudyPlates; ++p)
                doc.Manager().AddDetectorToAnalysisSettingsMap(probe, PlateName(p).c_str());
            CAnalysisSettings* s = nullptr;
            doc.Manager().GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings(d, s);
            s->m_AutoCt = s->m_AutoBaseline = d[0] == 'V' ? 1 : 0;
            s->m_BaselineStart = 3;
            s->m_BaselineEnd = 15;
            s->m_Threshold = 0.2f;
        }
    }

    // Per plate PrepareAnalysis, Multicomponent, BuildReporterMatrices; the
    // common threshold; per plate CallCts.
    long Analyse(CMultiPlateAnalysisManager& engine)
    {
        long answers = 0;
        for (int p = 0; p < kStudyPlates; ++p) {
            const std::string name = PlateName(p);
            answers += engine.PrepareAnalysis(name.c_str()).GetID();
            answers += engine.Multicomponent(name.c_str()).GetID();
            answers += engine.BuildReporterMatrices(name.c_str(), true).GetID();
        }
        answers += engine.ComputeGlobalThreshold().GetID();
        for (int p = 0; p < kStudyPlates; ++p)
            answers += engine.CallCts(PlateName(p).c_str()).GetID();
        return answers;
    }

    kxtest::TestDocument doc;
    kxtest::EngineTestHost host;
    std::map<CString, TAGPLATE> wells;
};

void BM_TenPlateStudy(benchmark::State& state)
{
    Roots();
    orvex::ScopedPresenter quiet(Quiet());
    SetDiagnostics(false);
    Study study;
    CMultiPlateAnalysisManager engine(&study.host);
    if (study.Analyse(engine) != 0) {
        state.SkipWithError("the study's analysis failed");
        return;
    }
    std::unique_ptr<CMultiPlateAnalysisManager> fresh;
    for (auto _ : state) {
        state.PauseTiming();
        fresh.reset();
        fresh = std::make_unique<CMultiPlateAnalysisManager>(&study.host);
        state.ResumeTiming();
        benchmark::DoNotOptimize(study.Analyse(*fresh));
        ForgetCalls(state, study.host);
    }
    state.SetItemsProcessed(state.iterations() * kStudyPlates * 96);
}
BENCHMARK(BM_TenPlateStudy)->Unit(benchmark::kMillisecond);

// The inputs of every case, for the reference's timing, before the
// benchmarks' main runs.
const bool kWroteInputs = [] {
    const char* folder = std::getenv("ORVEX_BENCH_WRITE");
    if (!folder || !*folder)
        return false;
    const std::string base = folder;
    for (int size : {96, 384})
        EndToEndPlate(Plate(size)).WriteInputs(base + "/plate" + std::to_string(size));
    for (int p = 0; p < kStudyPlates; ++p) {
        E2EOptions o = Plate(96);
        o.seed = 100 + unsigned(p);
        EndToEndPlate(o).WriteInputs(base + "/study/" + PlateName(p));
    }
    std::fflush(nullptr);
    std::_Exit(0);
}();

// ---------------------------------------------------------------- dump

uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

void DumpRow(std::FILE* out, const char* what, const float* v, int n)
{
    std::fprintf(out, "%s", what);
    for (int i = 0; v && i < n; ++i)
        std::fprintf(out, " %08x", Bits(v[i]));
    std::fprintf(out, v ? "\n" : " none\n");
}

void DumpSettings(std::FILE* out, KVR2FileManager& fm, const char* plate)
{
    const CAnalysisSettingsMap* map = fm.GetAnalysisSettingsMap(plate);
    if (!map)
        return;
    for (const auto& [name, s] : *map) {
        std::fprintf(out, "settings %s %s: %d %d %08x %d %d %d\n", plate ? plate : "-", name.c_str(),
                     s->m_BaselineStart, s->m_BaselineEnd, Bits(s->m_Threshold), s->m_AutoBaseline, s->m_AutoCt,
                     s->m_DAQF);
        for (const CWellCt& e : s->m_CtList)
            std::fprintf(out, "  ct %d %08x %u %u\n", e.m_Well, Bits(e.m_Ct), e.m_BaselineStart, e.m_BaselineEnd);
    }
}

void DumpPlate(std::FILE* out, KVR2FileManager& fm, const char* plate, const TAGPLATE* wells)
{
    const int size = fm.GetPlateSize();
    for (int w = 1; w <= size; ++w) {
        std::fprintf(out, "well %s %d\n", plate ? plate : "-", w);
        if (wells && wells->wells && w <= wells->wellCount) {
            const TAGWELL& r = wells->wells[w];
            std::fprintf(out, " record %d %d %d %d %d %d\n", r.valid, r.omitted, r.ctStatus[0], r.ctStatus[1],
                         r.ctStatus[2], r.ctStatus[3]);
        }
        IKXMCMatrix* mc = nullptr;
        if (plate ? fm.GetMCDataAt(plate, mc, w) : fm.GetMCDataAt(mc, w); mc)
            for (int i = 0; i < mc->GetDyeCount(); ++i) {
                CString name;
                mc->GetDyeName(i, name);
                DumpRow(out, (" mc " + name).c_str(), mc->GetDyeValues(name), mc->GetCycleCount());
            }
        for (bool second : {false, true}) {
            IKXClippedMatrix* m = nullptr;
            if (plate ? fm.GetReporterAt(plate, m, w, second) : fm.GetReporterAt(m, w, second); !m)
                continue;
            for (short d = 0; d < m->GetDetectorCount(); ++d) {
                const CString name = m->GetDetectorName(d);
                DumpRow(out, ((second ? " second " : " rn ") + name).c_str(),
                        m->GetClippedValuesByProbeName(name.c_str()), m->GetCycleCount());
            }
        }
        IKXMeltingPoints* melt = nullptr;
        if (!plate && fm.GetMeltingDataAt(melt, w) && melt)
            for (short d = 0; d < melt->GetDetectorCount(); ++d) {
                const CString name = melt->GetDetectorName(d);
                const int n = melt->GetPointCount();
                DumpRow(out, (" temperature " + name).c_str(), melt->GetTemperatures(name.c_str()), n);
                DumpRow(out, (" smoothed " + name).c_str(), melt->GetSmoothedCurve(name.c_str()), n);
                DumpRow(out, (" derivative " + name).c_str(), melt->GetNegativeDerivative(name.c_str()), n);
            }
    }
    DumpSettings(out, fm, plate);
}

// The files the engine wrote into the logs folder, whole.
void DumpLogs(std::FILE* out)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(GetSystemLogsFolder()))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(out, "file %s %zu\n%s\n", f.filename().c_str(), text.size(), text.c_str());
    }
}

void DumpFive(std::FILE* out, const char* title, EndToEndPlate& run, int analyses)
{
    KVRAnalysisManager engine(&run.Host());
    for (int a = 0; a < analyses; ++a) {
        const auto answers = EndToEndPlate::RunFive(engine);
        std::fprintf(out, "case %s analysis %d: %ld %ld %ld %ld %ld\n", title, a, answers[0], answers[1],
                     answers[2], answers[3], answers[4]);
        DumpPlate(out, run.Document().Manager(), nullptr, &run.Host().plate);
        DumpSettings(out, run.Document().Manager(), nullptr);
        DumpLogs(out);
    }
}

const bool kDumped = [] {
    const char* path = std::getenv("ORVEX_BENCH_DUMP");
    if (!path || !*path)
        return false;
    Roots();
    orvex::ScopedPresenter quiet(Quiet());
    std::FILE* out = std::fopen(path, "w");
    for (int diag : {0, 1})
        for (int size : {96, 384}) {
            SetDiagnostics(diag != 0);
            EndToEndPlate run(Plate(size));
            DumpFive(out, ("wells " + std::to_string(size) + " diag " + std::to_string(diag)).c_str(), run, 2);
        }
    SetDiagnostics(false);
    for (bool background : {false, true}) {
        EndToEndPlate run(Plate(96));
        MakeBackgroundReadings(run, background);
        DumpFive(out, background ? "background" : "ordinary", run, 2);
    }
    {
        // A run in progress: the engine kept between analyses as frames come.
        EndToEndPlate run(Plate(96));
        run.KeepFrames(38);
        KVRAnalysisManager engine(&run.Host());
        for (int f = 38; f <= run.Frames(); ++f) {
            const auto answers = EndToEndPlate::RunFive(engine);
            std::fprintf(out, "case frames %d: %ld %ld %ld %ld %ld\n", f, answers[0], answers[1], answers[2],
                         answers[3], answers[4]);
            DumpPlate(out, run.Document().Manager(), nullptr, &run.Host().plate);
            DumpSettings(out, run.Document().Manager(), nullptr);
            run.AddFrame();
        }
    }
    {
        Study study;
        CMultiPlateAnalysisManager engine(&study.host);
        for (int a = 0; a < 2; ++a) {
            std::fprintf(out, "case study analysis %d: %ld\n", a, study.Analyse(engine));
            for (int p = 0; p < kStudyPlates; ++p) {
                const std::string name = PlateName(p);
                DumpPlate(out, study.doc.Manager(), name.c_str(), &study.wells.at(name));
            }
            DumpSettings(out, study.doc.Manager(), nullptr);
            DumpLogs(out);
        }
    }
    std::fclose(out);
    std::fflush(nullptr);
    std::_Exit(0);
}();

} // namespace
