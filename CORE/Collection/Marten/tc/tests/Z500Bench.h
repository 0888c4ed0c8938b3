// The cycler on the far end of the in-memory pair, on a clock where time
// passes only while someone waits.
#pragma once

#include "SteppingClock.h"
#include "TCZ500Control.h"
#include "Z500Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvex::testing {

// One firmware progress message: sent or posted, code and value.
struct ProgressMessage {
    bool sent;
    int code, value;
    bool operator==(const ProgressMessage&) const = default;
};

// A control on COM1 over the in-memory pair with the cycler on the far end;
// logs and beeps are recorded.
class Z500Bench : public ::testing::Test {
protected:
    Z500Bench()
        : m_scoped(m_clock), m_port(false, "COM1", 9600, &m_pair.Host(), "/dev/ttyS0"),
          m_device(m_pair.Device()), m_control(&m_port)
    {
        m_control.SetSinks([this](const std::string& l) { m_log.push_back(l); },
                           [this](const std::string& l) { m_errors.push_back(l); },
                           [this](int f, int d) { m_beeps.emplace_back(f, d); });
        m_control.SetInfoLog([this](const std::string& l) { m_info.push_back(l); });
        m_control.SetProgressSink([this](bool sent, int code, int value) { m_progress.push_back({sent, code, value}); });
        m_control.SetMessageSink([this](const std::string& text) { m_messages.push_back(text); });
        EXPECT_EQ(0, m_port.Open());
    }

    bool Logged(const std::string& text) const
    {
        return std::any_of(m_log.begin(), m_log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    SteppingClock m_clock;
    orvex::ScopedClock m_scoped;
    orvex::serial::MemorySerialPair m_pair;
    TCSerialPort m_port;
    Z500Device m_device;
    TCZ500Control m_control;
    std::vector<std::string> m_log, m_errors, m_info, m_messages;
    std::vector<ProgressMessage> m_progress;
    std::vector<std::pair<int, int>> m_beeps;
};

} // namespace orvex::testing
