// The engine's five calls on a 96-well and a 384-well run, with the
// diagnostic logging off and on, and a ten-plate study; multicomponenting
// and the five calls on a background calibration document beside an
// ordinary one of the same readings. Documents are built outside the timed
// loops.
//
// With ORVEX_BENCH_WRITE=<folder> the program only writes the runs' inputs
// there (one sub-folder per case) for bench/reference_timing.py and exits.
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

} // namespace
