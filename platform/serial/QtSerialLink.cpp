#include "SerialDevice.h"
#include "SerialLink.h"

#include <QSerialPort>
#include <QThread>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <future>

namespace orvex::serial {
namespace {

// The port lives and dies on this thread; every call from outside becomes a
// job the thread runs between its waits for incoming bytes, which it moves
// into the inbox for readers to take.
class QtSerialLink final : public ISerialLink, private QThread {
public:
    QtSerialLink() { start(); }

    ~QtSerialLink() override
    {
        Close();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_jobsPending.notify_all();
        wait();
    }

    int Open(const std::string& devicePath, uint32_t baud) override
    {
        return Call([&] { return OpenOnThread(devicePath, baud); });
    }

    void Close() override
    {
        Call([&] {
            CloseOnThread();
            return 0;
        });
    }

    bool IsOpen() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

    int Write(const uint8_t* data, size_t length, int limitMs) override
    {
        return Call([&] {
            if (!m_port)
                return EBADF;
            if (const int error = Failure())
                return error;
            if (m_port->write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)) != qint64(length))
                return EIO;
            while (m_port->bytesToWrite() > 0) {
                if (!m_port->waitForBytesWritten(limitMs)) {
                    NoteFailure();
                    return Failure() != 0 ? Failure() : ETIMEDOUT;
                }
            }
            return 0;
        });
    }

    int Read(uint8_t* buffer, size_t length, int limitMs, size_t& received) override
    {
        received = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_open)
            return EBADF;
        Clock().WaitFor(lock, m_arrived, std::chrono::milliseconds(limitMs),
                        [&] { return m_inbox.size() >= length || m_failure != 0 || !m_open; });
        while (received < length && !m_inbox.empty()) {
            buffer[received++] = m_inbox.front();
            m_inbox.pop_front();
        }
        // What came before the far end went away still counts.
        if (received == 0 && m_failure != 0)
            return m_failure;
        return 0;
    }

    int Purge() override
    {
        return Call([&] {
            if (!m_port)
                return 0;
            m_port->clear(QSerialPort::AllDirections);
            m_port->readAll();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inbox.clear();
            return 0;
        });
    }

    int SetDtr(bool on) override
    {
        return Call([&] { return m_port ? detail::SetDtrLine(static_cast<int>(m_port->handle()), on) : EBADF; });
    }

private:
    int Call(const std::function<int()>& job)
    {
        std::packaged_task<int()> task(job);
        std::future<int> done = task.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(task));
        }
        m_jobsPending.notify_all();
        return done.get();
    }

    void run() override
    {
        for (;;) {
            std::packaged_task<int()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (!m_port || m_failure != 0)
                    m_jobsPending.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty() && m_stopping)
                    return;
                if (!m_jobs.empty()) {
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
            }
            if (job.valid()) {
                job();
                continue;
            }
            // Short waits, so a caller's job never waits long behind them.
            if (m_port->waitForReadyRead(10) || m_port->bytesAvailable() > 0)
                TakeArrivals();
            else
                NoteFailure();
        }
    }

    // A hung-up far end leaves the descriptor signalling; the port reports
    // that only as a timeout, so ask the descriptor.
    bool HungUp() const
    {
        pollfd p{static_cast<int>(m_port->handle()), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    void TakeArrivals()
    {
        const QByteArray bytes = m_port->readAll();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inbox.insert(m_inbox.end(), bytes.begin(), bytes.end());
        }
        m_arrived.notify_all();
        NoteFailure();
    }

    // A device that went away (a hung-up far end, an unplugged adapter)
    // fails every later call with EIO until it is opened again.
    void NoteFailure()
    {
        if (m_port->error() != QSerialPort::ResourceError && !HungUp())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = EIO;
        }
        m_arrived.notify_all();
    }

    int Failure() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }

    int OpenOnThread(const std::string& devicePath, uint32_t baud)
    {
        if (m_port)
            return 0;
        // Our own claim gives the precise system code of a refused device and
        // keeps the lock every back end honours for as long as the port is open.
        if (const int error = detail::OpenSerialDevice(devicePath, baud, m_claim))
            return error;
        auto port = std::make_unique<QSerialPort>();
        port->setPortName(QString::fromStdString(devicePath));
        port->setBaudRate(static_cast<qint32>(baud));
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (!port->open(QIODevice::ReadWrite)) {
            const QSerialPort::SerialPortError error = port->error();
            ReleaseClaim();
            return error == QSerialPort::DeviceNotFoundError ? ENOENT
                 : error == QSerialPort::PermissionError     ? EBUSY
                                                             : EIO;
        }
        m_port = std::move(port);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inbox.clear();
        m_failure = 0;
        m_open = true;
        return 0;
    }

    void CloseOnThread()
    {
        if (!m_port)
            return;
        m_port->close();
        m_port.reset();
        ReleaseClaim();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = false;
            m_inbox.clear();
        }
        m_arrived.notify_all();
    }

    void ReleaseClaim()
    {
        if (m_claim >= 0)
            ::close(m_claim);
        m_claim = -1;
    }

    // Touched only on the I/O thread.
    std::unique_ptr<QSerialPort> m_port;
    int m_claim = -1;

    mutable std::mutex m_mutex;
    std::condition_variable m_jobsPending, m_arrived;
    std::deque<std::packaged_task<int()>> m_jobs;
    std::deque<uint8_t> m_inbox;
    int m_failure = 0;
    bool m_open = false;
    bool m_stopping = false;
};

} // namespace

std::unique_ptr<ISerialLink> MakeSystemSerialLink() { return std::make_unique<QtSerialLink>(); }

} // namespace orvex::serial
