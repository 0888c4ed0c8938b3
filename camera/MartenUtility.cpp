// The camera subsystem's settings, folders, logs and dumps.
#include "MartenUtility.h"

#include "AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the camera library's settings, its folders and its CSV output. Settings are looked up in
// the registry under the company key on each call and not kept in memory, so a changed value
// counts from the next call, and a key that cannot be opened gives the default. Dumps are built
// whole in memory and put in place by a rename, while reading rows are appended to a file whose
// header was written that way. The exposure figures at the end follow the illumination setting.
HKEY Hive(bool machine) { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool ReadFlag(const char* name, DWORD defaultValue) { return ReadRegistryFlag(true, name, defaultValue); }
void WriteFlag(const char* name, bool on) { WriteRegistryDWORD(true, name, on ? 1 : 0); }

// Any table number other than 1 means the second table.
CString ExposureKey(int table)
{
    return GetCompanyKey() + '\\' + (table == 1 ? "ExposureTime" : "ExposureTime2");
}

// The value name of an exposure slot, empty outside the 15 slots.
CString ExposureValueName(int filter, int exposureIndex)
{
    if (filter < 0 || filter > 4 || exposureIndex < 0 || exposureIndex > 2)
        return CString();
    // Filter 3 with exposure index 1 is stored as Exposure_FW3_EXP1.
    char name[32];
    std::snprintf(name, sizeof name, "Exposure_FW%d_EXP%d", filter, exposureIndex);
    return name;
}

// A key that cannot be opened and a value that is not there both come back empty, so callers need
// one test only.
CString QueryMachineText(const char* name)
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), false, true))
        return CString();
    const char* text = key.QueryString(name, "");
    return text ? text : "";
}

// A folder created below base when missing; failures are no concern of
// the caller.
void MakeSubfolder(const CString& base, const CString& subfolder)
{
    if (base.empty() || subfolder.empty())
        return;
    // The data root's folders are the lab's; the program's are its owner's.
    const bool data = base == orvex::DataRoot().string();
    orvex::MakeFolders(fs::path(base) / subfolder, data ? orvex::FolderUse::Shared : orvex::FolderUse::Program);
}

// The instrument writes internal images and masks, so they go under the
// data root; recorded simulation files ship with the program.
CString SubfolderBase(const CString& subfolder)
{
    if (subfolder == "SysImages" || subfolder == "Mask")
        return orvex::DataRoot().string();
    CString program = GetProgramFolder();
    // Without a program folder the base is a relative name and depends on the working directory.
    return program.empty() ? CString("TVQ Orvex K4Q") : program;
}

// A CSV file may be (re)written: a folder never, an existing file only
// when it is writable.
bool MayWrite(const CString& path)
{
    // Only a path that does not exist may be created. Any other stat failure, such as a folder
    // that may not be searched, counts as no.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return !S_ISDIR(st.st_mode) && orvex::util::IsWritable(path);
}

bool Exists(const CString& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A whole dump: written beside the file and renamed over it, so a failure
// leaves the last good dump.
void ReplaceFile(const CString& path, const std::string& text)
{
    // Checked first because a rename depends on the folder's rights and would replace even a
    // read-only file.
    if (!MayWrite(path))
        return;
    orvex::AtomicFile file;
    if (file.Open(path) && file.Write(text))
        file.Commit();
}

template <class T>
void AppendTable(std::string& out, const T* values, int rows, int columns)
{
    // Room for the ten digits of the largest 32-bit number and the comma.
    char cell[24];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            std::snprintf(cell, sizeof cell, c + 1 < columns ? "%u," : "%u", unsigned(values[size_t(r) * columns + c]));
            out += cell;
        }
        out += "\r\n";
    }
}

// For two wells this gives Reading,Exposure Time,Well 1,Well 2.
std::string ReadingHeader(int wellCount)
{
    std::string header = "Reading,Exposure Time";
    char cell[24];
    for (int w = 1; w <= wellCount; ++w) {
        std::snprintf(cell, sizeof cell, ",Well %d", w);
        header += cell;
    }
    return header + "\r\n";
}

