/*
 * Checks the single commands against the simulator: which request each one sends, what it returns
 * and which last-error code it leaves. Most tests start the library in the fixture, set up
 * simulator values or faults, make a call and then compare the request log. The last test does
 * without the fixture, because it needs a library that has not been started. The error code is
 * process-wide and survives successful calls, so tests must put it in a known state before
 * checking that a call left it alone.
 */
#include "CcdFixture.h"

#include <cstring>
#include <functional>

using ccdtest::CcdTest;
using Request = orvex::usb::SimulatedController::Request;

namespace {

struct SetterCase {
    const char* name;
    std::function<int()> call;
    int result;      // 1 sent, 0 refused
    // 99 is only a marker for an unchanged code; the loop below swaps it for the code it has
    // really planted.
    int code;        // code after the call (the test starts from 99)
    // Selector and value are compared only for calls that are sent; refused cases carry zeros.
    int selector;
    uint16_t value;
};

} // namespace

class CommandSet : public CcdTest {
protected:
    void SetUp() override
    {
        CcdTest::SetUp();
        Init();
    }
};

TEST_F(CommandSet, SettersSendTheirSelectorAndValueOrRefuseOutOfRange)
{
    NEEDS_SIMULATOR();
    // The cases sit on both sides of each limit, and show that some refusals set code 4 while
    // others leave the code alone. Wider arguments are cut to 16 bits: 70000 goes out as 4464,
    // 0x12345 as 0x2345 and -2 as 0xFFFE. A negative temperature arrives as a large unsigned
    // number, -5 as 65531, and is refused by the upper limit.
    const SetterCase cases[] = {
        {"peltier 26 sends", [] { return ccSetPeltierTemperature(26); }, 1, 99, 25, 26},
        {"peltier 27 code 4", [] { return ccSetPeltierTemperature(27); }, 0, 4, 0, 0},
        {"peltier -5 code 4", [] { return ccSetPeltierTemperature(static_cast<unsigned short>(-5)); }, 0, 4, 0, 0},
        {"gray 4096 sends", [] { return ccSetGrayScale(4096); }, 1, 99, 1, 4096},
        {"gray 4097 leaves the code", [] { return ccSetGrayScale(4097); }, 0, 99, 0, 0},
        {"freq 100", [] { return ccSetAntiBloomingFreq(100); }, 1, 99, 23, 100},
        {"freq 6000", [] { return ccSetAntiBloomingFreq(6000); }, 1, 99, 23, 6000},
        {"freq 99", [] { return ccSetAntiBloomingFreq(99); }, 0, 99, 0, 0},
        {"freq 6001", [] { return ccSetAntiBloomingFreq(6001); }, 0, 99, 0, 0},
        {"camera mode 4", [] { return ccSetCameraMode(4); }, 1, 99, 13, 4},
        {"camera mode 5", [] { return ccSetCameraMode(5); }, 0, 4, 0, 0},
        {"anti-blooming mode 3", [] { return ccSetAntiBloomingMode(3); }, 1, 99, 19, 3},
        {"anti-blooming mode 4", [] { return ccSetAntiBloomingMode(4); }, 0, 4, 0, 0},
        {"camera 2", [] { return ccSetCamera(2); }, 0, 99, 0, 0},
        {"camera 1", [] { return ccSetCamera(1); }, 1, 99, 3, 1},
        {"peltier -1", [] { return ccSetPeltier(-1); }, 0, 99, 0, 0},
        {"8051 reset 1", [] { return ccSet8051Reset(1); }, 1, 99, 7, 1},
        {"FIFO reset 0", [] { return ccSetFIFOReset(0); }, 1, 99, 9, 0},
        {"error flag low 16 bits", [] { return ccSetResetErrorFlag(0x12345); }, 1, 99, 11, 0x2345},
        {"conversions", [] { return ccSetConversions(70000); }, 1, 99, 15, static_cast<uint16_t>(70000)},
        {"transfer rate", [] { return ccSetTransferRate(3); }, 1, 99, 17, 3},
        {"exposure any 16 bits", [] { return ccSetExposureTime(65535); }, 1, 99, 21, 65535},
        {"peltier voltage", [] { return ccSetPeltierVoltage(-1); }, 1, 99, 27, 0xFFFF},
        {"gain", [] { return ccSetGain(300); }, 1, 99, 37, 300},
        {"bias", [] { return ccSetBias(-2); }, 1, 99, 39, 0xFFFE},
        {"queue digital out", [] { return ccQueueDigitalOut(0xA5); }, 1, 99, 41, 0xA5},
        {"purge", [] { return ccRS232PurgeComm(); }, 1, 99, 46, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Make a recognisable last-error code to see whether the call keeps it.
        sim->FailRequest(0xB6, -1, 1);
        // This read is made to fail, which leaves code 3, a code none of the cases expects for
        // itself.
        unsigned char v;
        ccGetRegAddress(0, &v);
        ASSERT_EQ(LastError(), 3);
        const int before = 3;
        // Clearing here removes the failed register read, so the log holds only what the case
        // sends.
        sim->ClearLog();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(LastError(), c.code == 99 ? before : c.code);
        const auto log = VendorLog();
        if (c.result) {
            ASSERT_EQ(log.size(), 1u);
            // 0x40 is a vendor request from host to device. The value travels in the set-up
            // packet, so there is no data stage and the length is 0.
            EXPECT_EQ(log[0].requestType, 0x40);
            EXPECT_EQ(log[0].request, 0xB0);
            EXPECT_EQ(log[0].index, c.selector);
            EXPECT_EQ(log[0].value, c.value);
            EXPECT_EQ(log[0].length, 0);
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST_F(CommandSet, GettersReadTheirWidthAndClearWhereTheyShould)
{
    NEEDS_SIMULATOR();
    // The simulator stores a setting under the setter's selector, and the getter asks with the
    // next one: 1 is read through 2, 3 through 4 and 13 through 14. The measured temperature has
    // no setter and is read through 29 itself.
    sim->SetSelector(1, 0x0ABC);
    sim->SetSelector(3, 1);
    sim->SetSelector(13, 3);
    sim->SetSelector(29, 0xFFEC);
    short s = 0x5555;
    EXPECT_EQ(ccGetGrayScale(&s), 1);
    EXPECT_EQ(s, 0x0ABC);
    // The filled upper bytes show that all four bytes of the int are written, not just the low
    // ones.
    int i = 0x55555555;
    EXPECT_EQ(ccGetCamera(&i), 1);
    EXPECT_EQ(i, 1);
    // ccGetCameraMode writes exactly one byte.
    unsigned char bytes[2] = {0x77, 0x77};
    EXPECT_EQ(ccGetCameraMode(bytes), 1);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0x77);
    EXPECT_EQ(ccGetImagerTemperature(&s), 1);
    // 0xFFEC is 65516, which as a signed 16-bit number is 65516 - 65536 = -20.
    EXPECT_EQ(s, -20);
    const auto log = VendorLog();
    ASSERT_EQ(log.size(), 4u);
    const int widths[] = {2, 4, 1, 2};
    const int selectors[] = {2, 4, 14, 29};
    for (size_t k = 0; k < 4; ++k) {
        // 0xC0 is a vendor request from device to host, with the length giving the bytes asked
        // for.
        EXPECT_EQ(log[k].requestType, 0xC0);
        EXPECT_EQ(log[k].index, selectors[k]);
        EXPECT_EQ(log[k].length, widths[k]);
    }

    // A failing cleared getter leaves 0; a plain one leaves the value.
    sim->FailRequest(0xB0);
    i = 1234;
    EXPECT_EQ(ccGetCamera(&i), 0);
    // The 1234 is gone although the request failed, so this getter clears its output first.
    // Callers cannot take 0 as an answer without looking at the result.
    EXPECT_EQ(i, 0);
    EXPECT_EQ(LastError(), 3);
    sim->FailRequest(0xB0);
    s = 1234;
    EXPECT_EQ(ccGetGain(&s), 0);
    EXPECT_EQ(s, 1234);
}

TEST_F(CommandSet, ShortAnswerIsCode3)
{
    NEEDS_SIMULATOR();
    // This fault lets selector 4 answer with too few bytes instead of failing outright; a partial
    // answer must not reach the caller.
    sim->FailRequest(0xB0, 4, 1, true);
    int on = 7;
    EXPECT_EQ(ccGetCamera(&on), 0);
    EXPECT_EQ(LastError(), 3);
    EXPECT_EQ(on, 0);
}

TEST_F(CommandSet, UnpluggedIsCode2AndRecoveryNeedsNoRestart)
{
    NEEDS_SIMULATOR();
    sim->Unplug();
    EXPECT_EQ(ccSetGain(1), 0);
    EXPECT_EQ(LastError(), 2);
    EXPECT_FALSE(orvex::ccdlink::LastOpenFailure().empty());
    sim->Plug();
    // The same call works again without a new start-up, so a lost device does not leave the
    // library unusable.
    EXPECT_EQ(ccSetGain(1), 1);
    EXPECT_EQ(LastError(), 2) << "a success never clears the code";
}

TEST_F(CommandSet, BusyRefusesCommandsWithCode5)
{
    NEEDS_SIMULATOR();
    // The stalled first read keeps the acquisition running, so the busy state lasts through the
    // checks below.
    sim->FailBulkRead(1, orvex::usb::SimulatedController::BulkFault::Stall);
    ASSERT_EQ(ccStartAcquisition(), 1);
    EXPECT_EQ(ccSetGain(1), 0);
    EXPECT_EQ(LastError(), 5);
    unsigned char err[4];
    EXPECT_EQ(ccGetLastControllerError(err), 0);
    EXPECT_EQ(LastError(), 5);
    // Register access is not checked and goes on during an acquisition.
    EXPECT_EQ(ccSetRegAddress(0x4012, 1), 1);
    // Ends the stalled readout, so that no thread is left inside it when the fixture tears down.
    EXPECT_EQ(ccShutDownDLL(0, 5000), 1);
}

TEST_F(CommandSet, ControllerErrorWordAndI2C)
{
    NEEDS_SIMULATOR();
    sim->SetErrorWord(0x01020304);
    unsigned char err[4] = {};
    ASSERT_EQ(ccGetLastControllerError(err), 1);
    // The error word comes low byte first: 0x01020304 arrives as 04 03 02 01.
    EXPECT_EQ(err[0], 4);
    EXPECT_EQ(err[3], 1);

    const unsigned char data[3] = {9, 8, 7};
    ASSERT_EQ(ccSetI2CAddress(0x50, data, 3), 1);
    EXPECT_EQ(sim->I2C(0x50), (std::vector<uint8_t>{9, 8, 7}));
    unsigned char back[3] = {};
    ASSERT_EQ(ccGetI2CAddress(0x50, back, 3), 1);
    EXPECT_EQ(back[2], 7);
    const auto log = VendorLog();
    // Entry 0 is the error word request, entry 1 the I2C write with index 1 and entry 2 the I2C
    // read with index 2.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].requestType, 0x40);
    EXPECT_EQ(log[1].index, 1);
    EXPECT_EQ(log[2].requestType, 0xC0);
    EXPECT_EQ(log[2].index, 2);

    // Lengths the request cannot carry are refused before anything is sent.
    std::vector<unsigned char> big(256);
    sim->ClearLog();
    // 256 is one more than the largest length accepted, and the vector is big enough, so only the
    // length check can refuse the call.
    EXPECT_EQ(ccSetI2CAddress(0x50, big.data(), 256), 0);
    EXPECT_EQ(LastError(), 4);
    EXPECT_EQ(ccGetI2CAddress(0x50, big.data(), -1), 0);
    EXPECT_TRUE(VendorLog().empty());
}

TEST_F(CommandSet, NoTemperatureCallsSendNothing)
{
    NEEDS_SIMULATOR();
    EXPECT_EQ(ccSetCCDTemperature(), 1);
    EXPECT_EQ(ccGetCCDTemperature(), 1);
    // The whole log is checked here, not just the vendor requests, so any traffic at all would
    // fail the test.
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(CommandSet, BulkLengthsAreCheckedAndShortReadsFail)
{
    NEEDS_SIMULATOR();
    std::vector<unsigned char> buffer(70000);
    // 65536 is the first length too large for 16 bits; the buffer is larger still, so the refusal
    // is not about its size.
    EXPECT_EQ(ccBulkRead(buffer.data(), 0, 65536), 0);
    EXPECT_EQ(LastError(), 4);
    EXPECT_EQ(ccBulkWrite(buffer.data(), 0, -1), 0);
    // Pipe 0 is endpoint 0x01, the RS-232 out pipe of the simulator.
    EXPECT_EQ(ccBulkWrite("abc", 0, 3), 1);
    EXPECT_EQ(sim->Rs232Sent(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    sim->PeerSend({1, 2});
    // The purge follows PeerSend, and the read after it gets none of the two bytes.
    ASSERT_EQ(ccRS232PurgeComm(), 1);
    EXPECT_EQ(ccBulkRead(buffer.data(), 1, 2), 0) << "nothing released: the read times out";
    EXPECT_EQ(ccBulkRead(buffer.data(), 9, 2), 0) << "no such pipe";
    // From here the log covers only the two calls in the wrong direction, which must be refused
    // before a transfer starts.
    sim->ClearLog();
    EXPECT_EQ(ccBulkRead(buffer.data(), 0, 2), 0) << "an OUT pipe is not read";
    EXPECT_EQ(ccBulkWrite(buffer.data(), 2, 2), 0) << "an IN pipe is not written";
    for (const auto& r : sim->Log())
        EXPECT_TRUE(r.control) << "nothing reached a bulk endpoint";
    // The pipe number is passed by pointer as four bytes, low byte first, so this names pipe 2.
    const unsigned char pipe[4] = {2, 0, 0, 0};
    EXPECT_EQ(ccAbortPipe(pipe), 1);
    EXPECT_EQ(ccResetPipe(pipe), 1);
}

TEST(CommandsBeforeInit, CheckedCommandsGiveCode1AndRegistersWork)
{
    // A plain TEST has no fixture to clean up, so the process-wide state is reset here and again
    // at the end; otherwise an earlier test's start-up could make the commands succeed.
    orvex::ccdlink::ResetForTest();
    auto sim = std::make_shared<orvex::usb::SimulatedController>();
    orvex::ccdlink::SetTransport(sim);
    int code = 0;
    EXPECT_EQ(ccSetGain(1), 0);
    ccGetLastDLLError(&code);
    EXPECT_EQ(code, 1);
    short s;
    EXPECT_EQ(ccGetGain(&s), 0);
    EXPECT_EQ(ccSetRegAddress(0x4012, 5), 1);
    unsigned char v = 0;
    EXPECT_EQ(ccGetRegAddress(0x4012, &v), 1);
    EXPECT_EQ(v, 5);
    const auto log = sim->Log();
    // Just the two register requests are logged, so both gain calls were refused before reaching
    // the device.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, 0xB5);
    EXPECT_EQ(log[0].value, 5);
    // For register access the register number travels as the index and the byte to write as the
    // value.
    EXPECT_EQ(log[0].index, 0x4012);
    EXPECT_EQ(log[1].request, 0xB6);
    EXPECT_EQ(log[1].length, 1);
    EXPECT_EQ(sim->OpenHandles(), 0);
    orvex::ccdlink::ResetForTest();
}
