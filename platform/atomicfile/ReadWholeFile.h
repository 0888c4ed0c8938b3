// Reading a file whole, as the savers of AtomicFile write it: only a regular
// file (a FIFO, device or folder is refused without waiting for a peer), no
// larger than the reader's limit, every read error told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvex {

enum class ReadWholeResult {
    Ok,
    OpenFailed,  // missing, unreadable, a link loop
    NotAFile,    // a folder, FIFO, device or socket
    TooLarge,    // above the limit: no file of the kind is that large
    ReadFailed,  // an I/O error, or the file changed its size while read
    OutOfMemory,
};

ReadWholeResult ReadWholeFile(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>& bytes);

} // namespace orvex
