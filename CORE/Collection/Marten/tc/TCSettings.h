// What the thermal cycler needs of the instrument's settings, logs and
// file names: its log, the error log, the log counter, the COM1 device
// and the newest firmware file in the firmware folder.
#pragma once

#include "MartenUtility.h"

#include <string>

// 0 to 9; a stored value of 10 or more (or a negative one) reads 0.
int RegistryGetTCLogCounter();
void RegistrySetTCLogCounter(int value);
// Where COM1 is on this machine: HKLM "COM1 Device", "/dev/ttyS0" when unset.
std::string RegistryGetCOM1Device();

// One line of the thermal cycler log "Z500log_<counter>.txt" in the system
// logs folder; newFile starts the file afresh with its header. Lines carry
// no stamp.
void WriteZ500Log(bool newFile, int counter, const char* format, ...) __attribute__((format(printf, 3, 4)));
// One stamped line in "errorlog.txt".
void WriteErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The one text shown for any failure to reach the thermal cycler.
CString GetCommunicationFailureMessage();

// The full path of the newest thermal cycler firmware file that exists in
// the firmware folder; empty when there is none.
CString FindTCFirmwareFile();

namespace orvex::tc {
// A log line (integers and texts only), cut at 2048 bytes.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace orvex::tc
