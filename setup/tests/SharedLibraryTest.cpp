// A lab's shared data root: a folder of the lab's group with the setgid bit,
// which every user of the group writes. The first user makes the detector
// library there; a second user, in the lab's group only, imports into it
// through the Detector Manager in a process of their own (this test program
// run again under the second user's ids). A write the file system refuses is
// said, and the manager shows only what was stored.

#include "AtomicFile.h"
#include "CSHDetectorManagerDlg.h"
#include "CSHTestDoc.h"
#include "LibraryControls.h"
#include "TestSupport.h"
#include "Util.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace shared_library_test {

namespace fs = std::filesystem;

// A user and a group that need no entry in the user database.
constexpr uid_t kSecondUser = 49301;
constexpr gid_t kLabGroup = 49300;

constexpr const char* kChildMode = "ORVEX_LAB_CHILD_MODE";
constexpr const char* kChildImport = "ORVEX_LAB_CHILD_IMPORT";

TAGPROBE Probe(const std::string& name, const char* reporter)
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = "(none)";
    p.color = RGB(10, 20, 30);
    return p;
}

std::vector<std::string> StoredNames(const CString& path)
{
    CSHDetectorsBlob library;
    library.ReadFile(path.c_str());
    std::vector<std::string> names;
    for (int i = 0; i < library.GetCount(); ++i)
        names.emplace_back(ArrayText(library.RecordAt(i).name));
    std::sort(names.begin(), names.end());
    return names;
}

// Runs this test program again as the second user, on the lab's root, with
// their own settings folder; answers its exit code.
int RunAsSecondUser(const std::string& mode, const fs::path& labRoot, const fs::path& ownFolder,
                    const fs::path& importFile)
{
    // The second user's own group first, the lab's as the only other.
    return orvex::testing::RunThisProgramAs(kSecondUser, kSecondUser, {kLabGroup},
                                            {{"ORVEX_HOME", labRoot.string()},
                                             {"ORVEX_CONFIG_DIR", (ownFolder / "config").string()},
                                             {"HOME", ownFolder.string()},
                                             {kChildMode, mode},
                                             {kChildImport, importFile.string()}},
                                            "SecondLabUser.ImportsDetectors");
}

struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

class SharedLibrary : public orvex::testing::TempRootTest {};

