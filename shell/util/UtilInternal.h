// Helpers the utility library's own sources share (not installed).
#pragma once

#include "AtomicFile.h"

#include <string>

namespace orvex::util::detail {
// Makes every missing level of path with the mode of its use (data folders
// are shared: group-writable, never world-writable).
void MakeFolderLevels(const std::string& path, orvex::FolderUse use = orvex::FolderUse::Shared);
} // namespace orvex::util::detail
