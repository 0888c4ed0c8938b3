// The byte link to a serial device: the thermal cycler's wire. A back end
// opens a device path at a baud rate (8 data bits, no parity, one stop bit),
// writes within a limit, reads an exact count within a limit, and purges.
// Waits run on the clock seam, so a test passes a 5 s read limit by
// advancing its clock.
#pragma once

#include "Clock.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvex::serial {

class ISerialLink {
public:
    virtual ~ISerialLink() = default;
    // 0, or the system error code (errno) of the failing call.
    virtual int Open(const std::string& devicePath, uint32_t baud) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // 0, or a system error code; EIO when the device went away.
    virtual int Write(const uint8_t* data, size_t length, int limitMs) = 0;
    // Waits until length bytes have arrived or limitMs passed and gives what
    // arrived (received <= length). 0, or a system error code when the device
    // failed or went away with nothing to give.
    virtual int Read(uint8_t* buffer, size_t length, int limitMs, size_t& received) = 0;
    // Drops whatever was received and not yet read.
    virtual int Purge() = 0;
    // Raises or drops the data-terminal-ready line: 0, or the system code
    // (a line without modem signals cannot).
    virtual int SetDtr(bool) { return 0; }
};

// The machine's serial device: a Qt serial port owned by an I/O thread of
// its own, so the user-interface, run and firmware threads may all call it.
// Raw 8N1 at the baud rate, opened exclusively; received bytes are buffered
// as they come and a read waits for them on the clock seam.
std::unique_ptr<ISerialLink> MakeSystemSerialLink();

// The same device driven directly through termios on the caller's thread;
// its waits are real time.
std::unique_ptr<ISerialLink> MakeTermiosSerialLink();

// A pseudo-terminal pair: the master for a peer in the same process, the
// device path of the other end for a link. 0, or the system code.
int OpenPtyPair(int& masterFd, std::string& devicePath);

// Two connected in-memory ends. What one end writes the other reads. Bytes
// may be scheduled for a later clock time (a slow peer), and the host end can
// be told to misbehave: drop, split, corrupt, hold back, close.
class MemoryLinkEnd;
struct MemoryLinkShared;

class MemorySerialPair {
public:
    MemorySerialPair();
    ~MemorySerialPair();
    MemorySerialPair(const MemorySerialPair&) = delete;
    MemorySerialPair& operator=(const MemorySerialPair&) = delete;

    // The host side (the system's link) and the device side (the peer).
    MemoryLinkEnd& Host();
    MemoryLinkEnd& Device();

private:
    std::shared_ptr<MemoryLinkShared> m_shared;
    std::unique_ptr<MemoryLinkEnd> m_host, m_device;
};

class MemoryLinkEnd : public ISerialLink {
public:
    int Open(const std::string& devicePath, uint32_t baud) override;
    void Close() override;
    bool IsOpen() const override;
    int Write(const uint8_t* data, size_t length, int limitMs) override;
    int Read(uint8_t* buffer, size_t length, int limitMs, size_t& received) override;
    int Purge() override;

    // Queues bytes for the other end, readable from the given clock time.
    void WriteAt(const uint8_t* data, size_t length, IClock::TimePoint readableFrom);
    // Called (outside any lock) after bytes arrived for this end.
    void SetOnData(std::function<void()> onData);
    // Bytes waiting to be read at this end now.
    size_t Available();

    // Faults on what this end receives.
    void DropNextBytes(size_t count);          // the next count bytes vanish
    void CorruptNextByte(size_t offset);       // the byte at offset of the next arrival is flipped
    void HoldBack(bool hold);                  // arrivals wait until released
    void FailOpen(int error);                  // the next Open answers error (0: none)
    void Vanish();                              // the device disappears: reads and writes fail with EIO

    int OpenCount() const;
    const std::string& DevicePath() const;

private:
    friend class MemorySerialPair;
    MemoryLinkEnd(std::shared_ptr<MemoryLinkShared> shared, int side);
    std::shared_ptr<MemoryLinkShared> m_shared;
    int m_side;
};

} // namespace orvex::serial
