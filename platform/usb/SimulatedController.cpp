/*
 * Plays the camera controller in memory behind the transport interface. ControlTransfer applies
 * planned faults and logs, Control sorts standard, RAM-loading and vendor requests, and a vendor
 * register write can arm a frame that BulkTransfer then hands out piece by piece. RS-232 bytes
 * wait in a held queue until a vendor request releases them to bulk reads. One mutex guards the
 * state; the public methods take it, while helpers such as Control, Vendor, ArmFrame and Record
 * expect it held. Tests script the device through the setters and read the log back.
 */
#include "SimulatedController.h"

#include "Clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace orvex::usb {

namespace {

constexpr uint8_t kImageEndpoint = 0x82;
constexpr uint8_t kRsOutEndpoint = 0x01;
constexpr uint8_t kRsInEndpoint = 0x81;
constexpr uint16_t kResetRegister = 0x7F92;

// Low byte first, as USB descriptors need: 0x0200 is stored as 00 02. The caller makes sure that
// at + 1 is inside b.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Bytes a getter selector answers; 0 for selectors that take a value.
int GetterWidth(int selector)
{
    if (selector == 14)
        return 1;
    // Must come before the general even range below, which would answer 2 for these. So 8 gives 4
    // bytes, 16 gives 2 and 3 gives 0.
    if (selector >= 4 && selector <= 12 && selector % 2 == 0)
        return 4;
    if ((selector >= 2 && selector <= 40 && selector % 2 == 0) || (selector >= 29 && selector <= 36) ||
        selector == 45)
        return 2;
    return 0;
}

// Odd selectors up to 41 take a value, except 29 to 35, which are read-only, so 27 and 37 pass
// while 31 does not.
bool IsSetter(int selector)
{
    return (selector >= 1 && selector <= 41 && selector % 2 == 1 && !(selector >= 29 && selector <= 35)) || selector == 42 || selector == 43 ||
           selector == 44 || selector == 46;
}

// Builds a USB string descriptor: total length, type 3, then two bytes a character with the high
// one left 0. "Orvex" gives 12 bytes. The length must fit in one byte, so text may have at most
// 126 characters.
std::vector<uint8_t> StringDescriptor(const std::string& text)
{
    std::vector<uint8_t> d(2 + 2 * text.size());
    d[0] = static_cast<uint8_t>(d.size());
    d[1] = 3;
    for (size_t i = 0; i < text.size(); ++i)
        d[2 + 2 * i] = static_cast<uint8_t>(text[i]);
    return d;
}

// Which word of a line the full-frame column comes from: the three taps of
// 251 pixels each, then each tap's extra words at the end.
int LineWordOfColumn(int c)
{
    // Neighbouring columns come from different taps, which start at words 0, 259 and 517. Column 4
    // has e = 1 and remainder 1, so it is word 260; column 752 is word 767.
    if (c < 753) {
        const int e = c / 3;
        return c % 3 == 0 ? e : (c % 3 == 1 ? 259 + e : 517 + e);
    }
    // Columns 753 to 760 fill words 251 to 258, and 761 to 767 fill words 510 to 516, the gaps
    // between the taps. Together the ranges use each word up to 767 once.
    if (c <= 760)
        return 251 + (c - 753);
    if (c <= 767)
        return 510 + (c - 761);
    return c;
}

} // namespace

// RAM and registers cover the whole 16-bit range, so a uint16_t address is always a valid index.
SimulatedController::SimulatedController(bool bootMode)
    : m_boot(bootMode), m_ram(65536, 0), m_regs(65536, 0)
{
    m_config = MakeConfiguration({0x01, 0x81, 0x82});
    m_device.assign(18, 0);
    m_device[0] = 18;
    m_device[1] = 1;
    // USB version 2.00. Bytes 8 to 11, the vendor and product ids, stay 0 here because Descriptor
    // fills them in when asked.
    Put16(m_device, 2, 0x0200);
    m_device[7] = 64;
    // Indexes of the manufacturer and product strings that Descriptor answers.
    m_device[14] = 1;
    m_device[15] = 2;
    m_device[17] = 1;
    m_source = [](int column, int line) {
        return static_cast<uint16_t>((column * 37 + line * 1021 + 11) & 0xFFFF);
    };
    // Read-only sensors answer plausible values until a test says otherwise.
    m_selectors[29] = 0xFFEC; // imager at -20
    m_selectors[30] = 25;
    m_selectors[31] = 12;
}

