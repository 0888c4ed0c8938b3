// The plain driver of the TIFF reader's fuzz entry point: every fixture,
// every truncation of it, and every byte set to 0x00 and to 0xFF. Each input
// sits in a heap block of exactly its size, so the sanitizers see any read
// past its end.
#include "FuzzDriver.h"
#include "TiffFuzz.h"
#include "TiffTestSupport.h"

#include <cstdlib>

namespace {

using namespace tifftest;

TEST_F(TiffTest, FuzzDriverOverTheFixtures)
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& e : std::filesystem::directory_iterator(IMAGE_TEST_DATA))
        if (e.path().extension() == ".tif")
            inputs.push_back(e.path());
    ASSERT_GE(inputs.size(), 3u);

    // Conversions by libtiff widen the shapes the reader meets: other strip
    // tables, compressed strips, the other byte order, BigTIFF.
    const auto source = std::filesystem::path(IMAGE_TEST_DATA) / "frame16.tif";
    const char* conversions[] = {"-c none -r 2", "-c lzw", "-c packbits", "-B", "-8", "-t -w 16 -l 16"};
    int i = 0;
    for (const char* options : conversions) {
        const auto out = File("conv" + std::to_string(i++) + ".tif");
        const std::string command = std::string("tiffcp ") + options + " '" + source.string() + "' '" + out.string() +
                                    "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        inputs.push_back(out);
    }

    for (const auto& p : inputs) {
        SCOPED_TRACE(p.filename().string());
        const auto bytes = ReadBytes(p);
        ASSERT_FALSE(bytes.empty());
        Drive(bytes, LLVMFuzzerTestOneInput);
    }
}

} // namespace
