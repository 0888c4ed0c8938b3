// The cycler's firmware: which file is newer, whether a file is a good
// image, and its download in 512-byte packets through the boot loader.
#include "TCZ500Control.h"

#include "Presenter.h"
#include "TCSettings.h"
#include "Wnd.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The posted message number; code and value travel with it as its two parameters, as Progress
// shows.
constexpr UINT kFirmwareProgress = 0x0400 + 610; // WM_FIRMWARE_PROGRESS
constexpr size_t kPacket = 512;
// The three sizes an image may have. The last is a boot block followed by the application: 16384 +
// 507904 = 524288.
constexpr size_t kBootBlock = 16384;
constexpr size_t kApplication = 507904;
constexpr size_t kBootAndApplication = 524288;
constexpr int kTries = 3;
constexpr int kPacketAttempts = 4;

// Turns a letter and a digit into one comparable number: B1 gives 1 and Z3 gives 13. Letters other
// than Z add nothing, and a character that is no digit counts as 0.
int Revision(char letter, char digit)
{
    const int value = std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0' : 0;
    return std::toupper(static_cast<unsigned char>(letter)) == 'Z' ? value + 10 : value;
}

// Adds in full width and keeps the low 16 bits. The largest image, 524286 bytes of 255, sums to
// 133692930, so the total does not wrap before the cut.
uint16_t Sum16(const uint8_t* p, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += p[i];
    return static_cast<uint16_t>(sum);
}

uint32_t GetLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Closes the file on every way out of a function. Code that closes it by hand must set f to null,
// or it is closed twice.
struct FileCloser {
    std::FILE* f = nullptr;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

// Takes the revision from characters 15 and 16 of the file name, in either case. A shorter name,
// or one that does not start with TECZ500, gives 0.
int TCZ500Control::FileRevision(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.compare(0, 7, "TECZ500") != 0 || name.size() < 17)
        return 0;
    return Revision(name[15], name[16]);
}

// In 2.27.00B1 the two characters after 2.27.00 are B and 1, so the revision is 1. Another release
// or an empty text gives 0.
int TCZ500Control::VersionRevision(const std::string& versionText)
{
    const std::string head = versionText.substr(0, 10);
    if (head.compare(0, 7, "2.27.00") != 0 || head.size() < 9)
        return 0;
    return Revision(head[7], head[8]);
}

// Compares revisions, not texts, so a file name and a version text that both go unrecognised count
// as equal.
int TCZ500Control::CompareFirmwareVersion(const std::string& path)
{
    const int file = FileRevision(path);
    const int instrument = VersionRevision(GetVersionText());
    return file > instrument ? 1 : file == instrument ? 0 : -1;
}

bool TCZ500Control::IsNewerFirmwareAvailable() { return CompareFirmwareVersion(FindTCFirmwareFile()) == 1; }

bool TCZ500Control::SetFirmwareFile(const std::string& path, HWND window)
{
    m_firmwarePath = path;
    m_firmwareWindow = window;
    return true;
}

// The size is settled first because the reads below rely on it. Each part carries its byte sum in
// its own last two bytes, which the sum leaves out.
bool TCZ500Control::_validateFirmwareFile(const std::vector<uint8_t>& image)
{
    const size_t size = image.size();
    if (size != kBootBlock && size != kApplication && size != kBootAndApplication)
        return false;
    const uint8_t* p = image.data();
    if (std::memcmp(p, "Z500", 4) != 0)
        return false;
    if (size != kApplication) {
        if (GetLE32(p + 4) != kBootBlock)
            return false;
        if (z500::GetU16(p + kBootBlock - 2) != Sum16(p, kBootBlock - 2))
            return false;
    }
    // In a combined image this sum runs over the first 524286 bytes, the boot block and its sum
    // included, so both sums must hold.
    if (size != kBootBlock && z500::GetU16(p + size - 2) != Sum16(p, size - 2))
        return false;
    return true;
}

bool TCZ500Control::IsFirmwareFileValid(const std::string& path)
{
    // Anything but a regular file (a folder, a FIFO that would block the
    // read) is refused before it is opened.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || (size != kBootBlock && size != kApplication && size != kBootAndApplication))
        return false;
    FileCloser in{std::fopen(path.c_str(), "rb")};
    if (!in.f)
        return false;
    std::vector<uint8_t> image(static_cast<size_t>(size));
    if (std::fread(image.data(), 1, image.size(), in.f) != image.size())
        return false;
    return _validateFirmwareFile(image);
}

// A callback replaces the window and alone receives the sent flag. With neither set, progress is
// dropped.
void TCZ500Control::Progress(bool sent, int code, int value)
{
    if (m_progress) {
        m_progress(sent, code, value);
        return;
    }
    if (!m_firmwareWindow)
        return;
    // Posted too where the download's first messages would wait for the
    // window: they stay ahead of every packet message in the one queue, so
    // the window's counters are still set first, and this thread, which
    // holds the cycler and may be joined by the main thread, never waits for
    // the main thread.
    orvex::fw::PostMessage(m_firmwareWindow, kFirmwareProgress, static_cast<WPARAM>(code), value);
}

void TCZ500Control::ShowMessage(const std::string& text)
{
    if (m_messageSink)
        m_messageSink(text);
    else
        orvex::Presenter().MessageBox(GetMainWindowHandle(), text, "Marten Instrument Plug-in",
                                      orvex::mb::ICONWARNING | orvex::mb::OK);
}

int TCZ500Control::_resend_firmware_packet(const uint8_t* packet, int length)
{
    _repeatSequence();
    Log("_resend_firmware_packet");
    return _exchange(TC_FIRMWARE_PACKET, 0, packet, length);
}

