// The plate layout grid and the well inspector against plain Qt work of the
// same size: a 384-well grid repainted with every well painted by the
// application, select-all from the corner to the stored record, and the
// inspector's update for 384 selected wells and 16 detectors. Each pair's
// time ratio is what to watch.
#include "CSHDetectorsBlob.h"
#include "CSHDyesBlob.h"
#include "CSHGrid.h"
#include "CSHMarkersBlob.h"
#include "CSHSetupDoc.h"
#include "CSHWellInspector.h"
#include "MarkerPairing.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Times the plate grid and the well inspector beside simpler work of matching size, and the import
// of detectors and dyes at growing sizes. BenchDoc plays the document: it answers requests in
// DoCommand() from its 384 well records, paints wells when sent the draw event, and holds the
// selection. The widget benchmarks call App() before they make a widget, as Qt requires. The
// import benchmarks make no widgets and install a QuietPresenter while they run.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_setupgrid";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

std::string Name(int i) { return "Det" + std::to_string(i); }

// A fixed library of sixteen detectors, Det0 to Det15, whose names are made on demand. Nothing is
// stored, so RemoveDetector() refuses every name.
class Detectors : public CSHDetectorList {
public:
    int GetCount() const override { return 16; }
    bool GetDetectorAt(int i, TAGPROBE& out) const override
    {
        // An index out of range returns false and leaves out as it was.
        if (i < 0 || i >= 16)
            return false;
        out.SetName(Name(i));
        return true;
    }
    bool FindDetector(const CString& name, TAGPROBE& out) const override
    {
        // Builds a name for each comparison until one matches, so the cost of a lookup grows with
        // the detector's position and falls within whatever is being timed.
        for (int i = 0; i < 16; ++i)
            if (name == Name(i))
                return GetDetectorAt(i, out);
        return false;
    }
    int FindTask(const CString&) const override { return -1; }
    int GetTaskCount() const override { return 1; }
    // The comma expression sets the name and then yields true; any index but 0 leaves out alone.
    bool GetTaskAt(int i, CString& out) const override { return i == 0 ? (out = "Unknown", true) : false; }
    bool RemoveDetector(const CString&) override { return false; }
};

// A document of 384 wells, each holding four of the detectors.
class BenchDoc : public CSHSetupDoc {
public:
    // One record more than there are wells, so that a well number is also its index; entry 0 is
    // not used.
    BenchDoc() : wells(385)
    {
        for (int n = 1; n <= 384; ++n)
            for (int s = 0; s < 4; ++s) {
                // The four slots take consecutive detectors and wrap round: well 14 holds Det14,
                // Det15, Det0 and Det1. Over the plate each detector therefore occurs in 96 wells.
                wells[n].SetDetector(s, Name((n + s) % 16));
                wells[n].SetTask(s, "Standard");
                wells[n].SetQuantity(s, static_cast<float>(n));
            }
        ClearWellSelection(selection, 384);
    }
    // Answers are written through data, which has to point to the type the request calls for.
    // Requests not listed return -1 and write nothing.
    CXErr DoCommand(CXDispatch*, int32_t request, intptr_t param, intptr_t data) override
    {
        switch (request) {
        case SH_CMD_GETWELLCOUNT:
            *reinterpret_cast<int*>(data) = 384;
            return 0;
        case SH_CMD_GETPLATEROWS:
            *reinterpret_cast<int*>(data) = 16;
            return 0;
        case SH_CMD_GETPLATECOLUMNS:
            *reinterpret_cast<int*>(data) = 24;
            return 0;
        case SH_CMD_GETWELL:
            // A number outside 1 to 384 leaves the caller's record untouched, though the request
            // still returns 0.
            if (param >= 1 && param <= 384)
                *reinterpret_cast<TAGWELL*>(data) = wells[static_cast<size_t>(param)];
            return 0;
        case SH_CMD_GETDETECTORSTORE:
            *reinterpret_cast<CSHDetectorList**>(data) = &detectors;
            return 0;
        default:
            return -1;
        }
    }
    void RedrawWellRange(int, int, int, int) override {}
    void GetPassiveReference(CString& name) override { name = "ROX"; }
    void SetPassiveReference(const CString&) override {}
    bool IsKnownTask(const CString&) override { return true; }
    void GetDefaultTask(CString& task) override { task = "Unknown"; }
    CString GetFileName() override { return {}; }
    int GetPlateSize() override { return 384; }
    bool IsInspectorMarkerMode() override { return false; }
    bool IsInspectorAltPosNegMode() override { return false; }
    bool SetPlateDetectors(std::vector<TAGPROBE>&) override { return true; }
    void GetWellSelection(ONSELECTWELL& out) override { out = selection; }
    void SetWellSelection(const ONSELECTWELL& sel) override { selection = sel; }
    // Does the application's share of a repaint: the grid passes a SHDRAWWELL by address, and its
    // rectangle is filled through its own device context. Other events are ignored.
    long SendEventToApplication(int32_t event, intptr_t, intptr_t data) override
    {
        if (event == AP_EVENT_DRAWWELL) {
            const auto* d = reinterpret_cast<const SHDRAWWELL*>(data);
            // One solid fill keeps the application's part small, and the colour changes from well
            // to well: well 300 gives 300 % 256 = 44, so RGB(44, 128, 211).
            d->dc->FillSolidRect(d->rect, RGB(d->well % 256, 128, 255 - d->well % 256));
        }
        return 0;
    }
    bool RemoveDetectorFromAnalysisSettingsMap(const char*, const char*) override { return true; }
    void UpdateWellMarkers() override {}
    bool IsDyecal() const override { return false; }
    bool IsBackground() const override { return false; }
    bool* showWellInspector() override { return nullptr; }
    void OpenDetectorManager() override {}
    void OpenMarkerManager() override {}
    // The grid never edits the detector list.
    int AddDetector(const TAGPROBE&) override { return 0; }
    bool AddDetectorToAnalysisSettingsMap(const TAGPROBE&, const char*) override { return true; }
    void NotifyDetectorsChanged() override {}
    int AddTask(const CString&) override { return 0; }
    void AddDye(const CString&) override {}
    CSHDetectorsBlob* GetDetectorsBlob(int) const override { return nullptr; }
    CAnalysisSettingsMap* GetAnalysisSettingsMap(const char*) const override { return nullptr; }
    void RefreshWellInspectorDyes() override {}

