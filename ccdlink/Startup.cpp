/*
 * Brings the controller to a state where frames can be acquired. Start-up reads the descriptors,
 * downloads the firmware when the device does not show the configured ids, waits for it to come
 * back, runs the setup scripts and maps the pipes before acquisition starts. The hex file is
 * checked as a whole before its first byte is sent. A script is cleaned, parsed into commands with
 * their values, and only then run against registers, I2C and the bulk pipe. The order matters, as
 * each step relies on the controller state left by the one before.
 */
#include "Startup.h"
#include "Internal.h"
#include "HexDigit.h"

#include "Clock.h"
#include "Presenter.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <thread>

namespace orvex::ccd {

namespace {


constexpr size_t kScriptFileLimit = 16 * 1024 * 1024;
constexpr int kBulkPiece = 0xFC00;
constexpr uint32_t kBulkScriptLimit = 500000;
constexpr int kScriptPipe = 8;

} // namespace

// Checks Intel HEX text and returns its data records in file order. One bad digit, checksum or
// length refuses the whole file, and so does a missing end record, which catches a truncated file.
// Text between records is skipped, and whatever follows the end record is not looked at.
std::optional<std::vector<HexRecord>> CheckHex(const uint8_t* bytes, size_t size)
{
    const size_t n = std::min(size, kHexLimit);
    const uint8_t* end = bytes + n;
    const uint8_t* p = std::find(bytes, end, ':');
    std::vector<HexRecord> records;
    while (p != end) {
        ++p; // past ':'
        auto byte = [&](size_t at) -> int {
            if (static_cast<size_t>(end - p) < at + 2)
                return -1;
            const int hi = HexDigit(p[at]), lo = HexDigit(p[at + 1]);
            return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
        };
        const int count = byte(0), addrHi = byte(2), addrLo = byte(4), type = byte(6);
        if (count < 0 || addrHi < 0 || addrLo < 0 || type < 0)
            return std::nullopt;
        int sum = count + addrHi + addrLo + type;
        std::vector<uint8_t> data(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int b = byte(8 + 2 * static_cast<size_t>(i));
            if (b < 0)
                return std::nullopt;
            data[static_cast<size_t>(i)] = static_cast<uint8_t>(b);
            sum += b;
        }
        const int checksum = byte(8 + 2 * static_cast<size_t>(count));
        // The bytes of a record, checksum included, must add up to 0 modulo 256. In
        // :0300300002337A1E the bytes before the last give 0xE2, and 0xE2 + 0x1E = 0x100.
        if (checksum < 0 || ((sum + checksum) & 0xFF) != 0)
            return std::nullopt;
        const uint32_t address = static_cast<uint32_t>(addrHi << 8 | addrLo);
        switch (type) {
        case 0:
            // The block must end inside 64 KB: 16 bytes at 0xFFF0 reach exactly 0x10000 and pass,
            // 17 do not.
            if (address + static_cast<uint32_t>(count) > 0x10000)
                return std::nullopt;
            if (count > 0)
                records.push_back({static_cast<uint16_t>(address), std::move(data)});
            break;
        case 1:
            if (count != 0)
                return std::nullopt;
            return records;
        case 2:
        case 4:
            // Extended address records pass only with a base of zero, since a record keeps just a
            // 16-bit address.
            if (count != 2 || data[0] != 0 || data[1] != 0)
                return std::nullopt;
            break;
        case 3:
        case 5:
            break;
        default:
            return std::nullopt;
        }
        // Steps over 8 header digits, the data digits and 2 checksum digits. These were all read
        // above, so the step stays inside the buffer.
        p = std::find(p + 10 + 2 * static_cast<size_t>(count), end, ':');
    }
    return std::nullopt; // no record, or no end record
}

std::string CleanScriptText(const std::string& contents)
{
    std::string text;
    text.reserve(contents.size());
    for (char c : contents) {
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        // toupper is defined only for unsigned char values and EOF, so a char that may be negative
        // is cast first. Upper case leaves the parser one form of each mnemonic to match.
        text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return text;
}

// A command is U, two letters, its fields and a closing semicolon; text before the next U is
// skipped. UWP@4012,01,02; becomes kind WP, number 0x4012 and the values 1 and 2. One malformed
// command refuses the entire script, so none of it runs.
std::optional<ControllerScript> ParseScript(const std::string& text)
{
    ControllerScript script;
    script.text = text;
    size_t pos = 0;
    auto expect = [&](char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    auto hex = [&](size_t width) -> std::optional<uint32_t> {
        if (text.size() - pos < width)
            return std::nullopt;
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            const int d = HexDigit(static_cast<uint8_t>(text[pos + i]));
            if (d < 0)
                return std::nullopt;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        pos += width;
        return v;
    };
    // Takes exactly six characters, the sign counted among them: 000123 is 123 and -00005 is -5.
    auto dec = [&]() -> std::optional<long> {
        if (text.size() - pos < 6)
            return std::nullopt;
        size_t i = 0;
        bool negative = false;
        if (text[pos] == '+' || text[pos] == '-') {
            negative = text[pos] == '-';
            ++i;
        }
        long v = 0;
        for (; i < 6; ++i) {
            const char c = text[pos + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        pos += 6;
        return negative ? -v : v;
    };
    for (;;) {
        pos = text.find('U', pos);
        if (pos == std::string::npos)
            break;
        if (text.size() - pos < 3)
            return std::nullopt;
        const std::string mnemonic = text.substr(pos + 1, 2);
        pos += 3;
        // A comment runs to its semicolon, so a U inside it starts no command.
        if (mnemonic == "//") {
            pos = text.find(';', pos);
            if (pos == std::string::npos)
                return std::nullopt;
            continue;
        }
        ScriptCommand c;
        // The commands share one vector of values. Each keeps index bounds, because pointers would
        // break as the vector grows.
        c.firstValue = c.endValue = script.values.size();
        bool ok = true;
        if (mnemonic == "RP" || mnemonic == "IR" || mnemonic == "RN") {
            c.kind = mnemonic == "RP" ? RP : (mnemonic == "IR" ? IR : RN);
            std::optional<uint32_t> address;
            ok = expect('@') && (address = hex(4)) && expect(',');
            if (ok) {
                c.number = *address;
                if (c.kind == RN) {
                    const auto n = dec();
                    ok = n.has_value();
                    // A negative count becomes 0; a plain cast to unsigned would make it huge.
                    if (ok)
                        script.values.push_back(static_cast<uint32_t>(std::max(0L, *n)));
                } else {
                    const auto n = hex(2);
                    ok = n.has_value();
                    if (ok)
                        script.values.push_back(*n);
                }
            }
        } else if (mnemonic == "WP" || mnemonic == "WN" || mnemonic == "IW") {
            c.kind = mnemonic == "WP" ? WP : (mnemonic == "WN" ? WN : IW);
            std::optional<uint32_t> address;
            ok = expect('@') && (address = hex(4));
            if (ok) {
                c.number = *address;
                while (ok && expect(',')) {
                    const auto b = hex(2);
                    ok = b.has_value();
                    if (ok)
                        script.values.push_back(*b);
                }
            }
        } else if (mnemonic == "BR" || mnemonic == "RT") {
            c.kind = mnemonic == "BR" ? BR : RT;
            std::optional<long> n;
            ok = expect('@') && (n = dec());
            if (ok)
                c.number = static_cast<uint32_t>(*n); // RT keeps its sign through the cast back
        } else if (mnemonic == "MS") {
            c.kind = MS;
        } else {
            return std::nullopt;
        }
        // The fields have fixed widths, so an extra digit ends up here and is refused.
        if (!ok || pos >= text.size() || text[pos] != ';')
            return std::nullopt;
        c.endValue = script.values.size();
        script.commands.push_back(c);
    }
    return script;
}

// repeat is set by RT and used up by the next write; the read commands put it back to 1, while MS
// leaves it alone. An RT of zero or less makes the next write do nothing and still succeed. The
// run stops at the first failing command, with earlier writes already done.
bool RunScript(ControllerScript& script)
{
    long repeat = 1;
    for (ScriptCommand& c : script.commands) {
        c.firstResult = c.endResult = script.results.size();
        const auto first = script.values.begin() + static_cast<long>(c.firstValue);
        const auto last = script.values.begin() + static_cast<long>(c.endValue);
        const uint32_t count = c.firstValue < c.endValue ? *first : 0;
        bool ok = true;
        switch (c.kind) {
        case RP:
        case RN: {
            repeat = 1;
            for (uint32_t i = 0; ok && i < count; ++i) {
                unsigned char v = 0;
                const auto reg = static_cast<unsigned short>(c.kind == RP ? c.number + i : c.number);
                ok = ccGetRegAddress(reg, &v) != 0;
                if (ok)
                    script.results.push_back(v);
            }
            break;
        }
        case WP:
        case WN: {
            uint32_t address = c.number;
            // For WP the address runs on across repeats: two values at 0x4012 with a repeat of 2
            // reach 0x4012 to 0x4015. WN keeps writing to the one address.
            for (long r = 0; ok && r < repeat; ++r)
                for (auto it = first; ok && it != last; ++it) {
                    ok = ccSetRegAddress(static_cast<unsigned short>(address), static_cast<unsigned char>(*it)) != 0;
                    if (c.kind == WP)
                        ++address;
                }
            repeat = 1;
            break;
        }
        case IR: {
            repeat = 1;
            std::vector<uint8_t> buffer(10000);
            ok = ccGetI2CAddress(static_cast<unsigned short>(c.number), buffer.data(), static_cast<int>(count)) != 0;
            if (ok)
                script.results.insert(script.results.end(), buffer.begin(), buffer.begin() + count);
            break;
        }
        case IW: {
            std::vector<uint8_t> bytes(first, last);
            for (long r = 0; ok && r < repeat; ++r)
                ok = ccSetI2CAddress(static_cast<unsigned short>(c.number), bytes.data(),
                                     static_cast<int>(bytes.size())) != 0;
            repeat = 1;
            break;
        }
        case BR: {
            repeat = 1;
            const long total = static_cast<int32_t>(c.number);
            if (total < 0 || total > static_cast<long>(kBulkScriptLimit)) {
                ok = false;
                break;
            }
            std::vector<uint8_t> buffer(kBulkScriptLimit);
            long at = 0;
            // Reads in pieces of 64512 bytes: 500000 makes seven pieces and a rest of 48416. The
            // rest is requested even when it is 0, and the bytes are dropped instead of joining
            // the results.
            for (long i = 0; ok && i < total / kBulkPiece; ++i, at += kBulkPiece)
                ok = ccBulkRead(buffer.data() + at, kScriptPipe, kBulkPiece) != 0;
            if (ok)
                ok = ccBulkRead(buffer.data() + at, kScriptPipe, static_cast<int>(total % kBulkPiece)) != 0;
            break;
        }
        case RT:
            repeat = static_cast<int32_t>(c.number);
            break;
        case MS:
            Presenter().MessageBox(nullptr, "Pause Until OK", "K4Q KVR Sub-System", mb::OK | mb::APPLMODAL);
            break;
        }
        c.endResult = script.results.size();
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// Whole file, or nullopt when it cannot be opened (or is absurdly large).
std::optional<std::string> ReadFile(const std::filesystem::path& path, size_t limit, bool& tooLarge)
{
    tooLarge = false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string contents;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        contents.append(buffer, static_cast<size_t>(in.gcount()));
        if (contents.size() > limit) {
            tooLarge = true;
            contents.resize(limit);
            break;
        }
    }
    if (in.bad())
        return std::nullopt;
    return contents;
}

struct ScriptFile {
    const char* name;
    int fileCode;
    int loadCode;
};
// Run in this order; one that fails keeps the later ones from running. The first code means the
// file could not be read, the second that it could not be parsed or run.
constexpr ScriptFile kScripts[] = {{"PixelRam", 17, 14}, {"ScanRam", 18, 15}, {"StartState", 19, 16}};

bool RunScriptFile(const ScriptFile& file)
{
    // Set ahead so that the early returns carry it. A code can therefore remain after success,
    // until ccInitDLL clears it at its end.
    SetError(file.fileCode);
    const auto folder = Folder();
    if (folder.empty())
        return false;
    bool tooLarge = false;
    const auto contents = ReadFile(folder / file.name, kScriptFileLimit, tooLarge);
    if (!contents)
        return false;
    auto script = ParseScript(CleanScriptText(*contents));
    // tooLarge is tested first so that a script cut at the limit does not run.
    if (tooLarge || !script || !RunScript(*script)) {
        SetError(file.loadCode);
        return false;
    }
    return true;
}

bool IsFirmware(const DeviceDescriptors& record, const usb::ControllerSettings& settings)
{
    return Get16(record.deviceDescriptor + 8) == settings.vendorId &&
           Get16(record.deviceDescriptor + 10) == settings.productId;
}

// Each try has its own session, which the wait after a download needs, as the device leaves the
// bus and returns.
bool Descriptors(DeviceDescriptors& record)
{
    Session session;
    return session && ReadDescriptors(session, record);
}

} // namespace

} // namespace orvex::ccd

using namespace orvex::ccd;

namespace orvex::ccdlink {

int FuzzHexFile(const uint8_t* data, size_t size) { return CheckHex(data, size) ? 1 : 0; }

int FuzzScript(const uint8_t* data, size_t size)
{
    const std::string contents(reinterpret_cast<const char*>(data), size);
    return ParseScript(CleanScriptText(contents)) ? 1 : 0;
}

} // namespace orvex::ccdlink

extern "C" {

int ccDownloadInternal(const char*)
{
    Session session;
    if (!session)
        return 0;
    const auto folder = Folder();
    bool tooLarge = false;
    const auto contents =
        folder.empty() ? std::nullopt : ReadFile(folder / "Firmware.hex", kHexLimit, tooLarge);
    if (!contents) {
        SetError(FIRMWARE_FILE_MISSING);
        return 0;
    }
    // The file is judged in full before the 8051 is held, so a bad one leaves the controller as it
    // was.
    const auto records = CheckHex(reinterpret_cast<const uint8_t*>(contents->data()), contents->size());
    if (!records) {
        SetError(BAD_HEX_FILE);
        return 0;
    }
    uint8_t hold = 1;
    // A 1 at 0x7F92 holds the 8051 while its memory is written; the 0 after the last record lets
    // it run the new code.
    session->ControlTransfer(0x40, 0xA0, 0x7F92, 0, &hold, 1, kControlTimeoutMs);
    for (const HexRecord& r : *records) {
        std::vector<uint8_t> data = r.data;
        const auto n = static_cast<uint16_t>(data.size());
        if (session->ControlTransfer(0x40, 0xA0, r.address, 0, data.data(), n, kControlTimeoutMs) != n) {
            SetError(FIRMWARE_DOWNLOAD_FAILED);
            return 0; // the 8051 stays held: the next start-up downloads again
        }
    }
    uint8_t release = 0;
    session->ControlTransfer(0x40, 0xA0, 0x7F92, 0, &release, 1, kControlTimeoutMs);
    return 1;
}

int ccInitDLL(unsigned short* status, ccEventHandle readoutDone, ccEventHandle imageReady)
{
    using namespace std::chrono;
    if (status)
        *status = 1;
    Module& m = M();
    m.initialised = 0;
    AcqStopThread();

    const auto version = Version();
    if (!version.readable) {
        SetError(OS_VERSION_INFO);
        return 0;
    }
    long settleMs = 0;
    if (version.platform == 1) {
        if (version.major > 4 || (version.major == 4 && version.minor >= 1))
            settleMs = 50000;
        else {
            SetError(OS_NOT_SUPPORTED);
            return 0;
        }
    } else if (version.platform == 2) {
        if (version.major <= 4) {
            SetError(OS_NOT_SUPPORTED);
            return 0;
        }
        settleMs = version.major == 5 ? 5000 : 0;
    }

    AcqSetEvents(readoutDone, imageReady);

    const auto settings = Settings();
    DeviceDescriptors record;
    if (!Descriptors(record)) {
        SetError(GET_DESCRIPTORS_FAILED);
        return 0;
    }
    // A controller that already runs its firmware shows the configured ids and skips the download.
    if (!IsFirmware(record, settings)) {
        if (!ccDownloadInternal(nullptr))
            return 0;
        orvex::Clock().SleepFor(milliseconds(settleMs));
        // The controller drops off the bus and comes back under its own ids.
        const auto start = orvex::Clock().SteadyNow();
        // After the fixed wait of settleMs, this tries at least once and then about every 100 ms
        // until the time-out. Running out of time sets no code by itself.
        while (!(Descriptors(record) && IsFirmware(record, settings)) &&
               orvex::Clock().SteadyNow() - start < milliseconds(settings.reenumerationTimeoutMs))
            orvex::Clock().SleepFor(milliseconds(100));
    }

    for (const ScriptFile& file : kScripts)
        if (!RunScriptFile(file))
            return 0;

    m.initialised = 1;
    if (!Descriptors(record)) {
        SetError(GET_DESCRIPTORS_FAILED);
        return 0;
    }
    // The bound of 14 keeps the last byte read at 16 + 20 * 13 + 2 = 278, inside the 296-byte
    // table.
    const uint32_t pipes = std::min<uint32_t>(Get32(record.pipeTable + 12), kMaxPipes);
    for (uint32_t i = 0; i < pipes; ++i) {
        const uint8_t address = record.pipeTable[16 + 20 * i + 2];
        // The index is stored, not the address, because Bulk and PipeEndpoint take an index. If
        // 0x01 or 0x81 is absent, that serial pipe keeps its former value, -1 at first.
        if (address == 0x82)
            m.imagePipe = static_cast<int>(i);
        else if (address == 0x01)
            m.rsOutPipe = static_cast<int>(i);
        else if (address == 0x81)
            m.rsInPipe = static_cast<int>(i);
    }
    ccSetFIFOReset(1);
    AcqStart();
    // Comes last, to clear codes left behind by the scripts.
    SetError(0);
    return 1;
}

int ccShutDownDLL(int, unsigned long timeout) { return AcqShutdown(timeout); }

} // extern "C"
