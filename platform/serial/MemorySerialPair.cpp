/*
 * Joins two serial ends in memory, so that bytes written to one can be read from the other, with
 * delays and faults set by the caller. Both ends share one state with a single mutex and a side
 * for each: a write goes into the other side's inbox, a read takes from its own. Dropping,
 * corrupting and holding back apply to the bytes arriving at the end they are set on, not to those
 * it sends.
 */
#include "SerialLink.h"

#include <cerrno>

namespace orvex::serial {

struct MemoryLinkShared {
    struct Byte {
        uint8_t value;
        IClock::TimePoint readableFrom;
    };
    struct Side {
        std::deque<Byte> inbox;
        std::deque<Byte> held;
        std::function<void()> onData;
        bool open = false;
        int openCount = 0;
        std::string path;
        int failOpen = 0;
        size_t dropNext = 0;
        long corruptOffset = -1;
        bool hold = false;
        bool vanished = false;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    Side sides[2];

    // Counts from the front and stops at the first byte not yet due, so bytes never overtake each
    // other: with due times 10, 30 and 20, one byte is readable at time 25. The caller must hold
    // the mutex.
    size_t Readable(const Side& side, IClock::TimePoint now) const
    {
        size_t n = 0;
        for (const Byte& b : side.inbox) {
            if (b.readableFrom > now)
                break;
            ++n;
        }
        return n;
    }
};

MemorySerialPair::MemorySerialPair()
    : m_shared(std::make_shared<MemoryLinkShared>()),
      m_host(new MemoryLinkEnd(m_shared, 0)),
      m_device(new MemoryLinkEnd(m_shared, 1))
{
    // The peer is a program, not a device: it is there from the start.
    m_device->Open("peer", 0);
}

MemorySerialPair::~MemorySerialPair() = default;
MemoryLinkEnd& MemorySerialPair::Host() { return *m_host; }
MemoryLinkEnd& MemorySerialPair::Device() { return *m_device; }

MemoryLinkEnd::MemoryLinkEnd(std::shared_ptr<MemoryLinkShared> shared, int side)
    : m_shared(std::move(shared)), m_side(side)
{
}

int MemoryLinkEnd::Open(const std::string& devicePath, uint32_t)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto& me = m_shared->sides[m_side];
    // The error set by FailOpen is used up by one attempt; the next open goes on as usual.
    if (me.failOpen != 0) {
        const int error = me.failOpen;
        me.failOpen = 0;
        return error;
    }
    if (me.vanished)
        return ENOENT;
    me.open = true;
    ++me.openCount;
    me.path = devicePath;
    return 0;
}

void MemoryLinkEnd::Close()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->sides[m_side].open = false;
}

bool MemoryLinkEnd::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->sides[m_side].open;
}

// The state is checked under the lock, which is released before WriteAt, because WriteAt takes the
// same non-recursive mutex.
int MemoryLinkEnd::Write(const uint8_t* data, size_t length, int)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        const auto& me = m_shared->sides[m_side];
        if (me.vanished)
            return EIO;
        if (!me.open)
            return EBADF;
    }
    WriteAt(data, length, Clock().SteadyNow());
    return 0;
}

// Looks only at whether the peer has vanished, so bytes also queue up for a peer that is closed.
void MemoryLinkEnd::WriteAt(const uint8_t* data, size_t length, IClock::TimePoint readableFrom)
{
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        auto& peer = m_shared->sides[1 - m_side];
        if (peer.vanished)
            return;
        for (size_t i = 0; i < length; ++i) {
            if (peer.dropNext > 0) {
                --peer.dropNext;
                continue;
            }
            uint8_t value = data[i];
            if (peer.corruptOffset == static_cast<long>(i)) {
                value ^= 0xFF;
                peer.corruptOffset = -1;
            }
            (peer.hold ? peer.held : peer.inbox).push_back({value, readableFrom});
        }
        // Carries the offset over to the next write: with offset 5, a write of 3 bytes leaves 2,
        // and the third byte of the following write is inverted.
        if (peer.corruptOffset >= 0)
            peer.corruptOffset -= static_cast<long>(length);
        // Copied under the lock but called after its release, so the callback may read from this
        // link without a deadlock.
        notify = peer.onData;
    }
    m_shared->arrived.notify_all();
    if (notify)
        notify();
}

int MemoryLinkEnd::Read(uint8_t* buffer, size_t length, int limitMs, size_t& received)
{
    received = 0;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    auto& me = m_shared->sides[m_side];
    if (me.vanished)
        return EIO;
    if (!me.open)
        return EBADF;
    // Waits for the full length, not for the first byte; a vanished end stops the wait early.
    const auto enough = [&] { return me.vanished || m_shared->Readable(me, Clock().SteadyNow()) >= length; };
    Clock().WaitFor(lock, m_shared->arrived, std::chrono::milliseconds(limitMs), enough);
    const size_t n = std::min(length, m_shared->Readable(me, Clock().SteadyNow()));
    for (size_t i = 0; i < n; ++i) {
        buffer[i] = me.inbox.front().value;
        me.inbox.pop_front();
    }
    received = n;
    // A timeout is no error: it returns 0 with whatever was readable. If the end vanished during
    // the wait, bytes already due are still delivered, and EIO comes only when there were none.
    return n == 0 && me.vanished ? EIO : 0;
}

int MemoryLinkEnd::Purge()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto& me = m_shared->sides[m_side];
    if (me.vanished)
        return EIO;
    // Bytes not yet due go as well, but those held back stay and arrive on release.
    me.inbox.clear();
    return 0;
}

size_t MemoryLinkEnd::Available()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->Readable(m_shared->sides[m_side], Clock().SteadyNow());
}

void MemoryLinkEnd::SetOnData(std::function<void()> onData)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->sides[m_side].onData = std::move(onData);
}

void MemoryLinkEnd::DropNextBytes(size_t count)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->sides[m_side].dropNext = count;
}

void MemoryLinkEnd::CorruptNextByte(size_t offset)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->sides[m_side].corruptOffset = static_cast<long>(offset);
}

void MemoryLinkEnd::HoldBack(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        auto& me = m_shared->sides[m_side];
        me.hold = hold;
        // Held bytes join behind the inbox with their original due times; onData is not called for
        // them here.
        if (!hold) {
            for (auto& b : me.held)
                me.inbox.push_back(b);
            me.held.clear();
        }
    }
    m_shared->arrived.notify_all();
}

void MemoryLinkEnd::FailOpen(int error)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->sides[m_side].failOpen = error;
}

void MemoryLinkEnd::Vanish()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->sides[m_side].vanished = true;
        m_shared->sides[m_side].open = false;
    }
    // Wakes a waiting Read, which would otherwise sit out its time limit.
    m_shared->arrived.notify_all();
}

int MemoryLinkEnd::OpenCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->sides[m_side].openCount;
}

const std::string& MemoryLinkEnd::DevicePath() const { return m_shared->sides[m_side].path; }

} // namespace orvex::serial
