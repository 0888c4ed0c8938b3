// A receive that waits on a clock nobody moves, or over a controller that
// has gone, ended by its caller: as a short read with what has arrived.
#include "CcdFixture.h"

#include "HangWatchdog.h"

#include <atomic>
#include <thread>

using ccdtest::CcdTest;
using namespace std::chrono_literals;

namespace {

class Rs232Wait : public CcdTest {
protected:
    void SetUp() override
    {
        CcdTest::SetUp();
        NEEDS_SIMULATOR();
        Init();
        ccSetRS232TimeOut(1000);
    }
    orvex::ManualClock frozen;
    orvex::ScopedClock onFrozen{frozen};
};

TEST_F(Rs232Wait, TheCallersEnderEndsAWaitThatTheClockNeverWould)
{
    struct Row {
        const char* name;
        bool unplug;
    };
    const Row rows[] = {{"controller answering", false}, {"controller gone", true}};
    orvex::testing::HangWatchdog watchdog;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        watchdog.Guard(row.name);
        ccRS232PurgeComm();
        sim->PeerSend({0x31, 0x32, 0x33});
        std::atomic<bool> stop{false}, polled{false}, unanswered{false};
        int result = -1;
        unsigned short received = 99;
        unsigned char buffer[10] = {};
        std::thread reader([&] {
            const orvex::ccdlink::RS232WaitEnder ender([&](bool answered) {
                polled = true;
                unanswered = unanswered || !answered;
                return stop.load();
            });
            result = ccGetRS232(10, buffer, &received);
        });
        while (!polled)
            std::this_thread::yield();
        if (row.unplug) {
            sim->Unplug();
            while (!unanswered)
                std::this_thread::yield();
        }
        stop = true;
        reader.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(LastError(), 8);
        if (row.unplug) {
            EXPECT_EQ(received, 0);
        } else {
            ASSERT_EQ(received, 3);
            EXPECT_EQ(buffer[0], 0x31);
            EXPECT_EQ(buffer[2], 0x33);
        }
    }
}

// Without an ender of its own a thread's receive keeps the time-out: an
// ender on another thread does not end it.
TEST_F(Rs232Wait, AnEnderHoldsForItsOwnThreadOnly)
{
    const orvex::ccdlink::RS232WaitEnder everything([](bool) { return true; });
    ccRS232PurgeComm();
    sim->PeerSend({0x31});
    std::atomic<bool> done{false};
    int result = -1;
    std::thread reader([&] {
        unsigned char buffer[2] = {};
        unsigned short received = 0;
        result = ccGetRS232(2, buffer, &received);
        done = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done) << "the other thread's ender ended this wait";
    frozen.Advance(1000ms);
    reader.join();
    EXPECT_EQ(result, 0);
}

} // namespace
