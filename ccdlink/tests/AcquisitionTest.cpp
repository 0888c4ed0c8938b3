/*
 * Runs whole acquisitions through the public functions and checks the pixel layout, the bus
 * traffic, and what happens when a readout fails, is unplugged or is shut down. The fixture starts
 * the library, so an acquisition thread is already waiting when a test body begins. A start call
 * hands the work to that thread, which reports back through two events, and the image getters then
 * copy out the result or give the failure code. Tests of stuck reads wait until the simulator
 * reports a stalled transfer before they act.
 */
#include "CcdFixture.h"
#include "TestEnvironment.h"

#include <thread>

using ccdtest::CcdTest;
using Fault = orvex::usb::SimulatedController::BulkFault;

namespace {
// The image is 640 columns of 240 lines, cut from a full frame of 776 columns of 244 lines.
constexpr int kImage = 153600, kFrame = 189344;
// ccEvent waits in real time whatever clock is installed, so this bounds how long a broken readout
// can hold up the run.
constexpr auto kWait = std::chrono::seconds(20);
} // namespace

class Acquisition : public CcdTest {
protected:
    void SetUp() override
    {
        CcdTest::SetUp();
        // The base set-up must come first, as it installs the transport and firmware folder that
        // the start-up uses.
        Init();
    }
    // One acquisition; true when it succeeded.
    bool Acquire()
    {
        // Both events are manual-reset, so a signal left from an earlier frame would end the wait
        // early or pass for success.
        readoutDone.Reset();
        imageReady.Reset();
        EXPECT_EQ(ccStartAcquisition(), 1);
        EXPECT_TRUE(imageReady.Wait(kWait));
        // Reading this without a wait relies on the library setting readoutDone before imageReady.
        return readoutDone.IsSet();
    }
};

TEST_F(Acquisition, BeforeAnyAcquisitionTheImageIsZeroAndCountsAreChecked)
{
    std::vector<unsigned short> image(kImage, 7), frame(kFrame, 7);
    EXPECT_EQ(ccGetImage(kImage - 1, image.data()), 0);
    EXPECT_EQ(LastError(), 4);
    // The image size is a wrong count for the full frame: each getter accepts only its own size.
    EXPECT_EQ(ccGetImageFull(kImage, frame.data()), 0);
    EXPECT_EQ(LastError(), 4);
    ASSERT_EQ(ccGetImage(kImage, image.data()), 1);
    // The buffer was filled with 7, so zeros here show that the call really wrote the whole image.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0), kImage);
}

TEST_F(Acquisition, FrameAssemblyMapsTapsColumnsAndTheImageCut)
{
    NEEDS_SIMULATOR();
    ASSERT_TRUE(Acquire());
    const auto stream = sim->StreamWords();
    std::vector<unsigned short> raw(kFrame), full(kFrame), image(kImage);
    ASSERT_EQ(ccGetImageRaw(kFrame, raw.data()), 1);
    ASSERT_EQ(ccGetImageFull(kFrame, full.data()), 1);
    ASSERT_EQ(ccGetImage(kImage, image.data()), 1);
    EXPECT_EQ(raw[0], stream[9]) << "raw element 0 is the tenth word";
    // The seven reads of a frame bring 378880 bytes, or 189440 words. Nine words come before the
    // frame and 87 are left after it.
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), stream.begin() + 9));
    // Full-frame column c of line l against the raw line word.
    const struct {
        // The samples fit three interleaved runs starting at words 0, 259 and 517, so column 753 =
        // 3 * 251 is word 251. Near the right edge the columns follow their runs without
        // interleaving: 753 to 760 end at word 258, 761 to 767 take words 510 to 516, and from 768
        // on column and word agree.
        int column, word;
    } columns[] = {{0, 0}, {1, 259}, {2, 517}, {753, 251}, {760, 258}, {761, 510}, {767, 516}, {768, 768}, {775, 775}};
    for (int l : {0, 1, 120, 243})
        for (const auto& c : columns)
            EXPECT_EQ(full[static_cast<size_t>(c.column * 244 + l)], raw[static_cast<size_t>(l * 776 + c.word)])
                << "column " << c.column << " line " << l;
    // Image elements 0, 239 and 240.
    EXPECT_EQ(image[0], full[57 * 244 + 2]);
    EXPECT_EQ(image[239], full[57 * 244 + 241]);
    EXPECT_EQ(image[240], full[58 * 244 + 2]);
    EXPECT_EQ(image[kImage - 1], full[(57 + 639) * 244 + 241]);
}

