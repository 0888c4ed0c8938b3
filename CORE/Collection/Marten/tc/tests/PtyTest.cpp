#include "TCZ500Control.h"
#include "Z500Device.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

using Fault = Z500Device::Fault;

namespace {

using MakeLink = std::unique_ptr<orvex::serial::ISerialLink> (*)();
struct Backend {
    const char* name;
    MakeLink make;
};

// The cycler behind a pseudo-terminal on each of the machine's serial back
// ends; a thread on the master feeds it and writes its replies back.
class PtyCycler : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (const int error = orvex::serial::OpenPtyPair(m_master, m_path))
            GTEST_SKIP() << "no pseudo-terminals here: " << error;
        m_port = std::make_unique<TCSerialPort>(false, "COM1", 9600, m_link.get(), m_path);
        m_control = std::make_unique<TCZ500Control>(m_port.get());
        m_control->SetSinks([this](const std::string& l) { m_log.push_back(l); }, nullptr,
                            [this](int f, int d) { m_beeps.emplace_back(f, d); });
        m_control->SetInfoLog([](const std::string&) {});
        m_pump = std::thread([this] { Pump(); });
    }
    void TearDown() override
    {
        m_stop = true;
        if (m_pump.joinable())
            m_pump.join();
        if (m_master >= 0)
            ::close(m_master);
        m_control.reset();
        m_port.reset();
    }
    void Pump()
    {
        uint8_t buffer[1024];
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (m_master < 0 || ::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            if (m_hangUp) {
                // Gone in the middle of the exchange: the request was sent,
                // no reply will come.
                ::close(m_master);
                m_master = -1;
                continue;
            }
            const auto reply = m_device.Receive(std::vector<uint8_t>(buffer, buffer + n));
            if (!reply.empty() && ::write(m_master, reply.data(), reply.size()) < 0)
                break;
        }
    }

    int m_master = -1;
    std::string m_path;
    std::unique_ptr<orvex::serial::ISerialLink> m_link = GetParam().make();
    std::unique_ptr<TCSerialPort> m_port;
    std::unique_ptr<TCZ500Control> m_control;
    Z500Device m_device;
    std::atomic<bool> m_stop{false}, m_hangUp{false};
    std::thread m_pump;
    std::vector<std::string> m_log;
    std::vector<std::pair<int, int>> m_beeps;
};

TEST_P(PtyCycler, ConnectInitialisePollAndAHangUp)
{
    ASSERT_EQ(0, m_control->Connect(false));
    // A pseudo-terminal has no modem lines: noted, and the link works on.
    EXPECT_NE(m_log.end(), std::find_if(m_log.begin(), m_log.end(), [](const std::string& l) {
                  return l.find("DTR not raised") != std::string::npos;
              }));
    ASSERT_EQ(0, m_control->Initialize(false));
    TCStatusRecord record;
    EXPECT_EQ(0, m_control->GetStatus(record));
    EXPECT_EQ(50, record.runState);

    // A bad sum twice: the status read retries once, then the link is reset
    // (closed and opened again on the same device) and the next poll is good.
    m_device.SetFault(Fault::WrongChecksum, 2);
    TCZ500Status status;
    EXPECT_EQ(-4, m_control->_getStatus(&status));
    EXPECT_EQ(2, m_control->m_nUnexpectedReplyMsgCount);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{100, 100}, {100, 100}}), m_beeps);
    EXPECT_EQ(0, m_control->_getStatus(&status));
    EXPECT_EQ(0, m_control->m_nUnexpectedReplyMsgCount);

    m_device.SetFault(Fault::TrailingBytes);
    EXPECT_EQ(0, m_control->_getStatus(&status));
    EXPECT_EQ(0, m_control->_getStatus(&status)); // the junk was purged before the write

    m_hangUp = true;
    EXPECT_EQ(-2, m_control->_getStatus(&status));
    EXPECT_EQ(1, m_control->m_nUnexpectedReplyMsgCount);
    EXPECT_FALSE(m_port->IsOpen()); // the device went with its master
    EXPECT_EQ(-2, m_control->_getStatus(&status));
    EXPECT_EQ(2, m_control->m_nUnexpectedReplyMsgCount);
}

INSTANTIATE_TEST_SUITE_P(Backends, PtyCycler,
                         ::testing::Values(Backend{"QtSerialPort", orvex::serial::MakeSystemSerialLink},
                                           Backend{"Termios", orvex::serial::MakeTermiosSerialLink}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

} // namespace
