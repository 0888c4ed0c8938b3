/*
 * Drives the save-path check, the file dialog wrappers and the walk over a multiple selection with
 * a scripted presenter in place of a user. The dialog tests queue an answer first, then call the
 * function, then compare its result and the boxes or requests that the presenter recorded. The
 * main window handle is shared by the whole process, and the functions under test take their owner
 * window from it when the caller names none. Files are real ones below the test's own root, while
 * write permission is simulated through a predicate.
 */
#include "UtilTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using utiltest::ScopedWritable;

namespace {

class DialogsTest : public TempRootTest {
protected:
    // The handle outlives a test, so it is cleared here; otherwise the next test would inherit a
    // number that is no window.
    ~DialogsTest() override { SetMainWindowHandle(nullptr); }
    StrictPresenter m_presenter;
};

const char kFileDenied[] = "Access to file denied, possible reasons :\n\n(1) File is read-only\n(2) File is open and "
                           "in use by another application\n(3) The operating system will not grant write permission.";
const char kFolderDenied[] = "Access to folder denied, possible reasons :\n\n(1) Folder is read-only\n(2) Folder is "
                             "locked\n(3) The operating system will not grant write permission.";
// Name and pattern alternate, each closed by a zero. The literal's own terminator adds the second
// zero that ends the list.
const char kFilter[] = "CT Export File\0*.csv\0All Files\0*.*\0";

TEST_F(DialogsTest, VerifySavePathBranches)
{
    const std::string existing = (Base() / "old.csv").string();
    const std::string locked = (Base() / "locked.csv").string();
    utiltest::WriteAll(existing, "x");
    utiltest::WriteAll(locked, "x");
    fs::create_directory(Base() / "ro");
    // The predicate alone marks the file and the folder as not writable. Real mode bits would
    // prove nothing when the tests run as root.
    ScopedWritable writable([&](const std::string& p) { return p != locked && p != (Base() / "ro").string(); });
    // The number is only compared as an owner, so it need not belong to a window.
    const HWND window = reinterpret_cast<HWND>(uintptr_t(0x1001));
    SetMainWindowHandle(window);
    struct Case {
        std::string path;
        int answer; // 0: no box expected
        bool result;
        std::string text;
        unsigned flags;
    };
    const unsigned warnOk = orvex::mb::OK | orvex::mb::ICONWARNING;
    // The order of checks shows in the rows: a missing folder is reported before anything else, a
    // new file in "ro" is judged by its folder, and an existing file by itself. A path that names
    // a folder gets the file text. Only an existing, writable file leads to the question, and
    // there the answer decides the result.
    const std::vector<Case> cases = {
        {(Base() / "new.csv").string(), 0, true, "", 0},
        {(Base() / "missing" / "new.csv").string(), orvex::IDOK, false,
         "Path does not exist, please select new folder.", warnOk},
        {(Base() / "ro" / "new.csv").string(), orvex::IDOK, false, kFolderDenied, warnOk},
        {locked, orvex::IDOK, false, kFileDenied, warnOk},
        {Base().string(), orvex::IDOK, false, kFileDenied, warnOk},
        {existing, orvex::IDYES, true, existing + " exists\ndo you want to replace ?",
         orvex::mb::YESNO | orvex::mb::ICONWARNING},
        {existing, orvex::IDNO, false, existing + " exists\ndo you want to replace ?",
         orvex::mb::YESNO | orvex::mb::ICONWARNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_presenter.Clear();
        // Nothing is queued for a row without a box, so a box that appears there finds no answer
        // waiting.
        if (c.answer)
            m_presenter.ScriptAnswer(c.answer);
        EXPECT_EQ(VerifySavePath(c.path), c.result);
        auto boxes = m_presenter.MessageBoxes();
        // This must stop the test on a mismatch, because boxes[0] is read below.
        ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_EQ(boxes[0].flags, c.flags);
            EXPECT_EQ(boxes[0].owner, static_cast<void*>(window));
        }
    }
    EXPECT_EQ(utiltest::ReadAll(existing), "x") << "checking writes nothing";
}

TEST_F(DialogsTest, RequestCarriesWhatTheCallerAsked)
{
    // An empty result stands for a cancelled dialog.
    m_presenter.ScriptFileDialog({});
    const HWND owner = reinterpret_cast<HWND>(uintptr_t(0x1002));
    CString path = "keep", folder, name;
    // Longer than the name field of the request: of 300 characters the first 260 arrive, and the
    // call goes on instead of failing.
    const std::string longName(300, 'n');
    EXPECT_FALSE(ShowFileDialogEx(owner, path, folder, name, kFilter, longName.c_str(), "csv", false, "Export",
                                  "/data", false, nullptr));
    EXPECT_EQ(path, "keep") << "cancel changes nothing";
    auto calls = m_presenter.Calls();
    // Stops here if no dialog was recorded, since the reference below needs calls[0].
    ASSERT_EQ(calls.size(), 1u);
    const orvex::FileDialogRequest& r = calls[0].dialog;
    EXPECT_EQ(r.owner, static_cast<void*>(owner));
    EXPECT_FALSE(r.open);
    EXPECT_FALSE(r.multiSelect);
    EXPECT_EQ(r.title, "Export");
    EXPECT_EQ(r.initialFolder, "/data");
    EXPECT_EQ(r.initialName, std::string(260, 'n'));
    EXPECT_EQ(r.defaultExtension, "csv");
    // The four strings of the zero-separated filter become two pairs; the empty string after them
    // adds no third.
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].name, "CT Export File");
    EXPECT_EQ(r.filters[0].patterns, "*.csv");
    EXPECT_EQ(r.filters[1].name, "All Files");
    EXPECT_EQ(r.filters[1].patterns, "*.*");
}

