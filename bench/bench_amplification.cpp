// The amplification page on a 384-well plate of 40 cycles with FAM and VIC
// in every well: a repaint of the whole page into an image, and a
// selection change from one well to all 384 ending in a painted frame.
// Each is timed against a plain QPainter polyline of the same points into
// an image of the same size; the ratio is printed as a counter (targets: at
// most 3 for the repaint, 6 for the selection change).
#include "AmpWorld.h"
#include "QZAmpViewer.h"
#include "QZAmpViewerControl.h"
#include "QZInternal.h"
#include "Util.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kWells = 384;
constexpr int kCycles = 40;
constexpr int kWidth = 1200, kHeight = 800;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_amplification";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

float Curve(int well, int slot, int cycle)
{
    const double onset = 18.0 + (well * 7 + slot * 3) % 15;
    return static_cast<float>(0.002 * cycle + 1.2 / (1.0 + std::exp(-(cycle - onset) / 1.6)));
}

// The page over a finished, analysed plate, every detector shown.
struct Page {
    Page()
    {
        App();
        // The renderer module is found beside the program.
        orvex::util::SetProgramPathForTesting(std::string(QZ_CHART_DIR) + "/OrvexK4Q");
        pg.INIT(QZ_CHART_DIR);
        doc.SetFrames(kCycles);
        for (int w = 1; w <= kWells; ++w) {
            std::vector<float> fam(kCycles), vic(kCycles);
            for (int c = 0; c < kCycles; ++c) {
                fam[static_cast<size_t>(c)] = Curve(w, 0, c);
                vic[static_cast<size_t>(c)] = Curve(w, 1, c);
            }
            doc.SetCurves(w, true, {"FAM", "VIC"}, {fam, vic});
        }
        doc.AddSettings("FAM");
        doc.AddSettings("VIC");
        host.names = {"FAM", "VIC"};
        host.dataFlag = host.analysed = 1;
        parent.Create(nullptr, CRect(0, 0, kWidth, kHeight), 0, true);
        qz = std::make_unique<CQZInternal>(&host, &pg);
        IPanel* panel = nullptr;
        qz->CreateClippedViewer(CRect(0, 0, kWidth, kHeight), &parent, &panel);
        viewer = dynamic_cast<CQZAmpViewer*>(panel);
        viewer->Activate();
        CQZAmpViewerControl* control = viewer->GetControl();
        control->cboDetectorSetCurSel(control->cboDetectorGetCount() - 1);
        Select(kWells);
    }
    ~Page()
    {
        parent.DestroyWindow();
        qz.reset();
        pg.RELEASE();
    }
    void Select(int wells)
    {
        ONSELECTWELL sel;
        ClearWellSelection(sel, kWells);
        for (int w = 1; w <= wells; ++w)
            SelectWell(sel, w);
        viewer->OnSelectWell(&sel, true);
    }
    void Paint(QImage& image)
    {
        QPainter painter(&image);
        CDC dc(&painter);
        CRect rect(0, 0, image.width(), image.height());
        viewer->DoDraw(dc, rect);
    }

    qztest::AmpDocument doc{kWells};
    qztest::AmpHost host{&doc, kWells};
    CPresentationGraphics pg;
    CWnd parent;
    std::unique_ptr<CQZInternal> qz;
    CQZAmpViewer* viewer = nullptr;
};

Page& ThePage()
{
    static Page page;
    return page;
}

// The same points as plain polylines over the plot's share of the image.
void Polylines(QImage& image)
{
    QPainter painter(&image);
    image.fill(Qt::white);
    const double left = 80, top = 40, w = kWidth - 300, h = kHeight - 120;
    QPolygonF line(kCycles);
    for (int well = 1; well <= kWells; ++well)
        for (int slot = 0; slot < 2; ++slot) {
            for (int c = 0; c < kCycles; ++c)
                line[c] = QPointF(left + w * c / (kCycles - 1), top + h - h * Curve(well, slot, c) / 1.3);
            painter.setPen(QColor::fromHsv((well * 2 + slot) % 360, 255, 200));
            painter.drawPolyline(line);
        }
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_AmpRepaint(benchmark::State& state)
{
    Page& page = ThePage();
    page.Select(kWells);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QImage plain(kWidth, kHeight, QImage::Format_RGB32);
    double viewer = 0, reference = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        page.Paint(image);
        const auto t1 = Clock::now();
        Polylines(plain);
        const auto t2 = Clock::now();
        viewer += Seconds(t0, t1);
        reference += Seconds(t1, t2);
    }
    state.counters["ratio_to_polyline"] = reference > 0 ? viewer / reference : 0;
}
BENCHMARK(BM_AmpRepaint)->Unit(benchmark::kMillisecond);

void BM_AmpSelectOneToAll(benchmark::State& state)
{
    Page& page = ThePage();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QImage plain(kWidth, kHeight, QImage::Format_RGB32);
    double viewer = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.Select(1);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        page.Select(kWells);
        page.Paint(image);
        const auto t1 = Clock::now();
        Polylines(plain);
        const auto t2 = Clock::now();
        viewer += Seconds(t0, t1);
        reference += Seconds(t1, t2);
    }
    state.counters["ratio_to_polyline"] = reference > 0 ? viewer / reference : 0;
}
BENCHMARK(BM_AmpSelectOneToAll)->Unit(benchmark::kMillisecond);

} // namespace
