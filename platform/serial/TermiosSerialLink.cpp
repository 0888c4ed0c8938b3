/*
 * Drives a serial device straight through its file descriptor on the caller's thread, and supplies
 * the open and DTR helpers that the Qt link uses too. The descriptor is non-blocking, so Write and
 * Read try the system call first and poll only when it moved no bytes, within a deadline on the
 * steady clock. Between calls the link keeps just that descriptor, with -1 meaning closed.
 * Failures come back as errno values.
 */
#include "SerialDevice.h"
#include "SerialLink.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace orvex::serial {
namespace {

// Termios wants its own speed constants instead of plain numbers. The default branch serves 9600
// itself and also any rate the table lacks.
speed_t SpeedOf(uint32_t baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

class TermiosLink : public ISerialLink {
public:
    ~TermiosLink() override { Close(); }

    int Open(const std::string& devicePath, uint32_t baud) override
    {
        // An open link answers success and keeps its present device and rate, so changing either
        // needs Close first.
        if (m_fd >= 0)
            return 0;
        return detail::OpenSerialDevice(devicePath, baud, m_fd);
    }

    void Close() override
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        m_fd = -1;
    }

    bool IsOpen() const override { return m_fd >= 0; }

    int Write(const uint8_t* data, size_t length, int limitMs) override
    {
        if (m_fd < 0)
            return EBADF;
        // One deadline covers the whole call, so partial progress never extends the limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        size_t done = 0;
        while (done < length) {
            // The driver may take only part: if 6 of 10 bytes go, done becomes 6 and the next call
            // offers the last 4.
            const ssize_t n = ::write(m_fd, data + done, length - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return errno;
            const int left = Remaining(deadline);
            if (left <= 0)
                return ETIMEDOUT;
            pollfd p {m_fd, POLLOUT, 0};
            ::poll(&p, 1, left);
        }
        return 0;
    }

    int Read(uint8_t* buffer, size_t length, int limitMs, size_t& received) override
    {
        received = 0;
        if (m_fd < 0)
            return EBADF;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (received < length) {
            const ssize_t n = ::read(m_fd, buffer + received, length - received);
            if (n > 0) {
                received += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The far end went away: what came before still counts.
                return received > 0 ? 0 : errno;
            }
            // The limit is checked only after a read came back empty, so a limit of 0 still
            // collects bytes already waiting.
            const int left = Remaining(deadline);
            if (left <= 0)
                break;
            pollfd p {m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, left);
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
                // The far end hung up: take what it left, then stop waiting.
                const ssize_t last = ::read(m_fd, buffer + received, length - received);
                if (last > 0) {
                    received += static_cast<size_t>(last);
                    continue;
                }
                return received > 0 ? 0 : EIO;
            }
        }
        return 0;
    }

    int Purge() override
    {
        if (m_fd < 0)
            return 0;
        // This discards unsent output as well as unread input.
        return ::tcflush(m_fd, TCIOFLUSH) == 0 ? 0 : errno;
    }

    int SetDtr(bool on) override
    {
        if (m_fd < 0)
            return EBADF;
        return detail::SetDtrLine(m_fd, on);
    }

private:
    // Goes negative once the deadline has passed. Callers must stop at zero or below, because poll
    // takes a negative timeout as wait for ever.
    static int Remaining(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(left.count());
    }

    int m_fd = -1;
};

} // namespace

namespace detail {

int OpenSerialDevice(const std::string& devicePath, uint32_t baud, int& fd)
{
    fd = -1;
    if (devicePath.empty())
        return ENOENT;
    const int opened = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
        return errno;
    // Nobody else may talk to the cycler at the same time.
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(opened);
        return error;
    }
    termios tio {};
    if (::tcgetattr(opened, &tio) != 0) {
        const int error = errno;
        ::close(opened);
        return error;
    }
    ::cfmakeraw(&tio);
    // The size bits are cleared before CS8 is set, since CSIZE is a mask and not a flag. CLOCAL
    // ignores the carrier line, and CREAD turns the receiver on.
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at zero a read returns at once, possibly with 0 bytes, which is why Read takes 0
    // as nothing yet and not as end of file.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, SpeedOf(baud));
    ::cfsetospeed(&tio, SpeedOf(baud));
    ::tcsetattr(opened, TCSANOW, &tio); // a refused state still leaves a usable line
    // Set only on success; every failure leaves -1, so the link stays closed.
    fd = opened;
    return 0;
}

int SetDtrLine(int fd, bool on)
{
    // The two requests change only the bits named here, so RTS and the other lines keep their
    // state.
    int bits = TIOCM_DTR;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}

} // namespace detail

std::unique_ptr<ISerialLink> MakeTermiosSerialLink() { return std::make_unique<TermiosLink>(); }

int OpenPtyPair(int& masterFd, std::string& devicePath)
{
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return errno;
    // The slave stays open here only until the link opens it by path; the
    // master keeps the pair alive.
    ::close(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    // The caller now owns the master and must close it. On failure neither output is touched.
    masterFd = master;
    devicePath = name;
    return 0;
}

} // namespace orvex::serial
