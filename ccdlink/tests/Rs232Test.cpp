/*
 * Drives the serial and digital calls against the simulated controller and checks three things:
 * the return value, the last error code and the requests that reached the wire. Tests on the Rs232
 * fixture begin after a successful start-up, while those on CcdTest itself show what the same
 * calls do before it. Injected faults and an unplugged link show which failures change the result
 * and which show only in the error code.
 */
#include "CcdFixture.h"

using ccdtest::CcdTest;

class Rs232 : public CcdTest {
protected:
    void SetUp() override
    {
        CcdTest::SetUp();
        NEEDS_SIMULATOR();
        Init();
    }
    // Narrows the vendor log to request 0xB0 with one selector in its index, keeping the order in
    // which the requests were sent.
    std::vector<orvex::usb::SimulatedController::Request> Selector(int selector)
    {
        std::vector<orvex::usb::SimulatedController::Request> out;
        for (const auto& r : VendorLog())
            if (r.request == 0xB0 && r.index == selector)
                out.push_back(r);
        return out;
    }
};

TEST_F(Rs232, SettingsPurgeThenSendThePayloadTwice)
{
    struct Case {
        int baud;
        // The baud rate travels divided by 100, so 115200 becomes 1152.
        uint16_t field;
    } cases[] = {{9600, 96}, {115200, 1152}, {300, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        // Without this the exact count of three requests would include those of the earlier cases.
        sim->ClearLog();
        ASSERT_EQ(ccSetRS232Settings(c.baud, 8, 0, 0), 1);
        const auto log = VendorLog();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].index, 46);
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(log[i].index, 44);
            EXPECT_EQ(log[i].value, 0);
            ASSERT_EQ(log[i].data.size(), 5u);
            // Both fields are little-endian 16-bit values: 1152 is 0x0480 and arrives as 0x80,
            // 0x04. The second field carries the 8 passed as the second argument.
            EXPECT_EQ(log[i].data[0] | log[i].data[1] << 8, c.field);
            EXPECT_EQ(log[i].data[2] | log[i].data[3] << 8, 8);
        }
    }
}

TEST_F(Rs232, SendAnnouncesTheCountThenWritesTheBytes)
{
    // The peer answers with the bytes reversed, so 1, 2, 3 comes back as 3, 2, 1 and cannot be
    // mistaken for an echo.
    sim->SetRs232Peer([](const std::vector<uint8_t>& in) { return std::vector<uint8_t>(in.rbegin(), in.rend()); });
    const unsigned char data[3] = {1, 2, 3};
    ASSERT_EQ(ccRS232PurgeComm(), 1);
    ASSERT_EQ(ccSendRS232(3, data), 1);
    const auto announce = Selector(42);
    ASSERT_EQ(announce.size(), 1u);
    EXPECT_EQ(announce[0].value, 3);
    EXPECT_EQ(sim->Rs232Sent(), (std::vector<uint8_t>{1, 2, 3}));
    unsigned char back[3] = {};
    unsigned short received = 0;
    ASSERT_EQ(ccGetRS232(3, back, &received), 1);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[2], 1);

    sim->FailRequest(0xB0, 42);
    const size_t sentBefore = sim->Rs232Sent().size();
    EXPECT_EQ(ccSendRS232(3, data), 0);
    EXPECT_EQ(sim->Rs232Sent().size(), sentBefore) << "a failed announcement writes nothing";
}

TEST_F(Rs232, ReceiveWhatIsHeldAtTheTimeOut)
{
    struct Case {
        int held;
        // Each case asks for 10 bytes. With 12 held the call succeeds and leaves 2 for the next
        // read; with 4 held it fails with code 8 but still hands over the 4. A code of 0 means
        // that the call must not touch the last error.
        int result, received, left, code;
    } cases[] = {{4, 0, 4, 0, 8}, {12, 1, 10, 2, 0}, {10, 1, 10, 0, 0}, {0, 0, 0, 0, 8}};
    ccSetRS232TimeOut(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        // Drops the 2 bytes that the 12-byte case leaves behind, which would otherwise be counted
        // in the next one.
        ccRS232PurgeComm();
        std::vector<uint8_t> bytes;
        for (int i = 0; i < c.held; ++i)
            bytes.push_back(static_cast<uint8_t>(0x30 + i));
        sim->PeerSend(bytes);
        // A recognisable code to see whether the call leaves it.
        ccSetRegAddress(0, 0);
        sim->FailRequest(0xB6);
        unsigned char v;
        ccGetRegAddress(0, &v);
        unsigned char buffer[10] = {};
        unsigned short received = 99;
        EXPECT_EQ(ccGetRS232(10, buffer, &received), c.result);
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(LastError(), c.code ? c.code : 3);
        EXPECT_EQ(sim->Rs232Held(), static_cast<size_t>(c.left));
        for (int i = 0; i < c.received; ++i)
            EXPECT_EQ(buffer[i], 0x30 + i);
    }
}

TEST_F(Rs232, BusyRefusesWithCode5)
{
    sim->FailBulkRead(1, orvex::usb::SimulatedController::BulkFault::Stall);
    ASSERT_EQ(ccStartAcquisition(), 1);
    unsigned char b[1];
    unsigned short got;
    EXPECT_EQ(ccGetRS232(1, b, &got), 0);
    EXPECT_EQ(LastError(), 5);
    EXPECT_EQ(ccSendRS232(1, b), 0);
    EXPECT_EQ(LastError(), 5);
    EXPECT_EQ(ccSetRS232Settings(9600, 8, 0, 0), 0);
    // The acquisition was started only to make the link busy, so it is ended here before the
    // fixture goes away.
    EXPECT_EQ(ccShutDownDLL(0, 5000), 1);
}

TEST_F(CcdTest, Rs232BeforeInitHasNoPipe)
{
    unsigned char b[1] = {0};
    unsigned short got = 0;
    EXPECT_EQ(ccSendRS232(1, b), 0);
    EXPECT_EQ(LastError(), 7);
    ccSetRegAddress(0, 0);
    EXPECT_EQ(ccGetRS232(1, b, &got), 0);
    EXPECT_EQ(LastError(), 7);
    EXPECT_EQ(ccSetRS232Settings(9600, 8, 0, 0), 0);
    EXPECT_EQ(LastError(), 1);
    EXPECT_EQ(ccSetRS232TimeOut(1000), 1);
}

// Both digital calls return 1 even when the link is gone, so a caller learns of a failure only
// from the last error: 2 when unplugged, 3 when the request fails. The peer inverts the byte,
// which turns 0x12 into 0xED.
TEST_F(CcdTest, DigitalIoWorksBeforeInitAndAnswersOneWhenUnplugged)
{
    NEEDS_SIMULATOR();
    sim->SetDigitalPeer([](uint8_t b) { return static_cast<uint8_t>(b ^ 0xFF); });
    EXPECT_EQ(ccDigitalOut(0x12), 1);
    unsigned char v = 0;
    EXPECT_EQ(ccDigitalIn(&v), 1);
    EXPECT_EQ(v, 0xED);
    sim->Unplug();
    EXPECT_EQ(ccDigitalOut(0x12), 1);
    EXPECT_EQ(LastError(), 2);
    v = 0;
    EXPECT_EQ(ccDigitalIn(&v), 1);
    EXPECT_EQ(LastError(), 2);
    EXPECT_EQ(v, 0xFF) << "a dead link never reads as an idle board";
    sim->Plug();
    sim->FailRequest(0xB6);
    EXPECT_EQ(ccDigitalIn(&v), 1);
    EXPECT_EQ(LastError(), 3);
    EXPECT_EQ(v, 0xFF);
}
