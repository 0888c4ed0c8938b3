/*
 * Gives buffered reads and writes at a logical position over one POSIX descriptor. A single buffer
 * serves both directions: while it is dirty it holds one run of pending writes, otherwise bytes
 * read ahead, so a read first flushes and a write first discards what was read. Disk access goes
 * through pread and pwrite with explicit offsets, which makes m_pos the only position that counts
 * and lets a seek touch no system call unless it needs the length. Failed writes are noted on the
 * object as well as returned, and that note outlives the close until the next successful open.
 */
#include "CFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 64 * 1024;
std::atomic<int64_t> g_writeBudget{-1};
std::atomic<bool> g_durable{true};
} // namespace

void CFile::FailWritesAfter(int64_t bytes) { g_writeBudget = bytes; }
void CFile::SetDurableSync(bool durable) { g_durable = durable; }

CFile::CFile() = default;

CFile::~CFile()
{
    // The result of this Close is lost, so a caller that must know whether the last bytes were
    // written has to call Close itself.
    if (IsOpen())
        Close();
}

bool CFile::OpenFile(const char* path, OpenMode mode)
{
    if (IsOpen() || !path || !*path)
        return false;
    // Non-blocking while opening, so that a FIFO without a writer answers
    // at once; the file's type is then checked before any use.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWriteTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // O_APPEND is left out on purpose of positioning: on Linux it would make pwrite ignore its
    // offset and add at the end. The SeekToEnd below sets the start instead.
    case modeWriteAppend: flags |= O_RDWR | O_CREAT; break;
    case modeReadWrite: flags |= O_RDWR; break;
    }
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_openedName = path;
    m_pos = 0;
    m_buf.assign(kBufferSize, 0);
    m_bufLen = 0;
    m_bufDirty = false;
    m_writeFailed = false;
    m_writeErrno = 0;
    m_length = -1;
    if (mode == modeWriteAppend && SeekToEnd() < 0) {
        Abort();
        return false;
    }
    return true;
}

bool CFile::Close()
{
    if (!IsOpen())
        return false;
    // Must run while the descriptor is still open; its result is what Close reports.
    const bool ok = FlushWrite();
    ::close(m_fd);
    m_fd = -1;
    m_bufLen = 0;
    m_buf.clear();
    m_buf.shrink_to_fit();
    return ok;
}

void CFile::Abort()
{
    if (!IsOpen())
        return;
    m_bufDirty = false;
    m_bufLen = 0;
    ::close(m_fd);
    m_fd = -1;
    m_buf.clear();
    m_buf.shrink_to_fit();
}

bool CFile::RawWrite(const uint8_t* data, size_t count, int64_t at)
{
    const bool ok = RawWriteAll(data, count, at);
    if (!ok)
        NoteWriteFailure(errno);
    return ok;
}

