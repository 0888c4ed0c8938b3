/*
 * Plays the cycler's side of the wire protocol in memory. Bytes arrive through the link's callback
 * or through Receive and collect in m_pending, where Parse cuts out whole frames; Serve records
 * each request, has ReplyPayload act on it, applies a pending fault and hands the reply to Send. A
 * received method is decoded into stages for the simulation, and once started it is brought up to
 * date whenever a status is asked for. One recursive mutex guards this state, so tests can set
 * faults and read back what was seen while the link delivers data.
 */
#include "Z500Device.h"

#include <algorithm>
#include <cstring>

// An idle cycler in state 1. Temperatures are tenths of a degree: cover 103.0, block 25.0, sink
// 23.0.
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
    // Hooked up last, because data may arrive as soon as the callback is set and OnData reads
    // through m_end.
    m_end->SetOnData([this] { OnData(); });
}

Z500Device::~Z500Device()
{
    // The callback captures this object, so it must be removed before the object goes. The link
    // end therefore has to outlive the device.
    if (m_end)
        m_end->SetOnData(nullptr);
}

std::vector<uint8_t> Z500Device::Receive(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    // The result holds replies to this call only. An incomplete frame stays in m_pending and is
    // finished by the bytes of a later call.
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
    // Without this the next status request would run the simulation and overwrite the fixed
    // status.
    m_running = false;
}

bool Z500Device::Running() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_running;
}

// Turns the bytes in m_method into stages. Stage and entry counts come from the sender, so each
// loop is also bounded by the entries really received, and a record that is cut short gives fewer
// steps instead of a read past its end.
void Z500Device::LoadMethod()
{
    // The received record in its download form: stages and their steps'
    // hold temperatures and times, big-endian.
    std::vector<Z500SimStage> stages;
    // A 68-byte record gives (68 - 48) / 10 = 2 entries. The size test comes first because the
    // unsigned subtraction would wrap for a record shorter than the head.
    const size_t entries = m_method.size() < 48 ? 0 : (m_method.size() - 48) / 10;
    size_t i = 0;
    for (int s = 0; s < (m_method.empty() ? 0 : m_method[0]) && i < entries; ++s) {
        const uint8_t* e = &m_method[48 + 10 * i];
        // Each stage must begin with a type 2 entry; anything else ends the decoding with the
        // stages found so far.
        if (e[0] != 2)
            break;
        Z500SimStage stage;
        stage.repetitions = e[2];
        const size_t steps = e[3];
        ++i;
        for (size_t k = 0; k < steps && i < entries; ++k, ++i) {
            const uint8_t* t = &m_method[48 + 10 * i];
            stage.steps.push_back({z500::GetU16(t + 4), z500::GetU16(t + 2), static_cast<int8_t>(t[8]),
                                   static_cast<int16_t>(z500::GetU16(t + 6))});
        }
        stages.push_back(stage);
    }
    // The melting stage the instrument appends: 95.0 degC, the start, and
    // 35.0 degC above it at the slow ramp.
    bool melt = false;
    int meltStart = 600;
    if (!stages.empty()) {
        const Z500SimStage& last = stages.back();
        // After the loops i is one past the last entry used, so this is the final step of the last
        // stage.
        const size_t lastEntry = i - 1;
        // All the marks must match: one repetition, three steps, 95.0 held for 15, a third step
        // 35.0 above the second, and 3 in the last step's final byte. Steps of 950, 600 and 950
        // give a melt starting at 600. The stage is then taken off the list, since the simulation
        // receives it as a flag and a start temperature.
        if (last.repetitions == 1 && last.steps.size() == 3 && last.steps[0].temperature == 950 &&
            last.steps[0].hold == 15 && last.steps[2].temperature == last.steps[1].temperature + 350 &&
            m_method[48 + 10 * lastEntry + 9] == 3) {
            melt = true;
            meltStart = last.steps[1].temperature;
            stages.pop_back();
        }
    }
    m_simulation.Load(stages, melt, meltStart);
    m_loaded = true;
}

void Z500Device::ThermalState(double& cycle, double& temperature) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_simulation.ThermalState(cycle, temperature);
}

// Runs with the mutex held, from a status request during a run. It maps the instrument's record
// back to the cycler's form, undoing what TCZ500Control::GetStatus does, such as numbering stages
// and steps from 1.
void Z500Device::Simulate()
{
    TCStatusRecord r;
    const auto now = orvex::Clock().SteadyNow().time_since_epoch();
    m_simulation.Status(std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), r);
    // Run state 49 is the end of the method. It also clears m_running below, so later requests
    // repeat this last status.
    const bool finished = r.runState == 49;
    m_status.state = finished ? 2 : 4;
    m_status.sequencer = finished ? 0 : r.ramping ? 1 : 2;
    m_status.blockTemp = r.blockTemp;
    m_status.sampleTemp = static_cast<uint16_t>(r.sampleTemp);
    m_status.coverTemp = r.coverTemp;
    m_status.sinkTemp = r.sinkTemp;
    m_status.methodSeconds = r.methodSeconds;
    m_status.holdLeft = r.holdLeft;
    m_status.stage = static_cast<int8_t>(r.stage - 1);
    m_status.step = static_cast<int8_t>(r.step - 1);
    m_status.cycle = static_cast<uint8_t>(r.cycle);
    // Started at 0:00:00; the estimated end from the time left.
    const uint32_t end = r.methodSeconds + r.hoursLeft * 3600u + r.minutesLeft * 60u;
    std::fill(std::begin(m_status.startStamp), std::end(m_status.startStamp), uint8_t{0});
    std::fill(std::begin(m_status.finishStamp), std::end(m_status.finishStamp), uint8_t{0});
    // After 1000 seconds with 1:13 left, the end is 1000 + 3600 + 780 = 5380 seconds, stamped
    // 1:29:40. GetStatus subtracts the 1000 again and shows 1:13. Hours stop at 255 to fit their
    // byte.
    m_status.finishStamp[4] = static_cast<uint8_t>(std::min<uint32_t>(end / 3600, 255));
    m_status.finishStamp[5] = static_cast<uint8_t>(end / 60 % 60);
    m_status.finishStamp[6] = static_cast<uint8_t>(end % 60);
    if (finished)
        m_running = false;
}