// Lays out one configuration (9 bytes), one interface (9 bytes) and 7 bytes for each endpoint, so
// three endpoints give 39 bytes.
std::vector<uint8_t> SimulatedController::MakeConfiguration(const std::vector<uint8_t>& endpoints)
{
    std::vector<uint8_t> c(9 + 9 + 7 * endpoints.size(), 0);
    c[0] = 9;
    c[1] = 2;
    // The total length of the whole block, not just of this first descriptor.
    Put16(c, 2, static_cast<uint16_t>(c.size()));
    c[4] = 1;
    c[5] = 1;
    c[7] = 0x80;
    // Counted in units of 2 mA, so 100 mA.
    c[8] = 50;
    c[9] = 9;
    c[10] = 4;
    c[13] = static_cast<uint8_t>(endpoints.size());
    // Interface class 0xFF is vendor specific.
    c[14] = 0xFF;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        const size_t at = 18 + 7 * i;
        c[at] = 7;
        c[at + 1] = 5;
        // Bit 7 of the address is the direction: 0x81 is read by the host, 0x01 written.
        c[at + 2] = endpoints[i];
        // Transfer type 2 is bulk.
        c[at + 3] = 2;
        Put16(c, at + 4, 64);
    }
    return c;
}

// The causes of failure are tried in a fixed order, and only the one that applies is used up: an
// Open failed through FailOpens does not shorten a re-enumeration.
bool SimulatedController::Open(std::string* reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto fail = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (m_unplugged)
        return fail("simulated controller unplugged");
    if (m_failOpens != 0) {
        // A negative count is not decremented, so opening fails until FailOpens sets another
        // value.
        if (m_failOpens > 0)
            --m_failOpens;
        return fail("simulated open failure");
    }
    if (m_absentOpens > 0) {
        // With a count of 3 three calls fail, the third ends boot mode, and the fourth succeeds
        // under the firmware's ids.
        if (--m_absentOpens == 0)
            m_boot = false;
        return fail("simulated controller re-enumerating");
    }
    ++m_opens;
    ++m_handles;
    return true;
}

void SimulatedController::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handles > 0)
        --m_handles;
}

void SimulatedController::Record(Request r) { m_log.push_back(std::move(r)); }

// Copies no more than the caller asked for and answers that number, so a request for 8 bytes of an
// 18-byte descriptor gives 8.
int SimulatedController::Answer(uint8_t* data, uint16_t length, const uint8_t* bytes, size_t count)
{
    const size_t n = std::min<size_t>(length, count);
    if (n && data)
        std::memcpy(data, bytes, n);
    return static_cast<int>(n);
}

