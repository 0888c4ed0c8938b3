// The hardware-free instrument's frames: one rendered image of a plate,
// against a plain fill of an image of the same size. The ratio of the two
// times is what a reading's frames cost beyond moving their pixels; every
// hardware-free run renders a dozen frames per reading.
#include "FrameRenderer.h"
#include "PlateModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using orvex::sim::FrameRenderer;
using orvex::sim::PlateModel;

namespace {

constexpr size_t kPixels = size_t(FrameRenderer::kRows) * FrameRenderer::kColumns;

// The image a frame fills, written pixel by pixel with a value the
// compiler cannot fold away.
void BM_PlainFill(benchmark::State& st)
{
    std::vector<uint16_t> image;
    uint16_t level = 100;
    for (auto _ : st) {
        image.assign(kPixels, 0);
        for (size_t i = 0; i < kPixels; ++i)
            image[i] = uint16_t(level + (i & 7));
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
        ++level;
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_PlainFill);

// A frame of the default plate through filter A at cycle 20, 96, 384 and
// 1536 wells, as the controller paints it.
void BM_RenderFrame(benchmark::State& st)
{
    const int wells = int(st.range(0));
    FrameRenderer renderer(std::make_shared<PlateModel>(wells));
    FrameRenderer::State state;
    state.cycle = 20.0;
    uint32_t exposure = 1024;
    for (auto _ : st) {
        std::vector<uint16_t> image = renderer.Render(exposure, state);
        benchmark::DoNotOptimize(image.data());
        exposure = exposure == 1024 ? 1025 : 1024;
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_RenderFrame)->Arg(96)->Arg(384)->Arg(1536)->Unit(benchmark::kMicrosecond);

} // namespace
