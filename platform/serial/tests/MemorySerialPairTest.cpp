/*
 * Checks the in-memory pair by sending from the device end and reading at the host end. The
 * fixture installs a substitute clock and opens the host before each case, so the tests can
 * measure how long a read waited by comparing clock readings. Faults are armed on the host, the
 * receiving end, before the device sends. One case replaces the clock again to catch a reader in
 * the middle of its wait.
 */
#include "SerialLink.h"
#include "SteppingClock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

using namespace orvex;
using namespace orvex::serial;
using namespace std::chrono_literals;

namespace {

class MemorySerialPairTest : public ::testing::Test {
protected:
    MemorySerialPairTest() : m_scoped(m_clock) { EXPECT_EQ(0, m_pair.Host().Open("/dev/ttyS0", 9600)); }

    std::pair<int, std::vector<uint8_t>> ReadWithin(size_t n, int limitMs)
    {
        // The buffer is cut to the received count, so asking for 21 bytes when 2 arrive returns a
        // vector of 2.
        std::vector<uint8_t> buffer(n);
        size_t got = 0;
        const int rc = m_pair.Host().Read(buffer.data(), n, limitMs, got);
        buffer.resize(got);
        return {rc, buffer};
    }

    void DeviceSends(std::vector<uint8_t> bytes) { ASSERT_EQ(0, m_pair.Device().Write(bytes.data(), bytes.size(), 0)); }

    // Declaration order matters: the clock must exist before m_scoped takes it, and the pair is
    // destroyed first, while the clock is still installed.
    orvex::testing::SteppingClock m_clock;
    ScopedClock m_scoped;
    MemorySerialPair m_pair;
};

TEST_F(MemorySerialPairTest, ReadGivesExactlyTheCountAskedAndLeavesTheRest)
{
    DeviceSends({1, 2, 3, 4, 5});
    uint8_t buffer[3];
    size_t got = 0;
    EXPECT_EQ(0, m_pair.Host().Read(buffer, 3, 5000, got));
    EXPECT_EQ(3u, got);
    EXPECT_EQ(3, buffer[2]);
    EXPECT_EQ(2u, m_pair.Host().Available());
}

TEST_F(MemorySerialPairTest, ShortArrivalWaitsTheWholeLimitOnTheClockAndGivesWhatCame)
{
    DeviceSends({9, 8});
    const auto start = m_clock.SteadyNow();
    // Two bytes can't satisfy a request for 21, so the read may end only at its limit.
    const auto [rc, bytes] = ReadWithin(21, 5000);
    EXPECT_EQ(0, rc);
    EXPECT_EQ((std::vector<uint8_t>{9, 8}), bytes);
    EXPECT_EQ(5000ms, m_clock.SteadyNow() - start);
}

TEST_F(MemorySerialPairTest, BytesScheduledLaterBecomeReadableAtTheirTime)
{
    const uint8_t late[2] = {7, 7};
    // Due at 3000 ms, inside the 5000 ms limit, so the read should return at 3000 and not wait out
    // the rest.
    m_pair.Device().WriteAt(late, 2, m_clock.SteadyNow() + 3000ms);
    EXPECT_EQ(0u, m_pair.Host().Available());
    const auto start = m_clock.SteadyNow();
    const auto [rc, bytes] = ReadWithin(2, 5000);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(2u, bytes.size());
    EXPECT_EQ(3000ms, m_clock.SteadyNow() - start);

    // Past the limit the read gives up with nothing.
    m_pair.Device().WriteAt(late, 2, m_clock.SteadyNow() + 6000ms);
    const auto [rc2, bytes2] = ReadWithin(2, 5000);
    // Running out of time is not an error: the code is 0 and the empty buffer tells the caller.
    EXPECT_EQ(0, rc2);
    EXPECT_TRUE(bytes2.empty());
}

TEST_F(MemorySerialPairTest, FaultsOnArrival)
{
    struct Case {
        const char* name;
        std::function<void(MemoryLinkEnd&)> arm;
        std::vector<uint8_t> expected;
    };
    // Dropping 2 swallows the first send whole. Corrupting offset 1, counted from 0, inverts the
    // second byte: 0x02 becomes 0xFD. The last row arms nothing and so shows that earlier faults
    // were used up.
    const std::vector<Case> cases = {
        {"drop", [](MemoryLinkEnd& e) { e.DropNextBytes(2); }, {3, 4}},
        {"corrupt", [](MemoryLinkEnd& e) { e.CorruptNextByte(1); }, {1, 0xFD, 3, 4}},
        {"none", [](MemoryLinkEnd&) {}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one pair, so leftovers of a failed row must not reach the next.
        m_pair.Host().Purge();
        c.arm(m_pair.Host());
        DeviceSends({1, 2});
        DeviceSends({3, 4});
        std::vector<uint8_t> got(m_pair.Host().Available());
        size_t n = 0;
        m_pair.Host().Read(got.data(), got.size(), 0, n);
        EXPECT_EQ(c.expected, got);
    }
}

TEST_F(MemorySerialPairTest, HeldBackBytesArriveOnRelease)
{
    m_pair.Host().HoldBack(true);
    DeviceSends({1, 2, 3});
    EXPECT_EQ(0u, m_pair.Host().Available());
    m_pair.Host().HoldBack(false);
    EXPECT_EQ(3u, m_pair.Host().Available());
}

TEST_F(MemorySerialPairTest, PurgeDropsPendingBytes)
{
    DeviceSends({1, 2, 3});
    EXPECT_EQ(0, m_pair.Host().Purge());
    EXPECT_EQ(0u, m_pair.Host().Available());
}

TEST_F(MemorySerialPairTest, VanishedDeviceFailsReadsWritesAndOpen)
{
    // Takes over from the fixture's clock and is never advanced here, so the read can't end by
    // reaching its limit.
    ManualClock standing;
    ScopedClock scoped(standing);
    auto future = std::async(std::launch::async, [&] {
        uint8_t b[4];
        size_t got = 0;
        return m_pair.Host().Read(b, 4, 5000, got);
    });
    // Waits in real time until the reader sleeps on the clock; otherwise Vanish could come before
    // Read and the wake-up would go untested.
    while (standing.Sleepers() == 0)
        std::this_thread::sleep_for(1ms);
    m_pair.Host().Vanish(); // mid-wait: the reader wakes without clock time passing
    EXPECT_EQ(EIO, future.get());
    const uint8_t b = 0;
    EXPECT_EQ(EIO, m_pair.Host().Write(&b, 1, 2000));
    // Opening a vanished device reports a missing path, while reads and writes on it report EIO.
    EXPECT_EQ(ENOENT, m_pair.Host().Open("/dev/ttyS0", 9600));
}

TEST_F(MemorySerialPairTest, OpenFailureOnDemandAndClosedEndRefusesIo)
{
    m_pair.Host().Close();
    const uint8_t b = 0;
    EXPECT_EQ(EBADF, m_pair.Host().Write(&b, 1, 2000));
    // The armed error is spent by one Open, so the second attempt below succeeds.
    m_pair.Host().FailOpen(EBUSY);
    EXPECT_EQ(EBUSY, m_pair.Host().Open("/dev/ttyS0", 9600));
    EXPECT_FALSE(m_pair.Host().IsOpen());
    EXPECT_EQ(0, m_pair.Host().Open("/dev/ttyS0", 9600));
    EXPECT_EQ("/dev/ttyS0", m_pair.Host().DevicePath());
}

} // namespace