// Every request ends up in the log with its result, even one refused for lack of a device. The
// first planned fault that fits the request number and index is applied; a negative fault index
// fits any index.
int SimulatedController::ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                         uint8_t* data, uint16_t length, unsigned)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Request r;
    r.requestType = requestType;
    r.request = request;
    r.value = value;
    r.index = index;
    r.length = length;
    const bool in = (requestType & 0x80) != 0;
    if (!in && data)
        r.data.assign(data, data + length);
    // Checked before the faults, so a request without a device does not use one up.
    if (m_unplugged || m_handles == 0) {
        r.result = kErrorNoDevice;
    } else {
        bool faulted = false;
        for (auto it = m_requestFaults.begin(); it != m_requestFaults.end(); ++it) {
            if (it->request == request && (it->index < 0 || it->index == index)) {
                // Copied first because the erase below invalidates the iterator.
                const bool shortAnswer = it->shortAnswer;
                // A fault planned with a count of 0 or less goes on down from there instead of
                // reaching 0, so it stays in place.
                if (--it->count == 0)
                    m_requestFaults.erase(it);
                faulted = true;
                if (shortAnswer) {
                    std::vector<uint8_t> scratch(length);
                    // For a read, the full answer is built aside and only its first half handed
                    // over: 4 bytes become 2.
                    const int full = Control(requestType, request, value, index, scratch.data(), length);
                    r.result = full < 0 ? full : full / 2;
                    if (in && data && r.result > 0)
                        std::memcpy(data, scratch.data(), static_cast<size_t>(r.result));
                } else {
                    r.result = kErrorPipe;
                }
                break;
            }
        }
        if (!faulted)
            r.result = Control(requestType, request, value, index, data, length);
    }
    const int result = r.result;
    Record(std::move(r));
    return result;
}

// Routes one request that is past the device check and the faults. Whatever the simulated device
// does not know gets kErrorPipe, as a stalled control endpoint would give.
int SimulatedController::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                 uint8_t* data, uint16_t length)
{
    const bool in = (requestType & 0x80) != 0;
    // Bits 5 and 6 hold the request type: 0 is standard, 2 is vendor. 0xC0 shifted right by 5 is
    // 6, and 6 & 3 is 2.
    const int type = (requestType >> 5) & 3;
    if (type == 0) { // standard
        // Standard request 6 is GET_DESCRIPTOR; request 1 with value 0 clears an endpoint halt.
        if (in && request == 6)
            return Descriptor(value, index, data, length);
        if (!in && request == 1 && value == 0)
            return 0; // clear halt
        return kErrorPipe;
    }
    if (type != 2)
        return kErrorPipe;
    if (request == 0xA0 && !in) {
        // One byte written to the reset register holds the core when nonzero and lets it run when
        // 0.
        if (value == kResetRegister && length == 1 && data) {
            const bool hold = data[0] != 0;
            // New firmware starts only on the step from held to running, in boot mode, with RAM
            // written since the last start. A release without a download changes nothing but the
            // hold.
            if (m_held && !hold && m_ramWritten && m_boot) {
                // The new firmware starts and the controller comes back under
                // its own ids after a short absence.
                m_absentOpens = m_reenumOpens;
                // Without a planned absence there is no failing Open to end boot mode, so it ends
                // here.
                if (m_absentOpens == 0)
                    m_boot = false;
                m_ramWritten = false;
            }
            m_held = hold;
            return 1;
        }
        // RAM takes writes only while the core is held, so a loader must hold it, write, then
        // release it.
        if (!m_held)
            return kErrorPipe;
        // Added as size_t, so the sum cannot wrap: 0xFFFF plus 2 bytes is refused, 0xFFFF plus 1
        // fits.
        if (static_cast<size_t>(value) + length > m_ram.size())
            return kErrorPipe;
        if (length && data)
            std::memcpy(m_ram.data() + value, data, length);
        m_ramWritten = true;
        return length;
    }
    // In boot mode only the standard requests and the RAM loading above work.
    if (m_boot)
        return kErrorPipe;
    return Vendor(in, request, value, index, data, length);
}

