// Replacing a file safely: everything is written to a temporary file beside
// the target, synced, and renamed over the target only when it is complete,
// so a failure at any point leaves the old file as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace orvex {

class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();

    // Creates the temporary file beside the target (beside the file a
    // symbolic link points to, so the link survives). A replaced file keeps
    // its permission bits; a new one gets newFileMode.
    bool Open(const std::filesystem::path& target, mode_t newFileMode = 0664);
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }

    // For writers that open the file by name themselves (a PDF printer):
    // closes our descriptor; the temporary stays until Commit or destruction.
    void ReleaseDescriptor();
    int Descriptor() const { return m_fd; }
    const std::filesystem::path& TemporaryPath() const { return m_temporary; }

    // Syncs, renames over the target and syncs the folder. False, with the
    // target untouched, when any write failed or the rename did.
    bool Commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    mode_t m_mode = 0664;
    int m_fd = -1;
    bool m_ok = true;
    bool m_committed = false;
};

} // namespace orvex
