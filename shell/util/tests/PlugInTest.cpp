/*
 * Tests which plug-in library is chosen from a folder, which type numbers are accepted, and that
 * nothing outside the install folder is opened. One group of tests copies small built libraries
 * and goes through the real loader; the other installs an in-process set of modules that records
 * what was opened. The fixture fakes the program path, which fixes the install folder that both
 * groups depend on. Tests of the choice also check that every opened module was closed again.
 */
#include "UtilTestSupport.h"

#include "PlugInModules.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>

namespace fs = std::filesystem;
using orvex::testing::TempRootTest;

namespace {

const fs::path kBuilt = UTIL_TEST_PLUGINS;

class PlugInTest : public TempRootTest {
protected:
    // Makes Base()/install the install folder, so folders made by Folder() lie inside it and
    // "elsewhere" lies outside.
    PlugInTest() : m_program((Base() / "install" / "OrvexK4Q").string()) {}

    // A fresh instrument folder holding the given files: name -> what it is
    // ("806", "808", "5", "none": a built library; anything else: text).
    fs::path Folder(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // The counter gives each call its own folder, so files of an earlier case cannot be found
        // by a later one.
        fs::path folder = Base() / "install" / "Plug-ins" / "Instruments" / std::to_string(m_next++);
        fs::create_directories(folder);
        for (const auto& [name, kind] : files) {
            // Kind "806" stands for the built "plugin_806.so". A kind without such a file, like
            // "text", becomes the content of a plain text file.
            fs::path built = kBuilt / ("plugin_" + kind + ".so");
            if (fs::exists(built))
                fs::copy_file(built, folder / name);
            else
                utiltest::WriteAll(folder / name, kind);
        }
        return folder;
    }

    static bool Loaded(const fs::path& library)
    {
        // RTLD_NOLOAD yields a handle only if the library is already in the process and loads
        // nothing itself. A handle obtained this way still counts as a reference, so it is closed
        // again.
        void* h = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }

private:
    utiltest::ScopedProgramPath m_program;
    int m_next = 0;
};

TEST_F(PlugInTest, FindPlugInDllPassesOverDebugBuilds)
{
    struct Case {
        std::vector<std::string> names;
        const char* found; // null: none
    };
    // The first match in byte order is taken, and if it is a debug build, the one after it,
    // whatever that is. '.' sorts before '_', so "Marten2.so" comes ahead of "Marten2_d.so". A
    // debug build standing alone gives nothing.
    const std::vector<Case> cases = {
        {{"Marten2.so"}, "Marten2.so"},
        {{"Marten2_d.so", "Marten2.so"}, "Marten2.so"},
        {{"Marten2_DEBUG.so", "Other_d.so"}, "Other_d.so"}, // the next one is not tested
        {{"Marten2_d.so"}, nullptr},
        {{"readme.txt"}, nullptr},
        {{"b.so", "a.so"}, "a.so"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& n : c.names)
            files.push_back({n, "text"});
        fs::path folder = Folder(files);
        CString name;
        EXPECT_EQ(FindPlugInDll(folder.string(), name), c.found != nullptr) << c.names[0];
        if (c.found) {
            EXPECT_EQ(name, c.found);
        }
    }
}

TEST_F(PlugInTest, InstrumentPlugInIsAcceptedByItsType)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        const char* accepted; // null: refused
    };
    // There is one candidate per folder and no second try: with "a_d.so" passed over and "b.so" of
    // type 5 refused, the 806 in "a_d.so" is not used after all.
    const std::vector<Case> cases = {
        {{{"Marten2.so", "806"}}, "Marten2.so"},
        {{{"Marten2.so", "808"}}, "Marten2.so"},
        {{{"Marten2.so", "5"}}, nullptr},
        {{{"Marten2.so", "none"}}, nullptr},       // no "DCGetInstrumentInfo"
        {{{"x.so", "not a library"}}, nullptr},    // a text file named like one
        {{{"a_d.so", "806"}, {"b.so", "5"}}, nullptr},
        {{{"a_debug.so", "5"}, {"b.so", "808"}}, "b.so"},
        {{{"a.so", "5"}, {"b.so", "806"}}, nullptr}, // only the first match is tried
        {{}, nullptr},
    };
    const fs::path before = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.empty() ? "empty" : c.files[0].first + " " + c.files[0].second);
        fs::path folder = Folder(c.files);
        CString path = "unchanged";
        EXPECT_EQ(FindInstrumentPlugIn(path, folder.string()), c.accepted != nullptr);
        // After a refusal the caller's path keeps its old value, so only the return value tells
        // failure.
        EXPECT_EQ(path, c.accepted ? (folder / c.accepted).string() : "unchanged");
        // Asking for the type means loading the library, so it has to be unloaded afterwards,
        // accepted or not.
        for (const auto& f : c.files)
            EXPECT_FALSE(Loaded(folder / f.first)) << f.first << " stays loaded";
        EXPECT_EQ(fs::current_path(), before);
    }
}

