/*
 * Times two jobs of the window layer: delivering messages that a worker thread posts to a window,
 * and drawing lines, boxes and texts into an image through a CDC. Both benchmarks call App first,
 * so the one shared QApplication exists before a window or painter is made. It runs offscreen
 * unless the environment already names a platform.
 */
#include "DC.h"
#include "Wnd.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

namespace {

QApplication& App()
{
    // QApplication keeps referring to argc and argv for its whole life, so they are static like
    // the application itself.
    static int argc = 1;
    static char name[] = "bench_framework";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

class Counter : public CWnd {
public:
    Counter()
    {
        MapMessage(WM_USER + 1, [this](WPARAM, LPARAM) {
            ++count;
            return 0;
        });
    }
    long count = 0;
};

} // namespace

// A worker posts a batch of messages; the main thread delivers them.
static void BM_WorkerToMainPosts(benchmark::State& state)
{
    App();
    Counter w;
    w.Create(nullptr, CRect(0, 0, 10, 10), 0, false);
    const HWND h = w.GetSafeHwnd();
    const long batch = state.range(0);
    for (auto _ : state) {
        std::thread worker([h, batch] {
            for (long i = 0; i < batch; ++i)
                orvex::fw::PostMessage(h, WM_USER + 1, static_cast<WPARAM>(i), 0);
        });
        // Joining first means the whole batch is queued before delivery starts, so posting and
        // delivery never overlap.
        worker.join();
        orvex::fw::ProcessPosted();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(w.count);
}
BENCHMARK(BM_WorkerToMainPosts)->Arg(1000)->Arg(10000);

// The drawing a profile graph does: 17 x 9 steps of ramps, plateaus,
// framed boxes and their texts.
static void BM_PaintBoxesAndTexts(benchmark::State& state)
{
    App();
    QImage img(17 * 9 * 80, 300, QImage::Format_RGB32);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        CDC dc(&p);
        int x = 0, y = 200;
        dc.MoveTo(0, y);
        for (int step = 0; step < 17 * 9; ++step) {
            // Heights stay within 60 to 239 of the 300 rows: step 5 gives 60 + 185 % 180 = 65.
            const int ny = 60 + (step * 37) % 180;
            x += 40;
            dc.LineTo(x, ny);
            dc.Rectangle(x, ny - 16, x + 40, ny - 2);
            dc.TextOut(x + 1, ny - 15, "95.0");
            dc.Rectangle(x, ny + 2, x + 40, ny + 16);
            dc.TextOut(x + 1, ny + 3, "0:15");
            dc.MoveTo(x, ny);
            x += 40;
            dc.LineTo(x, ny);
        }
        dc.InvertRect(CRect(80, 60, 400, 300));
    }
}
BENCHMARK(BM_PaintBoxesAndTexts)->Unit(benchmark::kMillisecond);
