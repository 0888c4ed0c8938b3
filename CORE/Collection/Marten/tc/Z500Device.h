// The thermal cycler on the far side of the wire, for tests and the
// hardware-free instrument: it reads request frames from its end of a link
// and answers each id with a reply of the right length and sum, and can be
// told to misbehave.
#pragma once

#include "SerialLink.h"
#include "Z500Simulation.h"
#include "Z500Wire.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class Z500Device {
public:
    enum class Fault {
        None,
        WrongChecksum,   // the reply's sum byte is off by one
        ShortReply,      // the reply's last byte is missing
        Silence,         // no reply at all
        Late,            // the reply arrives after the read limit
        PreviousReply,   // the reply to the request before this one
        WrongId,         // the reply names another message
        ErrorCode,       // the index field carries an error code
        LowerCaseBoot,   // the mode reply reads "boot"
        TrailingBytes,   // junk follows the reply
    };

    // Serves requests written to the other end of `end`; replies go out on `end`.
    explicit Z500Device(orvex::serial::MemoryLinkEnd& end);
    // Without a link: bytes are fed in and the replies come back (a reply
    // meant to come late does not come at all).
    Z500Device();

    std::vector<uint8_t> Receive(const std::vector<uint8_t>& bytes);
    ~Z500Device();
    Z500Device(const Z500Device&) = delete;
    Z500Device& operator=(const Z500Device&) = delete;

    // The next `count` replies misbehave this way (only replies to `onlyId`
    // when it is not -1).
    void SetFault(Fault fault, int count = 1, int onlyId = -1);
    void SetLateBy(int ms) { m_lateByMs = ms; }
    void SetErrorCode(int16_t code) { m_errorCode = code; }

    // A fixed status; it also stops a run that the device was simulating.
    void SetStatus(const TCZ500Status& status);
    void SetVersion(const std::string& text);
    bool InBootMode() const;
    void SetBootMode(bool boot);

    // What the device has seen.
    std::vector<uint16_t> RequestIds() const;
    std::vector<uint32_t> RequestSequences() const;
    std::vector<uint8_t> Method() const;
    // Whether a started method is being walked by the simulation.
    bool Running() const;
    // The simulated block's cycle and sample temperature (degrees), for the
    // frames of a simulated camera.
    void ThermalState(double& cycle, double& temperature) const;
    // Every status the device has answered with, and when.
    struct ServedStatus {
        int64_t ms;
        TCZ500Status status;
    };
    std::vector<ServedStatus> ServedStatuses() const;
    size_t FirmwareBytes() const;
    // The firmware packets' bytes in the order they came.
    std::vector<uint8_t> Firmware() const;

private:
    void OnData();
    void Parse();
    void Serve(uint16_t id, uint32_t sequence, const uint8_t* payload, size_t length);
    void Send(const std::vector<uint8_t>& bytes, int delayMs);
    std::vector<uint8_t> ReplyPayload(uint16_t id, uint32_t sequence, const uint8_t* payload, size_t length);

    orvex::serial::MemoryLinkEnd* m_end = nullptr;
    std::vector<uint8_t> m_out; // replies for the fed form
    mutable std::recursive_mutex m_mutex;
    std::vector<uint8_t> m_pending;
    std::vector<uint8_t> m_previousReply;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    int m_faultId = -1;
    int m_lateByMs = 6000;
    int16_t m_errorCode = -3;
    TCZ500Status m_status;
    TCVersionRecord m_version;
    bool m_boot = false;
    std::vector<uint16_t> m_ids;
    std::vector<uint32_t> m_sequences;
    std::vector<uint8_t> m_method;
    void LoadMethod();
    void Simulate();
    Z500Simulation m_simulation;
    bool m_loaded = false, m_running = false;
    std::vector<uint8_t> m_firmware;
    std::vector<ServedStatus> m_served;
    uint32_t m_lastPacketSequence = 0;
    size_t m_lastPacketLength = 0;
};