TEST_F(PlugInTest, LibrariesOutsideTheInstallFolderAreNeverLoaded)
{
    for (const fs::path& folder : {Base() / "elsewhere", HomeDir() / "Plug-ins"}) {
        fs::create_directories(folder);
        // The same library is accepted inside the install folder, so only its place can be the
        // reason for the refusal.
        fs::copy_file(kBuilt / "plugin_806.so", folder / "Marten2.so");
        CString path;
        EXPECT_FALSE(FindInstrumentPlugIn(path, folder.string())) << folder;
        // The text of this path begins with the install folder, but ".." leads out of it.
        EXPECT_FALSE(FindInstrumentPlugIn(path, (Base() / "install" / ".." / "elsewhere").string()));
    }
}

// ---- the module seam ----

// Answers a type only for a record prepared as the host prepares it.
template <int Type>
int InstrumentInfo(TAGINSTINFO* info)
{
    // The host must fill the record before the call. If any of the three fields differs, type 0 is
    // answered, which lies outside the accepted 806 to 808 and makes the test fail.
    const bool prepared = info->nType == -9999 && info->nVersion == -9999 &&
                          std::strcmp(info->szDescription,
                                      "default TAGINSTINFO description: Marten Instrument Plug-in") == 0;
    info->nType = prepared ? Type : 0;
    return 0;
}

void* Entry(int (*f)(TAGINSTINFO*)) { return reinterpret_cast<void*>(f); }

class ScopedModules {
public:
    // Only the pointer is handed over, so the modules must outlive this object. The tests declare
    // them first for that reason.
    explicit ScopedModules(orvex::IPlugInModules* modules) { orvex::SetPlugInModules(modules); }
    ~ScopedModules() { orvex::SetPlugInModules(nullptr); }
};

TEST_F(PlugInTest, TheRealModulesOpenOnlyLibrariesBelowTheInstallFolder)
{
    const fs::path install = Base() / "inst";
    const fs::path plugins = install / "Plug-ins" / "Instruments";
    const fs::path outside = Base() / "outside";
    fs::create_directories(plugins);
    fs::create_directories(outside);
    fs::create_directories(Base() / "inst2");
    fs::copy_file(kBuilt / "plugin_806.so", plugins / "good.so");
    fs::copy_file(kBuilt / "plugin_808.so", outside / "elsewhere.so");
    // "inst2" begins with the same letters as "inst"; a comparison of bare prefixes without the
    // slash would let this library in.
    fs::copy_file(kBuilt / "plugin_5.so", Base() / "inst2" / "sibling.so");
    // The link itself lies inside the install folder while its target does not, so the path must
    // be resolved before it is judged.
    fs::create_symlink(outside / "elsewhere.so", plugins / "escape.so");
    fs::create_symlink(plugins / "good.so", plugins / "alias.so");
    // Each of these two links points to the other, so resolving them never reaches a file.
    fs::create_symlink(plugins / "loop_b.so", plugins / "loop_a.so");
    fs::create_symlink(plugins / "loop_a.so", plugins / "loop_b.so");
    utiltest::WriteAll(plugins / "text.so", "not a library");
    fs::create_directories(plugins / "folder.so");

    struct Case {
        std::string path;
        const char* why; // null: opened
    };
    // ".." is refused by itself, even in the path that leads back to "good.so". The install folder
    // is not below itself, so it counts as outside. Each refusal is told apart by a part of its
    // reason.
    const std::vector<Case> cases = {
        {(plugins / "good.so").string(), nullptr},
        {(plugins / "alias.so").string(), nullptr}, // a link that stays inside
        {(plugins / "escape.so").string(), "outside the install folder"},
        {(plugins / "loop_a.so").string(), "loop"},
        {(plugins / "text.so").string(), "not loaded"},
        {(plugins / "folder.so").string(), "not a file"},
        {(plugins / "missing.so").string(), "does not exist"},
        {(plugins / ".." / "Instruments" / "good.so").string(), "\"..\""},
        {(install / ".." / "outside" / "elsewhere.so").string(), "\"..\""},
        {(Base() / "inst2" / "sibling.so").string(), "outside the install folder"},
        {install.string(), "outside the install folder"},
        {"Plug-ins/Instruments/good.so", "not absolute"},
        {"", "not absolute"},
    };
    // The folder is passed in directly, so the fixture's program path plays no part in this test.
    orvex::DlopenPlugInModules modules(install.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The old text must be replaced by a reason on failure and cleared on success.
        CString reason = "stale";
        orvex::PlugInModule* module = modules.Open(c.path, reason);
        if (c.why) {
            EXPECT_EQ(module, nullptr);
            EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        } else {
            ASSERT_NE(module, nullptr) << reason;
            EXPECT_TRUE(reason.empty());
            EXPECT_NE(modules.Entry(module, "DCGetInstrumentInfo"), nullptr);
            EXPECT_EQ(modules.Entry(module, "NoSuchEntry"), nullptr);
            // Without this the check after the loop would still find "good.so" loaded, both from
            // its own name and from the alias.
            modules.Close(module);
        }
    }
    for (const char* name : {"good.so", "text.so"})
        EXPECT_FALSE(Loaded(plugins / name)) << name;
    EXPECT_FALSE(Loaded(outside / "elsewhere.so"));
    EXPECT_FALSE(Loaded(Base() / "inst2" / "sibling.so"));
}