// Loops because pwrite may take fewer bytes than asked. With a budget of 100 and 250 bytes to
// write, the first turn writes 100 and the second fails with ENOSPC, so a failed call can leave a
// leading part in the file.
bool CFile::RawWriteAll(const uint8_t* data, size_t count, int64_t at)
{
    while (count > 0) {
        size_t chunk = count;
        const int64_t budget = g_writeBudget.load();
        if (budget >= 0) {
            if (budget == 0) {
                errno = ENOSPC;
                return false;
            }
            if (static_cast<int64_t>(chunk) > budget)
                chunk = static_cast<size_t>(budget);
            g_writeBudget = budget - static_cast<int64_t>(chunk);
        }
        const ssize_t n = ::pwrite(m_fd, data, chunk, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Forgets the cached length, so that GetLength asks the system again after a failure.
            m_length = -1;
            return false;
        }
        // Zero progress is turned into an error, as the loop would otherwise never end.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        if (m_length >= 0)
            m_length = std::max<int64_t>(m_length, at + n);
        data += n;
        at += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool CFile::FlushWrite()
{
    if (!m_bufDirty)
        return true;
    const bool ok = RawWrite(m_buf.data(), m_bufLen, m_bufStart);
    // The buffer is emptied on failure too. A later flush then has nothing pending and returns
    // true, so only HadWriteError still tells of the loss.
    m_bufDirty = false;
    m_bufLen = 0;
    return ok;
}

void CFile::DropRead()
{
    if (!m_bufDirty)
        m_bufLen = 0;
}

// Mixes buffered and direct reads. With 65536 bytes buffered from 0 and the position at 65530, a
// request for 10 takes 6 from the buffer, refills at 65536 and takes the other 4.
size_t CFile::Read(void* buffer, size_t count)
{
    if (!IsOpen() || count == 0)
        return 0;
    if (m_bufDirty && !FlushWrite())
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        // Serve from the read-ahead buffer when it covers the position.
        if (m_bufLen > 0 && m_pos >= m_bufStart && m_pos < m_bufStart + static_cast<int64_t>(m_bufLen)) {
            const size_t off = static_cast<size_t>(m_pos - m_bufStart);
            const size_t n = std::min(count - done, m_bufLen - off);
            std::memcpy(out + done, m_buf.data() + off, n);
            done += n;
            m_pos += static_cast<int64_t>(n);
            continue;
        }
        const size_t want = count - done;
        // A request of at least a buffer's size is read straight into the caller's memory, saving
        // a copy.
        if (want >= kBufferSize) {
            const ssize_t n = ::pread(m_fd, out + done, want, m_pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
            m_pos += n;
            continue;
        }
        ssize_t n;
        do {
            n = ::pread(m_fd, m_buf.data(), kBufferSize, m_pos);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            m_bufLen = 0;
            break;
        }
        m_bufStart = m_pos;
        m_bufLen = static_cast<size_t>(n);
    }
    return done;
}

bool CFile::Write(const void* buffer, size_t count)
{
    if (!IsOpen()) {
        m_writeFailed = true;
        return false;
    }
    if (count == 0)
        return true;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Pending writes must be one contiguous run ending at the position.
    if (m_bufDirty && m_pos != m_bufStart + static_cast<int64_t>(m_bufLen)) {
        if (!FlushWrite())
            return false;
    }
    // Bytes read ahead would be taken for pending data, so they are dropped and a new run starts
    // at the position.
    if (!m_bufDirty) {
        m_bufLen = 0;
        m_bufStart = m_pos;
    }
    // With 65000 bytes pending, 1000 more would make 66000, over 65536: the old run is flushed and
    // the new bytes start the next one.
    if (m_bufLen + count > kBufferSize) {
        if (!FlushWrite())
            return false;
        m_bufStart = m_pos;
        if (count >= kBufferSize) {
            if (!RawWrite(in, count, m_pos))
                return false;
            m_pos += static_cast<int64_t>(count);
            return true;
        }
    }
    std::memcpy(m_buf.data() + m_bufLen, in, count);
    m_bufLen += count;
    m_bufDirty = true;
    m_pos += static_cast<int64_t>(count);
    return true;
}

// Moves only the logical position, and may go past the end. Pending writes stay buffered until
// Write sees the gap or Read flushes.
int64_t CFile::Seek(int64_t offset, SeekPosition from)
{
    if (!IsOpen())
        return -1;
    int64_t base = 0;
    if (from == current)
        base = m_pos;
    else if (from == end) {
        const int64_t len = GetLength();
        if (len < 0)
            return -1;
        base = len;
    }
    const int64_t target = base + offset;
    if (target < 0)
        return -1;
    m_pos = target;
    return m_pos;
}

int64_t CFile::GetLength()
{
    if (!IsOpen())
        return -1;
    // The file is ours while it is open; its length is learnt once and then
    // followed through our own writes.
    if (m_length < 0) {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return -1;
        m_length = st.st_size;
    }
    int64_t len = m_length;
    // Counts pending bytes past the end: a file of 100 bytes with 30 pending from 90 has length
    // 120.
    if (m_bufDirty)
        len = std::max<int64_t>(len, m_bufStart + static_cast<int64_t>(m_bufLen));
    return len;
}

bool CFile::SetLength(int64_t length)
{
    if (!IsOpen() || length < 0)
        return false;
    // Pending writes go out first, since flushing them after the cut could lengthen the file
    // again.
    if (!FlushWrite())
        return false;
    m_bufLen = 0;
    m_length = -1;
    if (g_writeBudget.load() == 0) {
        NoteWriteFailure(ENOSPC);
        return false;
    }
    if (::ftruncate(m_fd, length) != 0) {
        NoteWriteFailure(errno);
        return false;
    }
    return true;
}

bool CFile::Flush()
{
    if (!IsOpen())
        return false;
    return FlushWrite();
}

bool CFile::Sync()
{
    if (!Flush())
        return false;
    if (!g_durable || ::fdatasync(m_fd) == 0)
        return true;
    NoteWriteFailure(errno);
    return false;
}

bool CFile::SyncAll()
{
    if (!Flush())
        return false;
    if (!g_durable || ::fsync(m_fd) == 0)
        return true;
    NoteWriteFailure(errno);
    return false;
}

void CFile::NoteWriteFailure(int error)
{
    // Keeps the first error number. A Write on a closed file sets the flag without a number, which
    // the second test lets a later failure supply.
    if (!m_writeFailed || m_writeErrno == 0)
        m_writeErrno = error != 0 ? error : EIO;
    m_writeFailed = true;
}
