// The application profile: one key per section under the company key of
// the user hive, for every profile section of the system.
#pragma once

#include "Collections.h"

namespace orvex {

CString GetProfileString(const CString& section, const CString& entry, const CString& defaultValue);
// The number as stored (a DWORD, read back as int); defaultValue when the
// value is missing or not a number.
int GetProfileInt(const CString& section, const CString& entry, int defaultValue);
bool WriteProfileString(const CString& section, const CString& entry, const CString& value);
bool WriteProfileInt(const CString& section, const CString& entry, int value);

} // namespace orvex
