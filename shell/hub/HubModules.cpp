#include "HubModules.h"

#include "Util.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Plug-ins are code the program runs: only what really lies below the
// install folder is opened, wherever a link in it points.
bool BelowInstallFolder(const CString& path)
{
    CString applications;
    GetSystemFolder(5, applications, false); // <install>/Plug-ins/Applications
    std::error_code ec;
    const fs::path base = fs::canonical(fs::path(applications).parent_path().parent_path(), ec);
    if (ec || base.empty())
        return false;
    const fs::path real = fs::canonical(path, ec);
    if (ec)
        return false;
    auto [b, r] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    return b == base.end();
}

} // namespace

HubModule HubLoadModule(const CString& path, CString* reason)
{
    if (!fs::path(path).is_absolute() || !BelowInstallFolder(path)) {
        if (reason)
            *reason = "not below the install folder";
        return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && reason) {
        const char* error = ::dlerror();
        *reason = error ? error : "cannot open";
    }
    return handle;
}

void* HubFindEntry(HubModule module, const char* name) { return module ? ::dlsym(module, name) : nullptr; }

void HubFreeModule(HubModule module)
{
    if (module)
        ::dlclose(module);
}