    std::vector<TAGWELL> wells;
    // Written through SetWellSelection() and also directly by the benchmarks, which reset or fill
    // it without going through a widget.
    ONSELECTWELL selection{};
    Detectors detectors;
};

// The document and the well count are set before the window is created. The grid keeps a pointer
// to the document, so callers declare the document first and it outlives the grid.
void MakeGrid(CSHGrid& grid, BenchDoc& doc)
{
    grid.SetDocument(&doc);
    grid.SetWellCount(384);
    // 741 by 341 pixels; BM_PlainTableRepaint() gives its view the same size, so the two repaints
    // can be compared.
    grid.Create(WS_VISIBLE, CRect(0, 0, 24 * 30 + 21, 16 * 20 + 21), nullptr, 1);
}

void BM_Grid384Repaint(benchmark::State& state)
{
    App();
    BenchDoc doc;
    CSHGrid grid;
    MakeGrid(grid, doc);
    // Takes the widget's size after creation, so that render() paints all of it straight into the
    // image without waiting for paint events.
    QImage image(grid.GetWidget()->size(), QImage::Format_RGB32);
    for (auto _ : state)
        grid.GetWidget()->render(&image);
    state.SetItemsProcessed(state.iterations() * 384);
}
BENCHMARK(BM_Grid384Repaint);

void BM_PlainTableRepaint(benchmark::State& state)
{
    App();
    // One row and one column more than the plate's 16 by 24. The count of items processed is still
    // 384, as for the grid, which keeps the two rates comparable.
    QStandardItemModel model(17, 25);
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 25; ++c)
            model.setItem(r, c, new QStandardItem(QString::number(r * 25 + c)));
    QTableView view;
    view.setModel(&model);
    view.resize(24 * 30 + 21, 16 * 20 + 21);
    QImage image(view.size(), QImage::Format_RGB32);
    for (auto _ : state)
        view.render(&image);
    state.SetItemsProcessed(state.iterations() * 384);
}
BENCHMARK(BM_PlainTableRepaint);

void BM_Grid384SelectAll(benchmark::State& state)
{
    App();
    BenchDoc doc;
    CSHGrid grid;
    MakeGrid(grid, doc);
    for (auto _ : state) {
        ClearWellSelection(doc.selection, 384); // so that every corner click is a change
        // A full click in the top left corner, press and release, which selects every well.
        grid.OnLButtonDown(0, CPoint(5, 5));
        grid.OnLButtonUp(0, CPoint(5, 5));
        benchmark::DoNotOptimize(doc.selection.bits[23]);
    }
}
BENCHMARK(BM_Grid384SelectAll);

void BM_PlainTableSelectAll(benchmark::State& state)
{
    App();
    // Left without items, because selecting works on the model's indexes and needs only its
    // dimensions.
    QStandardItemModel model(17, 25);
    QTableView view;
    view.setModel(&model);
    for (auto _ : state) {
        view.clearSelection();
        view.selectAll();
        benchmark::DoNotOptimize(view.selectionModel()->hasSelection());
    }
}
BENCHMARK(BM_PlainTableSelectAll);

void BM_InspectorUpdate384x16(benchmark::State& state)
{
    App();
    BenchDoc doc;
    // All wells are selected before the inspector is made, so it meets the full selection from the
    // start. CreateForDocument() and Refresh() run once, leaving only the update inside the loop.
    for (int n = 1; n <= 384; ++n)
        SelectWell(doc.selection, n);
    CSHWellInspector inspector;
    inspector.CreateForDocument(&doc);
    inspector.Refresh();
    for (auto _ : state)
        inspector.UpdateForSelection(&doc.selection);
}
BENCHMARK(BM_InspectorUpdate384x16);

