// The shared utility library: folders, settings, logs, save checks, file
// dialogs, plug-in search, text and list helpers, entry validation and the
// calibration dyes. One shared library per process, so the presenter and
// the main window handle exist once whoever calls.
#pragma once

#include "Collections.h"
#include "PlateGeometry.h"
#include "Presenter.h"
#include "Registry.h"
#include "UtilTypes.h"

#include <cstdarg>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

// The framework's window handle, opaque here (the same declaration as the
// framework's own, so both headers may meet in one source).
struct HWND__;
using HWND = HWND__*;

// ---- folders and files ----

// The folder of a kind (0 to 14 but 3) into path; with create, every
// missing level is made. False, with an empty path, for any other kind.
bool GetSystemFolder(int kind, CString& path, bool create);
// The same into a buffer of size bytes; also false, with an empty buffer,
// when the path does not fit.
bool GetSystemFolder(int kind, char* buffer, size_t size, bool create);
template <size_t N>
bool GetSystemFolder(int kind, char (&buffer)[N], bool create)
{
    return GetSystemFolder(kind, buffer, N, create);
}
CString GetSystemLogsFolder();
CString GetProgramFolder();
CString GetApplicationPlugInFolder();
CString GetTemplatesFolder();
CString GetCalibrationFileName();

void AppendPath(CString& out, const CString& folder, const CString& name);
bool SplitFileName(const CString& path, CString& name, CString& folder);
bool SplitPath(const CString& path, CString& folder, CString& title, CString& extension);
// Opens for reading, for writing from empty, or with append for writing at
// the end of what is there. Files are untranslated bytes here, so raw
// changes nothing.
bool OpenCFile(std::fstream& file, const CString& path, bool write, bool append, bool raw);
bool VerifySavePath(const CString& path);
bool IsDirectory(const CString& path);
bool IsPlainFileEntry(const CString& name);
// What an administrator's start does to the shared data folders: the
// calibration, templates, detector, system logs and mask folders and their
// files become group-writable (never world-writable), the firmware folder
// owner-only. Missing or unreadable paths are passed over.
void OpenDataFoldersToUsers();

// The search between FindFirstMatchingFile and FindNextMatchingFile.
struct CFileSearch;
struct CFileSearchDeleter {
    void operator()(CFileSearch* search) const;
};
using FileSearchRecord = std::unique_ptr<CFileSearch, CFileSearchDeleter>;
// 0 with the first file of folder matching "*" + pattern (byte order), 1
// when none.
int FindFirstMatchingFile(const CString& folder, const CString& pattern, CString& name, FileSearchRecord& record);
// 0 with the next name, 1 at the end (the record is then freed).
int FindNextMatchingFile(const CString& folder, const CString& pattern, int ignored, CString& name,
                         FileSearchRecord& record);
bool FindPlugInDll(const CString& folder, CString& name);
bool FindInstrumentPlugIn(CString& path, const CString& folder);

// ---- settings ----

class CRegistryKey {
public:
    CRegistryKey() = default;
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    bool Open(HKEY root, const char* subKey, bool create, bool readOnly);
    DWORD QueryDWORD(const char* name, DWORD defaultValue);
    // The text stays valid until the next query or Close.
    const char* QueryString(const char* name, const char* defaultText);
    bool SetDWORD(const char* name, DWORD value);
    bool SetString(const char* name, const char* text);
    void Close();

    LONG LastError() const { return m_lError; }
    bool IsOpen() const { return m_hKey != nullptr; }

private:
    DWORD m_dwBufferSize = 0;
    LONG m_lError = 0;
    HKEY m_hKey = nullptr;
    char* m_pBuffer = nullptr;
};

// "Software\Tarvell\TVQ Orvex K4Q".
CString GetCompanyKey();
void WriteRegistryDWORD(bool machine, const char* name, DWORD value);
bool ReadRegistryFlag(bool machine, const char* name, DWORD defaultValue, const char* subKey = nullptr);
bool IsSimulationModeOn();
bool IsBootUserDataPath();
// The machine's "Power User" flag: the spectra viewer offers its extra controls.
bool IsPowerUser();
void SetBootUserDataPath(bool on);
void WritePureDye(const char* text);
// The dye of the pure dye plate being run (HKCU "Pure Dye"): "NONE" when the
// company key cannot be opened, empty when the value is missing.
CString ReadPureDyeName();
void WriteSimDyeName(const char* text);
void WritePureDyeFilePath(const char* text);
CString ReadPureDyeFilePath();
bool CanWriteMachineSettings();
bool WriteClassesRootValue(const char* subKey, const char* text, const char* valueName);

