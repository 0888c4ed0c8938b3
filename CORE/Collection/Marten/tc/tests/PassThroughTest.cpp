/*
 * Runs the cycler's control and serial port through the simulated camera controller instead of a
 * direct line. Bytes the port writes go to the controller's RS-232 side, the simulator hands them
 * to Z500Device, and what Receive returns comes back as the reply. Faults can therefore be set at
 * either end: in the cycler, or in the controller's own requests.
 */
#include "CcdFixture.h"
#include "TCZ500Control.h"
#include "Z500Device.h"

#include <gtest/gtest.h>

namespace {

// The cycler behind the camera controller's RS-232 port.
class PassThrough : public ccdtest::CcdTest {
protected:
    void SetUp() override
    {
        // The simulator must be set up before the cycler can be attached to it as the peer.
        CcdTest::SetUp();
        Init();
        sim->SetRs232Peer([this](const std::vector<uint8_t>& in) { return m_device.Receive(in); });
        m_control.SetSinks(nullptr, nullptr, [this](int f, int d) { m_beeps.emplace_back(f, d); });
        m_port.SetBeep([this](int f, int d) { m_beeps.emplace_back(f, d); });
    }

    // The control holds the port's address, so the port is declared before it and destroyed after
    // it.
    Z500Device m_device;
    TCSerialPort m_port{true, "COM1", 9600, nullptr, ""};
    TCZ500Control m_control{&m_port};
    std::vector<std::pair<int, int>> m_beeps;
};

TEST_F(PassThrough, ConnectsInitialisesAndPolls)
{
    EXPECT_EQ(0, m_control.Connect(false));
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_EQ(0, m_control.Initialize(false));
    EXPECT_TRUE(m_control.IsInitialized());
    EXPECT_EQ("2.27.00B1", m_control.GetVersionText());
    TCStatusRecord record;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, m_control.GetStatus(record));
    EXPECT_EQ(50, record.runState);
    EXPECT_EQ(1030, record.coverTemp);
    // The whole exchange in order, so an extra, missing or repeated request in any of the three
    // phases shows.
    EXPECT_EQ((std::vector<uint16_t>{47, 10, 47, 10, 41, 41, 10, 41, 41, 41}), m_device.RequestIds());
    EXPECT_EQ(0, m_control.m_nUnexpectedReplyMsgCount);
    EXPECT_TRUE(m_beeps.empty());
}

TEST_F(PassThrough, SilentCyclerGivesShortReadsAndRecovery)
{
    ASSERT_EQ(0, m_port.Open());
    m_device.SetFault(Z500Device::Fault::Silence);
    TCZ500Status status;
    // The silent read returns -2 and raises the count to 1; the next good reply sets it back to 0.
    EXPECT_EQ(-2, m_control._getStatus(&status));
    EXPECT_EQ(1, m_control.m_nUnexpectedReplyMsgCount);
    EXPECT_EQ(0, m_control._getStatus(&status));
    EXPECT_EQ(0, m_control.m_nUnexpectedReplyMsgCount);
}

TEST_F(PassThrough, FailedPurgeSendsNothingAndTheWriteStillAnswersZero)
{
    ASSERT_EQ(0, m_port.Open());
    const std::vector<uint8_t> before = sim->Rs232Sent();
    sim->FailRequest(0xB0, 46);
    const uint8_t bytes[3] = {1, 2, 3};
    // The return value is 0 in both cases, so only the bytes that reached the simulator tell a
    // dropped write from one that went out. The refusal covers one request, and the second write
    // adds its 3 bytes.
    EXPECT_EQ(0, m_port.WriteBytes(bytes, 3));
    EXPECT_EQ(before, sim->Rs232Sent());
    EXPECT_EQ(0, m_port.WriteBytes(bytes, 3));
    EXPECT_EQ(before.size() + 3, sim->Rs232Sent().size());
}

TEST_F(PassThrough, RefusedSettingsOnlyBeep)
{
    // Each settings call asks twice, and the port calls twice: four refusals.
    sim->FailRequest(0xB0, 44, 4);
    EXPECT_EQ(0, m_port.Open());
    EXPECT_TRUE(m_port.IsOpen());
    // Four refusals give a single beep, and the port still counts as open.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{250, 250}}), m_beeps);
    uint32_t errors = 0, status = 0;
    EXPECT_EQ(-1, m_port.ClearError(errors, status));
    EXPECT_EQ(-1, m_port.SetSettings());
}

} // namespace
