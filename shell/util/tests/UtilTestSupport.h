// Small helpers the utility library's tests share.
#pragma once

#include "Util.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace utiltest {

inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteAll(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Installs a program path and a writability answer for one scope.
class ScopedProgramPath {
public:
    explicit ScopedProgramPath(const std::string& path) { orvex::util::SetProgramPathForTesting(path); }
    ~ScopedProgramPath() { orvex::util::SetProgramPathForTesting({}); }
};

class ScopedWritable {
public:
    explicit ScopedWritable(std::function<bool(const std::string&)> f)
    {
        orvex::util::SetWritableCheckForTesting(std::move(f));
    }
    ~ScopedWritable() { orvex::util::SetWritableCheckForTesting(nullptr); }
};

// The process in a comma-decimal locale for one scope: an installed one,
// else one compiled into dir with localedef (machines often have none).
class ScopedCommaLocale {
public:
    explicit ScopedCommaLocale(const std::filesystem::path& dir)
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_saved = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
            if (std::setlocale(LC_ALL, name) && CommaDecimal())
                return;
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.utf8").string() + "' >/dev/null 2>&1";
        std::system(cmd.c_str());
        ::setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.utf8"))
            CommaDecimal();
    }
    ~ScopedCommaLocale()
    {
        std::setlocale(LC_ALL, m_saved.c_str());
        ::unsetenv("LOCPATH");
    }
    bool ok() const { return m_ok; }

private:
    // The locale really writes a half as "0,5".
    bool CommaDecimal()
    {
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        m_ok = std::string(probe) == "0,5";
        return m_ok;
    }

    std::string m_saved;
    bool m_ok = false;
};

} // namespace utiltest
