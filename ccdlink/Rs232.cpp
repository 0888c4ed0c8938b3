// The controller's serial port (to the thermal cycler) and its digital I/O
// register pair (to the filter wheel, shutter and lamp board).
#include "Internal.h"

#include "Clock.h"

#include <algorithm>

using namespace orvex::ccd;

namespace {

constexpr int kAnnounceSend = 42;
constexpr int kReleaseReceived = 43;
constexpr int kSettings = 44;
constexpr int kCountReceived = 45;
constexpr int kPurge = 46;

// The serial pipes start at -1 until ccInitDLL finds their endpoints. This is tested before the
// init and busy checks, so a missing pipe reports code 7.
bool PipeAndChecks(int pipe)
{
    if (pipe < 0) {
        SetError(NO_RS232_PIPE);
        return false;
    }
    return CheckInitAndBusy();
}

// Bytes moved from the in pipe, 0 on failure.
int ReadIn(int pipe, uint8_t* buffer, int count)
{
    if (count == 0)
        return 0;
    Session session;
    if (!session)
        return 0;
    const auto endpoint = PipeEndpoint(session, pipe);
    if (!endpoint)
        return 0;
    // Goes to the transport directly instead of through Bulk because the caller can use a partial
    // count. The clamp turns a negative result into 0.
    const int moved = session->BulkTransfer(*endpoint, buffer, count, Settings().bulkTimeoutMs);
    return std::clamp(moved, 0, count);
}

// Kept per thread, so a stop set up by one caller does not cut short a wait on another thread.
thread_local orvex::ccdlink::RS232WaitEnder* t_waitEnder = nullptr;

} // namespace

namespace orvex::ccdlink {

// m_outer takes the old pointer before the body replaces it, so nested enders form a stack and
// only the innermost is asked. They must be destroyed in reverse order on the thread that made
// them.
RS232WaitEnder::RS232WaitEnder(std::function<bool(bool)> ends) : m_ends(std::move(ends)), m_outer(t_waitEnder)
{
    t_waitEnder = this;
}

RS232WaitEnder::~RS232WaitEnder() { t_waitEnder = m_outer; }

bool RS232WaitEnder::Ends(bool answered)
{
    return t_waitEnder && t_waitEnder->m_ends && t_waitEnder->m_ends(answered);
}

} // namespace orvex::ccdlink

extern "C" {

int ccRS232PurgeComm() { return Command(false, kPurge, 0, nullptr, 0); }

int ccSetRS232Settings(int baud, int dataBits, int, int)
{
    if (!CheckInitAndBusy())
        return 0;
    ccRS232PurgeComm();
    uint8_t payload[5] = {};
    // The baud rate goes out in hundreds: 9600 becomes 96, sent as the hex bytes 60 00. The data
    // bits follow and the fifth byte stays 0.
    Put16(payload, static_cast<uint16_t>(static_cast<uint32_t>(baud) / 100));
    Put16(payload + 2, static_cast<uint16_t>(dataBits));
    Command(false, kSettings, 0, payload, 5);
    return Command(false, kSettings, 0, payload, 5);
}

int ccSetRS232TimeOut(unsigned int ms)
{
    M().rsTimeout = ms * 0.001;
    return 1;
}

int ccSendRS232(unsigned short count, const void* data)
{
    if (!PipeAndChecks(M().rsOutPipe.load()))
        return 0;
    if (count > 0 && !data) {
        SetError(BAD_PARAMETERS);
        return 0;
    }
    // The count is announced in a session of its own, closed again before the bulk transfer opens
    // the next.
    if (!Command(false, kAnnounceSend, count, nullptr, 0))
        return 0;
    Session session;
    if (!session)
        return 0;
    return Bulk(session, false, M().rsOutPipe.load(), static_cast<uint8_t*>(const_cast<void*>(data)), count,
                Settings().bulkTimeoutMs)
               ? 1
               : 0;
}

int ccGetRS232(unsigned short count, void* buffer, unsigned short* received)
{
    const int pipe = M().rsInPipe.load();
    if (!PipeAndChecks(pipe))
        return 0;
    if (received)
        *received = 0;
    if (count > 0 && !buffer) {
        SetError(BAD_PARAMETERS);
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const double timeout = M().rsTimeout.load();
    const auto start = orvex::Clock().SteadyNow();
    for (;;) {
        // Time is taken before the poll, so even a time-out of 0 asks once. A failed poll counts
        // as 0 bytes held.
        const double elapsed = std::chrono::duration<double>(orvex::Clock().SteadyNow() - start).count();
        uint8_t answer[2] = {};
        const bool answered = Command(true, kCountReceived, 0, answer, 2);
        const int held = answered ? Get16(answer) : 0;
        if (held >= count) {
            Command(false, kReleaseReceived, count, nullptr, 0);
            const int moved = ReadIn(pipe, bytes, count);
            if (received)
                *received = static_cast<unsigned short>(moved);
            return moved == count ? 1 : 0;
        }
        // The caller's stop ends the wait as its time-out would.
        if (elapsed >= timeout || orvex::ccdlink::RS232WaitEnder::Ends(answered)) {
            // held is below count here, so the partial read fits the buffer. With 10 wanted and 4
            // held, up to 4 bytes are handed over, *received tells how many, and the call still
            // returns 0 with code 8.
            Command(false, kReleaseReceived, static_cast<uint16_t>(held), nullptr, 0);
            const int moved = ReadIn(pipe, bytes, held);
            if (received)
                *received = static_cast<unsigned short>(moved);
            SetError(RS232_SHORT);
            return 0;
        }
    }
}

int ccDigitalOut(unsigned char value)
{
    // The board's answers tell a silent board; a box per poll would not help.
    ccSetRegAddress(0x4012, value);
    return 1;
}

// Returns 1 even when the register read fails; only 0xFF in *value hints at it.
int ccDigitalIn(unsigned char* value)
{
    unsigned char v = 0;
    const int ok = ccGetRegAddress(0x4015, &v);
    if (value)
        *value = ok ? v : 0xFF; // a dead link never reads as an idle board
    return 1;
}

} // extern "C"