// One reading row; the header first when the file starts afresh.
template <class T>
bool AppendReadingRow(const char* path, bool keepExisting, int rows, int columns, int reading, int exposure,
                      const T* values, const char* format)
{
    if (!path)
        return false;
    // values must hold rows times columns entries; a size of 0 or less gives a row without wells.
    const int count = rows > 0 && columns > 0 ? rows * columns : 0;
    // Not keeping the file means replacing it with the header alone, which drops all its rows.
    if (!keepExisting || !Exists(path))
        WriteReadingCSVHeader(path, count);
    // The header writer reports no failure, so a file that may not be written is caught here,
    // before the append.
    if (!MayWrite(path))
        return false;
    std::string line;
    char cell[32];
    std::snprintf(cell, sizeof cell, "%d,%d", reading, exposure);
    line += cell;
    for (int i = 0; values && i < count; ++i) {
        // The format has to match T, %ld for long and %lu for unsigned long; as it is passed in at
        // run time, the compiler may not notice a mismatch.
        std::snprintf(cell, sizeof cell, format, values[i]);
        line += cell;
    }
    line += "\r\n";
    std::FILE* f = std::fopen(path, "ab");
    if (!f)
        return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // fclose comes first so that the file is closed even after a short write. It also flushes, so
    // a full disk may show only here.
    return std::fclose(f) == 0 && written;
}

} // namespace

// ---- registry ----

DWORD ReadRegistryDWORD(bool machine, const char* valueName, DWORD defaultValue, const char* subKey)
{
    // A null subKey means the company key itself.
    CString path = GetCompanyKey();
    if (subKey) {
        path += '\\';
        path += subKey;
    }
    CRegistryKey key;
    if (!key.Open(Hive(machine), path.c_str(), false, true))
        return defaultValue;
    return key.QueryDWORD(valueName, defaultValue);
}

bool RegistryIsSkipCCDControl() { return ReadFlag("Skip CCD Control", 0); }
void RegistrySetSkipCCDControl(bool on) { WriteFlag("Skip CCD Control", on); }
bool RegistryIsSkipDigitalIO() { return ReadFlag("Skip Digital I/O", 0); }
void RegistrySetSkipDigitalIO(bool on) { WriteFlag("Skip Digital I/O", on); }
// On unless the registry says otherwise, whereas the neighbouring flags default to off.
bool RegistryIsZ500USB() { return ReadFlag("Z500 USB", 1); }
void RegistrySetZ500USB(bool on) { WriteFlag("Z500 USB", on); }
bool RegistryIsAcquisitionHistoryLogging() { return ReadFlag("AcquisitionHistoryLogging", 0); }
void RegistrySetAcquisitionHistoryLogging(bool on) { WriteFlag("AcquisitionHistoryLogging", on); }
bool RegistryIsForceIdleMax() { return ReadRegistryDWORD(true, "Force Idle Max", 0) != 0; }
void RegistrySetForceIdleMax(bool on) { WriteFlag("Force Idle Max", on); }
DWORD RegistryGetPollInterval() { return ReadRegistryDWORD(true, "Poll Interval", 1000); }
void RegistrySetPollInterval(DWORD value) { WriteRegistryDWORD(true, "Poll Interval", value); }
// Stored per user and counted from one, but answered from zero: the default 35 becomes 34. The
// setter below stores its argument unchanged, so it expects the number counted from one.
int RegistryGetPostReadCSVLine() { return int(ReadRegistryDWORD(false, "PostRead CSV Line", 35)) - 1; }
void RegistrySetPostReadCSVLine(DWORD value) { WriteRegistryDWORD(false, "PostRead CSV Line", value); }
DWORD RegistryGetSimulationModeScalar() { return ReadRegistryDWORD(false, "SimulationMode Scalar", 1); }
void RegistrySetSimulationMode(bool on) { WriteRegistryDWORD(false, "Simulation Mode", on ? 1 : 0); }
DWORD RegistryGetCCDTemperature() { return ReadRegistryDWORD(true, "CCD Temperature", 20); }
bool RegistryIsAskCC4Version() { return ReadFlag("AskCC4Version", 0); }
bool RegistryIsTrueOtsuROI() { return ReadFlag("True Otsu ROI", 0); }
void RegistrySetTrueOtsuROI(bool on) { WriteFlag("True Otsu ROI", on); }
bool RegistryIsBlueLEDArrayIllumination() { return ReadFlag("Blue LED Array Illumination", 0); }

// A slot outside the table gives 0; a valid slot without a stored time gives the default of its
// exposure index, for example 1000 for index 1 under any filter.
int RegistryGetExposureTime(int table, int filter, int exposureIndex)
{
    const CString name = ExposureValueName(filter, exposureIndex);
    if (name.empty())
        return 0;
    static const DWORD kDefaults[3] = {2000, 1000, 500};
    const DWORD fallback = kDefaults[exposureIndex];
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, ExposureKey(table).c_str(), false, true))
        return int(fallback);
    return int(key.QueryDWORD(name.c_str(), fallback));
}

