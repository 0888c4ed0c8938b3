/*
 * Tests how folder kinds and the program's location become paths, how folders are created and
 * opened to users, and how paths are split, joined, opened and searched. Most expectations hang on
 * two roots: the test's home folder for data and a program path, faked where it matters, for the
 * plug-ins. Umask and working directory belong to the whole process, so the tests that change them
 * put them back. Permission tests set exact modes first, run the function, then read the modes
 * from disk.
 */
#include "UtilTestSupport.h"

#include "TestSupport.h"
#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using orvex::testing::TempRootTest;
using utiltest::ScopedProgramPath;

namespace {

class FoldersTest : public TempRootTest {};

TEST_F(FoldersTest, EveryKindHasItsFolder)
{
    // The program sits in a "Release" folder, which the plug-in kinds 5 to 7 leave out of their
    // paths.
    ScopedProgramPath program("/opt/orvex/Release/OrvexK4Q");
    const std::string root = HomeDir().string();
    struct Case {
        int kind;
        bool ok;
        std::string path;
    };
    // The kinds run from 0 to 14 with a gap at 3; -1 and 15 probe just outside the range. Kinds 12
    // and 13 share one folder on purpose of the table, so a kind cannot be told from its path.
    const std::vector<Case> cases = {
        {-1, false, ""},
        {0, true, root},
        {1, true, root + "/kvr"},
        {2, true, root + "/kvr/Temp"},
        {3, false, ""},
        {4, true, root + "/kvr/Spooled"},
        {5, true, "/opt/orvex/Plug-ins/Applications"},
        {6, true, "/opt/orvex/Plug-ins/Instruments"},
        {7, true, "/opt/orvex/Plug-ins/Diagnostics"},
        {8, true, root + "/Runs"},
        {9, true, root + "/System Logs"},
        {10, true, root + "/Templates"},
        {11, true, root + "/Calibration"},
        {12, true, root + "/Detectors"},
        {13, true, root + "/Detectors"},
        {14, true, root + "/Firmware"},
        {15, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Old content shows that a refused kind empties the output instead of leaving it as it
        // was.
        CString path = "stale";
        EXPECT_EQ(GetSystemFolder(c.kind, path, false), c.ok);
        EXPECT_EQ(path, c.path);
        char buffer[1024] = "stale";
        EXPECT_EQ(GetSystemFolder(c.kind, buffer, false), c.ok);
        EXPECT_STREQ(buffer, c.path.c_str());
    }
    EXPECT_EQ(GetTemplatesFolder(), root + "/Templates");
    EXPECT_FALSE(fs::exists(HomeDir() / "Runs")) << "nothing is made without create";
}

TEST_F(FoldersTest, ProgramFolderCuts)
{
    struct Case {
        const char* program;
        const char* kind5Base; // kinds 5 to 7 sit below it
        const char* programFolder;
    };
    // Plug-in kinds cut the path at the last folder named exactly "Debug" or "Release":
    // "/b/Debug/Main/p" gives "/b", but "/b/Release/Debug/p" loses only "Debug". "Debugger" and
    // "ReleaseX" merely begin alike and stay. A bare "p" has no folder, so its base is empty.
    const std::vector<Case> cases = {
        {"/b/Debug/Main/p", "/b", "/b/Debug/Main"},
        {"/b/Release/p", "/b", "/b/Release"},
        {"/b/Debugger/p", "/b/Debugger", "/b/Debugger"},
        {"/b/Release/Debug/p", "/b/Release", "/b/Release/Debug"},
        {"/b/ReleaseX/p", "/b/ReleaseX", "/b/ReleaseX"},
        {"/usr/lib/orvex/OrvexK4Q", "/usr/lib/orvex", "/usr/lib/orvex"},
        {"p", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ScopedProgramPath program(c.program);
        CString path;
        ASSERT_TRUE(GetSystemFolder(5, path, false));
        // The slash is left out for an empty base; with it the relative path would turn into one
        // from the root.
        EXPECT_EQ(path, std::string(c.kind5Base) + (*c.kind5Base ? "/" : "") + "Plug-ins/Applications");
        EXPECT_EQ(GetProgramFolder(), c.programFolder);
        // This one builds on the uncut program folder: for "/b/Release/p" it is
        // "/b/Release/Plug-ins/Applications", where kind 5 gives "/b/Plug-ins/Applications".
        EXPECT_EQ(GetApplicationPlugInFolder(),
                  std::string(c.programFolder) + (*c.programFolder ? "/" : "") + "Plug-ins/Applications");
    }
}

TEST_F(FoldersTest, TheRealProgramIsFoundFromTheProcess)
{
    // This test program lives in the build tree's bin folder.
    EXPECT_EQ(fs::path(GetProgramFolder()).filename(), "bin");
}

// Data folders are the lab's: group-writable, never world-writable. Plug-in
// and firmware folders hold code: only their owner may write them.
TEST_F(FoldersTest, CreatedFoldersAreSharedOrTheOwnersByWhatTheyHold)
{
    const fs::path install = Base() / "install";
    ScopedProgramPath program((install / "OrvexK4Q").string());
    struct Case {
        mode_t umask, data, code;
    };
    // Data folders get full group rights even when the umask withholds them: 022 gives 0775, 077
    // gives 0770. Code folders follow the umask but lose group and world writing in any case, so
    // even umask 000 ends at 0755.
    const Case cases[] = {{022, 0775, 0755}, {077, 0770, 0700}, {000, 0775, 0755}};
    // The old umask can only be read by setting a new one, so it is saved here for the restore
    // after the loop.
    const mode_t old = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        // Both trees must go before each round, because a folder that already exists keeps the
        // mode of the round before.
        fs::remove_all(HomeDir());
        fs::remove_all(install);
        ::umask(c.umask);
        // Belongs after every change of the umask, here and after the loop, so that no earlier
        // value is used for the folders made next.
        orvex::ForgetUmaskForTesting();
        CString path;
        // Kind 2 lies two levels below the home folder and kind 5 two below the install folder, so
        // the parents made on the way are checked as well.
        ASSERT_TRUE(GetSystemFolder(2, path, true));
        ASSERT_TRUE(GetSystemFolder(5, path, true));
        ASSERT_TRUE(GetSystemFolder(14, path, true));
        struct {
            fs::path folder;
            mode_t mode;
        } const expected[] = {
            {HomeDir(), c.data},
            {HomeDir() / "kvr", c.data},
            {HomeDir() / "kvr" / "Temp", c.data},
            {HomeDir() / "Firmware", c.code},
            {install / "Plug-ins", c.code},
            {install / "Plug-ins" / "Applications", c.code},
        };
        for (const auto& e : expected) {
            struct stat st {};
            ASSERT_EQ(::stat(e.folder.c_str(), &st), 0) << e.folder;
            // Only the nine permission bits count; a setgid bit inherited from the parent folder
            // would otherwise spoil the comparison.
            EXPECT_EQ(st.st_mode & 0777, e.mode) << e.folder;
        }
    }
    ::umask(old);
    orvex::ForgetUmaskForTesting();
    // An existing folder is no error and keeps its mode; the logs folder is
    // made on asking.
    ::chmod(HomeDir().c_str(), 0700);
    CString path;
    EXPECT_TRUE(GetSystemFolder(2, path, true));
    struct stat st {};
    ASSERT_EQ(::stat(HomeDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetSystemLogsFolder(), (HomeDir() / "System Logs").string());
    EXPECT_TRUE(fs::is_directory(HomeDir() / "System Logs"));
}

TEST_F(FoldersTest, BufferFormRefusesAPathThatDoesNotFit)
{
    const std::string root = HomeDir().string() + "/Runs";
    // One byte more than the path, for the closing zero: the smallest buffer that may succeed.
    std::vector<char> exact(root.size() + 1, 'x');
    EXPECT_TRUE(GetSystemFolder(8, exact.data(), exact.size(), false));
    EXPECT_EQ(std::string(exact.data()), root);
    // One byte short. The call must fail and leave an empty string rather than a cut path, which
    // could name another folder.
    std::vector<char> small(root.size(), 'x');
    EXPECT_FALSE(GetSystemFolder(8, small.data(), small.size(), false));
    EXPECT_EQ(small[0], '\0');
}

TEST_F(FoldersTest, CalibrationFileFollowsSimulationMode)
{
    EXPECT_EQ(GetCalibrationFileName(), "Calibration.bin");
    // The setting is read at each call, so the name changes without a restart.
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    EXPECT_EQ(GetCalibrationFileName(), "SimCalibration.bin");
}

TEST(PathsTest, AppendPath)
{
    // A slash is added only where one is missing. An empty folder adds none, or "x.kvr" would
    // become a path from the root; an empty name leaves the folder with its closing slash.
    const std::vector<std::array<const char*, 3>> cases = {
        {"/a", "x.kvr", "/a/x.kvr"},
        {"/a/", "x.kvr", "/a/x.kvr"},
        {"", "x.kvr", "x.kvr"},
        {"/", "x", "/x"},
        {"a", "", "a/"},
    };
    for (const auto& c : cases) {
        CString out = "stale";
        AppendPath(out, c[0], c[1]);
        EXPECT_EQ(out, c[2]) << c[0] << " + " << c[1];
    }
    CString self = "/a";
    AppendPath(self, self, "b"); // out may be the folder itself
    EXPECT_EQ(self, "/a/b");
}

TEST(PathsTest, SplitFileNameAndSplitPath)
{
    struct Case {
        const char* path;
        bool fileOk;
        const char* name;
        const char* folder;
        bool pathOk;
        const char* title;
        const char* extension;
    };
    // The two functions judge differently. SplitFileName needs a slash after the first character,
    // so "/x.kvr" and "run.kvr" fail, and SplitPath then keeps "/x" as the title. SplitPath cuts
    // at the last dot: "archive.tar.gz" gives "archive.tar" and "gz". Without a dot, as in
    // "README", title and extension are both empty and the call still succeeds; only an empty path
    // fails.
    const std::vector<Case> cases = {
        {"/data/run.kvr", true, "run.kvr", "/data", true, "run", "kvr"},
        {"/data/archive.tar.gz", true, "archive.tar.gz", "/data", true, "archive.tar", "gz"},
        {"/data/.hidden", true, ".hidden", "/data", true, "", ""},
        {"/data/README", true, "README", "/data", true, "", ""},
        {"ab/x", true, "x", "ab", true, "", ""},
        {"a/x.c", true, "x.c", "", true, "x", "c"},
        {"/x.kvr", false, "", "", true, "/x", "kvr"},
        {"run.kvr", false, "", "", true, "run", "kvr"},
        {"", false, "", "", false, "", ""},
        {"/data/", true, "", "/data", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CString name, folder = "stale";
        EXPECT_EQ(SplitFileName(c.path, name, folder), c.fileOk);
        // Name and folder are compared only after success; what a failed call leaves in them is
        // not laid down here.
        if (c.fileOk) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(folder, c.folder);
        }
        CString f, title, ext;
        EXPECT_EQ(SplitPath(c.path, f, title, ext), c.pathOk);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(ext, c.extension);
    }
}

TEST_F(FoldersTest, OpenCFileModes)
{
    const std::string path = (Base() / "f.txt").string();
    std::fstream file;
    EXPECT_FALSE(OpenCFile(file, path, false, false, false)) << "reading a missing file";
    ASSERT_TRUE(OpenCFile(file, path, true, false, true));
    file << "one";
    // Needed before each new open: a standard file stream that is still open refuses to open
    // again.
    file.close();
    // With the third and fourth arguments true the text goes to the end, so "one" survives and the
    // file reads "onetwo".
    ASSERT_TRUE(OpenCFile(file, path, true, true, false));
    file << "two";
    file.close();
    EXPECT_EQ(utiltest::ReadAll(path), "onetwo");
    // Writing without append empties the file first; otherwise "new" would only cover the start
    // and leave "newtwo".
    ASSERT_TRUE(OpenCFile(file, path, true, false, false));
    file << "new";
    file.close();
    EXPECT_EQ(utiltest::ReadAll(path), "new");
    ASSERT_TRUE(OpenCFile(file, path, false, false, false));
    std::string text;
    file >> text;
    EXPECT_EQ(text, "new");
    file.close();
    EXPECT_FALSE(OpenCFile(file, Base().string(), true, false, false)) << "a folder";
    EXPECT_TRUE(OpenCFile(file, (Base() / "g.txt").string(), true, true, false)) << "append creates";
}

TEST_F(FoldersTest, MatchingFilesComeInByteOrder)
{
    // "B.so" sorts before "a.so" because capitals have lower byte values. "a.so.txt" contains the
    // extension but does not end in it, and the folder "dir.so" made below is no file.
    for (const char* n : {"b.so", "B.so", "a.so", "a.so.txt", "c.txt"})
        utiltest::WriteAll(Base() / "m" / n, "x");
    fs::create_directory(Base() / "m" / "dir.so");
    const CString folder = (Base() / "m").string();
    // A folder of the working directory with a matching name changes nothing.
    const fs::path before = fs::current_path();
    fs::create_directory(Base() / "cwd");
    // If the search tested the bare name "a.so" for being a folder, it would meet this one and
    // wrongly drop the file.
    fs::create_directory(Base() / "cwd" / "a.so");
    fs::current_path(Base() / "cwd");
    FileSearchRecord record;
    CString name;
    std::vector<std::string> names;
    // Zero means a name was found, 1 that there is none. The record carries the search from call
    // to call, so the same one must be passed on.
    for (int rc = FindFirstMatchingFile(folder, ".so", name, record); rc == 0;
         rc = FindNextMatchingFile(folder, ".so", 0, name, record))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"B.so", "a.so", "b.so"}));
    EXPECT_EQ(record, nullptr) << "the end frees the search";
    EXPECT_EQ(fs::current_path(), Base() / "cwd");
    // Goes back before the test ends, as later tests would otherwise start in a folder of this
    // test's root.
    fs::current_path(before);
    EXPECT_EQ(FindFirstMatchingFile(folder, ".dll", name, record), 1);
    // A missing folder gives the same 1 as a folder without a match, so the caller cannot tell
    // them apart.
    EXPECT_EQ(FindFirstMatchingFile((Base() / "none").string(), ".so", name, record), 1);
    EXPECT_TRUE(IsPlainFileEntry("c.txt"));
    for (const char* n : {"", ".", "..", "/"})
        EXPECT_FALSE(IsPlainFileEntry(n)) << n;
}

