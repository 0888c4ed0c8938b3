#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace {

bool SyncPath(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

bool AtomicFile::Open(const std::filesystem::path& target, mode_t newFileMode)
{
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    m_target = target;
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec)
            m_target = resolved;
    }
    struct stat st {};
    m_mode = ::stat(m_target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode;

    const std::filesystem::path folder = m_target.has_parent_path() ? m_target.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "." + m_target.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++);
        const std::filesystem::path candidate = folder / name;
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_temporary = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool AtomicFile::Write(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (m_fd < 0)
        m_ok = false;
    while (m_ok && size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_ok = false;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return m_ok;
}

void AtomicFile::ReleaseDescriptor()
{
    if (m_fd >= 0 && ::close(m_fd) != 0)
        m_ok = false;
    m_fd = -1;
}

bool AtomicFile::Commit()
{
    if (m_temporary.empty() || m_committed)
        return m_committed;
    if (m_fd >= 0) {
        m_ok = m_ok && ::fsync(m_fd) == 0;
        ReleaseDescriptor();
    } else {
        m_ok = m_ok && SyncPath(m_temporary, O_RDONLY);
    }
    m_ok = m_ok && ::chmod(m_temporary.c_str(), m_mode) == 0;
    if (!m_ok || std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return false;
    m_committed = true;
    // The rename itself reaches the disk with the folder.
    SyncPath(m_target.has_parent_path() ? m_target.parent_path() : ".", O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace orvex