TEST_F(Acquisition, EveryColumnComesFromTheSource)
{
    NEEDS_SIMULATOR();
    // The largest value, 775 * 64 + 63 = 49663, fits 16 bits, so each column has its own range of
    // values. Lines repeat every 64.
    sim->SetFrameSource([](int column, int line) { return static_cast<uint16_t>(column * 64 + (line & 63)); });
    ASSERT_TRUE(Acquire());
    std::vector<unsigned short> full(kFrame);
    ASSERT_EQ(ccGetImageFull(kFrame, full.data()), 1);
    int wrong = 0;
    for (int c = 0; c < 776; ++c)
        for (int l = 0; l < 244; ++l)
            wrong += full[static_cast<size_t>(c * 244 + l)] != static_cast<uint16_t>(c * 64 + (l & 63));
    EXPECT_EQ(wrong, 0);
}

TEST_F(Acquisition, ReadoutRegistersAndPieces)
{
    NEEDS_SIMULATOR();
    ASSERT_TRUE(Acquire());
    std::vector<std::pair<int, int>> writes;
    std::vector<int> reads;
    for (const auto& r : sim->Log()) {
        // Init cleared the log, so only the register writes of this one acquisition are collected,
        // in the order sent.
        if (r.control && r.request == 0xB5)
            writes.emplace_back(r.index, r.value);
        if (!r.control && r.endpoint == 0x82)
            reads.push_back(r.length);
    }
    const std::vector<std::pair<int, int>> expected = {{0x400C, 0}, {0x400D, 2}, {0x4017, 0}, {0x4001, 8}, {0x4001, 0}};
    EXPECT_EQ(writes, expected);
    // Five pieces of 64512 bytes, one of 55296 and one of 1024 make up the frame.
    EXPECT_EQ(reads, (std::vector<int>{0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xD800, 1024}));
}

TEST_F(Acquisition, FailuresGiveCode6UntilTheNextWholeFrame)
{
    NEEDS_SIMULATOR();
    struct Case {
        const char* name;
        // Counts bulk reads from 1; a frame takes seven, so 7 hits the last piece.
        int nth;
        Fault fault;
    } cases[] = {{"first piece fails", 1, Fault::Fail}, {"a short piece", 3, Fault::Short}, {"the last piece", 7, Fault::Fail}};
    std::vector<unsigned short> image(kImage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->FailBulkRead(c.nth, c.fault);
        EXPECT_FALSE(Acquire()) << "only image-ready on failure";
        EXPECT_EQ(ccGetImage(kImage, image.data()), 0);
        EXPECT_EQ(LastError(), 6);
        EXPECT_EQ(ccSetGain(1), 1) << "busy cleared";
        // The injected fault hits one read only, so the next frame comes through whole and
        // replaces the failure.
        ASSERT_TRUE(Acquire());
        EXPECT_EQ(ccGetImage(kImage, image.data()), 1);
    }
}

