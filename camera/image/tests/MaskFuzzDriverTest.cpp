// The mask reader's fuzz entry point run by the plain driver over small
// masks assembled by hand and one written by our own code.
#include "FuzzDriver.h"
#include "MaskSupport.h"

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace masktest;

TEST(MaskFuzz, DriverOverHandMadeMasks)
{
    std::vector<std::vector<uint8_t>> inputs;
    {
        Bytes f;
        f.newClass(10, "PlateMask").u16(2).newClass(2, "CMNImageAOI").aoi(true, 2, {{1, 1}, {1, 2}});
        f.newClass(1, "CMNImageMatrix").matrix16(1, 2, {5, 6});
        f.u16(0x8003).aoi(true, 1, {{4, 4}}).u16(0x8005).matrix16(1, 1, {7});
        f.params(10, 1);
        inputs.push_back(f.b);
    }
    {
        Bytes f;
        f.newClass(1, "AOIList").u16(2).newClass(1, "CMNImageAOI").aoi(false, 2, {{10, 50}}).u16(0);
        f.u16(0x8003).aoi(false, 2, {{10, 10}}).u16(0).params(1, 1);
        inputs.push_back(f.b);
    }
    {
        PlateMask mask;
        mask.AddTail(Square(2, 2, 4));
        mask.AddTail(Square(2, 12, 4));
        inputs.push_back(StoreMask(mask));
    }
    for (const auto& bytes : inputs) {
        std::unique_ptr<PlateMask> check;
        ASSERT_TRUE(ReadMask(bytes, check));
        Drive(bytes, LLVMFuzzerTestOneInput);
    }
}

} // namespace
