// The chart renderer drawing a full plate's amplification plot (384 series
// of 40 points with frame, grid and labels) into a 900 x 600 image, against
// a plain QPainter polyline of the same points on the same image.
#include "TDGLib.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSeries = 384, kPoints = 40;

double Value(int s, int p) { return 1.0 / (1.0 + std::exp(-(p - 20.0 - (s % 12)) / 2.0)) * (1 + s % 5); }

int16_t GetData(int16_t row, int16_t column, double* value, intptr_t)
{
    *value = Value(row, column);
    return 1;
}

QGuiApplication& App()
{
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
    const double a = reporter.times["BM_RendererDraw"], b = reporter.times["BM_PlainPolylines"];
    if (a > 0 && b > 0)
        std::printf("renderer / plain polylines: %.2f (target at most 3)\n", a / b);
    benchmark::Shutdown();
    return 0;
}
