/*
 * Loads plug-ins with dlopen, keeps one record per path for the life of the process, and checks a
 * module's exported symbols with nm.
 */
#include "PlugInModule.h"

#include "TestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace aptest {

const PlugInModule& LoadedModule(const std::string& path)
{
    // A std::map never moves its elements, so references handed out earlier stay valid as more
    // paths are added.
    static std::map<std::string, PlugInModule> modules;
    const auto found = modules.find(path);
    if (found != modules.end())
        return found->second;
    // The entry is made before dlopen, so a failed open is remembered too and not tried again.
    PlugInModule& module = modules[path];
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle) {
        module.info = reinterpret_cast<GetApplicationInfoProc>(dlsym(module.handle, kGetApplicationInfoName));
        module.create = reinterpret_cast<CreateApplicationProc>(dlsym(module.handle, kCreateApplicationName));
    }
    return module;
}

void ExpectOnlyTheTwoEntryPoints(const std::string& path)
{
    const auto nm = orvex::testing::RunCommand("nm -D --defined-only " + path);
    ASSERT_EQ(0, nm.status) << nm.output;
    EXPECT_EQ((std::set<std::string>{"CreateApplication", "GetApplicationInfo"}), orvex::testing::SymbolNames(nm.output));
}

} // namespace aptest
