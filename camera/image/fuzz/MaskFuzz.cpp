// The mask reader's fuzz entry point: any bytes, read as a mask file.
#include "AOIList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<PlateMask> mask;
    ReadMask(std::span<const uint8_t>(data, size), mask);
    return 0;
}
