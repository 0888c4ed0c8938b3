// A full-frame repaint of the image viewer (a 640 x 240 camera frame shown
// 640 x 480 with a 96-well mask) against a plain drawImage of a 640 x 480
// frame into the same image: after Contrast, after CopyImage of a new frame,
// after a change of the display range, and with nothing changed. Each case
// reports its time as a ratio to that drawImage ("vs_drawImage").
#include "AOIList.h"
#include "CMNTiffImage.h"
#include "TiffscopeCtrl.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <time.h>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_viewer";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

std::unique_ptr<CMNTiffImage> Frame(int seed)
{
    auto image = std::make_unique<CMNTiffImage>();
    image->Allocate(640, 240, 2);
    auto px = image->Pixels16();
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint16_t((i * 7 + size_t(seed) * 13) % 4096);
    return image;
}

std::string MaskFile()
{
    static const std::string path = [] {
        PlateMask mask;
        for (int w = 0; w < 96; ++w) {
            auto aoi = std::make_unique<CMNImageAOI>(0);
            const int t = 8 + (w / 12) * 28, l = 15 + (w % 12) * 52;
            // A round spot's outline: 40 points.
            for (int k = 0; k < 40; ++k) {
                const double a = k * 6.283185307179586 / 40;
                aoi->AddPixel(t + 5 + int(5 * std::sin(a)), l + 10 + int(10 * std::cos(a)));
            }
            aoi->UpdateBounds();
            mask.AddTail(std::move(aoi));
        }
        const std::string p = (std::filesystem::temp_directory_path() / "bench_viewer_96.aoi").string();
        WriteMaskFile(p, mask);
        return p;
    }();
    return path;
}

// Range: the display range moves, so every pixel takes a new colour.
enum class Change { Contrast, NewFrame, Range, Nothing };

// The thread's own processor time: on a shared machine a repaint the
// scheduler interrupts is not charged for the other programs' turns.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock, duration>;
    static time_point now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// Each iteration times the repaint and then the plain drawImage, so a busy
// machine slows both alike and the ratio stays meaningful.
void Repaint(benchmark::State& state, Change change)
{
    App();
    CTiffscopeCtrl control;
    control.resize(640, 480);
    auto first = Frame(1), second = Frame(2);
    control.CopyImage(reinterpret_cast<qintptr>(first.get()));
    control.AddMaskFromFile(QString::fromStdString(MaskFile()));
    QImage target(640, 480, QImage::Format_RGB32);
    {
        QPainter p(&target);
        control.Render(p, QRect(0, 0, 640, 480));
    }
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(qRgb(90, 90, 90));
    using Clock = ThreadClock;
    Clock::duration repaint{}, plain{};
    int n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (change == Change::Contrast)
            control.Contrast();
        else if (change == Change::NewFrame)
            control.CopyImage(reinterpret_cast<qintptr>((++n & 1 ? second : first).get()));
        else if (change == Change::Range)
            control.SetDisplayMin(++n & 1 ? 100 : 0);
        {
            QPainter p(&target);
            control.Render(p, QRect(0, 0, 640, 480));
        }
        const auto t1 = Clock::now();
        {
            QPainter p(&target);
            p.drawImage(QRect(0, 0, 640, 480), frame);
        }
        const auto t2 = Clock::now();
        repaint += t1 - t0;
        plain += t2 - t1;
    }
    state.counters["vs_drawImage"] = plain.count() > 0 ? double(repaint.count()) / double(plain.count()) : 0.0;
}

} // namespace

static void BM_RepaintAfterContrast(benchmark::State& state) { Repaint(state, Change::Contrast); }
static void BM_RepaintAfterNewFrame(benchmark::State& state) { Repaint(state, Change::NewFrame); }
static void BM_RepaintAfterRangeChange(benchmark::State& state) { Repaint(state, Change::Range); }
static void BM_RepaintUnchanged(benchmark::State& state) { Repaint(state, Change::Nothing); }
BENCHMARK(BM_RepaintAfterContrast);
BENCHMARK(BM_RepaintAfterNewFrame);
BENCHMARK(BM_RepaintAfterRangeChange);
BENCHMARK(BM_RepaintUnchanged);
