// The Report tab's table of a whole 384-well plate of four detectors, every
// well selected and sorted by Ct, against filling a plain QTableView with
// the same 1536 x 10 texts; and the printed report of a 96-well plate of
// four detectors. The analysis runs once, outside the loops.
#include "AnalysisSettings.h"
#include "BenchTimes.h"
#include "EngineFixtures.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QUResultsViewer.h"
#include "ReportPrint.h"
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


// Times the refill of the report table, a plain Qt table given the same texts, and a printed
// report. The two table benchmarks use one 384-well Plate and the report a 96-well one, each made
// by TheRun() when first asked for. A Plate connects a recording host to its own wells and
// results, runs the analysis through that host, then opens a viewer on it with every well
// selected. The benchmarks work on that finished viewer.
constexpr int kWells = 384;
const char* const kDetectors[4] = {"FAM1", "VIC1", "TET1", "JOE1"};

// Four detectors in every well: standards in column 1, unknowns elsewhere.
struct Plate {
    // The order matters: wells and results are filled first, then the host's handlers are
    // installed, and only then are the analysis and the viewer made, since they get their data by
    // asking the host. The roots and the presenter are static, so both plates share them.
    explicit Plate(int wells) : document(wells), plate(wells, "")
    {
        static orvex::testing::ScopedTempRoots roots;
        static orvex::HeadlessPresenter quiet;
        orvex::SetPresenter(&quiet);
        // Sizes other than 384 are laid out in 12 columns.
        const int columns = wells == 384 ? 24 : 12;
        for (int w = 1; w <= wells; ++w) {
            TAGWELL& well = plate.wells[static_cast<size_t>(w)];
            const bool standard = (w - 1) % columns == 0;
            // Three neighbouring columns share a sample name, and the names repeat on each row: on
            // the 384-well plate columns 1 to 3 are "Sample 0" and columns 22 to 24 "Sample 7".
            well.SetSampleName(("Sample " + std::to_string((w - 1) % columns / 3)).c_str());
            for (int s = 0; s < 4; ++s) {
                well.SetDetector(s, kDetectors[s]);
                well.SetTask(s, standard ? "Standard" : "Unknown");
                // The standards climb one decade a row, from 10 to 1000000, and start again after
                // six rows: well 25 of 384 has 24 / 24 % 6 + 1 = 2, so its quantity is 100.
                const float q = std::pow(10.0f, static_cast<float>((w - 1) / columns % 6 + 1));
                well.quantity[s] = standard ? q : 0;
                // Results are indexed from 0, wells from 1. Standards lie exactly on a line of
                // slope -3.3, so a quantity of 100 gets 36 - 6.6 = 29.4. Unknowns spread over 18
                // to 34: well 2 in slot 1 gets 18 + 15 % 17 = 33.
                results[kDetectors[s]].SetCt(w - 1, standard ? 36.0f - 3.3f * std::log10(q)
                                                             : 18.0f + static_cast<float>((w * 7 + s) % 17));
            }
            document.SetReading(0, w, {1, 2, 3, 4});
        }
        // The handlers capture this, so a Plate must stay at one address; the unique_ptr that
        // holds it sees to that.
        host.On(SH_CMD_GETFILEMANAGER, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<KVR2FileManager**>(data) = &document.Manager();
            return CXErr(0);
        });
        // Copies into the caller's own array, which must reach index wells; with no array nothing
        // is copied.
        host.On(SH_CMD_GETPLATE, [this, wells](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            auto* out = reinterpret_cast<TAGPLATE*>(data);
            for (int w = 1; w <= wells && out->wells; ++w)
                out->wells[static_cast<size_t>(w)] = plate.wells[static_cast<size_t>(w)];
            return CXErr(0);
        });
        // A detector without results is answered with null and still succeeds. The pointer given
        // out stays good because a map does not move its elements.
        host.On(SH_CMD_LOOKUPRESULTS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const char* name = *reinterpret_cast<const char* const*>(param);
            auto it = results.find(name);
            *reinterpret_cast<CAnalysisSettings**>(data) = it == results.end() ? nullptr : &it->second;
            return CXErr(0);
        });
        AnswerReportRequests();
        app = std::make_unique<CQUInternal>(&host, nullptr);
        app->m_pAnalysis = new CQUAnalysis(app.get(), &host);
        app->m_pAnalysis->Analyze(0);
        parent.Create(nullptr, CRect(0, 0, 1100, 600), 0, false);
        viewer = new CQUResultsViewer(app.get(), &host);
        viewer->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1100, 600), &parent, 0xFFFF, nullptr);
        ONSELECTWELL all;
        ClearWellSelection(all, wells);
        for (int w = 1; w <= wells; ++w)
            SelectWell(all, w);
        viewer->OnSelectWell(&all, true);
        // Sorted by Ct, as a click on its header leaves it.
        viewer->Grid().OnLButtonClickedRowCol(0, viewer->Grid().GridColumn(QU_COL_CT), 0, CPoint());
        orvexbench::TextPagesOnly(viewer->Settings());
    }
    // Runs before the members are destroyed, so the windows go while the app and the host they
    // were given still exist.
    ~Plate() { parent.DestroyWindow(); }

    // What the printed report asks beyond the table: the title, the
    // profile, the analysis settings and the plate's detectors.
    void AnswerReportRequests()
    {
        CQUInternal::Create_TAGTPROTOCOL(protocol);
        for (const char* name : kDetectors) {
            settings[name] = std::make_unique<CAnalysisSettings>();
            TAGPROBE& probe = probes[name];
            probe.Clear();
            std::snprintf(probe.name, sizeof probe.name, "%s", name);
            // The first three letters of the detector name serve as its reporter: "FAM1" gives
            // "FAM".
            probe.reporter = std::string(name, 3);
            probe.quencher = "TAMRA";
        }
        // Here param is the buffer to write to and data its size, unlike the other requests, where
        // data is the place for the answer. A longer title would be cut to fit.
        host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            if (param && data > 0)
                std::snprintf(reinterpret_cast<char*>(param), static_cast<size_t>(data), "%s", "Bench Plate");
            return CXErr(0);
        });
        host.On(SH_CMD_GETTHERMALPROTOCOL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            if (data)
                *reinterpret_cast<TAGTPROTOCOL*>(data) = protocol;
            return CXErr(0);
        });
        // These are default-made settings, one for each detector, kept apart from the entries in
        // results that hold the Ct values.
        host.On(SH_CMD_GETANALYSISSETTINGSMAP, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            if (data)
                *reinterpret_cast<CAnalysisSettingsMap**>(data) = &settings;
            return CXErr(0);
        });
        host.On(SH_CMD_GETPLATEDETECTORS, [](CXDispatch*, int32_t, intptr_t param, intptr_t) {
            if (param)
                *reinterpret_cast<CStringList*>(param) = CStringList(std::begin(kDetectors), std::end(kDetectors));
            return CXErr(0);
        });
        host.On(SH_CMD_GETDETECTORBYNAME, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            // Here param is the name itself, not a pointer to a pointer as in
            // SH_CMD_LOOKUPRESULTS. An unknown name leaves the caller's record untouched.
            const auto it = param ? probes.find(reinterpret_cast<const char*>(param)) : probes.end();
            if (data && it != probes.end())
                *reinterpret_cast<TAGPROBE*>(data) = it->second;
            return CXErr(0);
        });
    }

    kxtest::TestDocument document;
    TAGPLATE plate;
    std::map<CString, CAnalysisSettings> results;
    CAnalysisSettingsMap settings;
    std::map<std::string, TAGPROBE> probes;
    TAGTPROTOCOL protocol;
    // Declared after the data its handlers read and before the app that uses it, so destruction in
    // reverse order takes the app first and the data last.
    orvex::testing::RecordingHost host;
    std::unique_ptr<CQUInternal> app;
    CWnd parent;
    CQUResultsViewer* viewer = nullptr;
};

