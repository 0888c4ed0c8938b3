/*
 * Plays the board as a state machine driven by single bytes: OnWrite picks the phase, and OnRead
 * answers from it and in some phases moves it on. A motion command therefore changes the wheel,
 * shutter or lamp only when the host has read as far as its completion. Four mode bytes in the
 * right order divert later writes into a download, which lasts until the host writes back the
 * final 0xF6. One mutex guards all of this state, so every public member function that touches it
 * takes the lock.
 */
#include "SimulatedDigitalIOBoard.h"

#include "SimulatedController.h"

namespace orvex::sim {

namespace {

// The commands the board carries out (echo, then completion byte + 1).
bool IsMotionCommand(uint8_t b)
{
    // These codes are all multiples of 8, so a completion such as 0x89 for 0x88 is never itself a
    // command. A code added here also needs a case in Apply, or it completes without effect.
    switch (b) {
    case 0x08: case 0x80: case 0x88: case 0x90: case 0x98: case 0xA0: case 0xA8:
    case 0xC0: case 0xC8: case 0x60: case 0x68: case 0x70:
        return true;
    default:
        return false;
    }
}

constexpr uint8_t kModeSteps[4] = {0xF0, 0xF1, 0xF3, 0xF2};
// The Intel HEX end-of-file record: the board has the whole file.
constexpr const char kEndRecord[] = ":00000001FF";

} // namespace

SimulatedDigitalIOBoard::SimulatedDigitalIOBoard() = default;

void SimulatedDigitalIOBoard::Attach(const std::shared_ptr<SimulatedDigitalIOBoard>& board,
                                     usb::SimulatedController& controller)
{
    controller.SetDigitalPeer([board](uint8_t b) {
        board->OnWrite(b);
        return uint8_t(0);
    });
    controller.SetDigitalReadPeer([board] { return board->OnRead(); });
}

// Called by OnRead with m_mutex held; std::mutex is not recursive, so this must not lock it again.
void SimulatedDigitalIOBoard::Apply(uint8_t command)
{
    switch (command) {
    case 0x08:
        m_wheel = 0;
        m_homed = true;
        break;
    case 0x88: case 0x90: case 0x98: case 0xA0: case 0xA8:
        // Positions are 8 apart: 0x98 gives (0x98 - 0x88) / 8 = 2, and 0xA8 gives 4.
        m_wheel = (command - 0x88) / 8;
        break;
    case 0xC8: m_shutter = true; break;
    case 0xC0: m_shutter = false; break;
    case 0x60: m_lamp = 0; break;
    case 0x68: m_lamp = 1; break;
    case 0x70: m_lamp = 2; break;
    default: break; // 0x80: a position the wheel does not know
    }
}

void SimulatedDigitalIOBoard::OnWrite(uint8_t b)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written.push_back(b);
    // For each character the host writes it, reads its echo, writes 0x00, then reads the
    // acknowledgement and the state byte. A 0x00 in another phase is logged and otherwise ignored.
    if (m_download) {
        if (m_phase == Phase::DownloadEcho && b == 0x00) {
            m_phase = Phase::Ack;
        } else if (m_phase == Phase::Finishing && b == 0xF6) {
            // The host saw the end: back to normal work.
            m_download = false;
            ++m_downloads;
            m_phase = Phase::Idle;
        } else if (b != 0x00) {
            m_received += static_cast<char>(b);
            m_shown = b;
            m_phase = Phase::DownloadEcho;
        }
        return;
    }
    m_command = b;
    if (b == 0x00) {
        m_phase = Phase::Idle;
    } else if (b == 0x28) {
        m_phase = Phase::Version;
    } else if (b >= 0xF0 && b <= 0xF3) {
        // A byte out of order drops the count to 0, except 0xF0, which begins a new sequence: F0
        // F1 F0 leaves 1, F0 F1 F2 leaves 0. The index stays within the table because a count of 4
        // is reset below.
        m_modeStep = b == kModeSteps[m_modeStep] ? m_modeStep + 1 : (b == 0xF0 ? 1 : 0);
        m_shown = b;
        m_phase = Phase::Shows;
        if (m_modeStep == 4) {
            m_download = true;
            m_modeStep = 0;
            m_received.clear();
        }
    } else if (IsMotionCommand(b)) {
        m_phase = Phase::Echo;
        m_pollsLeft = m_completionPolls;
    } else {
        m_shown = 0x00;
        m_phase = Phase::Shows;
    }
}

