// What tests (of this library and of its users) may replace: the way the
// chart renderer module is opened and its procedures found.
#pragma once

#include <string>

namespace qz {

class ChartModuleLoader {
public:
    virtual ~ChartModuleLoader() = default;
    // The module at an absolute path, or null with the reason.
    virtual void* Open(const std::string& path, std::string& reason) = 0;
    // A procedure of an open module; null when it has none of that name.
    virtual void* Lookup(void* module, const char* name) = 0;
    virtual void Close(void* module) = 0;
};

// Installs the loader the chart binding uses from now on (null: the
// program's own) and answers the previous one.
ChartModuleLoader* SetChartModuleLoader(ChartModuleLoader* loader);

} // namespace qz
