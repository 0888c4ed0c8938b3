// Writing and reading a 640 x 240 16-bit CCD frame: our TIFF code beside
// libtiff doing the same with one row per strip. The Ratio benchmarks run
// both in every iteration and report ours / libtiff as a counter.
#include "CMNTiffImage.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One frame is 640 x 240 x 2 = 307,200 bytes of pixels. Each throughput figure below counts just
// those bytes, without the TIFF header and tags.
constexpr int kCols = 640, kRows = 240;

// The folder is made on the first call and kept in a static. The process id in its name keeps two
// benchmark runs on one machine from overwriting each other's files.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("tiff-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Both writers take their pixels from this one image, so they store identical data. It is filled
// once, on first use, and then shared by reference.
CKTC_Image& Frame()
{
    static const std::unique_ptr<CKTC_Image> image = [] {
        std::vector<uint16_t> pixels(size_t(kCols) * kRows);
        // The multiplier is odd, so the values repeat only after 65,536 pixels. Pixel 0 is 11,
        // pixel 1 is 2908, and pixel 23 wraps: 66,642 becomes 1106.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint16_t((i * 2897 + 11) & 0xFFFF);
        auto p = std::make_unique<CKTC_Image>();
        p->SetPixels16(pixels, kRows, kCols, false);
        return p;
    }();
    return *image;
}

bool OursWrite(const std::filesystem::path& path)
{
    return Frame().WriteTiff(path);
}

bool OursRead(const std::filesystem::path& path, CMNTiffImage& into)
{
    return into.ReadTiff(path, true);
}

bool LibtiffWrite(const std::filesystem::path& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kCols);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // With one row per strip the strip number is the row number, which the loop below relies on.
    // Layout tags have to be set before the first strip is written.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    const uint16_t* pixels = Frame().Pixels16().data();
    bool ok = true;
    // Row r starts at pixel r x 640 and is 1280 bytes long. libtiff returns -1 on an error; that
    // ends the loop, and the file is still closed.
    for (int r = 0; r < kRows && ok; ++r)
        ok = TIFFWriteEncodedStrip(tif, uint32_t(r), const_cast<uint16_t*>(pixels + size_t(r) * kCols),
                                   kCols * 2) >= 0;
    TIFFClose(tif);
    return ok;
}

bool LibtiffRead(const std::filesystem::path& path, std::vector<uint16_t>& into)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return false;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // After the first read the size no longer changes, so later iterations reuse the same storage.
    into.resize(size_t(w) * h);
    const tmsize_t strip = TIFFStripSize(tif);
    uint8_t* out = reinterpret_cast<uint8_t*>(into.data());
    bool ok = true;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif) && ok; ++s) {
        // For the files written above, each call returns 1280 bytes and moves out on by one row.
        // After a -1 the loop stops before out is used again.
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, out, strip);
        ok = n >= 0;
        out += n;
    }
    TIFFClose(tif);
    return ok;
}

void BM_OursWrite(benchmark::State& state)
{
    const auto path = Folder() / "ours.tif";
    for (auto _ : state)
        if (!OursWrite(path))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kCols * kRows * 2);
}
BENCHMARK(BM_OursWrite);

void BM_LibtiffWrite(benchmark::State& state)
{
    const auto path = Folder() / "libtiff.tif";
    for (auto _ : state)
        if (!LibtiffWrite(path))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kCols * kRows * 2);
}
BENCHMARK(BM_LibtiffWrite);

void BM_OursRead(benchmark::State& state)
{
    const auto path = Folder() / "ours-read.tif";
    // The file is written before the loop starts, so this write stays out of the measured time.
    OursWrite(path);
    CMNTiffImage image;
    for (auto _ : state)
        if (!OursRead(path, image))
            state.SkipWithError("read failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kCols * kRows * 2);
}
BENCHMARK(BM_OursRead);

void BM_LibtiffRead(benchmark::State& state)
{
    const auto path = Folder() / "libtiff-read.tif";
    LibtiffWrite(path);
    // Declared outside the loop so that its memory is allocated once and not in each iteration.
    std::vector<uint16_t> pixels;
    for (auto _ : state)
        if (!LibtiffRead(path, pixels))
            state.SkipWithError("read failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kCols * kRows * 2);
}
BENCHMARK(BM_LibtiffRead);

template <typename F>
double Seconds(F&& f)
{
    // The steady clock never jumps back when the system time is set, so a difference cannot be
    // negative.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both sides alternate within one run, so a busy machine slows both alike.
void BM_WriteRatio(benchmark::State& state)
{
    const auto ours = Folder() / "ratio-ours.tif", theirs = Folder() / "ratio-libtiff.tif";
    double a = 0, b = 0;
    for (auto _ : state) {
        a += Seconds([&] { OursWrite(ours); });
        b += Seconds([&] { LibtiffWrite(theirs); });
    }
    // This divides the summed times, so long iterations weigh more than short ones. With 3 s for
    // ours and 2 s for libtiff the counter shows 1.5; below 1 ours is faster.
    state.counters["ours/libtiff"] = a / b;
}
BENCHMARK(BM_WriteRatio);

void BM_ReadRatio(benchmark::State& state)
{
    const auto ours = Folder() / "ratio-read-ours.tif", theirs = Folder() / "ratio-read-libtiff.tif";
    OursWrite(ours);
    LibtiffWrite(theirs);
    CMNTiffImage image;
    std::vector<uint16_t> pixels;
    double a = 0, b = 0;
    // The time the benchmark itself reports covers both reads together; only the counter tells
    // them apart.
    for (auto _ : state) {
        a += Seconds([&] { OursRead(ours, image); });
        b += Seconds([&] { LibtiffRead(theirs, pixels); });
    }
    state.counters["ours/libtiff"] = a / b;
}
BENCHMARK(BM_ReadRatio);

// Leaves no files behind in the temporary folder.
struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
    }
} cleanup;

} // namespace
