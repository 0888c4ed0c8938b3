// Writes a file through a temporary file beside it, renamed over the target
// only when everything was written: a failure leaves the old file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFileWriter();

    bool Open(const std::filesystem::path& target);
    bool Write(const uint8_t* data, size_t size);
    bool Commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    bool m_ok = true;
    bool m_committed = false;
};
