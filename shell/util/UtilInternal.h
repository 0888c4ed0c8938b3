// Helpers the utility library's own sources share (not installed).
#pragma once

#include <string>

namespace orvex::util::detail {
// Makes every missing level of path, each new one group-writable (0775).
void MakeFolderLevels(const std::string& path);
} // namespace orvex::util::detail
