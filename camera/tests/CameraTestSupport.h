// Small helpers the camera library's tests share.
#pragma once

#include "TestSupport.h"
#include "Util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace cameratest {

using orvex::testing::ReadAll;
using orvex::testing::WriteAll;

// Writes below the company key, or below its subKey when one is given. A key that does not open is
// passed over silently, so the test then runs with the value that was there before.
inline void SetMachineDWORD(const char* name, DWORD value, const char* subKey = nullptr)
{
    CRegistryKey key;
    CString path = GetCompanyKey();
    if (subKey)
        path += CString("\\") + subKey;
    if (key.Open(HKEY_LOCAL_MACHINE, path.c_str(), true, false))
        key.SetDWORD(name, value);
}

// The exposure of a filter's step, in milliseconds, as the table keeps it.
inline void SetExposure(int filter, int index, DWORD ms)
{
    char name[32];
    // Filter 2, index 3 gives the value name Exposure_FW2_EXP3.
    std::snprintf(name, sizeof name, "Exposure_FW%d_EXP%d", filter, index);
    SetMachineDWORD(name, ms, "ExposureTime");
}

inline void SetMachineText(const char* name, const std::string& text)
{
    CRegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false))
        key.SetString(name, text.c_str());
}

class ScopedProgramPath {
public:
    explicit ScopedProgramPath(const std::string& path) { orvex::util::SetProgramPathForTesting(path); }
    // Sets an empty path, not the one in force before, so nested scopes do not restore the outer
    // path.
    ~ScopedProgramPath() { orvex::util::SetProgramPathForTesting({}); }
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        // The old text is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty when the variable did not exist, which differs from existing with empty text: the
    // destructor then unsets it.
    std::optional<std::string> m_old;
};

} // namespace cameratest
