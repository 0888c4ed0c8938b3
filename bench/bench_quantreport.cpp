// The Report tab's table of a whole 384-well plate of four detectors, every
// well selected and sorted by Ct, against filling a plain QTableView with
// the same 1536 x 10 texts. The analysis runs once, outside the loops.
#include "AnalysisSettings.h"
#include "EngineFixtures.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QUResultsViewer.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {


constexpr int kWells = 384;
const char* const kDetectors[4] = {"FAM1", "VIC1", "TET1", "JOE1"};

// Four detectors in every well: standards in column 1, unknowns elsewhere.
struct Plate {
    Plate() : document(kWells), plate(kWells, "")
    {
        static orvex::testing::ScopedTempRoots roots;
        static orvex::HeadlessPresenter quiet;
        orvex::SetPresenter(&quiet);
        for (int w = 1; w <= kWells; ++w) {
            TAGWELL& well = plate.wells[static_cast<size_t>(w)];
            const bool standard = (w - 1) % 24 == 0;
            well.SetSampleName(("Sample " + std::to_string((w - 1) % 24 / 3)).c_str());
            for (int s = 0; s < 4; ++s) {
                well.SetDetector(s, kDetectors[s]);
                well.SetTask(s, standard ? "Standard" : "Unknown");
                const float q = std::pow(10.0f, static_cast<float>((w - 1) / 24 % 6 + 1));
                well.quantity[s] = standard ? q : 0;
                results[kDetectors[s]].SetCt(w - 1, standard ? 36.0f - 3.3f * std::log10(q)
                                                             : 18.0f + static_cast<float>((w * 7 + s) % 17));
            }
            document.SetReading(0, w, {1, 2, 3, 4});
        }
        host.On(SH_CMD_GETFILEMANAGER, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<KVR2FileManager**>(data) = &document.Manager();
            return CXErr(0);
        });
        host.On(SH_CMD_GETPLATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            auto* out = reinterpret_cast<TAGPLATE*>(data);
            for (int w = 1; w <= kWells && out->wells; ++w)
                out->wells[static_cast<size_t>(w)] = plate.wells[static_cast<size_t>(w)];
            return CXErr(0);
        });
        host.On(SH_CMD_LOOKUPRESULTS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const char* name = *reinterpret_cast<const char* const*>(param);
            auto it = results.find(name);
            *reinterpret_cast<CAnalysisSettings**>(data) = it == results.end() ? nullptr : &it->second;
            return CXErr(0);
        });
        app = std::make_unique<CQUInternal>(&host, nullptr);
        app->m_pAnalysis = new CQUAnalysis(app.get(), &host);
        app->m_pAnalysis->Analyze(0);
        parent.Create(nullptr, CRect(0, 0, 1100, 600), 0, false);
        viewer = new CQUResultsViewer(app.get(), &host);
        viewer->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1100, 600), &parent, 0xFFFF, nullptr);
        ONSELECTWELL all;
        ClearWellSelection(all, kWells);
        for (int w = 1; w <= kWells; ++w)
            SelectWell(all, w);
        viewer->OnSelectWell(&all, true);
        // Sorted by Ct, as a click on its header leaves it.
        viewer->Grid().OnLButtonClickedRowCol(0, viewer->Grid().GridColumn(QU_COL_CT), 0, CPoint());
    }
    ~Plate() { parent.DestroyWindow(); }

    kxtest::TestDocument document;
    TAGPLATE plate;
    std::map<CString, CAnalysisSettings> results;
    orvex::testing::RecordingHost host;
    std::unique_ptr<CQUInternal> app;
    CWnd parent;
    CQUResultsViewer* viewer = nullptr;
};

// Made on first use and gone before the application object.
std::unique_ptr<Plate>& ThePlate()
{
    static std::unique_ptr<Plate> plate;
    return plate;
}

Plate& TheRun()
{
    if (!ThePlate())
        ThePlate() = std::make_unique<Plate>();
    return *ThePlate();
}

void BM_Populate384x4(benchmark::State& state)
{
    Plate& p = TheRun();
    for (auto _ : state) {
        p.viewer->Populate(POPULATE_ANALYSIS);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kWells * 4);
}
BENCHMARK(BM_Populate384x4)->Unit(benchmark::kMillisecond);

void BM_PlainTable384x4(benchmark::State& state)
{
    Plate& p = TheRun();
    const std::vector<CQUResultsViewer::Line> lines = p.viewer->BuildLines();
    QStandardItemModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1100, 600);
    view.show();
    for (auto _ : state) {
        model.clear();
        model.setRowCount(static_cast<int>(lines.size()));
        model.setColumnCount(QU_COLUMNS);
        for (size_t r = 0; r < lines.size(); ++r)
            for (int c = 0; c < QU_COLUMNS; ++c)
                model.setItem(static_cast<int>(r), c,
                              new QStandardItem(QString::fromStdString(lines[r][static_cast<size_t>(c)])));
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kWells * 4);
}
BENCHMARK(BM_PlainTable384x4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // On the stack: a function's static would go after Qt's own statics.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    struct Ratio : benchmark::ConsoleReporter {
        std::map<std::string, double> times;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.times["BM_Populate384x4"], b = reporter.times["BM_PlainTable384x4"];
    if (a > 0 && b > 0)
        std::printf("Report table / plain QTableView, 1536 x 10 texts: %.2f (target at most 3.0)\n", a / b);
    std::fflush(stdout);
    ThePlate().reset();
    benchmark::Shutdown();
    return 0;
}
