// Per-well extraction of one reading (12 frames of 640 x 240 16-bit pixels)
// through plate masks of 96, 384 and 1536 wells.
#include "AOIList.h"
#include "CMNTiffImage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times per-well extraction and spot finding on synthetic images. BM_ExtractWellValues runs twelve
// patterned frames through a mask of square wells from MakeMask, while BM_AutoThresholdPeaks and
// BM_FindWellObjects work on the bright discs drawn by SpotFrame. Masks for extraction and all
// frames are built before the timed loops. The threshold whose search is timed in the first spot
// benchmark is computed once, untimed, as input to the second.
constexpr int kCols = 640, kRows = 240;

std::unique_ptr<PlateMask> MakeMask(int rows, int cols)
{
    auto mask = std::make_unique<PlateMask>();
    // Dividing by one more than the count leaves a margin at the far edges. For 8 x 12 wells the
    // pitches are 640 / 13 = 49 and 240 / 9 = 26, and side is 26 * 2 / 3 = 17; for 32 x 48 wells
    // they are 13 and 7, and side is 4.
    const int pitchX = kCols / (cols + 1), pitchY = kRows / (rows + 1);
    const int side = std::max(3, std::min(pitchX, pitchY) * 2 / 3);
    CMNImageMatrix ones;
    ones.CopyFrom16(std::vector<uint16_t>(size_t(kCols) * kRows, 1), kRows, kCols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            auto aoi = std::make_unique<CMNImageAOI>(256);
            const int top = pitchY / 2 + r * pitchY, left = pitchX / 2 + c * pitchX;
            for (int k = 0; k < side; ++k) {
                aoi->AddPixel(top, left + k);
                aoi->AddPixel(top + side - 1, left + k);
                aoi->AddPixel(top + k, left);
                aoi->AddPixel(top + k, left + side - 1);
            }
            // Comes after the last outline pixel, so that the bounds take in all four sides.
            aoi->UpdateBounds();
            aoi->CaptureMask(ones);
            mask->AddTail(std::move(aoi));
        }
    return mask;
}

void BM_ExtractWellValues(benchmark::State& state)
{
    const int wells = int(state.range(0));
    // Keeps two rows to three columns: 8 x 12, 16 x 24 or 32 x 48.
    const int rows = wells == 96 ? 8 : wells == 384 ? 16 : 32;
    auto mask = MakeMask(rows, wells / rows);
    std::vector<std::unique_ptr<CKTC_Image>> frames;
    for (int f = 0; f < 12; ++f) {
        std::vector<uint16_t> pixels(size_t(kCols) * kRows);
        // Values run from 1000 to 3999, and f shifts the pattern so that the frames differ.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint16_t(1000 + (i * 31 + f * 7) % 3000);
        frames.push_back(std::make_unique<CKTC_Image>());
        frames.back()->SetPixels16(pixels, kRows, kCols, false);
    }
    std::vector<double> values(static_cast<size_t>(wells));
    int64_t pixels = 0;
    for (auto _ : state) {
        for (auto& frame : frames) {
            frame->PixelsChanged(); // each frame of a reading is new
            mask->ExtractWellValues(1.0, 1, frame.get(), values, size_t(wells), false);
        }
        benchmark::DoNotOptimize(values.data());
    }
    // Sums the bounding boxes of the mask once, outside the timing and not multiplied by the 12
    // frames.
    for (size_t i = 0; i < mask->GetCount(); ++i)
        pixels += int64_t(mask->GetAt(i)->GetBounds()->Width()) * mask->GetAt(i)->GetBounds()->Height();
    state.counters["mask pixels"] = double(pixels);
}
BENCHMARK(BM_ExtractWellValues)->Arg(96)->Arg(384)->Arg(1536)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

std::unique_ptr<CKTC_Image> SpotFrame()
{
    std::vector<uint16_t> v(size_t(kCols) * kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            v[size_t(r * kCols + c)] = uint16_t(1500 + c + r);
    for (int wr = 0; wr < 8; ++wr)
        for (int wc = 0; wc < 12; ++wc) {
            const int cy = 30 + wr * 26, cx = 70 + wc * 46;
            // A squared radius of 56 reaches 7 pixels from the centre, so discs 26 rows and 46
            // columns apart never touch. Their 30000 lies far above the background's peak of 1500
            // + 639 + 239 = 2378.
            for (int r = cy - 8; r <= cy + 8; ++r)
                for (int c = cx - 8; c <= cx + 8; ++c)
                    if ((r - cy) * (r - cy) + (c - cx) * (c - cx) <= 56)
                        v[size_t(r * kCols + c)] = 30000;
        }
    auto image = std::make_unique<CKTC_Image>();
    image->SetPixels16(v, kRows, kCols, false);
    return image;
}

// Otsu on 65536 bins over a full frame.
void BM_AutoThresholdPeaks(benchmark::State& state)
{
    auto image = SpotFrame();
    for (auto _ : state) {
        uint32_t t, lo, hi, reduction, window;
        // The same image serves every iteration, so it is marked as changed to count as a new
        // frame each time.
        image->PixelsChanged();
        image->AutoThresholdPeaks(t, lo, hi, nullptr, reduction, window);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_AutoThresholdPeaks)->Unit(benchmark::kMillisecond);

void BM_FindWellObjects(benchmark::State& state)
{
    auto image = SpotFrame();
    uint32_t t, lo, hi, reduction, window;
    image->AutoThresholdPeaks(t, lo, hi, nullptr, reduction, window);
    for (auto _ : state) {
        // A new mask for each search, so that spots from earlier iterations cannot add up.
        PlateMask mask;
        const int found = image->FindWellObjects(t, 50, 150, true, &mask, 0, 4, 0, 4, true, -1, true, false, true, 1, true);
        if (found != 96)
            state.SkipWithError("the frame did not give 96 spots");
    }
}
BENCHMARK(BM_FindWellObjects)->Unit(benchmark::kMillisecond);

} // namespace
