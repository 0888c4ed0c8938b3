// The camera subsystem's settings, folders, logs and dumps: plain functions
// without state, the registry and the file system hold everything. The one
// copy of them: the instrument plug-in calls these instead of its own.
#pragma once

#include "Util.h"

#include <cstdio>

// ---- registry ----

// The value when the key (with "\" subKey when given) opens read-only and
// the value is a DWORD; the default otherwise.
DWORD ReadRegistryDWORD(bool machine, const char* valueName, DWORD defaultValue, const char* subKey = nullptr);

bool RegistryIsSkipCCDControl();
void RegistrySetSkipCCDControl(bool on);
bool RegistryIsSkipDigitalIO();
void RegistrySetSkipDigitalIO(bool on);
bool RegistryIsZ500USB();
void RegistrySetZ500USB(bool on);
bool RegistryIsAcquisitionHistoryLogging();
void RegistrySetAcquisitionHistoryLogging(bool on);
bool RegistryIsForceIdleMax();
void RegistrySetForceIdleMax(bool on);
DWORD RegistryGetPollInterval();
void RegistrySetPollInterval(DWORD value);
// Stored one-based, answered zero-based.
int RegistryGetPostReadCSVLine();
void RegistrySetPostReadCSVLine(DWORD value);
DWORD RegistryGetSimulationModeScalar();
void RegistrySetSimulationMode(bool on);
DWORD RegistryGetCCDTemperature();
bool RegistryIsAskCC4Version();
bool RegistryIsTrueOtsuROI();
void RegistrySetTrueOtsuROI(bool on);
bool RegistryIsBlueLEDArrayIllumination();

// The exposure table of a camera type (1: "ExposureTime", any other:
// "ExposureTime2"); filter 0 to 4, exposure index 0 to 2. Outside those
// slots the reader answers 0 and the writer does nothing.
int RegistryGetExposureTime(int table, int filter, int exposureIndex);
void RegistrySetExposureTime(int table, int filter, int exposureIndex, DWORD milliseconds);

// ---- folders and files ----

// A folder the user may move with an HKLM text value; the default folder is
// created either way (failures ignored).
CString GetProgramSubfolderSetting(const CString& valueName, const CString& subfolder);
// The mask folder, remembered in HKLM "Mask Path" and created.
CString GetMaskFolder();
CString ReadMaskPath();
CString GetRegistryMaskFileName(int wellCount, int filter, bool enabled);
CString GetFirmwareFolder();
// The digital I/O board's newest firmware file ("K4QD%d.hex", 255 down to
// 1) in the firmware folder; empty when there is none.
CString FindDigitalIOFirmwareFile();
CString ReadSimDyeName();
// A new, empty, owner-only file in the temporary folder.
bool GenerateTempFileName(CString& path);
// *file is set in every case (null on failure).
bool OpenStdioFile(FILE** file, const char* path, bool write, bool append, bool binary);
bool ShowOpenFileDialog(HWND owner, CString& path, CString& folder, const char* filter, const char* initialName,
                        const char* defaultExtension, const char* title, const char* initialFolder);
void TraceMessage(const char* text);

// ---- logs ----

// One stamped line in the system logs folder's "infolog.txt".
void WriteInfoLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- comma-separated dumps ----

void WriteUShortTableCSV(CString path, const unsigned short* values, int rows, int columns);
// Values truncated toward zero to 32 bits and printed unsigned.
void WriteDoubleTableCSV(CString path, const double* values, int rows, int columns);
void WriteReadingCSVHeader(const char* path, int wellCount);
bool AppendReadingCSVRow(const char* path, bool keepExisting, int rows, int columns, int reading, int exposure,
                         const long* values);
bool AppendReadingCSVRowUnsigned(const char* path, bool keepExisting, int rows, int columns, int reading,
                                 int exposure, const unsigned long* values);
bool AppendReadingCSVRowFromDoubles(const char* path, bool keepExisting, int rows, int columns, int reading,
                                    int exposure, const double* values);

// ---- camera start-up texts ----

// Internal codes of a failed camera start.
constexpr int N_CCD_CC_INIT_EXCEPTION = 0xF000;
int MapCCDErrorCode(unsigned controllerCode);
CString GetCCDInitMessage(int internalCode);

// ---- illumination constants ----

namespace MartenUtility {
float GetVirtualExposure();
} // namespace MartenUtility
int GetDefaultExposureTime(int exposureIndex);
int GetCalibrationReadExposure();
int GetMinimumExposure();
int GetMaximumExposure();

namespace orvex::camera {
// A double as a 32-bit integer truncated toward zero; NaN and values out of
// range give 0x80000000, as the instrument's processor does.
int32_t TruncateToInt32(double value);
} // namespace orvex::camera
