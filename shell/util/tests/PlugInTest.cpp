#include "UtilTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace fs = std::filesystem;
using orvex::testing::TempRootTest;

namespace {

const fs::path kBuilt = UTIL_TEST_PLUGINS;

class PlugInTest : public TempRootTest {
protected:
    PlugInTest() : m_program((Base() / "install" / "OrvexK4Q").string()) {}

    // A fresh instrument folder holding the given files: name -> what it is
    // ("806", "808", "5", "none": a built library; anything else: text).
    fs::path Folder(const std::vector<std::pair<std::string, std::string>>& files)
    {
        fs::path folder = Base() / "install" / "Plug-ins" / "Instruments" / std::to_string(m_next++);
        fs::create_directories(folder);
        for (const auto& [name, kind] : files) {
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
        void* h = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }

private:
    utiltest::ScopedProgramPath m_program;
    int m_next = 0;
};

} // namespace

TEST_F(PlugInTest, FindPlugInDllPassesOverDebugBuilds)
{
    struct Case {
        std::vector<std::string> names;
        const char* found; // null: none
    };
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
        EXPECT_EQ(path, c.accepted ? (folder / c.accepted).string() : "unchanged");
        for (const auto& f : c.files)
            EXPECT_FALSE(Loaded(folder / f.first)) << f.first << " stays loaded";
        EXPECT_EQ(fs::current_path(), before);
    }
}

TEST_F(PlugInTest, LibrariesOutsideTheInstallFolderAreNeverLoaded)
{
    for (const fs::path& folder : {Base() / "elsewhere", HomeDir() / "Plug-ins"}) {
        fs::create_directories(folder);
        fs::copy_file(kBuilt / "plugin_806.so", folder / "Marten2.so");
        CString path;
        EXPECT_FALSE(FindInstrumentPlugIn(path, folder.string())) << folder;
        EXPECT_FALSE(FindInstrumentPlugIn(path, (Base() / "install" / ".." / "elsewhere").string()));
    }
}