TEST_F(FoldersTest, AnAdministratorsStartOpensTheDataFoldersSafely)
{
    namespace fs = std::filesystem;
    using p = fs::perms;
    const fs::path root = HomeDir();
    // Rights are only added to what a lab gave its folders (setgid, sticky,
    // group rights); writing by everyone is taken away; the firmware is its
    // owner's alone. Files never keep a setuid or setgid bit.
    struct Case {
        const char* folder;
        // In "Calibration" the file's 0602 loses world writing and gains reading and group rights:
        // 0664. In "Detectors" 06775 becomes 0775, so the execute bits stay while setuid and
        // setgid go. "Mask" keeps setgid and sticky on the folder, 03777 to 03775. "Firmware"
        // drops group and world altogether but keeps setgid: 02700.
        unsigned folderMode, expectedFolder, fileMode, expectedFile;
    } const cases[] = {
        {"Calibration", 0777, 0775, 0602, 0664},
        {"Templates", 02770, 02775, 0640, 0664},
        {"Detectors", 02755, 02775, 06775, 0775},
        {"System Logs", 0700, 0775, 0777, 0775},
        {"Mask", 03777, 03775, 0400, 0664},
        {"Firmware", 02777, 02700, 0666, 0600},
        {"Runs", 0777, 0777, 0602, 0602}, // not a folder opened to users
    };
    for (const Case& c : cases) {
        fs::create_directories(root / c.folder);
        std::ofstream(root / c.folder / "file.bin") << "x";
        // The mode is set after creation and replaces the old one, since the umask would have cut
        // bits from a mode given at creation.
        fs::permissions(root / c.folder / "file.bin", p(c.fileMode), fs::perm_options::replace);
        fs::permissions(root / c.folder, p(c.folderMode), fs::perm_options::replace);
    }
    // A link inside a shared folder must not carry the change elsewhere.
    const fs::path outside = root / "outside.txt";
    std::ofstream(outside) << "x";
    fs::permissions(outside, p::owner_read | p::owner_write, fs::perm_options::replace);
    fs::create_symlink(outside, root / "Templates" / "link.kvt");

    OpenDataFoldersToUsers();

    // The mask takes in setuid, setgid and sticky besides the nine permission bits, so 02775 and
    // 0775 count as different.
    auto mode = [](const fs::path& x) { return unsigned(fs::status(x).permissions() & p::mask); };
    for (const Case& c : cases) {
        EXPECT_EQ(mode(root / c.folder), c.expectedFolder) << c.folder;
        EXPECT_EQ(mode(root / c.folder / "file.bin"), c.expectedFile) << c.folder;
    }
    // Had the change followed the link, this file would read 0664 like the others in "Templates".
    EXPECT_EQ(mode(outside), 0600u);
}

} // namespace
