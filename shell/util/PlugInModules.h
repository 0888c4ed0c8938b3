// Plug-in modules: the one seam through which the system opens a shared
// library, looks up its entry points and lets it go again. The program uses
// the dlopen modules; tests put in-process modules in their place, filled
// with entry points, so that a loader's choices can be driven without any
// library on disk.
#pragma once

#include "Collections.h"

#include <map>
#include <string>
#include <vector>

namespace orvex {

// An opened module, opaque to its users.
struct PlugInModule;

class IPlugInModules {
public:
    virtual ~IPlugInModules() = default;
    // Opens the module at an absolute path. Null, with the reason in reason,
    // when the path is refused or the module cannot be opened.
    virtual PlugInModule* Open(const CString& path, CString& reason) = 0;
    // The entry point of that name in an opened module; null when it has none.
    virtual void* Entry(PlugInModule* module, const char* name) = 0;
    // Lets an opened module go; null is ignored.
    virtual void Close(PlugInModule* module) = 0;
};

// The modules every loader uses: the dlopen modules over the install folder
// unless a test put others in their place.
IPlugInModules& PlugInModules();
// Tests: the modules to use from now on (not owned); null restores the real
// ones.
void SetPlugInModules(IPlugInModules* modules);

// The folder plug-ins must lie below: the program's own folder, or the one
// above it when the program runs from a build's "Debug" or "Release" folder
// (only the program's own folder counts, never one further up the path).
CString PlugInInstallFolder();

// Opens libraries with RTLD_NOW | RTLD_LOCAL, and only after resolving the
// path (symbolic links included) to a real path that lies below the install
// folder's real path; anything else is refused unopened.
class DlopenPlugInModules : public IPlugInModules {
public:
    // installFolder empty: PlugInInstallFolder() at each opening.
    explicit DlopenPlugInModules(CString installFolder = CString());

    PlugInModule* Open(const CString& path, CString& reason) override;
    void* Entry(PlugInModule* module, const char* name) override;
    void Close(PlugInModule* module) override;

private:
    CString m_installFolder;
};

// Modules that exist only in this process, for tests: each path has a table
// of entry points. Records every opening so that a test can tell that
// nothing was opened, or that everything opened was closed again.
class InProcessPlugInModules : public IPlugInModules {
public:
    InProcessPlugInModules();
    ~InProcessPlugInModules() override;
    InProcessPlugInModules(const InProcessPlugInModules&) = delete;
    InProcessPlugInModules& operator=(const InProcessPlugInModules&) = delete;

    // A module at path with its entry points (name to function address).
    void Add(const CString& path, std::map<std::string, void*> entries);

    PlugInModule* Open(const CString& path, CString& reason) override;
    void* Entry(PlugInModule* module, const char* name) override;
    void Close(PlugInModule* module) override;

    // Every path opened, in order, and how many are open now.
    const std::vector<CString>& Opened() const { return m_opened; }
    int OpenCount() const;

private:
    std::map<CString, std::map<std::string, void*>> m_modules;
    std::vector<CString> m_opened;
    std::vector<PlugInModule*> m_open;
};

// Closes the module it holds when it goes.
class ScopedPlugInModule {
public:
    ScopedPlugInModule(IPlugInModules& modules, PlugInModule* module) : m_modules(modules), m_module(module) {}
    ~ScopedPlugInModule() { m_modules.Close(m_module); }
    ScopedPlugInModule(const ScopedPlugInModule&) = delete;
    ScopedPlugInModule& operator=(const ScopedPlugInModule&) = delete;

    explicit operator bool() const { return m_module != nullptr; }
    PlugInModule* get() const { return m_module; }
    void* Entry(const char* name) const { return m_module ? m_modules.Entry(m_module, name) : nullptr; }

private:
    IPlugInModules& m_modules;
    PlugInModule* m_module;
};

} // namespace orvex