TEST_F(DialogsTest, OnePickGivesPathFolderAndName)
{
    m_presenter.ScriptFilePick({"/data/runs/plate 1.kvr"});
    CString path, folder, name;
    ASSERT_TRUE(ShowFileDialogEx(nullptr, path, folder, name, kFilter, nullptr, "kvr", true, "Open", nullptr, false,
                                 nullptr));
    EXPECT_EQ(path, "/data/runs/plate 1.kvr");
    // The folder keeps its closing slash, so folder and name joined give the path again. The space
    // in the name passes through unquoted.
    EXPECT_EQ(folder, "/data/runs/");
    EXPECT_EQ(name, "plate 1.kvr");
}

TEST_F(DialogsTest, SaveAppendsTheDefaultExtension)
{
    // An extension is added only when the file name itself has none. In "/data.d/x" the dot
    // belongs to the folder, so the result is "/data.d/x.csv", while ".txt" stays although the
    // default is "csv".
    const std::vector<std::array<const char*, 2>> cases = {
        {"/data/export", "/data/export.csv"}, {"/data/export.txt", "/data/export.txt"}, {"/data.d/x", "/data.d/x.csv"}};
    for (const auto& c : cases) {
        m_presenter.ScriptFilePick({c[0]});
        CString path;
        ASSERT_TRUE(BrowseForFile(path, "Export", kFilter, "csv", false));
        EXPECT_EQ(path, c[1]);
    }
    // Open takes the name as it was chosen.
    m_presenter.ScriptFilePick({"/data/export"});
    CString path;
    ASSERT_TRUE(BrowseForFile(path, "Import", kFilter, "csv", true));
    EXPECT_EQ(path, "/data/export");
}

TEST_F(DialogsTest, BrowseForFileIsOwnedByTheMainWindow)
{
    const HWND frame = reinterpret_cast<HWND>(uintptr_t(0x1003));
    SetMainWindowHandle(frame);
    EXPECT_EQ(GetMainWindowHandle(), frame);
    m_presenter.ScriptFileDialog({});
    CString path;
    // BrowseForFile has no owner parameter, which is why the handle set above has to turn up in
    // the request.
    EXPECT_FALSE(BrowseForFile(path, "Export", kFilter, "csv", false));
    auto calls = m_presenter.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, static_cast<void*>(frame));
    EXPECT_EQ(calls[0].dialog.initialName, "");
    EXPECT_EQ(calls[0].dialog.initialFolder, "");
}