void Z500Device::SetVersion(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::memset(m_version.version, 0, sizeof m_version.version);
    // Text longer than the field is cut, and text that fills it leaves no terminating zero.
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

std::vector<Z500Device::ServedStatus> Z500Device::ServedStatuses() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_served;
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
    // Reads in pieces of at most 256 bytes until the link is empty, so several requests waiting
    // together are all parsed in this one call.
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
        // The length field counts what follows the six lead bytes, itself included.
        const size_t frame = static_cast<size_t>(z500::GetU16(&m_pending[6])) + 6;
        // A damaged length could otherwise leave the parser waiting for bytes that never come, or
        // make the payload length below wrap. Only one byte is dropped, so a real lead further on
        // is still found.
        if (frame < z500::kFrameOverhead || frame > z500::kBufferSize) {
            m_pending.erase(m_pending.begin());
            continue;
        }
        if (m_pending.size() < frame)
            return;
        const uint8_t* f = m_pending.data();
        // The sum starts at the length field and stops before the last byte, which holds the sum
        // itself.
        const bool sumOk = f[frame - 1] == z500::Checksum(f + 6, frame - 7);
        // A frame with a wrong sum or name gets no reply and isn't recorded, but it is still
        // removed whole.
        if (sumOk && std::memcmp(f + 8, "Z500", 4) == 0)
            Serve(z500::GetU16(f + 12), z500::GetU32(f + 16), f + 20, frame - z500::kFrameOverhead);
        // Erased only after Serve, because the payload pointer handed to it points into this
        // buffer.
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(frame));
    }
}

// Carries out the request as well as building the reply's payload. Commands that return no data,
// and ids not listed, give an empty payload, so their reply is a bare frame.
std::vector<uint8_t> Z500Device::ReplyPayload(uint16_t id, uint32_t sequence, const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> reply;
    switch (id) {
    case TC_GET_VERSION:
        reply.resize(z500::kVersionPayload);
        z500::PackVersion(m_version, reply.data());
        break;
    case TC_GET_STATUS:
        // Nothing moves the run between requests; each status is worked out from the clock when it
        // is asked for.
        if (m_running)
            Simulate();
        reply.resize(z500::kStatusPayload);
        z500::PackStatus(m_status, reply.data());
        // A long session keeps its recent past only.
        if (m_served.size() >= 200000)
            m_served.erase(m_served.begin(), m_served.begin() + 100000);
        m_served.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(
                                orvex::Clock().SteadyNow().time_since_epoch())
                                .count(),
                            m_status});
        break;
    case TC_GET_MODE:
        reply.assign(z500::kModePayload, 0);
        std::memcpy(reply.data(), m_boot ? "BOOT" : "APPL", 4);
        break;
    case TC_SEND_METHOD:
        m_method.assign(payload, payload + length);
        LoadMethod();
        m_running = false;
        m_status.state = 2;
        break;
    case TC_START_METHOD:
        m_status.state = 4;
        // A start with no method loaded changes the reported state but runs no simulation.
        m_running = m_loaded;
        break;
    case TC_ABORT_METHOD:
        m_running = false;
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
        // With packets of 128 bytes numbered 1 and 2, a second packet 2 first cuts the 256 stored
        // bytes back to 128, then brings them to 256 again.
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
    // The request is recorded and carried out before any fault is chosen. A silenced command has
    // therefore still taken effect, and a retry shows up as a second request.
    m_ids.push_back(id);
    m_sequences.push_back(sequence);
    const std::vector<uint8_t> body = ReplyPayload(id, sequence, payload, length);

    Fault fault = Fault::None;
    // Only a reply that matches the chosen id uses up one of the count; a negative id matches them
    // all.
    if (m_faultCount > 0 && (m_faultId < 0 || m_faultId == id)) {
        fault = m_fault;
        --m_faultCount;
    }
    std::vector<uint8_t> body2 = body;
    if (fault == Fault::LowerCaseBoot && id == TC_GET_MODE)
        std::memcpy(body2.data(), "boot", 4);
    // A wrong id or an error code goes in before packing, so the sum is still right and the
    // receiver can notice it only from the field itself. The faults after packing damage the
    // finished frame.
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
    // With no earlier reply to repeat, the correct one is sent.
    if (fault == Fault::PreviousReply && !m_previousReply.empty())
        sent = m_previousReply;
    // Stored as built for this request, damage included, even if it is then held back or an older
    // one went out instead.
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