TEST_F(PlugInTest, TheInstallFolderIsTheProgramsOwnFolder)
{
    struct Case {
        const char* program;
        const char* install;
    };
    // Only a "Debug" or "Release" directly around the program is cut, and only one level. Kind 5
    // of GetSystemFolder cuts further: for "/b/Debug/Main/p" it starts from "/b", while the
    // install folder here is "/b/Debug/Main".
    const std::vector<Case> cases = {
        {"/opt/orvex/OrvexK4Q", "/opt/orvex"},
        {"/b/Release/p", "/b"},
        {"/b/Debug/p", "/b"},
        {"/b/Debug/Main/p", "/b/Debug/Main"}, // a build folder further up does not count
        {"/b/Release/Debug/p", "/b/Release"},
        {"/b/Debugger/p", "/b/Debugger"},
    };
    for (const Case& c : cases) {
        utiltest::ScopedProgramPath program(c.program);
        EXPECT_EQ(orvex::PlugInInstallFolder(), c.install) << c.program;
    }
}

TEST_F(PlugInTest, InstrumentPlugInChoicesWithoutAnyLibrary)
{
    struct Case {
        std::vector<std::pair<std::string, void*>> files; // null: no entry point
        const char* accepted;                           // null: refused
        std::vector<std::string> opened;
    };
    void* const none = nullptr;
    // Types 805 and 809 mark the edges of the accepted range 806 to 808. The opened column shows
    // that a debug build is passed over by name alone, without opening it. A second debug build is
    // taken, as "b_d.so" shows.
    const std::vector<Case> cases = {
        {{{"m.so", Entry(InstrumentInfo<806>)}}, "m.so", {"m.so"}},
        {{{"m.so", Entry(InstrumentInfo<807>)}}, "m.so", {"m.so"}},
        {{{"m.so", Entry(InstrumentInfo<808>)}}, "m.so", {"m.so"}},
        {{{"m.so", Entry(InstrumentInfo<805>)}}, nullptr, {"m.so"}},
        {{{"m.so", Entry(InstrumentInfo<809>)}}, nullptr, {"m.so"}},
        {{{"m.so", none}}, nullptr, {"m.so"}},
        {{{"a_d.so", Entry(InstrumentInfo<806>)}, {"b.so", Entry(InstrumentInfo<807>)}}, "b.so", {"b.so"}},
        {{{"a_DEBUG.so", Entry(InstrumentInfo<806>)}}, nullptr, {}},
        {{{"a_d.so", Entry(InstrumentInfo<806>)}, {"b_d.so", Entry(InstrumentInfo<806>)}}, "b_d.so", {"b_d.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0].first);
        fs::path folder = Folder({});
        orvex::InProcessPlugInModules modules;
        for (const auto& [name, entry] : c.files) {
            // The empty file only lets the folder search find the name; what the module offers
            // comes from the map below.
            utiltest::WriteAll(folder / name, "");
            std::map<std::string, void*> entries;
            if (entry)
                entries["DCGetInstrumentInfo"] = entry;
            modules.Add((folder / name).string(), entries);
        }
        // Declared after modules, so the pointer is taken back before the modules are destroyed.
        ScopedModules scoped(&modules);
        CString path;
        EXPECT_EQ(FindInstrumentPlugIn(path, folder.string()), c.accepted != nullptr);
        EXPECT_EQ(path, c.accepted ? (folder / c.accepted).string() : "");
        std::vector<CString> opened;
        for (const std::string& name : c.opened)
            opened.push_back((folder / name).string());
        // Compares full paths in the order of opening, so an extra attempt on another file would
        // show as well.
        EXPECT_EQ(modules.Opened(), opened);
        // Zero means that each open was matched by a close, also where the type was refused.
        EXPECT_EQ(modules.OpenCount(), 0);
    }
}

TEST_F(PlugInTest, NothingIsOpenedFromAFolderOutsideTheInstallFolder)
{
    const fs::path inside = Folder({{"m.so", "text"}});
    const fs::path outside = Base() / "elsewhere";
    utiltest::WriteAll(outside / "m.so", "");
    orvex::InProcessPlugInModules modules;
    // Both modules would answer with an accepted type, so a wrong opening could not hide behind a
    // refusal by type.
    for (const fs::path& f : {inside / "m.so", outside / "m.so"})
        modules.Add(f.string(), {{"DCGetInstrumentInfo", Entry(InstrumentInfo<806>)}});
    ScopedModules scoped(&modules);
    CString path;
    EXPECT_FALSE(FindInstrumentPlugIn(path, outside.string()));
    // Four steps up from the numbered folder pass Instruments, Plug-ins and install and end at
    // Base(), so this names the same outside folder by a path that starts inside.
    EXPECT_FALSE(FindInstrumentPlugIn(path, (inside / ".." / ".." / ".." / ".." / "elsewhere").string()));
    EXPECT_TRUE(modules.Opened().empty());
}

} // namespace
