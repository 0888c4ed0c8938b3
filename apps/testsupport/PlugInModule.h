// An application plug-in as the program meets it: opened with dlopen by its
// path and driven through its two entry points, found by name.
#pragma once

#include "IAP.h"

#include <string>

namespace aptest {

struct PlugInModule {
    void* handle = nullptr;
    GetApplicationInfoProc info = nullptr;
    CreateApplicationProc create = nullptr;
};

// The module at path, opened once for the process, as the program keeps a
// plug-in loaded while documents use it; null entry points when it does not
// open (dlerror() says why).
const PlugInModule& LoadedModule(const std::string& path);

// The module exports exactly its two entry points, nothing of the framework
// it is built on.
void ExpectOnlyTheTwoEntryPoints(const std::string& path);

} // namespace aptest