// Slots outside the table are ignored, and a key that cannot be opened leaves the old time in
// place; neither is reported.
void RegistrySetExposureTime(int table, int filter, int exposureIndex, DWORD milliseconds)
{
    const CString name = ExposureValueName(filter, exposureIndex);
    if (name.empty())
        return;
    CRegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, ExposureKey(table).c_str(), true, false))
        key.SetDWORD(name.c_str(), milliseconds);
}

// ---- folders and files ----

CString GetProgramSubfolderSetting(const CString& valueName, const CString& subfolder)
{
    const CString base = SubfolderBase(subfolder);
    CString result;
    AppendPath(result, base, subfolder);
    // A stored folder is answered as it stands and is not created here, so the caller may get a
    // path that does not exist.
    const CString stored = QueryMachineText(valueName.c_str());
    MakeSubfolder(base, subfolder); // the default folder, even when another is named
    return stored.empty() ? result : stored;
}

// More than a getter: it records the default folder as Mask Path, replacing what was stored there.
// ReadMaskPath and GetRegistryMaskFileName read that value, so their answers change after this
// call. The folder is created only when the key could be opened.
CString GetMaskFolder()
{
    const CString base = SubfolderBase("Mask");
    CString path;
    AppendPath(path, base, "Mask");
    CRegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false)) {
        key.SetString("Mask Path", path.c_str());
        MakeSubfolder(base, "Mask");
    }
    return path;
}

CString ReadMaskPath() { return QueryMachineText("Mask Path"); }

// For 96 wells and filter 2 the file is MK_96R2.aoi in the stored mask folder. Empty means
// disabled or no folder stored; whether the file exists is not checked.
CString GetRegistryMaskFileName(int wellCount, int filter, bool enabled)
{
    if (!enabled)
        return CString();
    const CString folder = ReadMaskPath();
    if (folder.empty())
        return CString();
    char name[64];
    std::snprintf(name, sizeof name, "MK_%dR%d%s", wellCount, filter, ".aoi");
    CString path;
    AppendPath(path, folder, name);
    return path;
}

CString GetFirmwareFolder()
{
    CString path;
    GetSystemFolder(14, path, true);
    return path;
}

// Picks the file with the highest number from 1 to 255. The numbers are compared as integers, so
// K4QD12.HEX wins over K4QD9.HEX, which a text comparison would put last. A folder that cannot be
// listed gives an empty path.
CString FindDigitalIOFirmwareFile()
{
    const CString folder = GetFirmwareFolder();
    // Names are matched regardless of case, as the board's files have
    // always been copied by hand; only a plain file counts.
    std::error_code ec;
    int best = 0;
    CString found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string upper = AsciiUpper(name);
        // Nine characters are the four of the prefix, at least one digit and the four of the
        // extension.
        if (upper.size() < 9 || upper.compare(0, 4, "K4QD") != 0 || upper.compare(upper.size() - 4, 4, ".HEX") != 0)
            continue;
        const std::string digits = upper.substr(4, upper.size() - 8);
        // No leading zero and at most three digits, so atoi cannot overflow and each number has
        // one spelling.
        if (digits.empty() || digits.size() > 3 || digits[0] == '0' ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int n = std::atoi(digits.c_str());
        // A separate error code, so a file whose status cannot be read is skipped without ending
        // the loop, which tests ec.
        std::error_code fileEc;
        if (n < 1 || n > 255 || n <= best || !fs::is_regular_file(it->path(), fileEc))
            continue;
        best = n;
        found = it->path().string();
    }
    return found;
}

// NONE stands for a key that cannot be opened; an open key without the value gives an empty name,
// which the simulation folder takes as no subfolder.
CString ReadSimDyeName()
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true))
        return "NONE";
    const char* text = key.QueryString("Sim Dye Name", "");
    return text ? text : "";
}

// The empty file stays on disk, which keeps the name taken; removing it is up to the caller.
bool GenerateTempFileName(CString& path)
{
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec || folder.string().size() > 260)
        return false;
    std::string name = (folder / "MarXXXXXX").string();
    // mkstemp writes the final name over the X characters, so it needs a writable copy with its
    // own terminator.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data()); // owner-only, created empty
    if (fd < 0)
        return false;
    ::close(fd);
    path = buffer.data();
    return true;
}

// On failure *file is null if file itself is not. append matters only when writing: it keeps the
// old content, while a plain write empties the file. The caller closes the stream.
bool OpenStdioFile(FILE** file, const char* path, bool write, bool append, bool binary)
{
    if (!file)
        return false;
    *file = nullptr;
    if (!path)
        return false;
    // Text and binary streams are the same here.
    (void)binary;
    const char* mode = !write ? "r" : append ? "a+" : "w";
    *file = std::fopen(path, mode);
    return *file != nullptr;
}