int SimulatedController::Descriptor(uint16_t value, uint16_t index, uint8_t* data, uint16_t length)
{
    // The high byte is the descriptor type and the low byte its number: 0x0302 asks for string 2.
    const int kind = value >> 8, number = value & 0xFF;
    if (kind == 1) {
        // Patched in a copy, so one stored descriptor serves both modes. One shorter than 12 bytes
        // has no room for the ids and goes out as it is.
        std::vector<uint8_t> d = m_device;
        if (d.size() >= 12) {
            Put16(d, 8, m_boot ? m_bootVendor : m_fwVendor);
            Put16(d, 10, m_boot ? m_bootProduct : m_fwProduct);
        }
        return Answer(data, length, d.data(), d.size());
    }
    if (kind == 2 && number == 0)
        return Answer(data, length, m_config.data(), m_config.size());
    if (kind == 3) {
        if (number == 0) {
            // String 0 lists the languages; the one here is 0x0409, US English, low byte first.
            const uint8_t langs[4] = {4, 3, 0x09, 0x04};
            return Answer(data, length, langs, 4);
        }
        (void)index;
        if (number == 1 || number == 2) {
            const auto s = StringDescriptor(number == 1 ? "Orvex" : (m_boot ? "K4Q controller (boot)" : "K4Q camera controller"));
            return Answer(data, length, s.data(), s.size());
        }
    }
    return kErrorPipe;
}

// Handles the vendor requests outside boot mode. For 0xB0 the index names the selector, and the
// direction bit decides between reading and setting it.
int SimulatedController::Vendor(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                uint16_t length)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    switch (request) {
    case 0xB0: {
        const int selector = index;
        if (in) {
            const int width = GetterWidth(selector);
            if (!width)
                return kErrorPipe;
            uint32_t v = 0;
            if (selector == 45) {
                // Capped because the answer has two bytes: 70000 held bytes read as 65535, not as
                // the wrapped 4464.
                v = static_cast<uint32_t>(std::min<size_t>(m_rsHeld.size(), 0xFFFF));
            } else {
                // An even getter reads the value its odd neighbour stored, so 6 gives what was set
                // through 5. Selectors 29 to 36 read their own slots.
                const bool paired = selector <= 40 && IsSetter(selector - 1) && !(selector >= 29 && selector <= 36);
                auto it = m_selectors.find(paired ? selector - 1 : selector);
                v = it == m_selectors.end() ? 0 : it->second;
            }
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<uint8_t>(v >> (8 * i));
            return Answer(data, length, bytes, static_cast<size_t>(width));
        }
        if (!IsSetter(selector))
            return kErrorPipe;
        // The value travels in the request itself and is kept for a later read.
        m_selectors[selector] = value;
        if (selector == 43) {
            // Moves up to value bytes, oldest first, to where bulk reads can fetch them. With 10
            // held and a value of 4, four move and six wait.
            for (int n = value; n > 0 && !m_rsHeld.empty(); --n) {
                m_rsReleased.push_back(m_rsHeld.front());
                m_rsHeld.pop_front();
            }
        } else if (selector == 46) {
            m_rsHeld.clear();
            m_rsReleased.clear();
        } else if (selector == 44 && length != 5) {
            return kErrorPipe;
        }
        return length;
    }
    case 0xB3:
        if (in && index == 2) {
            std::vector<uint8_t> stored = m_i2c[value];
            // Padded with zeros or cut so that the answer has exactly the length asked for, also
            // for an address never written.
            stored.resize(length, 0);
            return Answer(data, length, stored.data(), stored.size());
        }
        if (!in && index == 1) {
            // Replaces all bytes stored at this address instead of writing over part of them.
            m_i2c[value].assign(data, data + length);
            return length;
        }
        return kErrorPipe;
    case 0xB4:
        if (!in)
            return kErrorPipe;
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t>(m_errorWord >> (8 * i));
        return Answer(data, length, bytes, 4);
    case 0xB5:
        if (in)
            return kErrorPipe;
        // The index is the address and the low byte of value the data.
        WriteRegister(index, static_cast<uint8_t>(value));
        return length;
    case 0xB6:
        if (!in)
            return kErrorPipe;
        // An installed read peer is asked on each read and takes precedence over the stored byte.
        bytes[0] = index == 0x4015 && m_dioReadPeer ? m_dioReadPeer() : m_regs[index];
        return Answer(data, length, bytes, 1);
    default:
        return kErrorPipe;
    }
}