// Made on first use and gone before the application object: the 384-well
// plate and the 96-well one.
std::unique_ptr<Plate> plates[2];

// There is one slot for 384 wells and one for any other size. The second slot keeps the size it
// was first made with, so callers should ask for only one size besides 384.
Plate& TheRun(int wells = kWells)
{
    std::unique_ptr<Plate>& plate = plates[wells == kWells ? 0 : 1];
    if (!plate)
        plate = std::make_unique<Plate>(wells);
    return *plate;
}

void BM_Populate384x4(benchmark::State& state)
{
    Plate& p = TheRun();
    for (auto _ : state) {
        p.viewer->Populate(POPULATE_ANALYSIS);
        // Repaints and layout that the refill leaves pending are carried out inside the timed
        // pass, as they are for the plain table.
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kWells * 4);
}
BENCHMARK(BM_Populate384x4)->Unit(benchmark::kMillisecond);

void BM_PlainTable384x4(benchmark::State& state)
{
    Plate& p = TheRun();
    // The texts are taken from the viewer before the loop, so this side times only putting them
    // into a Qt table.
    const std::vector<CQUResultsViewer::Line> lines = p.viewer->BuildLines();
    QStandardItemModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1100, 600);
    view.show();
    for (auto _ : state) {
        // Deletes the previous pass's items, which the model owns, and resets its dimensions, so
        // the row and column counts have to be set again.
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

void BM_Report96x4(benchmark::State& state)
{
    // The 96-well plate is built while the arguments are evaluated, before the measurement begins.
    orvexbench::MeasureReport(state, *TheRun(96).viewer, "bench-quantification-report.pdf", 96);
}
BENCHMARK(BM_Report96x4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // On the stack: a function's static would go after Qt's own statics.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    orvexbench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Populate384x4", "BM_PlainTable384x4", "Report table / plain QTableView, 1536 x 10 texts",
                        "3.0");
    // The plates hold widgets, which must be destroyed while the QApplication exists. Left to
    // static destruction they would go after main had returned and the application with it.
    for (auto& plate : plates)
        plate.reset();
    benchmark::Shutdown();
    return 0;
}