// A cancelled dialog leaves path and folder untouched.
bool ShowOpenFileDialog(HWND owner, CString& path, CString& folder, const char* filter, const char* initialName,
                        const char* defaultExtension, const char* title, const char* initialFolder)
{
    CString chosen, chosenFolder, fileName;
    if (!ShowFileDialogEx(owner, chosen, chosenFolder, fileName, filter, initialName, defaultExtension, true, title,
                          initialFolder, false, nullptr))
        return false;
    path = chosen;
    // The folder with its trailing separator: everything before the last
    // one (the title may also occur earlier in the path).
    const size_t slash = chosen.rfind('/');
    // For /data/run/a.csv the folder is /data/run/. A file directly under the root leaves folder
    // as it was.
    if (slash != std::string::npos && slash > 0 && slash + 1 < chosen.size())
        folder = chosen.substr(0, slash + 1);
    return true;
}

void TraceMessage(const char*) {}

// ---- logs ----

void WriteInfoLog(const char* format, ...)
{
    CString path;
    AppendPath(path, GetSystemLogsFolder(), "infolog.txt");
    va_list args;
    va_start(args, format);
    orvex::util::AppendStampedLine(path, "Information on %d/%d/%d %d:%d:%d : ", format, args);
    va_end(args);
}

// ---- comma-separated dumps ----

int32_t orvex::camera::TruncateToInt32(double value)
{
    // The bounds are open and one beyond the range, because truncation still brings -2147483648.9
    // to a valid number. NaN fails the comparison, so it gives INT32_MIN, as does anything too
    // large on either side.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(value);
}

void WriteUShortTableCSV(CString path, const unsigned short* values, int rows, int columns)
{
    std::string text;
    // Null values still replace the file, with an empty one.
    if (values)
        AppendTable(text, values, rows, columns);
    ReplaceFile(path, text);
}

// Each value is truncated to a signed number and then printed as unsigned, so -1.5 appears as
// 4294967295. Null values or an empty table replace the file with an empty one.
void WriteDoubleTableCSV(CString path, const double* values, int rows, int columns)
{
    std::vector<uint32_t> words;
    if (values && rows > 0 && columns > 0) {
        words.resize(size_t(rows) * columns);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t(orvex::camera::TruncateToInt32(values[i]));
    }
    std::string text;
    if (!words.empty())
        AppendTable(text, words.data(), rows, columns);
    ReplaceFile(path, text);
}

// Replaces the whole file, so rows already in it are lost.
void WriteReadingCSVHeader(const char* path, int wellCount)
{
    if (path)
        ReplaceFile(path, ReadingHeader(wellCount));
}

bool AppendReadingCSVRow(const char* path, bool keepExisting, int rows, int columns, int reading, int exposure,
                         const long* values)
{
    return AppendReadingRow(path, keepExisting, rows, columns, reading, exposure, values, ",%ld");
}

bool AppendReadingCSVRowUnsigned(const char* path, bool keepExisting, int rows, int columns, int reading,
                                 int exposure, const unsigned long* values)
{
    return AppendReadingRow(path, keepExisting, rows, columns, reading, exposure, values, ",%lu");
}

// Fractions are cut, and NaN or a value out of range is written as -2147483648.
bool AppendReadingCSVRowFromDoubles(const char* path, bool keepExisting, int rows, int columns, int reading,
                                    int exposure, const double* values)
{
    const int count = rows > 0 && columns > 0 ? rows * columns : 0;
    std::vector<long> words(static_cast<size_t>(count));
    for (int i = 0; values && i < count; ++i)
        words[size_t(i)] = orvex::camera::TruncateToInt32(values[i]);
    // words is passed, not values, so a null values gives a row of zeros; the two forms above give
    // a row without wells.
    return AppendReadingRow(path, keepExisting, rows, columns, reading, exposure, words.data(), ",%ld");
}

// ---- camera start-up texts ----

int MapCCDErrorCode(unsigned controllerCode)
{
    // The controller's code is the index: 0 gives 0x100, 7 gives 0x2100. Codes above 20 share
    // 0x100, the unknown error.
    static const int kCodes[21] = {0x100,  0x200,  0x400,  0x800,  0x1100, 0x1200, 0x1400,
                                   0x2100, 0x2200, 0x3100, 0x3200, 0x3400, 0x3800, 0x4100,
                                   0x4200, 0x4400, 0x4800, 0x4F00, 0x5100, 0x5200, 0x5400};
    return controllerCode <= 20 ? kCodes[controllerCode] : 0x100;
}

