// The TIFF reader's fuzz entry point: any bytes, read as a file would be.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
