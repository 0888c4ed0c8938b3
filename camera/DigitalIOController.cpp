/*
 * Drives the filter wheel, shutter and lamp through single bytes on the controller's digital I/O,
 * and sends firmware to the board one character at a time. SendCommand is the common path: wait
 * for idle when asked, write the byte, wait for its echo, then for the completion byte, which for
 * the moves is the command plus 1. The remembered shutter and lamp states change only when the
 * command answers 0. With m_bSkip set, homing, shutter, lamp and filter moves answer 0 without
 * touching the board. DownloadFirmware enters download mode through SendCommand, then uses its own
 * handshake per character and posts progress to a window.
 */
#include "DigitalIOController.h"

#include "IntelHex.h"
#include "Clock.h"
#include "MartenUtility.h"
#include "ccdlink.h"

#include <chrono>
#include <cstring>

namespace {

void Pause(int ms) { orvex::Clock().SleepFor(std::chrono::milliseconds(ms)); }

// Reads every 50 ms (the first at once) until accept takes the byte or
// limitMs of polling passed; the last byte read goes to last.
template <class Accept>
bool PollEvery50(DigitalIOController& board, int limitMs, Accept accept, unsigned char& last)
{
    // waited counts the pauses alone, not the time the reads take: a limit of 5000 gives at most
    // 101 reads with 100 pauses between them.
    for (int waited = 0;; waited += 50) {
        last = board.ReadByte();
        if (accept(last))
            return true;
        if (waited >= limitMs)
            return false;
        Pause(50);
    }
}

const char* LinkErrorName(int code)
{
    static const char* const kNames[] = {"INIT_DLL_ERROR", "FAILED_OPEN_DRIVER", "FAILED_VENDER_REQUEST",
                                         "BAD_PARAMETERS", "USB_BUZY", "BULK_READ_ERROR"};
    // Codes start at 1 and the table at 0, so 1 gives INIT_DLL_ERROR and 6 gives BULK_READ_ERROR.
    return code >= 1 && code <= 6 ? kNames[code - 1] : nullptr;
}

// The board's link failed: the controller library's reason, once per call.
void ShowLinkError()
{
    int code = 0;
    ccGetLastDLLError(&code);
    CString text = "CC 12-bit CCD DLL Intialization Failed : ";
    if (code == 0)
        text += "UNKNOWN_ERROR\n\nPossible Cause is missing CCD firmware files:\n\nFirmware.hex\nScanRam\nPixelRam\n"
                "StartState\n\nPlease copy these files to the working directory and try again.";
    else if (const char* name = LinkErrorName(code))
        text += name;
    else
        text += "unknown ccGetLastDLLError()";
    orvex::Presenter().MessageBox(GetMainWindowHandle(), text, "Digital I/O", orvex::mb::ICONWARNING | orvex::mb::OK);
}

// Firmware lines as the board takes them: up to 2047 characters a read,
// cut at the first carriage return, else at the first line feed.
bool NextFirmwareLine(std::FILE* file, std::string& line)
{
    char buffer[2048];
    if (!std::fgets(buffer, sizeof buffer, file))
        return false;
    // A line longer than the buffer comes back in pieces, the next call going on where this one
    // ended.
    const char* end = std::strchr(buffer, '\r');
    if (!end)
        end = std::strchr(buffer, '\n');
    line.assign(buffer, end ? size_t(end - buffer) : std::strlen(buffer));
    return true;
}

} // namespace

DigitalIOController::DigitalIOController() : m_bSkip(RegistryIsSkipDigitalIO()) {}

DigitalIOController::~DigitalIOController() = default;

int DigitalIOController::Start()
{
    m_nStatus = 5;
    OpenShutter(true);
    OpenShutter(false);
    const int r = Home();
    SetLamp(1);
    return r;
}

int DigitalIOController::Home()
{
    if (!m_bSkip) {
        // 7000 ms becomes 70 as the poll count, where the other moves pass 0 and get 10.
        const int r = SendCommand(0x08, 0x09, true, 7000);
        if (r != 0)
            return r;
    }
    // A failed homing returns before this, so the old position and homed flag stay in place.
    m_nFilterPosition = 0;
    m_bHomed = true;
    return 0;
}

int DigitalIOController::OpenShutter(bool open)
{
    const unsigned char byte = open ? 0xC8 : 0xC0;
    const int r = m_bSkip ? 0 : SendCommand(byte, byte + 1, true, 0);
    if (r == 0)
        m_bShutterOpen = open;
    return r;
}

int DigitalIOController::MoveFilter(int position, bool flag)
{
    (void)flag;
    int homing = 0;
    // The position starts at -1, unknown, so the first move homes the wheel before it sends its
    // own command.
    if (!m_bHomed && m_nFilterPosition != 0)
        homing = Home();
    // Steps of 8 from 0x88: position 2 gives 0x98, completed by 0x99, and position 4 gives 0xA8.
    const unsigned char byte = position >= 0 && position <= 4 ? static_cast<unsigned char>(0x88 + 8 * position) : 0x80;
    if (m_bSkip)
        return 0;
    if (homing != 0)
        return homing;
    const int r = SendCommand(byte, byte + 1, true, 0);
    if (r == 0)
        m_nFilterPosition = position;
    return r;
}

int DigitalIOController::SetLamp(int state)
{
    const unsigned char byte = state == 1 ? 0x68 : state == 2 ? 0x70 : 0x60;
    const int r = m_bSkip ? 0 : SendCommand(byte, byte + 1, true, 0);
    if (r == 0)
        m_nLampState = state;
    return r;
}