CString GetCCDInitMessage(int internalCode)
{
    if (internalCode == 0)
        return "\n\nCC 12-bit CCD DLL Initialized OK";
    struct Text {
        int code;
        const char* text;
    };
    static const Text kTexts[] = {
        {0x100, "CCD Intialization Failed : UNKNOWN_ERROR\n\n"
                "Possible Cause is missing CCD firmware files:\n\nFirmware.hex\nScanRam\nPixelRam\nStartState\n\n"
                "Please copy these files to the working directory and try again."},
        {0x200, "CCD Intialization Failed : INIT_DLL_ERROR"},
        {0x400, "CCD Intialization Failed : FAILED_OPEN_DRIVER\n\n"
                "Possible Cause : \n"
                "(1) Missing or uninistalled USB driver 'CCUSB.SYS' \n"
                "(2) Disconnected USB to camera\n"
                "(3) The power is turned off the CCD camera\n\n"
                "Please resolve the above potential problems and try again."},
        {0x800, "CCD Intialization Failed : FAILED_VENDER_REQUEST"},
        {0x1100, "CCD Intialization Failed : BAD_PARAMETERS"},
        {0x1200, "CCD Intialization Failed : USB_BUZY"},
        {0x1400, "CCD Intialization Failed : BULK_READ_ERROR"},
        // The names of the later controller errors, under the codes they
        // are mapped to, so that every error reaches the user by name.
        {0x3100, "CCD Intialization Failed : FIRMWARE_FILE_MISSING\n\n"},
        {0x3200, "CCD Intialization Failed : FIRMWARE_DOWNLOAD_FAILED\n\n"},
        {0x3400, "CCD Intialization Failed : BAD_HEX_FILE\n\n"},
        {0x3800, "CCD Intialization Failed : OS_NOT_SUPPORTED\n\n"},
        {0x4100, "CCD Intialization Failed : OS_VERSION_INFO\n\n"},
        {0x4200, "CCD Intialization Failed : PIXEL_RAM_LOAD\n\n"},
        {0x4400, "CCD Intialization Failed : SCAN_RAM_LOAD\n\n"},
        {0x4800, "CCD Intialization Failed : START_STATE_LOAD\n\n"},
        {0x4F00, "CCD Intialization Failed : NO_PIXEL_RAM_FILE\n\n"},
        {0x5100, "CCD Intialization Failed : NO_SCAN_RAM_FILE\n\n"},
        {0x5200, "CCD Intialization Failed : NO_START_STATE_FILE\n\n"},
        {0x5400, "CCD Intialization Failed : GET_DESCRIPTORS_FAILED\n\n"},
        {N_CCD_CC_INIT_EXCEPTION, "CCD Intialization Failed : N_CCD_CC_INIT_EXCEPTION"},
    };
    // A code that is not in the table gives just these two line breaks.
    CString text = "\n\n";
    // The loop does not stop at a match, so each code may stand in the table once only, or the
    // texts would be joined.
    for (const Text& t : kTexts)
        if (t.code == internalCode)
            text += t.text;
    return text;
}

// ---- illumination constants ----

float MartenUtility::GetVirtualExposure() { return RegistryIsBlueLEDArrayIllumination() ? 1024.0f : 16.0f; }

// The LED times are a quarter of the lamp times. An index out of range gives 0, an exposure at
// which AsyncRunHelper takes no frames.
int GetDefaultExposureTime(int exposureIndex)
{
    static const int kBlue[3] = {500, 250, 125};
    static const int kLamp[3] = {2000, 1000, 500};
    if (exposureIndex < 0 || exposureIndex > 2)
        return 0;
    return RegistryIsBlueLEDArrayIllumination() ? kBlue[exposureIndex] : kLamp[exposureIndex];
}

// The same figures as the default time of exposure index 0, so the two must be changed together.
int GetCalibrationReadExposure() { return RegistryIsBlueLEDArrayIllumination() ? 500 : 2000; }

int GetMinimumExposure() { return 100; }

// With the LED array the limit is fixed. For the lamp the setting is held between 2000 and 4096:
// 1500 becomes 2000 and 5000 becomes 4096. As it is unsigned, a negative number stored there also
// ends at 4096.
int GetMaximumExposure()
{
    if (RegistryIsBlueLEDArrayIllumination())
        return 500;
    const DWORD v = ReadRegistryDWORD(true, "Max Exposure", 2000);
    return v < 2000 ? 2000 : v > 4096 ? 4096 : int(v);
}
