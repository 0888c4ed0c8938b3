// Controls of the link that only tests and benchmarks use.
#pragma once

#include "CcdLink.h"

#include <cstddef>
#include <cstdint>

namespace orvex::ccdlink {

// Stops the acquisition thread and puts every setting and state back as
// the library loads.
CCDLINK_API void ResetForTest();

// Entry points for the truncation and byte drivers: never crash, whatever
// the bytes.
CCDLINK_API int FuzzHexFile(const uint8_t* data, size_t size);
CCDLINK_API int FuzzScript(const uint8_t* data, size_t size);
CCDLINK_API int FuzzDescriptors(const uint8_t* data, size_t size);

} // namespace orvex::ccdlink