// A write as the host makes it, with its side effects: 0x4012 passes the byte to the digital peer,
// whose reply appears in 0x4015, and any value written to 0x4017 arms a new frame. The peer runs
// with the mutex held, so it must not call back into this controller.
void SimulatedController::WriteRegister(uint16_t address, uint8_t value)
{
    m_regs[address] = value;
    if (address == 0x4012 && m_dioPeer)
        m_regs[0x4015] = m_dioPeer(value);
    if (address == 0x4017)
        ArmFrame();
}

// Builds the whole stream at once: header words, the lines in the order the hardware sends them,
// then spare words. put does not check bounds, so kStreamBytes must cover two bytes for each of
// these words.
void SimulatedController::ArmFrame()
{
    m_stream.assign(kStreamBytes, 0);
    size_t at = 0;
    auto put = [&](uint16_t w) {
        m_stream[at++] = static_cast<uint8_t>(w);
        m_stream[at++] = static_cast<uint8_t>(w >> 8);
    };
    for (int i = 0; i < kHeaderWords; ++i)
        put(static_cast<uint16_t>(0xF000 + i));
    // Turns the column-to-word mapping round, because the stream is written in word order: word
    // 259 needs column 1.
    std::array<int, kFrameColumns> columnOfWord{};
    for (int c = 0; c < kFrameColumns; ++c)
        columnOfWord[static_cast<size_t>(LineWordOfColumn(c))] = c;
    std::vector<uint16_t> painted;
    if (m_painter) {
        painted.assign(size_t(kFrameColumns) * kFrameLines, 0);
        // The painter receives the value of selector 21, or 0 if it was never set, and a zeroed
        // frame stored line by line.
        const auto exposure = m_selectors.find(21);
        m_painter(exposure == m_selectors.end() ? 0 : exposure->second, painted);
    }
    for (int l = 0; l < kFrameLines; ++l)
        for (int w = 0; w < kFrameColumns; ++w) {
            const int column = columnOfWord[static_cast<size_t>(w)];
            // A painter takes precedence over the per-pixel source.
            put(m_painter ? painted[size_t(l) * kFrameColumns + size_t(column)] : m_source(column, l));
        }
    for (int i = 0; i < kSpareWords; ++i)
        put(static_cast<uint16_t>(0xE000 + i));
    // Starts again at the first byte, so the rest of an unread earlier frame is discarded.
    m_streamPos = 0;
    m_armed = true;
}

// Gives the words that arming a frame now would produce. The scratch object belongs to this call
// alone, so its ArmFrame needs no lock, and the painter or source runs without this controller's
// mutex.
std::vector<uint16_t> SimulatedController::StreamWords() const
{
    std::vector<uint16_t> words;
    {
        // Build on a scratch copy so the stream in flight stays as it is.
        SimulatedController scratch;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            scratch.m_source = m_source;
            scratch.m_painter = m_painter;
            scratch.m_selectors = m_selectors;
        }
        scratch.ArmFrame();
        words.resize(scratch.m_stream.size() / 2);
        // Joins two bytes, low one first: 0x34 then 0x12 gives 0x1234.
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(scratch.m_stream[2 * i] | (scratch.m_stream[2 * i + 1] << 8));
    }
    return words;
}