TEST_F(DialogsTest, MultipleSelectionFillsTheList)
{
    m_presenter.ScriptFilePick({"/data/a.kvr", "/data/b.kvr", "/data/c d.kvr"});
    CString path, folder, name;
    CStringList list;
    ASSERT_TRUE(ShowFileDialogEx(nullptr, path, folder, name, kFilter, nullptr, "kvr", true, "Open", nullptr, true,
                                 &list));
    // Each list entry is a full path, not a bare name as in the zero-separated form.
    EXPECT_EQ(list, (CStringList{"/data/a.kvr", "/data/b.kvr", "/data/c d.kvr"}));
    EXPECT_TRUE(m_presenter.Calls()[0].dialog.multiSelect);
    // Files of the root folder get no second slash.
    m_presenter.ScriptFilePick({"/a.kvr", "/b.kvr"});
    // Emptied by hand, so the comparison below holds whether the call replaces the list or adds to
    // it.
    list.clear();
    ASSERT_TRUE(ShowFileDialogEx(nullptr, path, folder, name, kFilter, nullptr, "kvr", true, "Open", nullptr, true,
                                 &list));
    EXPECT_EQ(list, (CStringList{"/a.kvr", "/b.kvr"}));
}

TEST_F(DialogsTest, TooManyFilesOverflow)
{
    // 2048 characters hold the folder, the names, their zeros and one more.
    auto pick = [](size_t names, size_t nameLength) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < names; ++i) {
            std::string n = std::to_string(i);
            // Pads each name to exactly nameLength and keeps it unique by its number: for length
            // 100, file 7 is 99 times 'f' and "7", file 12 is 98 times 'f' and "12".
            paths.push_back("/d/" + std::string(nameLength - n.size(), 'f') + n);
        }
        return paths;
    };
    // "/d" + 0 = 3, then 20 names of 100 + 0 = 2020, then 0: 2024 fits.
    // 21 such names: 2125, too many.
    for (auto [count, fits] : {std::pair<size_t, bool>{20, true}, {21, false}}) {
        SCOPED_TRACE(count);
        m_presenter.ScriptFilePick(pick(count, 100));
        CString path, folder, name;
        CStringList list;
        bool overflow = !fits;
        EXPECT_EQ(ShowFileDialogEx(nullptr, path, folder, name, kFilter, nullptr, "kvr", true, "Open", nullptr, true,
                                   &list, &overflow),
                  fits);
        EXPECT_EQ(overflow, !fits);
        // On overflow the list stays empty; a caller gets all the files or none, not the part that
        // would have fitted.
        EXPECT_EQ(list.size(), fits ? count : 0u);
    }
    // A presenter that says so itself.
    orvex::FileDialogResult r;
    // The answer is OK and a path is present, yet the overflow flag outweighs both and the call
    // fails.
    r.answer = orvex::IDOK;
    r.paths = {"/d/a"};
    r.overflow = true;
    m_presenter.ScriptFileDialog(r);
    CString path, folder, name;
    CStringList list;
    bool overflow = false;
    EXPECT_FALSE(ShowFileDialogEx(nullptr, path, folder, name, kFilter, nullptr, "kvr", true, "Open", nullptr, true,
                                  &list, &overflow));
    EXPECT_TRUE(overflow);
}

TEST(MultiSelectTest, NextMultiSelectFileWalksTheResult)
{
    // The folder comes first, then the names, each closed by a zero. With the literal's own
    // terminator the block ends in an empty name, which stops the walk.
    const char result[] = "/data\0a.kvr\0b.kvr\0";
    // "/data" and its zero take 6 characters, so the first name starts at offset 6.
    const char* cursor = result + 6;
    CString path;
    std::vector<std::string> got;
    // The folder may come with or without a closing slash; both must give "/data/a.kvr" with one
    // slash.
    for (const CString folder : {"/data", "/data/"}) {
        // The walk moves the cursor past each name it returns, so every round has to start it
        // again.
        cursor = result + 6;
        got.clear();
        while (NextMultiSelectFile(cursor, folder, path))
            got.push_back(path);
        EXPECT_EQ(got, (std::vector<std::string>{"/data/a.kvr", "/data/b.kvr"}));
    }
}

} // namespace