CString GetUserDirectory(const char* valueName, const char* leaf, const char* parent);
CString GetUserLBVDirectory();
CString GetUserTiffDirectory();
CString GetUserCSVDirectory();
CString GetDocumentsDirectory();
// No drives here: always empty, so user folders live under the data root.
CString GetCurrentDrive();

// ---- logs ----

void WriteLog(bool header, const CString& path, const char* format, ...) __attribute__((format(printf, 3, 4)));
void WriteAnalysisLog(bool header, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- windows and dialogs ----

HWND GetMainWindowHandle();
// The main frame registers itself (null when it goes).
void SetMainWindowHandle(HWND window);

// filter: pairs of zero-terminated texts ended by an empty one, e.g.
// "CT Export File\0*.csv\0All Files\0*.*\0\0". With multiple selection and a
// list, every chosen file's full path goes into the list. overflow (when
// given) tells that more was chosen than the 2048-character result holds;
// the answer is then false.
bool ShowFileDialogEx(HWND owner, CString& path, CString& folder, CString& fileName, const char* filter,
                      const char* initialName, const char* defaultExtension, bool open, const char* title,
                      const char* initialFolder, bool multiple, CStringList* selection, bool* overflow = nullptr);
bool BrowseForFile(CString& path, const char* title, const char* filter, const char* defaultExtension, bool open);
// Walks a zero-separated multi-selection result: the folder first, then
// each name. Answers false at its end.
bool NextMultiSelectFile(const char*& cursor, const CString& folder, CString& path);

// A tone of frequency Hz for milliseconds, through the presenter.
void Beep(unsigned frequency, unsigned milliseconds);

// ---- text and lists ----

int CopyToBuffer(const char* source, char* target, int size);
// Copies at most targetSize - 1 characters of the token (the cursor moves on
// past the whole token all the same).
bool GetNextToken(char* target, int targetSize, const char*& cursor, char separator, int length);
bool GetNextToken(char* target, int targetSize, char*& cursor, char separator, int length);
bool IsValidName(const CString& name);
void ReplaceCommasWithSpaces(char* text);
void ReplaceCommasWithSpaces(CString& text);
bool TrimSpaces(CString& text);
bool TrimSpaces(char* text);
void SortStringList(CStringList& list, bool upperCase);
void CompleteDyeList(CStringList& list);
CString GetWellName(int row, int column);
void MakeTimeStamp(TimeStamp& stamp);
bool ValidateBaselineThreshold(const CString& detector, const CString& start, const CString& end,
                               const CString& threshold, HWND owner);

// ---- calibration dyes ----

// Reads the dye records of a system calibration file into a list of
// CDyeListEntry (the caller frees them). The calibration file reader of
// this library (LoadCalibrationDyeList) unless another is installed; null
// installs it again.
using CalibrationDyeListReader = std::function<bool(const CString& path, CObList& list)>;
void SetCalibrationDyeListReader(CalibrationDyeListReader reader);

bool LoadCalibrationDyes(CObList& list);
void GetCalibratedDyeNames(CStringList& names);
// The first record with index 0: its name, the record removed and deleted.
bool TakeDyeListEntry(CObList& list, CString& name);
void FreeDyeList(CObList& list);
bool FindDyeListEntry(const CObList& list, const char* name, int index, float* values, int count);

namespace orvex::util {
// Tests: the program file the folders are found from (empty: the real one).
void SetProgramPathForTesting(const std::string& path);
// Tests: whether a log may be written (CI may run as root, where every file
// is writable). Null: ask the file system.
void SetWritableCheckForTesting(std::function<bool(const std::string&)> check);
bool IsWritable(const std::string& path);
// One line, the stamp (local month, day, year, hour, minute, second) and
// the formatted text, appended to path under the logs' rules: no header,
// the text cut at 2048 bytes, CR LF, a read-only file or a folder left
// alone.
void AppendStampedLine(const std::string& path, const char* stampFormat, const char* format, va_list args);
} // namespace orvex::util
