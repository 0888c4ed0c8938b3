/*
 * Checks TCZ500Control's frames byte by byte without a port, then runs whole exchanges against a
 * scripted device over an in-memory link. SetFault makes the device spoil its next reply or
 * replies, and the tests follow the result code, log, beeps and failure count. A failed exchange
 * raises m_nUnexpectedReplyMsgCount and reopens the link; a good one sets the count back to zero.
 * Waits run on the bench's stepping clock, so durations are compared exactly and cost no real
 * time.
 */
#include "Z500Bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

using namespace orvex;
using namespace std::chrono_literals;
using Fault = Z500Device::Fault;
using orvex::testing::Z500Bench;

namespace {

// The length field at offset 6 holds 15, which is the 21 bytes less the six lead bytes. The
// command (0x29) follows "Z500", the sequence number fills offsets 16 to 19, and the sum from
// offset 6 is 0x128, of which the last byte keeps 0x28.
TEST(Z500Frame, StatusRequestIsTwentyOneBytesWithItsSumAndTheFirstSequence)
{
    TCZ500Control control(nullptr);
    ASSERT_EQ(21, control._buildCommand(TC_GET_STATUS, nullptr, 0));
    const std::vector<uint8_t> expected = {0x58, 0x58, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0F, 'Z', '5', '0',
                                           '0', 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x28};
    EXPECT_EQ(expected, std::vector<uint8_t>(control.FrameBuffer(), control.FrameBuffer() + 21));
    EXPECT_EQ(21, control.m_nWriteBufferLen);
    EXPECT_EQ(15, control.Message().length);
    // The second build again returns 21, and 21 - 19 is 2; building alone moves the sequence on,
    // without sending.
    EXPECT_EQ(2, control._buildCommand(TC_GET_STATUS, nullptr, 0) - 19);
    EXPECT_EQ(2u, control.Sequence());
}

TEST(Z500Frame, ChecksumIsTheLowByteOfTheSumAfterTheLead)
{
    // Header bytes from offset 6 of a frame with sequence 1 and a 20-byte
    // payload: 0x00 0x23 "Z500" 0x00 0x12 0 0 0 0 0 1.
    const unsigned header = 0x23 + 'Z' + '5' + '0' + '0' + 0x12 + 1;
    std::vector<uint8_t> payload(20, 0);
    // The header adds up to 293, which leaves 4367 for the payload: seventeen bytes of 255, one of
    // 32 and two zeros.
    unsigned rest = 0x1234 - header;
    for (auto& b : payload) {
        b = static_cast<uint8_t>(std::min(rest, 255u));
        rest -= b;
    }
    // Proves that the 20 bytes could hold the whole remainder; otherwise the target sum would not
    // be reached.
    ASSERT_EQ(0u, rest);
    TCZ500Control control(nullptr);
    ASSERT_EQ(41, control._buildCommand(TC_SEND_METHOD, payload.data(), 20));
    const uint8_t* f = control.FrameBuffer();
    // Covers offsets 6 to 39, 14 header bytes and 20 of payload, and leaves out the checksum
    // itself at 40.
    EXPECT_EQ(0x1234u, std::accumulate(f + 6, f + 40, 0u));
    EXPECT_EQ(0x34, f[40]);
}

TEST(Z500Frame, RepeatedPacketCarriesTheNumberItRepeats)
{
    TCZ500Control control(nullptr);
    const uint8_t packet[4] = {1, 2, 3, 4};
    control._buildCommand(TC_FIRMWARE_PACKET, packet, 4);
    control._buildCommand(TC_FIRMWARE_PACKET, packet, 4);
    control._repeatSequence();
    control._buildCommand(TC_FIRMWARE_PACKET, packet, 4);
    // Two builds used numbers 1 and 2. Stepping back makes the third frame carry 2 again instead
    // of 3.
    EXPECT_EQ(2u, z500::GetU32(control.FrameBuffer() + 16));
}

TEST_F(Z500Bench, PayloadTooBigForTheFrameIsNotSent)
{
    // A frame adds 21 bytes, so 1003 bytes of payload fill 1024 exactly and 1004 are one too many.
    // The builder then answers 0, and the exchange fails with -2 before anything reaches the
    // device.
    std::vector<uint8_t> big(1004, 1);
    EXPECT_EQ(0, m_control._buildCommand(TC_SEND_METHOD, big.data(), 1004));
    EXPECT_EQ(-2, m_control._exchange(TC_SEND_METHOD, 0, big.data(), 1004));
    EXPECT_TRUE(m_device.RequestIds().empty());
    std::vector<uint8_t> fits(1003, 1);
    EXPECT_EQ(1024, m_control._buildCommand(TC_SEND_METHOD, fits.data(), 1003));
}

TEST_F(Z500Bench, ExchangeFaults)
{
    struct Case {
        const char* name;
        Fault fault;
        int expected;
        const char* logLine;
        bool beep100;
    };
    // Only the wrong checksum and the wrong id sound the 100/100 beep; short, silent and late
    // replies fail without one. The error code row counts as a success, with a beep and an error
    // line of its own.
    const Case cases[] = {
        {"good", Fault::None, 0, "[IN:BYTES=71]", false},
        {"checksum", Fault::WrongChecksum, -4, "nZ500CheckSum != nCalculatedCheckSum", true},
        {"short", Fault::ShortReply, -2, "dwActualReadBytes != dwExpectedResponseBytes, m_nUnexpectedReplyMsgCount=1", false},
        {"silence", Fault::Silence, -2, "dwActualReadBytes != dwExpectedResponseBytes", false},
        {"late", Fault::Late, -2, "[IN:BYTES=0] empty", false},
        {"wrong id", Fault::WrongId, -7, "eMsgID != nReplyCmd", true},
        {"error code", Fault::ErrorCode, 0, "error [ERR(-3)IN:BYTES=71]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row so that Logged and the beep count see only this row's exchanges.
        m_log.clear();
        m_beeps.clear();
        m_errors.clear();
        m_control.m_nUnexpectedReplyMsgCount = 0;
        m_device.SetFault(c.fault);
        const int opensBefore = m_pair.Host().OpenCount();
        // The 50 is the expected payload: with the 21 frame bytes it makes the 71 bytes seen in
        // the log lines.
        EXPECT_EQ(c.expected, m_control._exchange(TC_GET_STATUS, 50, nullptr, 0));
        EXPECT_TRUE(Logged(c.logLine));
        EXPECT_EQ(c.expected == 0 ? 0 : 1, m_control.m_nUnexpectedReplyMsgCount);
        // A failed exchange resets the link: closed and opened again, its
        // reply buffer forgotten.
        EXPECT_EQ(c.expected == 0 ? opensBefore : opensBefore + 1, m_pair.Host().OpenCount());
        EXPECT_EQ(c.expected != 0, Logged("Forced Recovery, m_nUnexpectedReplyMsgCount=1"));
        if (c.expected != 0) {
            EXPECT_EQ(0, m_control.ReplyBytes());
        }
        EXPECT_EQ(c.beep100, std::count(m_beeps.begin(), m_beeps.end(), std::make_pair(100, 100)) == 1);
        if (c.fault == Fault::ErrorCode) {
            EXPECT_EQ((std::vector<std::pair<int, int>>{{50, 50}}), m_beeps);
            EXPECT_EQ((std::vector<std::string>{"Thermal Cycler Error = -3"}), m_errors);
        }
        // The late reply still arrives in the end: the next exchange must
        // purge it before writing.
        m_clock.Advance(10s);
        // One good exchange must clear the count whatever the failure was, or later rows and polls
        // would start from a wrong state.
        EXPECT_EQ(0, m_control._exchange(TC_GET_STATUS, 50, nullptr, 0));
        // The purge line follows every failed row, including silence, where no bytes are waiting;
        // after a success it is not logged.
        EXPECT_EQ(c.expected != 0, Logged("_sendCommand() : nUnexpectedReplyMsgCount=1,  bytes read=256, will Purge line"));
        EXPECT_EQ(0, m_control.m_nUnexpectedReplyMsgCount);
    }
}

TEST_F(Z500Bench, LateReplyCostsExactlyTheReadLimit)
{
    m_device.SetFault(Fault::Late);
    const auto start = m_clock.SteadyNow();
    EXPECT_EQ(-2, m_control._exchange(TC_GET_STATUS, 50, nullptr, 0));
    // Nothing else moves the clock during the exchange, so the difference is the read limit alone.
    EXPECT_EQ(5000ms, m_clock.SteadyNow() - start);
}

TEST_F(Z500Bench, OutOfOrderAndTrailingRepliesAreRefusedThenCleared)
{
    // The version reply where a status was asked for: its first 71 bytes do
    // not sum. Junk behind a good reply misaligns the next one. Each costs
    // one failed exchange, whose recovery clears the line for the next.
    TCVersionRecord version;
    // Gives the device a version reply to repeat, which PreviousReply needs.
    ASSERT_EQ(0, m_control._getVersion(version));
    for (Fault fault : {Fault::PreviousReply, Fault::TrailingBytes}) {
        m_device.SetFault(fault);
        const int first = m_control._exchange(TC_GET_STATUS, 50, nullptr, 0);
        EXPECT_EQ(fault == Fault::PreviousReply ? -4 : 0, first);
        // Junk behind a good reply is not purged, because the count is 0 after a success, so the
        // next read starts in the junk and fails with -4. _exchange is called directly here since
        // _getStatus would retry and hide that.
        EXPECT_EQ(fault == Fault::PreviousReply ? 0 : -4, m_control._exchange(TC_GET_STATUS, 50, nullptr, 0));
        EXPECT_EQ(0, m_control._exchange(TC_GET_STATUS, 50, nullptr, 0));
        EXPECT_EQ(0u, m_pair.Host().Available());
    }
}

TEST_F(Z500Bench, ThreeSilentPollsCountThreeAndAGoodOneClearsIt)
{
    TCZ500Status status;
    m_device.SetFault(Fault::Silence, 3);
    // Three faults cover exactly three polls because a silent reply is not asked for again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(-2, m_control._getStatus(&status));
    EXPECT_EQ(3, m_control.m_nUnexpectedReplyMsgCount);
    EXPECT_EQ(0, m_control._getStatus(&status));
    EXPECT_EQ(0, m_control.m_nUnexpectedReplyMsgCount);
}

TEST_F(Z500Bench, StatusAndVersionAndModeReplies)
{
    TCZ500Status sent;
    sent.state = 4;
    sent.blockTemp = -12;
    sent.holdLeft = -5;
    sent.stage = -1; // 255 on the wire
    sent.sequencer = 2;
    sent.cycle = 7;
    sent.methodSeconds = 100000;
    sent.startStamp[4] = 99; // an absurd hour is only copied
    // The cover temperature alters the reported state: the device sends 4 both times, but below
    // 990 the control answers 3.
    for (int cover : {989, 990}) {
        SCOPED_TRACE(cover);
        sent.coverTemp = cover;
        m_device.SetStatus(sent);
        TCZ500Status got;
        ASSERT_EQ(0, m_control._getStatus(&got));
        EXPECT_EQ(cover < 990 ? 3 : 4, got.state);
        // The negative values check that signed fields survive the trip over the wire.
        EXPECT_EQ(-12, got.blockTemp);
        EXPECT_EQ(-5, got.holdLeft);
        EXPECT_EQ(-1, got.stage);
        EXPECT_EQ(7, got.cycle);
        EXPECT_EQ(100000u, got.methodSeconds);
        EXPECT_EQ(99, got.startStamp[4]);
    }
    EXPECT_EQ(-1, m_control._getStatus(nullptr));

    TCVersionRecord version;
    ASSERT_EQ(0, m_control._getVersion(version));
    EXPECT_STREQ("2.27.00B1", version.version);
    // The name fills all 56 bytes of the field. The control must keep the last byte for a
    // terminator, so 55 characters remain and the string can be read without running past the
    // array.
    m_device.SetVersion(std::string(56, 'V')); // no terminator in the field
    ASSERT_EQ(0, m_control._getVersion(version));
    EXPECT_EQ(55u, std::string(version.version).size());

    // The mode reads 2 before the boot switch and 1 after it; the lower-case reply further down
    // must still be taken as 1.
    EXPECT_EQ(2, m_control._getMode());
    EXPECT_TRUE(m_control._enterBoot());
    EXPECT_EQ(1, m_control._getMode());
    m_device.SetFault(Fault::LowerCaseBoot);
    EXPECT_EQ(1, m_control._getMode());
}

TEST_F(Z500Bench, ChecksumFailureIsRetriedOnceForStatusVersionAndMode)
{
    TCZ500Status status;
    m_device.SetFault(Fault::WrongChecksum, 1);
    EXPECT_EQ(0, m_control._getStatus(&status));
    m_device.SetFault(Fault::WrongChecksum, 2);
    // The retry meets the second fault, so the checksum error reaches the caller and both attempts
    // are counted.
    EXPECT_EQ(-4, m_control._getStatus(&status));
    EXPECT_EQ(2, m_control.m_nUnexpectedReplyMsgCount);
    m_device.SetFault(Fault::WrongChecksum, 2);
    // After two bad replies the mode is 0, which is neither of the modes 1 and 2.
    EXPECT_EQ(0, m_control._getMode());
    TCVersionRecord version;
    m_device.SetFault(Fault::Silence, 1);
    EXPECT_EQ(-1, m_control._getVersion(version));
    // Two status reads of two requests each (41), one mode read of two (47), and a single version
    // request (10), because silence is not retried.
    EXPECT_EQ(std::vector<uint16_t>({41, 41, 41, 41, 47, 47, 10}), m_device.RequestIds());
}

TEST(Z500Control, MethodActiveDecision)
{
    struct Case {
        uint8_t sequencer, state;
        bool active;
    };
    // The state alone does not decide: 4 is active with sequencer 3 but not with 0, and 6 is
    // active with 4 but not with 16.
    const Case cases[] = {{1, 1, true}, {2, 1, true}, {4, 6, true}, {0, 4, false}, {8, 3, false},
                          {3, 3, true}, {3, 4, true}, {16, 2, false}, {16, 6, false}};
    for (const Case& c : cases) {
        TCZ500Status s;
        s.sequencer = c.sequencer;
        s.state = c.state;
        // The casts print the two bytes as numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(c.active, TCZ500Control::_isMethodActive(s)) << int(c.sequencer) << "/" << int(c.state);
    }
}

TEST_F(Z500Bench, AbortOfAnActiveMethodWaitsTwoSecondsOnTheClock)
{
    TCZ500Status running;
    running.sequencer = 2;
    const auto start = m_clock.SteadyNow();
    // Here -1 tells the caller that a method was active and an abort was sent; an idle status
    // answers 0.
    EXPECT_EQ(-1, m_control._abortIfRunning(running));
    EXPECT_EQ(2000ms, m_clock.SteadyNow() - start);
    EXPECT_EQ(std::vector<uint16_t>{TC_ABORT_METHOD}, m_device.RequestIds());
    TCZ500Status idle;
    EXPECT_EQ(0, m_control._abortIfRunning(idle));
}

TEST_F(Z500Bench, SimpleCommandsAnswerZeroEvenWhenTheCyclerIsSilent)
{
    m_device.SetFault(Fault::Silence);
    // The result does not reveal a lost command, so a caller can notice it only by the failure
    // count.
    EXPECT_EQ(0, m_control._sendSimpleCommand(TC_START_METHOD));
    EXPECT_EQ(1, m_control.m_nUnexpectedReplyMsgCount);
}

TEST_F(Z500Bench, EraseWaitsUpToThirteenReadsForItsReply)
{
    EXPECT_TRUE(m_control._eraseForDownload(true));
    EXPECT_EQ(TC_ERASE_WITH_BOOT, m_device.RequestIds().back());
    m_device.SetFault(Fault::Late);
    // At 59 seconds the reply falls in the twelfth read of 5 seconds. The erase then returns at
    // once, without using up the remaining time.
    m_device.SetLateBy(59000);
    const auto start = m_clock.SteadyNow();
    EXPECT_TRUE(m_control._eraseForDownload(false));
    EXPECT_EQ(59000ms, m_clock.SteadyNow() - start);
    m_device.SetFault(Fault::Silence);
    const auto silent = m_clock.SteadyNow();
    EXPECT_FALSE(m_control._eraseForDownload(false));
    // Without any reply all thirteen reads run out, 65 seconds in total, before the erase gives
    // up.
    EXPECT_EQ(13 * 5000ms, m_clock.SteadyNow() - silent);
    m_device.SetFault(Fault::WrongChecksum);
    EXPECT_FALSE(m_control._eraseForDownload(false));
    // An error code fails the erase, whereas an ordinary exchange answers 0 for the same reply.
    m_device.SetFault(Fault::ErrorCode);
    EXPECT_FALSE(m_control._eraseForDownload(false));
}

TEST_F(Z500Bench, ComLinkOpenFailuresReachTheCaller)
{
    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c : {Case{"missing", ENOENT}, Case{"busy", EBUSY}, Case{"not permitted", EACCES}, Case{"folder", EISDIR}}) {
        SCOPED_TRACE(c.name);
        // The port has to be closed first, because Open on an open port answers 0 without touching
        // the device, as the open count below shows.
        m_port.Close();
        m_pair.Host().FailOpen(c.error);
        EXPECT_EQ(c.error, m_port.Open());
        EXPECT_FALSE(m_port.IsOpen());
        // The next Open tries the device again.
        EXPECT_EQ(0, m_port.Open());
    }
    const int opens = m_pair.Host().OpenCount();
    EXPECT_EQ(0, m_port.Open());
    EXPECT_EQ(opens, m_pair.Host().OpenCount());

    TCSerialPort unset(false, "COM1", 9600, &m_pair.Host(), "");
    EXPECT_EQ(ENOENT, unset.Open());
    uint8_t b[4];
    uint32_t length = 4;
    // Reading on a port that never opened has its own result, distinct from an open port with
    // nothing to read.
    EXPECT_EQ(TCSerialPort::kReadNoPort, unset.ReadBytes(b, length, 0));
}

TEST_F(Z500Bench, VanishingDeviceGivesShortReadsThenRecovery)
{
    TCZ500Status status;
    m_pair.Host().Vanish();
    EXPECT_EQ(-2, m_control._getStatus(&status));
    // Recovery closes the link and tries to open it again, but the device is gone, so the port
    // stays closed and later reads answer kReadNoPort.
    EXPECT_FALSE(m_port.IsOpen());
    uint8_t b[4];
    uint32_t length = 4;
    EXPECT_EQ(TCSerialPort::kReadNoPort, m_port.ReadBytes(b, length, 0));
}

TEST_F(Z500Bench, ComReadWithoutDataAnswersNoData)
{
    uint8_t b[21];
    // Goes in as the number of bytes wanted and comes back as the number read, so it must be set
    // again before another read.
    uint32_t length = 21;
    EXPECT_EQ(TCSerialPort::kReadNoData, m_port.ReadBytes(b, length, 0));
    EXPECT_EQ(0u, length);
}

} // namespace
