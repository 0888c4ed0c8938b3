/*
 * Opens a path once and does its checks and reads on that one descriptor, comparing the size from
 * fstat with the bytes that really arrive; on any result but Ok the caller's vector is left empty.
 */
#include "ReadWholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

ReadWholeResult ReadWholeFile(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // O_NONBLOCK keeps the open of a FIFO that has no writer from hanging, so that the type check
    // below is reached.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ReadWholeResult::OpenFailed;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReadWholeResult::ReadFailed;
    if (!S_ISREG(st.st_mode))
        return ReadWholeResult::NotAFile;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit)
        return ReadWholeResult::TooLarge;
    try {
        bytes.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return ReadWholeResult::OutOfMemory;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero here means the file ended before the size fstat gave: it shrank meanwhile.
        if (n <= 0) {
            bytes.clear();
            return ReadWholeResult::ReadFailed;
        }
        done += static_cast<size_t>(n);
    }
    // One byte more than fstat told: the file grew while it was read.
    uint8_t extra;
    ssize_t n;
    while ((n = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
    }
    // Only 0, the end of the file, passes; -1 is a read error.
    if (n != 0) {
        bytes.clear();
        return ReadWholeResult::ReadFailed;
    }
    return ReadWholeResult::Ok;
}

} // namespace orvex
