// A full-frame repaint of the image viewer (a 640 x 240 camera frame shown
// 640 x 480 with a 96-well mask) against a plain drawImage of a 640 x 480
// frame into the same image. Each case reports its time as a ratio to that
// drawImage ("vs_drawImage").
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

// Seconds for one plain drawImage of a 640 x 480 frame into the target.
double PlainDrawSeconds(QImage& target)
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(qRgb(90, 90, 90));
    constexpr int n = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        QPainter p(&target);
        p.drawImage(QRect(0, 0, 640, 480), frame);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

enum class Change { Contrast, NewFrame, Nothing };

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
    const double plain = PlainDrawSeconds(target);
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (change == Change::Contrast)
            control.Contrast();
        else if (change == Change::NewFrame)
            control.CopyImage(reinterpret_cast<qintptr>((++frame & 1 ? second : first).get()));
        QPainter p(&target);
        control.Render(p, QRect(0, 0, 640, 480));
    }
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        double(std::max<int64_t>(1, state.iterations()));
    state.counters["vs_drawImage"] = each / plain;
}

} // namespace

static void BM_RepaintAfterContrast(benchmark::State& state) { Repaint(state, Change::Contrast); }
static void BM_RepaintAfterNewFrame(benchmark::State& state) { Repaint(state, Change::NewFrame); }
static void BM_RepaintUnchanged(benchmark::State& state) { Repaint(state, Change::Nothing); }
BENCHMARK(BM_RepaintAfterContrast);
BENCHMARK(BM_RepaintAfterNewFrame);
BENCHMARK(BM_RepaintUnchanged);
