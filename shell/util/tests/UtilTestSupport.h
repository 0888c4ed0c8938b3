// Small helpers the utility library's tests share.
#pragma once

#include "TestSupport.h"
#include "Util.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace utiltest {

using orvex::testing::ReadAll;
using orvex::testing::WriteAll;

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

// Shared with the other modules' tests.
using orvex::testing::ScopedCommaLocale;

} // namespace utiltest