// Works in a fixed order: check the file, bring the cycler to mode 1, erase, send the packets,
// restart it into mode 2. The exchange lock is held throughout, so no other holder can put a
// message between two packets. Code 13 closes a download, with 0 for success and 11 for failure.
void TCZ500Control::DownloadFirmware()
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    if (m_firmwarePath.empty()) {
        Progress(false, 13, 11);
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(m_firmwarePath, ec)) {
        ShowMessage("Firmware file does not exist, cannot continue.");
        return;
    }
    if (::access(m_firmwarePath.c_str(), R_OK) != 0 || !std::filesystem::is_regular_file(m_firmwarePath, ec)) {
        ShowMessage("Access to firmware denied, cannot continue.");
        return;
    }
    if (m_link && m_link->IsOpen()) {
        m_link->Close();
        m_link->Open();
    }
    Progress(true, 20, 0);
    CompareFirmwareVersion(m_firmwarePath);

    // Counted as the packets will be read: every read up to the first short
    // one, which counts too. Only a file of a firmware size is kept.
    std::vector<uint8_t> image;
    int count = 0;
    bool withBootBlock = false;
    {
        FileCloser in{std::fopen(m_firmwarePath.c_str(), "rb")};
        uint8_t block[kPacket];
        size_t size = 0;
        // A file of 524288 bytes gives 1024 full reads and one of 0 bytes, so count ends at 1025
        // and the byte total reported below is 524800.
        for (bool more = in.f != nullptr; more;) {
            const size_t n = std::fread(block, 1, kPacket, in.f);
            if (std::ferror(in.f))
                break;
            ++count;
            if (size == 0 && n >= 8)
                withBootBlock = GetLE32(block + 4) == kBootBlock;
            size += n;
            // Bytes past the largest size are counted but not stored, so a huge file cannot fill
            // the memory. The image is then emptied and fails validation on its size.
            if (size <= kBootAndApplication)
                image.insert(image.end(), block, block + n);
            more = n == kPacket;
        }
        if (size > kBootAndApplication)
            image.clear();
    }
    const bool valid = _validateFirmwareFile(image);
    image.clear();

    FileCloser file;
    OpenStdioFile(&file.f, m_firmwarePath.c_str(), false, false, true);
    Progress(true, 14, count);
    Progress(true, 15, count * static_cast<int>(kPacket));
    Progress(true, 16, static_cast<int>(kPacket));
    if (!file.f) {
        ShowMessage("Cannot open the FW file");
        Progress(false, 13, 11);
        return;
    }
    if (!valid) {
        ShowMessage("FW file is invalid, cannot continue.\nPlease select valid file");
        Progress(false, 13, 11);
        return;
    }

    int mode = _getMode();
    if (mode == 0)
        mode = _getMode();
    // From mode 2 the cycler is told to enter boot; from a mode other than 1 or 2 it is rebooted
    // and asked again. Either way it gets three tries.
    if (mode == 2) {
        for (int i = 0; i < kTries && mode != 1; ++i) {
            Progress(false, 21, 0);
            if (_enterBoot())
                mode = 1;
        }
    } else if (mode != 1) {
        for (int i = 0; i < kTries && mode != 1; ++i) {
            Progress(false, 21, 0);
            _reboot();
            mode = _getMode();
        }
    }
    bool erased = false;
    if (mode == 1) {
        for (int i = 0; i < kTries && !erased; ++i) {
            Progress(false, 22, 0);
            erased = _eraseForDownload(withBootBlock);
        }
    }
    if (!erased) {
        Progress(false, 13, 11);
        return;
    }

    Progress(false, 23, 0);
    bool streamError = false, packetFailed = false;
    uint8_t packet[kPacket];
    for (;;) {
        const size_t n = std::fread(packet, 1, kPacket, file.f);
        if (std::ferror(file.f)) {
            streamError = true;
            break;
        }
        // The accepted sizes are multiples of 512 (32, 992 or 1024 packets), so a file unchanged
        // since the check ends here, on a read of 0 bytes.
        if (n == 0)
            break;
        const int length = static_cast<int>(n);
        int result = _exchange(TC_FIRMWARE_PACKET, 0, packet, length);
        if (n < kPacket) {
            // The short last block goes once.
            if (result != 0) {
                Progress(false, 18, 0);
                packetFailed = true;
            } else {
                Progress(false, 12, 0);
            }
            break;
        }
        // A packet that keeps failing reports 0, 1, 2 and 3, with a resend after each of the first
        // three, so it goes out four times in all.
        for (int resends = 0; result != 0; ++resends) {
            Progress(false, 18, resends);
            if (resends + 1 >= kPacketAttempts)
                break;
            result = _resend_firmware_packet(packet, length);
        }
        if (result != 0) {
            packetFailed = true;
            break;
        }
        Progress(false, 12, 0);
    }

    // The mode is still 1 here, so at least one reboot follows, after a failed transfer too.
    for (int i = 0; i < kTries && mode != 2; ++i) {
        Progress(false, 24, 11);
        _reboot();
        mode = _getMode();
    }
    // Clearing the pointer in the same step keeps the closer from closing the file again.
    file.f = (std::fclose(file.f), nullptr);
    // A packet the cycler never took leaves it without a whole image: that
    // is a failed download, whatever mode it restarts in.
    if (streamError || packetFailed || mode != 2) {
        Progress(false, 13, 11);
        return;
    }
    Progress(false, 13, 0);
    Initialize(false);
}
