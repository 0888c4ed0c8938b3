// The plug-in module seam: the only file that opens shared libraries.
#include "PlugInModules.h"

#include "Util.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Opens plug-in libraries through dlopen, or hands out tables of entry points held in memory,
// behind one interface. A module carries either a library handle or a table, so it must go back to
// the object that opened it, for Entry as well as for Close. The dlopen side checks the path as
// text, resolves it and the install folder to real paths, compares the two and only then loads.
// The object in use is a global pointer guarded by a mutex, with the dlopen modules standing in
// while it is null.
struct orvex::PlugInModule {
    void* library = nullptr;                             // dlopen modules
    const std::map<std::string, void*>* entries = nullptr; // in-process modules
};

namespace {

std::mutex g_modulesMutex;
orvex::IPlugInModules* g_modules = nullptr;

orvex::DlopenPlugInModules& RealModules()
{
    static orvex::DlopenPlugInModules real;
    return real;
}

// The path with every symbolic link resolved; empty, with why, when it
// cannot be.
CString RealPath(const CString& path, CString& why)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return buffer;
    // Copied at once, since later library calls may change errno.
    const int error = errno;
    if (error == ELOOP)
        why = "its symbolic links form a loop";
    else if (error == ENOENT)
        why = "it does not exist";
    else
        why = std::strerror(error);
    return CString();
}

bool HasParentStep(const CString& path)
{
    // Compares whole steps between slashes: "/a/../b" is caught, while "/a/..b" passes because its
    // step is three characters long. The loop runs while start <= size so that a ".." at the very
    // end is seen too.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == CString::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

// Below, not at: the folder itself is no module.
bool IsBelow(const CString& real, const CString& folder)
{
    // The root is the one real path that ends in a slash, so the test below would look for a
    // second slash after it. For "/opt/app" that test refuses "/opt/app2/x.so", whose character
    // after the prefix is '2' and not '/'.
    if (folder == "/")
        return real.size() > 1 && real[0] == '/';
    return real.size() > folder.size() + 1 && real.compare(0, folder.size(), folder) == 0 &&
           real[folder.size()] == '/';
}

} // namespace

orvex::IPlugInModules& orvex::PlugInModules()
{
    // The lock covers only the reading of the pointer. The caller keeps the reference after it is
    // released, so an object set here must live until its last user is done.
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    return g_modules ? *g_modules : RealModules();
}

void orvex::SetPlugInModules(IPlugInModules* modules)
{
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    g_modules = modules;
}

CString orvex::PlugInInstallFolder()
{
    CString folder = GetProgramFolder();
    const size_t slash = folder.rfind('/');
    // "/opt/app/Debug" gives "/opt/app". With slash at 0, as in "/Debug", the folder is kept,
    // since cutting there would leave an empty path.
    if (slash != CString::npos && slash > 0) {
        const CString leaf = folder.substr(slash + 1);
        if (leaf == "Debug" || leaf == "Release")
            folder.resize(slash);
    }
    return folder;
}

// ---- dlopen modules ----

orvex::DlopenPlugInModules::DlopenPlugInModules(CString installFolder) : m_installFolder(std::move(installFolder)) {}

orvex::PlugInModule* orvex::DlopenPlugInModules::Open(const CString& path, CString& reason)
{
    reason.clear();
    auto refuse = [&](const CString& why) -> PlugInModule* {
        reason = "\"" + path + "\" is not loaded: " + why + ".";
        return nullptr;
    };
    if (path.empty() || path[0] != '/')
        return refuse("the path is not absolute");
    if (HasParentStep(path))
        return refuse("the path has \"..\" in it");
    const CString install = m_installFolder.empty() ? PlugInInstallFolder() : m_installFolder;
    if (install.empty())
        return refuse("there is no install folder");
    CString why;
    const CString installReal = RealPath(install, why);
    if (installReal.empty())
        return refuse("the install folder \"" + install + "\" cannot be resolved (" + why + ")");
    const CString real = RealPath(path, why);
    if (real.empty())
        return refuse(why);
    if (!IsBelow(real, installReal))
        return refuse("it lies outside the install folder \"" + installReal + "\"");
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("it is not a file");
    ::dlerror();
    // Loads the resolved path, the same string the checks above looked at, and not the one the
    // caller gave. RTLD_NOW makes a missing symbol fail here, with a reason, instead of at a later
    // call into the plug-in.
    void* library = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = ::dlerror();
        return refuse(error ? error : "it is not a library");
    }
    return new PlugInModule{library, nullptr};
}

void* orvex::DlopenPlugInModules::Entry(PlugInModule* module, const char* name)
{
    if (!module || !module->library || !name)
        return nullptr;
    return ::dlsym(module->library, name);
}

void orvex::DlopenPlugInModules::Close(PlugInModule* module)
{
    if (!module)
        return;
    // dlopen counts its openings, so each module gives back just its own; addresses got from Entry
    // must not be used after this.
    if (module->library)
        ::dlclose(module->library);
    delete module;
}

// ---- in-process modules ----

orvex::InProcessPlugInModules::InProcessPlugInModules() = default;

orvex::InProcessPlugInModules::~InProcessPlugInModules()
{
    for (PlugInModule* module : m_open)
        delete module;
}

void orvex::InProcessPlugInModules::Add(const CString& path, std::map<std::string, void*> entries)
{
    m_modules[path] = std::move(entries);
}

orvex::PlugInModule* orvex::InProcessPlugInModules::Open(const CString& path, CString& reason)
{
    reason.clear();
    auto found = m_modules.find(path);
    if (found == m_modules.end()) {
        reason = "\"" + path + "\" is not loaded: it does not exist.";
        return nullptr;
    }
    m_opened.push_back(path);
    // The module points into m_modules. Map nodes stay where they are when other paths are added,
    // but adding the same path again changes the table that open modules see.
    m_open.push_back(new PlugInModule{nullptr, &found->second});
    return m_open.back();
}

void* orvex::InProcessPlugInModules::Entry(PlugInModule* module, const char* name)
{
    if (!module || !module->entries || !name)
        return nullptr;
    auto found = module->entries->find(name);
    return found == module->entries->end() ? nullptr : found->second;
}

void orvex::InProcessPlugInModules::Close(PlugInModule* module)
{
    // Looked up first, so null or a module that is not open here is ignored and never deleted.
    auto found = std::find(m_open.begin(), m_open.end(), module);
    if (found == m_open.end())
        return;
    delete *found;
    m_open.erase(found);
}

int orvex::InProcessPlugInModules::OpenCount() const { return static_cast<int>(m_open.size()); }
