/*
 * Reads and writes single profile values, each call opening the section's key under the company
 * key in HKEY_CURRENT_USER for itself. Reads fall back to the caller's default when the key cannot
 * be opened; writes answer false when either the opening or the storing fails.
 */
#include "Profile.h"

#include "Util.h"

namespace {

CString SectionKey(const CString& section) { return GetCompanyKey() + "\\" + section; }

} // namespace

CString orvex::GetProfileString(const CString& section, const CString& entry, const CString& defaultValue)
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, SectionKey(section).c_str(), false, true))
        return defaultValue;
    return key.QueryString(entry.c_str(), defaultValue.c_str());
}

int orvex::GetProfileInt(const CString& section, const CString& entry, int defaultValue)
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, SectionKey(section).c_str(), false, true))
        return defaultValue;
    // The default passes through the same casts as a stored number, so -1 travels as 0xFFFFFFFF
    // and comes back as -1.
    return static_cast<int>(key.QueryDWORD(entry.c_str(), static_cast<DWORD>(defaultValue)));
}

bool orvex::WriteProfileString(const CString& section, const CString& entry, const CString& value)
{
    CRegistryKey key;
    return key.Open(HKEY_CURRENT_USER, SectionKey(section).c_str(), true, false) &&
           key.SetString(entry.c_str(), value.c_str());
}

bool orvex::WriteProfileInt(const CString& section, const CString& entry, int value)
{
    CRegistryKey key;
    return key.Open(HKEY_CURRENT_USER, SectionKey(section).c_str(), true, false) &&
           key.SetDWORD(entry.c_str(), static_cast<DWORD>(value));
}