TEST_F(SharedLibrary, ASecondLabUserImportsIntoItAndARefusedWriteIsSaid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the second user";
    // The lab's root, as its administrator sets it up.
    const fs::path lab = Base() / "lab";
    fs::create_directory(lab);
    ASSERT_EQ(::chmod(Base().c_str(), 0755), 0);
    ASSERT_EQ(::chown(lab.c_str(), 0, kLabGroup), 0);
    ASSERT_EQ(::chmod(lab.c_str(), 02775), 0);
    const fs::path second = Base() / "second user";
    fs::create_directories(second / "config");
    for (const fs::path& p : {second, second / "config"})
        ASSERT_EQ(::chown(p.c_str(), kSecondUser, kSecondUser), 0);

    // The lab's users share their files with the group.
    const mode_t umask = ::umask(002);
    orvex::ForgetUmaskForTesting();
    const ScopedEnv home("ORVEX_HOME", lab.string());

    // The first user's library, and a file of detectors for the second.
    CSHDetectorsBlob first;
    first.AddDetector(Probe("First FAM", "FAM"));
    first.AddDetector(Probe("First VIC", "VIC"));
    const CString library = CSHDetectorManagerDlg::GetDetectorLibraryPath();
    ASSERT_TRUE(first.WriteFile(library.c_str()));
    struct stat folder {};
    ASSERT_EQ(::stat(fs::path(library).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_gid, kLabGroup);
    EXPECT_TRUE(folder.st_mode & S_ISGID) << "the library's folder keeps the lab root's setgid bit";
    CSHDetectorsBlob offered;
    offered.AddDetector(Probe("Second ROX", "ROX"));
    offered.AddDetector(Probe("Second NED", "NED"));
    const fs::path importFile = lab / "offered.txt";
    ASSERT_TRUE(offered.ExportGlobalFile(importFile.c_str()));

    const int imported = RunAsSecondUser("stored", lab, second, importFile);
    ::umask(umask);
    orvex::ForgetUmaskForTesting();
    if (imported == orvex::testing::kCannotRunAs)
        GTEST_SKIP() << "cannot run a process as another user here";
    EXPECT_EQ(imported, 0) << "the second user's import and its checks";
    const std::vector<std::string> all = {"First FAM", "First VIC", "Second NED", "Second ROX"};
    EXPECT_EQ(StoredNames(library), all) << "the second user's detectors were stored";

    // The file made the first user's alone: the second user's write is
    // refused, said, and not shown as done.
    struct stat stored {};
    ASSERT_EQ(::stat(library.c_str(), &stored), 0);
    EXPECT_EQ(stored.st_gid, kLabGroup) << "the replaced file stays the lab's";
    EXPECT_EQ(stored.st_mode & 0777, 0664u);
    ASSERT_EQ(::chown(library.c_str(), 0, kLabGroup), 0);
    ASSERT_EQ(::chmod(library.c_str(), 0644), 0);
    const std::string before = orvex::testing::ReadAll(library);
    offered.RemoveAll();
    offered.AddDetector(Probe("Second JOE", "JOE"));
    ASSERT_TRUE(offered.ExportGlobalFile(importFile.c_str()));
    EXPECT_EQ(RunAsSecondUser("refused", lab, second, importFile), 0) << "the refused import and its checks";
    EXPECT_EQ(orvex::testing::ReadAll(library), before);
}

// The second user's side: skipped unless run by the test above.
TEST(SecondLabUser, ImportsDetectors)
{
    const char* mode = std::getenv(kChildMode);
    const char* importFile = std::getenv(kChildImport);
    if (!mode || !importFile)
        GTEST_SKIP() << "run as the second lab user by SharedLibrary";
    ASSERT_EQ(::getuid(), kSecondUser);
    const bool refused = std::string(mode) == "refused";
    const CString library = CSHDetectorManagerDlg::GetDetectorLibraryPath();

    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals scripts;
    scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    CSHTestDoc doc;
    CSHDetectorManagerDlg manager;
    ASSERT_TRUE(manager.SetDocument(&doc));
    auto previous = orvex::setup::SetPopupChooser([](const CMenu&, CPoint, CWnd*) { return UINT(ID_DM_IMPORT); });
    std::vector<std::string> shown;
    scripts.Add(IDD_DETECTOR_MANAGER, [&](CDialog&) {
        QApplication::processEvents();
        const ROWCOL before = manager.Grid().GetRowCount();
        presenter.ScriptFilePick({importFile});
        if (refused)
            presenter.ScriptAnswer(orvex::IDOK);
        QTest::mouseClick(manager.GetDlgItem(IDC_DM_FILE)->GetWidget(), Qt::LeftButton);
        QApplication::processEvents();
        for (ROWCOL r = 1; r <= manager.Grid().GetRowCount(); ++r)
            shown.push_back(manager.Grid().GetValueRowCol(r, 1));
        EXPECT_EQ(manager.Grid().GetRowCount(), refused ? before : before + 2);
        QTest::mouseClick(manager.GetDlgItem(IDC_DM_DONE)->GetWidget(), Qt::LeftButton);
    });
    manager.DoModal();
    orvex::setup::SetPopupChooser(previous);
    EXPECT_EQ(scripts.Pending(), 0);

    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, StoredNames(library)) << "the manager shows what the library file holds";
    const auto boxes = presenter.MessageBoxes();
    if (!refused) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1u) << "said once, at the import";
    EXPECT_EQ(boxes[0].text, "The detector library could not be saved to " + library +
                                 ": the file is read-only or you may not write it.\n\nThe change was not kept.");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
}

} // namespace shared_library_test