// The same number of bare well reads as one update makes (per row: use,
// task and quantity each walk the wells, plus the sample name and omit).
void BM_BareWellReads(benchmark::State& state)
{
    BenchDoc doc;
    // 384 * 50 = 19200 reads a pass, which the index below turns into 50 rounds over wells 1 to
    // 384.
    const int reads = 384 * (16 * 3 + 2);
    for (auto _ : state)
        for (int i = 0; i < reads; ++i) {
            // A new record for each read, so that making it and copying the well into it are part
            // of the measured cost.
            TAGWELL w;
            doc.DoCommand(&doc, SH_CMD_GETWELL, i % 384 + 1, reinterpret_cast<intptr_t>(&w));
            benchmark::DoNotOptimize(w.omitted);
        }
}
BENCHMARK(BM_BareWellReads);

// A global detector file of many rows, each a detector of its own locus,
// imported as the Detector Manager imports it (the library, then the
// markers) into a library with room for a few hundred more: most rows find
// it full. Messages are answered at once.
class QuietPresenter : public orvex::HeadlessPresenter {
public:
    // Answers OK without showing anything, so that no message can hold up a timed pass.
    int MessageBox(orvex::WindowHandle, const std::string&, const std::string&, unsigned) override
    {
        return orvex::IDOK;
    }
};

void BM_DetectorImport(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    // The process number in the name keeps runs going on at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench_detectors_" + std::to_string(::getpid()) + ".txt");
    {
        // The enclosing block closes the stream, so the whole file is written before the first
        // import reads it. Binary mode keeps the \r\n line ends as they are on every platform.
        std::ofstream out(path, std::ios::binary);
        out << "KVR2.0[GDF[Global Detector File\r\nDetector\tReporter\tQuencher\r\n";
        for (int i = 0; i < rows; ++i)
            out << "Imported " << i << "\tFAM\t\t\t\t\t2020\t1\t1\t0\t0\t0\t1\t2\t3\t2020\t1\t1\t0\t0\t0\tlocus "
                << i << "\r\n";
    }
    QuietPresenter quiet;
    orvex::IPresenter* previous = orvex::SetPresenter(&quiet);
    for (auto _ : state) {
        // Each pass needs a library that has not yet taken the file's rows, as a second import
        // into the same one would meet them again. Making it and its 100 stored detectors is kept
        // off the clock.
        state.PauseTiming();
        CSHDetectorsBlob library;
        for (int i = 0; i < 100; ++i) {
            TAGPROBE p;
            p.SetName("Stored " + std::to_string(i));
            p.reporter = "VIC";
            library.AddDetector(p);
        }
        CSHMarkersBlob markers;
        std::vector<TAGPROBE> imported;
        int parsed = 0;
        state.ResumeTiming();
        // Must come before the markers: it fills imported and parsed, which
        // ImportMarkersFromDetectors() then works from.
        library.ImportGlobalFile(nullptr, path.c_str(), imported, parsed);
        ImportMarkersFromDetectors(markers, imported.data(), imported.size(), parsed);
        benchmark::DoNotOptimize(library.GetCount());
    }
    // Put back before quiet goes out of scope, or the installed presenter would be a dangling
    // pointer.
    orvex::SetPresenter(previous);
    std::filesystem::remove(path);
}
// The row count grows tenfold each time, so a time that grows much faster shows work that depends
// on the rows already handled.
BENCHMARK(BM_DetectorImport)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The dyes of such a file's rows offered to the dye list one by one, each
// a name of its own, as an import offers every reporter and quencher.
void BM_DyesOffered(benchmark::State& state)
{
    const int dyes = static_cast<int>(state.range(0));
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("bench_dyes_" + std::to_string(::getpid()));
    // The variables set next point to this new folder and replace any values already present, so
    // that the dye list does not depend on the user's own configuration.
    std::filesystem::create_directories(root / "config");
    ::setenv("ORVEX_HOME", root.c_str(), 1);
    ::setenv("ORVEX_CONFIG_DIR", (root / "config").c_str(), 1);
    QuietPresenter quiet;
    orvex::IPresenter* previous = orvex::SetPresenter(&quiet);
    for (auto _ : state) {
        state.PauseTiming();
        // A new list for each pass, loaded off the clock; in a list kept from the pass before, the
        // names would no longer be new.
        CSHDyesBlob list;
        list.Load();
        state.ResumeTiming();
        // No name occurs twice within a pass, so none of these offers repeats an earlier one.
        for (int i = 0; i < dyes; ++i)
            list.AppendDye("Dye " + std::to_string(i));
        benchmark::DoNotOptimize(list.HasDye("FAM"));
    }
    orvex::SetPresenter(previous);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_DyesOffered)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
