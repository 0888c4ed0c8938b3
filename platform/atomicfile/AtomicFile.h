// Saving a file whole, and the modes of what the system creates.
//
// Every file the system saves whole goes through AtomicFile: everything is
// written to a temporary file beside the target, synced, and renamed over
// the target only when it is complete, so a failure at any point leaves the
// old file as it was. The rules, in one place:
//  - the target is a regular file or absent; a folder, FIFO, device or a
//    symbolic-link loop is refused. A link to a regular file is followed
//    (the link survives, the file it names is replaced);
//  - an existing target the user may not write (no access, or no write bit
//    for the user) is refused and stays as it is;
//  - a replaced file keeps its mode; a new one gets NewFileMode();
//  - temporaries are named ".<name>.tmp<pid>-<n>" (a name too long for
//    that is cut and carries a hash of the whole, so the temporary's name
//    fits the folder whatever the target's length); opening a target
//    removes those of the same target left by processes that no longer
//    exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvex {

// The process's umask, learnt once from /proc/self/status: it is never set
// to be read, which would race with other threads creating files.
mode_t ProcessUmask();
// Tests that change the umask make the next call read it again.
void ForgetUmaskForTesting();

// A new file: limit minus the umask, never world-writable. Settings that
// are the user's own pass 0600.
mode_t NewFileMode(mode_t limit = 0666);

enum class FolderUse {
    Shared,  // data folders several users work in: group-writable
    Program, // program and plug-in folders: writable by their owner only
    Private, // the owner's alone (firmware, per-user settings)
};
// 0777 minus the umask and never world-writable; Shared adds the group's
// rights, Program takes away the group's write, Private the group's all.
mode_t NewFolderMode(FolderUse use);
// Makes every missing level of folder with NewFolderMode(use), adding to
// what the new level inherited (a setgid bit stays); levels that exist keep
// their mode. True when folder is a folder afterwards.
bool MakeFolders(const std::filesystem::path& folder, FolderUse use);

class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();

    // Creates the temporary file beside the target, under the rules above;
    // false, with nothing created, for a refused target. newFileLimit: the
    // most a new file may get (NewFileMode).
    bool Open(const std::filesystem::path& target, mode_t newFileLimit = 0666);
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }

    // For writers that open the file by name themselves (a PDF printer, the
    // document's buffered file): closes our descriptor; the temporary stays
    // until Commit or destruction.
    void ReleaseDescriptor();
    int Descriptor() const { return m_fd; }
    const std::filesystem::path& TemporaryPath() const { return m_temporary; }

    // Syncs, renames over the target and syncs the folder. False, with the
    // target untouched, when any write failed or the rename did.
    bool Commit();

    // Why this thread's latest refused or failed save failed, in words a
    // message can carry ("the file is read-only or you may not write it",
    // "No space left on device").
    static const std::string& LastFailure();

    // Open, one Write and Commit.
    static bool Save(const std::filesystem::path& target, std::span<const uint8_t> bytes, mode_t newFileLimit = 0666);
    static bool Save(const std::filesystem::path& target, std::string_view text, mode_t newFileLimit = 0666);
    // The source file's bytes (a regular file of at most limit bytes) saved
    // as the target.
    static bool SaveCopy(const std::filesystem::path& source, const std::filesystem::path& target, size_t limit,
                         mode_t newFileLimit = 0666);

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    mode_t m_mode = 0;
    int m_fd = -1;
    bool m_ok = true;
    bool m_committed = false;
};

} // namespace orvex