TEST_F(Acquisition, UnplugMidFrameFails)
{
    NEEDS_SIMULATOR();
    sim->FailBulkRead(2, Fault::Stall);
    readoutDone.Reset();
    imageReady.Reset();
    ASSERT_EQ(ccStartAcquisition(), 1);
    // Unplugging before the second read has stalled would test a failed start instead of a broken
    // frame.
    while (sim->Stalled() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sim->Unplug();
    ASSERT_TRUE(imageReady.Wait(kWait));
    EXPECT_FALSE(readoutDone.IsSet());
    std::vector<unsigned short> image(kImage);
    EXPECT_EQ(ccGetImage(kImage, image.data()), 0);
    EXPECT_EQ(LastError(), 6);
    sim->Plug();
}

TEST_F(Acquisition, ShutdownDuringAStalledReadEndsTheThread)
{
    NEEDS_SIMULATOR();
    orvex::ManualClock manual; // the stall never times out by itself
    orvex::ScopedClock scoped(manual);
    sim->FailBulkRead(4, Fault::Stall);
    ASSERT_EQ(ccStartAcquisition(), 1);
    while (sim->Stalled() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread is still inside the stalled read, so a second start is refused as busy.
    EXPECT_EQ(ccStartAcquisition(), 0);
    EXPECT_EQ(LastError(), 5);
    std::thread advance([&] {
        // The shutdown's own wait is on the manual clock too: let it pass
        // slowly so only a thread that does not end could time it out.
        for (int i = 0; i < 2000 && orvex::ccdlink::AcquisitionExitCode() != 9; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            manual.Advance(std::chrono::milliseconds(1));
        }
    });
    // At most 2000 steps of 1 ms are added, well below the 5000 ms allowed, so the helper cannot
    // cause a time-out itself.
    EXPECT_EQ(ccShutDownDLL(0, 5000), 1);
    advance.join();
    EXPECT_EQ(orvex::ccdlink::AcquisitionExitCode(), 9);
    EXPECT_TRUE(imageReady.IsSet());
    EXPECT_EQ(ccSetGain(1), 1) << "busy cleared";
    // No thread: start fails with code 1 until the next start-up.
    EXPECT_EQ(ccStartAcquisition(), 0);
    EXPECT_EQ(LastError(), 1);
    unsigned short status = 0;
    ASSERT_EQ(ccInitDLL(&status, &readoutDone, &imageReady), 1);
    // Code -1 stands for a thread that has not ended, here the new one.
    EXPECT_EQ(orvex::ccdlink::AcquisitionExitCode(), -1);
    EXPECT_TRUE(Acquire());
}

TEST_F(Acquisition, ShutdownEndsAWaitingThreadWithExitCode9)
{
    EXPECT_EQ(ccShutDownDLL(0, 5000), 1);
    EXPECT_EQ(orvex::ccdlink::AcquisitionExitCode(), 9);
    // With the thread already gone, a second shutdown still succeeds.
    EXPECT_EQ(ccShutDownDLL(0, 5000), 1);
    EXPECT_EQ(ccStartAcquisition(), 0);
    EXPECT_EQ(LastError(), 1);
}

TEST_F(Acquisition, InitStopsARunningThreadFirst)
{
    unsigned short status = 0;
    // The fixture has already started the library, so this second start-up meets a live thread.
    ASSERT_EQ(ccInitDLL(&status, &readoutDone, &imageReady), 1);
    EXPECT_EQ(orvex::ccdlink::AcquisitionExitCode(), -1);
    EXPECT_TRUE(Acquire());
}

TEST_F(Acquisition, AThreadThatDoesNotEndTimesTheShutdownOut)
{
    NEEDS_SIMULATOR();
    orvex::ManualClock manual;
    orvex::ScopedClock scoped(manual);
    // Unlike a stall, this fault is not ended by the shutdown.
    sim->FailBulkRead(1, Fault::Hang);
    ASSERT_EQ(ccStartAcquisition(), 1);
    while (sim->Stalled() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> done{false};
    std::thread advance([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Twenty steps of 50 ms use up the 1000 ms the shutdown is given.
            manual.Advance(std::chrono::milliseconds(50));
        }
    });
    // The hanging read would itself time out after the bulk time-out; the
    // shutdown gives up long before.
    EXPECT_EQ(ccShutDownDLL(0, 1000), 0);
    // The thread outlives the failed shutdown, so no exit code is there yet.
    EXPECT_EQ(orvex::ccdlink::AcquisitionExitCode(), -1);
    done = true;
    advance.join();
    // The read ends when the controller goes away; the thread then quits.
    sim->Unplug();
    orvex::testing::WaitUntil([] { return orvex::ccdlink::AcquisitionExitCode() == 9; });
    EXPECT_EQ(orvex::ccdlink::AcquisitionExitCode(), 9);
    EXPECT_EQ(ccShutDownDLL(0, 1000), 1);
    sim->Plug();
}

TEST_F(Acquisition, DigitalIoAndRegistersGoOnFromOtherThreadsDuringAcquisitions)
{
    NEEDS_SIMULATOR();
    sim->SetDigitalPeer([](uint8_t b) { return static_cast<uint8_t>(b + 1); });
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                unsigned char v = 0;
                ccDigitalOut(0x10);
                ccDigitalIn(&v);
                // Since v starts at 0, a failed read counts as wrong too.
                wrong += v != 0x11;
            }
        });
    int good = 0;
    for (int i = 0; i < 5; ++i)
        good += Acquire();
    stop = true;
    // The threads use stop and wrong by reference, so they must end before these go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good, 5);
    EXPECT_EQ(wrong, 0);
}