int DigitalIOController::GetVersion(unsigned char* version)
{
    if (version)
        *version = 0;
    if (!WaitIdle())
        return kNoCompletion;
    WriteByte(0x28);
    unsigned char last = 0;
    // Zero is the idle byte, so the first other byte read is taken as the version.
    PollEvery50(*this, 5000, [](unsigned char b) { return b != 0; }, last);
    if (version)
        *version = last;
    return last != 0 ? 0 : kNoCompletion;
}

void DigitalIOController::WriteByte(unsigned char value)
{
    if (!ccDigitalOut(value))
        ShowLinkError();
}

unsigned char DigitalIOController::ReadByte()
{
    unsigned char value = 0;
    if (!ccDigitalIn(&value))
        ShowLinkError();
    return value;
}

bool DigitalIOController::IsReady() const { return m_bSkip || m_nStatus == 5; }

bool DigitalIOController::WaitIdle()
{
    WriteByte(0x00);
    unsigned char last = 0;
    return PollEvery50(*this, 5000, [](unsigned char b) { return b == 0x00; }, last);
}

int DigitalIOController::SendCommand(unsigned char byte, unsigned char completion, bool idleFirst, int timeoutMs)
{
    // The completion loop runs from 0 to polls inclusive, so the default of 10 allows 11 reads,
    // with 100 ms after each miss.
    const int polls = timeoutMs > 0 ? timeoutMs / 100 : 10;
    if (idleFirst && !WaitIdle())
        return kNotIdle;
    WriteByte(byte);
    unsigned char echo = 0;
    for (int i = 0; i < 10; ++i) {
        echo = ReadByte();
        Pause(100);
        // The low bit may already be set: a board that is quick with 0x68 can show its completion
        // byte 0x69 in place of the echo.
        if (echo == byte || echo == (byte | 1))
            break;
    }
    if (echo != byte && echo != completion)
        return echo == 0xFF ? kNoBoard : kNotIdle;
    for (int i = 0; i <= polls; ++i) {
        const unsigned char b = ReadByte();
        if (b == completion)
            return 0;
        Pause(100);
    }
    return kNoCompletion;
}

void DigitalIOController::Post(WPARAM code, LPARAM value)
{
    if (m_hProgressWindow)
        orvex::camera::PostWindowMessage(m_hProgressWindow, WM_FIRMWARE_PROGRESS, code, value);
}

int DigitalIOController::SendFirmwareByte(unsigned char c)
{
    WriteByte(c);
    bool echoed = false;
    for (int waited = 0;; waited += 50) {
        if (ReadByte() == c) {
            echoed = true;
            break;
        }
        if (waited >= 30000)
            break;
        if (waited > 5000)
            Beep(100, 100);
        Pause(50);
    }
    if (!echoed)
        return 0;
    WriteByte(0x00);
    // The board acknowledges with 0x00; anything else means it did not take
    // the character, which ends the download as failed.
    int result = ReadByte() == 0x00 ? 1 : 2;
    if (result == 1) {
        // A second read after the acknowledgement tells a refusal (0xF2) or a finished download
        // (0xF6) from a plain go-on.
        const unsigned char state = ReadByte();
        result = state == 0xF2 ? 2 : state == 0xF6 ? 3 : 1;
    }
    Pause(50);
    // One step message per accepted character, to match the total that DownloadFirmware posts as
    // 4.
    if (result == 1)
        Post(2, 0);
    return result;
}

bool DigitalIOController::DownloadFirmware(const CString& path, HWND window)
{
    m_hProgressWindow = window;
    std::FILE* file = nullptr;
    int result = 0;
    bool entered = false;
    // A damaged file would leave the board in download mode: it gets nothing.
    if (!orvex::camera::IsValidIntelHexFile(path)) {
        // The window gets its end message on this path too, because its dialog stays locked until
        // one arrives.
        if (window)
            Post(3, 1);
        return false;
    }
    if (OpenStdioFile(&file, path.c_str(), false, false, false)) {
        if (window) {
            long total = 0;
            std::string line;
            // Counts the characters that will be sent, without line ends, and then rewinds for the
            // pass that sends them.
            while (NextFirmwareLine(file, line))
                total += long(line.size());
            std::rewind(file);
            Post(4, LPARAM(total));
        }
        entered = true;
        // The mode bytes go out in this order, each completed by its own value; at the first
        // failure no character is sent.
        for (unsigned char step : {0xF0, 0xF1, 0xF3, 0xF2}) {
            if (SendCommand(step, step, false, 0) != 0) {
                entered = false;
                break;
            }
        }
    }
    if (entered) {
        std::string line;
        while (NextFirmwareLine(file, line)) {
            for (unsigned char c : line) {
                result = SendFirmwareByte(c);
                if (result == 0)
                    break;
            }
            if (result != 1) // an empty line keeps the result before it
                break;
        }
        if (result == 1) {
            // Every character went; the board says it has the whole file
            // with 0xF6. (A file with nothing to send is no download.)
            bool finished = false;
            for (int waited = 0; waited <= 30000; waited += 50) {
                if (ReadByte() == 0xF6) {
                    finished = true;
                    break;
                }
                if (waited > 10000) {
                    Beep(100, 100);
                    // A round with a beep counts as 100 ms instead of 50, since the beep takes
                    // time too.
                    waited += 50;
                }
                Pause(50);
            }
            if (finished) {
                WriteByte(0xF6);
                unsigned char last = 0;
                if (PollEvery50(*this, 5000, [](unsigned char b) { return b == 0x00; }, last)) {
                    WriteByte(0x00);
                    // Only the full exchange (0xF6 read and written back, 0x00 read and written
                    // back) turns 1 into 3; a time-out leaves 1, which is posted as a failure.
                    result = 3;
                }
            }
        }
    }
    if (file)
        std::fclose(file);
    if (window) {
        Post(3, result == 3 ? 0 : 1);
        if (result == 3)
            Home();
    }
    return window && result == 3;
}