int SimulatedController::BulkTransfer(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Request r;
    r.control = false;
    r.endpoint = endpoint;
    r.length = length;
    const bool in = (endpoint & 0x80) != 0;
    // The exits below all go through here, so refused and failed transfers are logged too.
    auto finish = [&](int result) {
        r.result = result;
        Record(r);
        return result;
    };
    if (length < 0 || (length > 0 && !data))
        return finish(kErrorInvalid);
    if (m_unplugged || m_handles == 0 || m_boot)
        return finish(kErrorNoDevice);
    // Only the RS-232 endpoint accepts data. The peer's reply lands in the held queue, so the host
    // cannot read it until selector 43 releases it.
    if (!in) {
        r.data.assign(data, data + length);
        if (endpoint != kRsOutEndpoint)
            return finish(kErrorPipe);
        m_rsSent.insert(m_rsSent.end(), data, data + length);
        if (m_rsPeer) {
            const auto reply = m_rsPeer(r.data);
            m_rsHeld.insert(m_rsHeld.end(), reply.begin(), reply.end());
        }
        return finish(length);
    }
    // Numbers the reads from 1 for FailBulkRead. Those refused above for bad arguments or a
    // missing device are not counted.
    ++m_bulkReads;
    int limit = length;
    auto fault = m_bulkFaults.find(m_bulkReads);
    if (fault != m_bulkFaults.end()) {
        const BulkFault kind = fault->second;
        m_bulkFaults.erase(fault);
        if (kind == BulkFault::Fail)
            return finish(kErrorIo);
        if (kind == BulkFault::Stall || kind == BulkFault::Hang) {
            // Remembering the number of aborts means an Abort made before this read does not end
            // it.
            const int generation = m_aborts[endpoint];
            const bool hears = kind == BulkFault::Stall;
            ++m_stalled;
            // A Stall ends on an Abort of its endpoint, a Hang does not; an unplug or the timeout
            // ends either.
            Clock().WaitFor(lock, m_abort, std::chrono::milliseconds(timeoutMs),
                            [&] { return (hears && m_aborts[endpoint] != generation) || m_unplugged; });
            --m_stalled;
            const bool aborted = hears && m_aborts[endpoint] != generation;
            // An unplug outranks an abort, and an abort outranks the timeout.
            return finish(m_unplugged ? kErrorNoDevice : (aborted ? kErrorInterrupted : kErrorTimeout));
        }
        // The other faults cut the read short: at most 256 of 512 bytes are delivered, and the
        // rest stays for the next read.
        limit = length / 2;
    }
    if (endpoint == kImageEndpoint) {
        // The last kLastPieceBytes of a frame are held back until register 0x4001 contains 8.
        const size_t available =
            !m_armed ? 0 : (m_regs[0x4001] == 8 ? m_stream.size() : m_stream.size() - kLastPieceBytes);
        // With nothing to give, the timeout is reported at once instead of after waiting for it.
        if (m_streamPos >= available)
            return finish(kErrorTimeout);
        const size_t n = std::min<size_t>(static_cast<size_t>(limit), available - m_streamPos);
        std::memcpy(data, m_stream.data() + m_streamPos, n);
        m_streamPos += n;
        // Once the last byte is read the frame is spent, and reads time out until another is
        // armed.
        if (m_streamPos >= m_stream.size())
            m_armed = false;
        return finish(static_cast<int>(n));
    }
    if (endpoint == kRsInEndpoint) {
        int n = 0;
        // Takes only released bytes, so held ones do not show up here.
        while (n < limit && !m_rsReleased.empty()) {
            data[n++] = m_rsReleased.front();
            m_rsReleased.pop_front();
        }
        // An empty queue is a timeout, except for a read of 0 bytes, which succeeds with 0.
        return finish(n == 0 && limit > 0 ? kErrorTimeout : n);
    }
    return finish(kErrorPipe);
}

// The count changes under the lock, so a waiting read cannot miss it. All waiters wake, but each
// compares only its own endpoint's count.
void SimulatedController::Abort(uint8_t endpoint)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_aborts[endpoint];
    }
    m_abort.notify_all();
}

bool SimulatedController::ClearHalt(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Request r;
    // Logged in the form a standard clear-halt request has on the wire, with the endpoint as its
    // index.
    r.requestType = 0x02;
    r.request = 1;
    r.index = endpoint;
    r.result = m_unplugged || m_handles == 0 ? kErrorNoDevice : 0;
    Record(r);
    return r.result == 0;
}

