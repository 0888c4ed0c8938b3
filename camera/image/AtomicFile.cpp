/*
 * Collects bytes in a uniquely named temporary file in the target's own folder, since a rename
 * replaces a file in one step only within one file system. Calls run Open, then Write as often as
 * needed, then Commit. A failed write sticks in m_ok, so Commit still closes the file but skips
 * the rename, and the destructor then unlinks it.
 */
#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

bool AtomicFileWriter::Open(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    m_target = target;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(1, '.');
        name += target.filename().string();
        name += ".tmp";
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(counter++);
        const std::filesystem::path candidate = folder / name;
        // O_EXCL makes creation fail if the name exists, so no other file is overwritten; only
        // that clash earns another attempt.
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_temporary = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool AtomicFileWriter::Write(const uint8_t* data, size_t size)
{
    while (m_ok && size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_ok = false;
            break;
        }
        // write may accept fewer bytes than asked, so the rest goes round again.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return m_ok;
}

bool AtomicFileWriter::Commit()
{
    if (m_fd < 0)
        return false;
    // close can still report a write error, so it must come before the rename.
    if (::close(m_fd) != 0)
        m_ok = false;
    m_fd = -1;
    if (m_ok && std::rename(m_temporary.c_str(), m_target.c_str()) == 0)
        m_committed = true;
    return m_committed;
}
