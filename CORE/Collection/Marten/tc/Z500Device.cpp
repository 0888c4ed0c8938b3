#include "Z500Device.h"

#include <cstring>

Z500Device::Z500Device()
{
    SetVersion("2.27.00B1");
    m_status.state = 1;
    m_status.coverTemp = 1030;
    m_status.blockTemp = 250;
    m_status.sinkTemp = 230;
}

Z500Device::Z500Device(orvex::serial::MemoryLinkEnd& end) : Z500Device()
{
    m_end = &end;
    m_end->SetOnData([this] { OnData(); });
}

Z500Device::~Z500Device()
{
    if (m_end)
        m_end->SetOnData(nullptr);
}

std::vector<uint8_t> Z500Device::Receive(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    m_out.clear();
    Parse();
    return std::move(m_out);
}

void Z500Device::Send(const std::vector<uint8_t>& bytes, int delayMs)
{
    if (!m_end) {
        if (delayMs == 0)
            m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        return;
    }
    if (delayMs == 0)
        m_end->Write(bytes.data(), bytes.size(), 0);
    else
        m_end->WriteAt(bytes.data(), bytes.size(), orvex::Clock().SteadyNow() + std::chrono::milliseconds(delayMs));
}

void Z500Device::SetFault(Fault fault, int count, int onlyId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fault = fault;
    m_faultCount = count;
    m_faultId = onlyId;
}

void Z500Device::SetBootMode(bool boot)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_boot = boot;
}

void Z500Device::SetStatus(const TCZ500Status& status)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_status = status;
}

void Z500Device::SetVersion(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::memset(m_version.version, 0, sizeof m_version.version);
    std::memcpy(m_version.version, text.data(), std::min(text.size(), sizeof m_version.version));
}

bool Z500Device::InBootMode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_boot;
}

std::vector<uint16_t> Z500Device::RequestIds() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_ids;
}

std::vector<uint32_t> Z500Device::RequestSequences() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_sequences;
}

std::vector<uint8_t> Z500Device::Method() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_method;
}

size_t Z500Device::FirmwareBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_firmware.size();
}

std::vector<uint8_t> Z500Device::Firmware() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_firmware;
}

void Z500Device::OnData()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    uint8_t chunk[256];
    size_t got = 0;
    while (m_end->Available() > 0 && m_end->Read(chunk, std::min(sizeof chunk, m_end->Available()), 0, got) == 0 &&
           got > 0)
        m_pending.insert(m_pending.end(), chunk, chunk + got);
    Parse();
}

void Z500Device::Parse()
{

    // Frames are found by their lead; anything else on the wire is skipped a
    // byte at a time, as a real device's receiver would resynchronise.
    while (m_pending.size() >= 8) {
        static const uint8_t kLead[6] = {0x58, 0x58, 0xFF, 0xFF, 0xFF, 0xFF};
        if (std::memcmp(m_pending.data(), kLead, 6) != 0) {
            m_pending.erase(m_pending.begin());
            continue;
        }
        const size_t frame = static_cast<size_t>(z500::GetU16(&m_pending[6])) + 6;
        if (frame < z500::kFrameOverhead || frame > z500::kBufferSize) {
            m_pending.erase(m_pending.begin());
            continue;
        }
        if (m_pending.size() < frame)
            return;
        const uint8_t* f = m_pending.data();
        const bool sumOk = f[frame - 1] == z500::Checksum(f + 6, frame - 7);
        if (sumOk && std::memcmp(f + 8, "Z500", 4) == 0)
            Serve(z500::GetU16(f + 12), z500::GetU32(f + 16), f + 20, frame - z500::kFrameOverhead);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(frame));
    }
}

std::vector<uint8_t> Z500Device::ReplyPayload(uint16_t id, uint32_t sequence, const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> reply;
    switch (id) {
    case TC_GET_VERSION:
        reply.resize(z500::kVersionPayload);
        z500::PackVersion(m_version, reply.data());
        break;
    case TC_GET_STATUS:
        reply.resize(z500::kStatusPayload);
        z500::PackStatus(m_status, reply.data());
        break;
    case TC_GET_MODE:
        reply.assign(z500::kModePayload, 0);
        std::memcpy(reply.data(), m_boot ? "BOOT" : "APPL", 4);
        break;
    case TC_SEND_METHOD:
        m_method.assign(payload, payload + length);
        m_status.state = 2;
        break;
    case TC_START_METHOD:
        m_status.state = 4;
        break;
    case TC_ABORT_METHOD:
        m_status.state = 1;
        m_status.sequencer = 0;
        break;
    case TC_ENTER_BOOT:
        m_boot = true;
        break;
    case TC_REBOOT:
        m_boot = false;
        break;
    case TC_FIRMWARE_PACKET:
        // A resent packet (its number repeated) takes the place of the one
        // whose reply was lost.
        if (sequence == m_lastPacketSequence && m_firmware.size() >= m_lastPacketLength)
            m_firmware.resize(m_firmware.size() - m_lastPacketLength);
        m_firmware.insert(m_firmware.end(), payload, payload + length);
        m_lastPacketSequence = sequence;
        m_lastPacketLength = length;
        break;
    default:
        break;
    }
    return reply;
}

void Z500Device::Serve(uint16_t id, uint32_t sequence, const uint8_t* payload, size_t length)
{
    m_ids.push_back(id);
    m_sequences.push_back(sequence);
    const std::vector<uint8_t> body = ReplyPayload(id, sequence, payload, length);

    Fault fault = Fault::None;
    if (m_faultCount > 0 && (m_faultId < 0 || m_faultId == id)) {
        fault = m_fault;
        --m_faultCount;
    }
    std::vector<uint8_t> body2 = body;
    if (fault == Fault::LowerCaseBoot && id == TC_GET_MODE)
        std::memcpy(body2.data(), "boot", 4);
    const uint16_t replyId = fault == Fault::WrongId ? static_cast<uint16_t>(id + 1) : id;
    const uint16_t index = fault == Fault::ErrorCode ? static_cast<uint16_t>(m_errorCode) : 0;
    std::vector<uint8_t> reply = z500::PackFrame(replyId, index, sequence, body2.data(), body2.size());
    if (fault == Fault::WrongChecksum)
        reply.back() = static_cast<uint8_t>(reply.back() + 1);
    if (fault == Fault::ShortReply)
        reply.pop_back();
    if (fault == Fault::TrailingBytes)
        reply.insert(reply.end(), {0x00, 0x58, 0x13});

    std::vector<uint8_t> sent = reply;
    if (fault == Fault::PreviousReply && !m_previousReply.empty())
        sent = m_previousReply;
    m_previousReply = reply;

    switch (fault) {
    case Fault::Silence:
        return;
    case Fault::Late:
        Send(sent, m_lateByMs);
        return;
    default:
        Send(sent, 0);
    }
}