void SimulatedController::SetBootIds(uint16_t vendor, uint16_t product)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bootVendor = vendor;
    m_bootProduct = product;
}
void SimulatedController::SetFirmwareIds(uint16_t vendor, uint16_t product)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fwVendor = vendor;
    m_fwProduct = product;
}
bool SimulatedController::InBootMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boot;
}
// Sets how many Opens fail after new firmware starts; a negative number counts as 0, which
// switches at once.
void SimulatedController::SetReenumerationOpens(int opens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reenumOpens = std::max(0, opens);
}
// Stored as given, with no check of lengths or types.
void SimulatedController::SetConfigurationDescriptor(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = std::move(bytes);
}
void SimulatedController::SetDeviceDescriptor(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device = std::move(bytes);
}
std::vector<uint8_t> SimulatedController::Ram() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ram;
}
bool SimulatedController::CoreHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}
uint8_t SimulatedController::Register(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_regs[address];
}
// Sets the byte without the side effects of a host write, so 0x4017 arms nothing here.
void SimulatedController::SetRegister(uint16_t address, uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_regs[address] = value;
}
// Reads the raw slot without the pairing used for getters: after the host sets 5, ask for 5, not
// 6.
uint32_t SimulatedController::Selector(int selector) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_selectors.find(selector);
    return it == m_selectors.end() ? 0 : it->second;
}
void SimulatedController::SetSelector(int selector, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selectors[selector] = value;
}
void SimulatedController::SetErrorWord(uint32_t word)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorWord = word;
}
std::vector<uint8_t> SimulatedController::I2C(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_i2c.find(address);
    return it == m_i2c.end() ? std::vector<uint8_t>{} : it->second;
}
void SimulatedController::SetI2C(uint16_t address, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_i2c[address] = std::move(bytes);
}
// Also removes the painter, which would otherwise go on taking precedence.
void SimulatedController::SetFrameSource(FrameSource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source = std::move(source);
    m_painter = nullptr;
}
void SimulatedController::SetFramePainter(FramePainter painter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_painter = std::move(painter);
}
// BulkTransfer calls the peer with the mutex held, so the peer must not use this controller's
// public methods.
void SimulatedController::SetRs232Peer(std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rsPeer = std::move(peer);
}
// Bytes that arrive unasked join the held queue behind earlier replies and need the same release.
void SimulatedController::PeerSend(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rsHeld.insert(m_rsHeld.end(), bytes.begin(), bytes.end());
}
std::vector<uint8_t> SimulatedController::Rs232Sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rsSent;
}
size_t SimulatedController::Rs232Held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rsHeld.size();
}
void SimulatedController::SetDigitalPeer(std::function<uint8_t(uint8_t)> peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dioPeer = std::move(peer);
}
void SimulatedController::SetDigitalReadPeer(std::function<uint8_t()> peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dioReadPeer = std::move(peer);
}
// A positive count fails that many Opens, 0 stops failing, and a negative count fails them all.
void SimulatedController::FailOpens(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failOpens = count;
}
void SimulatedController::FailRequest(uint8_t request, int index, int count, bool shortAnswer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requestFaults.push_back({request, index, count, shortAnswer});
}
void SimulatedController::FailBulkRead(int nth, BulkFault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted from now: after 5 reads, nth = 1 means read 6. A second fault for the same read
    // replaces the first.
    m_bulkFaults[m_bulkReads + nth] = fault;
}
// The open count is kept, so after Plug existing users can go on without a new Open. Waiting reads
// wake and end with kErrorNoDevice.
void SimulatedController::Unplug()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unplugged = true;
    }
    m_abort.notify_all();
}
void SimulatedController::Plug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugged = false;
}
// Tells a test that a read is really waiting, so that it can then call Abort or Unplug.
int SimulatedController::Stalled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stalled;
}
std::vector<SimulatedController::Request> SimulatedController::Log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}
void SimulatedController::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}
// Counts successful Opens and does not go down on Close, unlike OpenHandles.
int SimulatedController::OpenCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}
int SimulatedController::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handles;
}

} // namespace orvex::usb
