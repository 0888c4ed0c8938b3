/*
 * Keeps the thermal cycler's small settings in the registry and writes its log lines and error
 * lines to files in the system logs folder. The counter passed to WriteZ500Log picks the log file,
 * and its path is built afresh on each call, so these functions share no state in memory. The
 * firmware search only tests which names exist and opens no file.
 */
#include "TCSettings.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int RegistryGetTCLogCounter()
{
    const DWORD v = ReadRegistryDWORD(false, "TC Log Counter", 0);
    // DWORD is unsigned, so a stored -1 comes back as 4294967295 and falls to 0 by the same test
    // as 10.
    return v >= 10 ? 0 : static_cast<int>(v);
}

void RegistrySetTCLogCounter(int value) { WriteRegistryDWORD(false, "TC Log Counter", static_cast<DWORD>(value)); }

std::string RegistryGetCOM1Device()
{
    CRegistryKey key;
    // A key that cannot be opened gives the same device as a missing value, so callers get a
    // default path in both cases.
    if (!key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), false, true))
        return "/dev/ttyS0";
    return key.QueryString("COM1 Device", "/dev/ttyS0");
}

void WriteZ500Log(bool newFile, int counter, const char* format, ...)
{
    char name[32];
    std::snprintf(name, sizeof name, "Z500log_%d.txt", counter);
    CString path;
    AppendPath(path, GetSystemLogsFolder(), name);
    if (newFile) {
        // A folder in its place, or a file that may not be written, is left
        // alone; otherwise the log starts empty.
        std::error_code ec;
        // symlink_status does not follow a link, so a link under the log's name is not a regular
        // file and is left alone, even when it points nowhere.
        const auto status = fs::symlink_status(path, ec);
        if (fs::exists(status)) {
            if (!fs::is_regular_file(status) || !orvex::util::IsWritable(path))
                return;
        }
        if (std::FILE* f = std::fopen(path.c_str(), "wb"))
            std::fclose(f);
    }
    va_list args;
    va_start(args, format);
    orvex::util::AppendStampedLine(path, newFile ? "Z500 Log started on %d/%d/%d %d:%d:%d\r\n" : "", format, args);
    va_end(args);
}

void WriteErrorLog(const char* format, ...)
{
    CString path;
    AppendPath(path, GetSystemLogsFolder(), "errorlog.txt");
    va_list args;
    va_start(args, format);
    orvex::util::AppendStampedLine(path, "Error on %d/%d/%d %d:%d:%d : ", format, args);
    va_end(args);
}

CString GetCommunicationFailureMessage()
{
    return CString("Failed to communicate with instrument, Possible Causes are :\n") + "(1) The power is off,\n" +
           "(2) The communications cable is disconnected,\n" +
           "(3) The Thermal Cycler firmware has been corrupted or reached an unknown state.\n\n" +
           "Please check the above causes or cycle power and try again.";
}

CString FindTCFirmwareFile()
{
    const CString folder = GetFirmwareFolder();
    // Newest first: Z9 down to Z1, then Y9 down to Y6.
    for (int i = 0; i < 13; ++i) {
        // The index counts down two runs of digits: i = 8 gives Z1, i = 9 starts again at Y9, and
        // i = 12 ends at Y6.
        const char letter = i < 9 ? 'Z' : 'Y';
        const int digit = i < 9 ? 9 - i : 9 - (i - 9);
        char name[40];
        std::snprintf(name, sizeof name, "tecZ500_2_27_00%c%d_appl.bin", letter, digit);
        CString path;
        AppendPath(path, folder, name);
        std::error_code ec;
        if (fs::exists(path, ec))
            return path;
    }
    return CString();
}

std::string orvex::tc::Format(const char* format, ...)
{
    char text[2049];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, which may exceed the buffer; the text is already cut
    // and terminated then, so only a negative result needs handling.
    return n < 0 ? std::string() : std::string(text);
}
