// The chart renderer drawing a full plate's amplification plot (384 series
// of 40 points with frame, grid and labels) into a 900 x 600 image, against
// a plain QPainter polyline of the same points on the same image.
#include "BenchTimes.h"
#include "TDGLib.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kSeries = 384, kPoints = 40;

// An S-curve with its midpoint at 20 + s % 12 and its plateau at 1 + s % 5: series 13 rises
// towards 4 and passes 2 at point 21.
double Value(int s, int p) { return 1.0 / (1.0 + std::exp(-(p - 20.0 - (s % 12)) / 2.0)) * (1 + s % 5); }

// Rows are series and columns are points. Values are computed on request, so the exponentials fall
// within the renderer's time, as they do in the polyline case.
int16_t GetData(int16_t row, int16_t column, double* value, intptr_t)
{
    *value = Value(row, column);
    return 1;
}

QGuiApplication& App()
{
    // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "bench_chart";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

void BM_RendererDraw(benchmark::State& state)
{
    App();
    QImage image(900, 600, QImage::Format_RGB32);
    GraphPtr g = AllocGraphPtr();
    DrawEnvPtr e = AllocDrawEnvPtr(nullptr, 1);
    TDG_DataInfo info{};
    info.pfnGetData = &GetData;
    info.nRows = kSeries;
    info.nColumns = kPoints;
    SetGraphDataInfo(g, &info);
    const TDG_DRect dest{0, 0, 900, 600};
    DESetDestRect(e, &dest);
    for (auto _ : state) {
        QPainter p(&image);
        // The painter is new in each iteration, so the environment must be given its address again
        // before drawing.
        DESetPortInfo(e, &p, 1);
        DrawTheGraph(e, g, 1, 1, 1);
    }
    FreeDrawEnvPtr(e);
    FreeGraphPtr(g);
}
BENCHMARK(BM_RendererDraw)->Unit(benchmark::kMillisecond);

void BM_PlainPolylines(benchmark::State& state)
{
    App();
    QImage image(900, 600, QImage::Format_RGB32);
    std::vector<QPolygonF> lines(kSeries);
    for (auto _ : state) {
        QPainter p(&image);
        image.fill(Qt::white);
        for (int s = 0; s < kSeries; ++s) {
            QPolygonF& poly = lines[static_cast<size_t>(s)];
            poly.clear();
            // Points span x 60 to 840, and the highest plateau, 5, maps to y 50, so every curve
            // stays inside the image.
            for (int i = 0; i < kPoints; ++i)
                poly << QPointF(60 + i * 20.0, 550 - Value(s, i) * 100);
            p.setPen(QColor::fromRgb((s * 40) & 255, (s * 90) & 255, (s * 150) & 255));
            p.drawPolyline(poly);
        }
    }
}
BENCHMARK(BM_PlainPolylines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    orvexbench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio needs the times of both finished cases, looked up by the names they are registered
    // under.
    reporter.PrintRatio("BM_RendererDraw", "BM_PlainPolylines", "renderer / plain polylines", "3");
    benchmark::Shutdown();
    return 0;
}
