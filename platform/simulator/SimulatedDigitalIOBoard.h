// The digital I/O board behind the camera controller, from the board's side
// of its byte protocol: idle, echo, completion after some polls, version,
// firmware download mode with per-character acknowledgements and the final
// 0xF6. It keeps the filter wheel, shutter and lamp it was told to set.
// Faults on demand. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvex::usb {
class SimulatedController;
}

namespace orvex::sim {

class SimulatedDigitalIOBoard {
public:
    enum class Fault {
        None,
        Silent,       // every read 0xFF
        WrongEcho,    // commands show another byte, never theirs
        DeadEcho,     // idle answers, every command shows 0xFF
        NoCompletion, // commands never complete
    };

    SimulatedDigitalIOBoard();

    // The board sits on this controller's digital I/O registers (the
    // controller keeps it alive).
    static void Attach(const std::shared_ptr<SimulatedDigitalIOBoard>& board, usb::SimulatedController& controller);

    // The host's side, as the controller hands it over.
    void OnWrite(uint8_t byte);
    uint8_t OnRead();

    // ---- what the board holds ----
    int Wheel() const;      // -1 until homed
    bool Homed() const;
    bool ShutterOpen() const;
    int Lamp() const;       // -1 unknown, 0 off, 1 idle, 2 maximum
    uint8_t Version() const;
    void SetVersion(uint8_t version);
    bool InDownloadMode() const;
    std::string Received() const; // firmware characters taken
    int Downloads() const;        // complete downloads

    // ---- behaviour and faults ----
    // Reads after the echo before the completion shows (1: the second read).
    void SetCompletionPolls(int polls);
    void SetFault(Fault fault);
    // The state byte after character n (1-based) of a download is 0xF2.
    void RefuseAtCharacter(int n);
    // The acknowledgement after character n is this byte instead of 0x00.
    void AcknowledgeWith(int n, uint8_t byte);
    // Bytes written by the host, in order.
    std::vector<uint8_t> Written() const;
    void ClearWritten();

private:
    enum class Phase { Idle, Echo, Busy, Shows, Version, Download, DownloadEcho, Ack, State, Finishing };
    void Apply(uint8_t command);

    mutable std::mutex m_mutex;
    Phase m_phase = Phase::Idle;
    uint8_t m_command = 0;
    uint8_t m_shown = 0;
    int m_pollsLeft = 0;
    int m_completionPolls = 1;
    Fault m_fault = Fault::None;
    int m_wheel = -1;
    bool m_homed = false;
    bool m_shutter = false;
    int m_lamp = -1;
    uint8_t m_version = 12;
    int m_modeStep = 0; // of 0xF0, 0xF1, 0xF3, 0xF2
    bool m_download = false;
    std::string m_received;
    int m_refuseAt = -1;
    int m_ackAt = -1;
    uint8_t m_ackByte = 0;
    int m_downloads = 0;
    std::vector<uint8_t> m_written;
};

} // namespace orvex::sim
