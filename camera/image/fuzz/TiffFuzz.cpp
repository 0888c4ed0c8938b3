/*
 * Loads arbitrary bytes into the TIFF reader, asks for the dimensions, and decodes the pixels only
 * when the depth is 8 or 16 bits and the image's pixel data would fit within the input size.
 */
#include "TiffFuzz.h"

#include "CMNTiffFile.h"

#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMNTiffFile file;
    file.SetData(std::span<const uint8_t>(data, size));
    const uint32_t bits = file.GetBitsPerSample();
    const uint64_t n = uint64_t{file.GetImageWidth()} * file.GetImageLength();
    // The reader refuses images larger than the data, so this stays small.
    if (bits == 8 && n <= size) {
        std::vector<uint8_t> pixels(static_cast<size_t>(n));
        file.ReadPixels8(pixels);
    } else if (bits == 16 && n * 2 <= size) {
        std::vector<uint16_t> pixels(static_cast<size_t>(n));
        file.ReadPixels16(pixels);
    }
    return 0;
}