uint8_t SimulatedDigitalIOBoard::OnRead()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The faults here and below return before the switch, so the phase stands still and a command
    // can carry on once the fault is lifted.
    if (m_fault == Fault::Silent || (m_fault == Fault::DeadEcho && m_phase != Phase::Idle))
        return 0xFF;
    if (m_fault == Fault::WrongEcho && (m_phase == Phase::Echo || m_phase == Phase::Busy))
        return static_cast<uint8_t>(m_command ^ 0x10);
    switch (m_phase) {
    case Phase::Idle:
        return 0x00;
    case Phase::Echo:
        m_phase = Phase::Busy;
        return m_command;
    case Phase::Busy:
        // The fault is tested first, so NoCompletion uses up no polls.
        if (m_fault != Fault::NoCompletion && --m_pollsLeft <= 0) {
            Apply(m_command);
            m_shown = static_cast<uint8_t>(m_command + 1);
            m_phase = Phase::Shows;
            return m_shown;
        }
        return m_command;
    case Phase::Shows:
        return m_shown;
    case Phase::Version:
        return m_version;
    case Phase::DownloadEcho:
        return m_shown;
    case Phase::Ack: {
        m_phase = Phase::State;
        // The character was appended on writing, so the length is its 1-based number.
        const int n = static_cast<int>(m_received.size());
        return n == m_ackAt ? m_ackByte : 0x00;
    }
    case Phase::State: {
        const int n = static_cast<int>(m_received.size());
        const std::string end(kEndRecord);
        // Tested on the tail after each character, so the end is seen at the record's last F,
        // before any line break.
        const bool complete =
            m_received.size() >= end.size() && m_received.compare(m_received.size() - end.size(), end.size(), end) == 0;
        m_phase = complete ? Phase::Finishing : Phase::Download;
        // A refusal changes only this answer: the character stays in m_received and the phase has
        // already moved on.
        return n == m_refuseAt ? 0xF2 : 0x00;
    }
    case Phase::Download:
        return 0x00;
    case Phase::Finishing:
        return 0xF6;
    }
    return 0x00;
}

int SimulatedDigitalIOBoard::Wheel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wheel;
}

bool SimulatedDigitalIOBoard::Homed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_homed;
}

bool SimulatedDigitalIOBoard::ShutterOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shutter;
}

int SimulatedDigitalIOBoard::Lamp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lamp;
}

uint8_t SimulatedDigitalIOBoard::Version() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

void SimulatedDigitalIOBoard::SetVersion(uint8_t version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version;
}

bool SimulatedDigitalIOBoard::InDownloadMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_download;
}

std::string SimulatedDigitalIOBoard::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int SimulatedDigitalIOBoard::Downloads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downloads;
}

void SimulatedDigitalIOBoard::SetCompletionPolls(int polls)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes effect from the next motion command; one under way keeps its count.
    m_completionPolls = polls < 1 ? 1 : polls;
}

void SimulatedDigitalIOBoard::SetFault(Fault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
}

void SimulatedDigitalIOBoard::RefuseAtCharacter(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseAt = n;
}

void SimulatedDigitalIOBoard::AcknowledgeWith(int n, uint8_t byte)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackAt = n;
    m_ackByte = byte;
}

std::vector<uint8_t> SimulatedDigitalIOBoard::Written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

void SimulatedDigitalIOBoard::ClearWritten()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written.clear();
}

} // namespace orvex::sim
