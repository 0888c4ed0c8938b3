/*
 * Exercises a marker table in memory and through its tab-separated file, then a list object that
 * works on the same store. The in-memory tests compare whole tables as joined strings, so order,
 * spelling and content are checked together. The file tests work below a test root: they write
 * exact bytes, read them into a store that already holds something, and look at the resulting
 * table, the return value and the recorded message boxes. Those expecting a box must script its
 * answer before the read that raises it.
 */
#include "CSHMarkersBlob.h"

#include "Presenter.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace markers_blob_test {

using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using setuptest::Marker;
using orvex::testing::ReadAll;
using orvex::testing::WriteAll;

// Joins name and both detectors of each entry below GetCount, such as "M1:D1:D2". The call field
// is left out, so a test that cares about it has to read the marker itself. An index that
// GetMarkerAt refuses is skipped and shows up as a shorter list.
std::vector<std::string> Names(const CSHMarkersBlob& store)
{
    std::vector<std::string> out;
    TAGMARKER m;
    for (int i = 0; i < store.GetCount(); ++i)
        if (store.GetMarkerAt(i, m))
            out.push_back(m.name + ":" + m.detector1 + ":" + m.detector2);
    return out;
}

// Stores n distinct markers; i = 7 gives M7 with A7 and B7. A failed ASSERT_TRUE leaves only this
// function, so the calling test goes on with a partly filled store.
void Fill(CSHMarkersBlob& store, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(store.AddMarker(Marker("M" + std::to_string(i), "A" + std::to_string(i), "B" + std::to_string(i))));
}

TEST(MarkersBlob, AddSetRemoveAndFind)
{
    CSHMarkersBlob store;
    EXPECT_EQ(store.GetCount(), 0);
    ASSERT_TRUE(store.AddMarker(Marker("M1", "D1", "D2")));
    ASSERT_TRUE(store.AddMarker(Marker("M2", "D3", "D4")));
    // Another case of a stored name: accepted, nothing changes.
    EXPECT_TRUE(store.AddMarker(Marker("m1", "X", "Y")));
    EXPECT_EQ(Names(store), (std::vector<std::string>{"M1:D1:D2", "M2:D3:D4"}));
    // Lookup ignores case and yields a zero-based position, or -1 for a name that is not stored.
    EXPECT_EQ(store.IndexOf("m2"), 1);
    EXPECT_EQ(store.IndexOf("M3"), -1);

    // SetMarker replaces by name (all four fields) or appends.
    TAGMARKER called = Marker("m2", "D5", "D6");
    // Names does not show this field, so it is read back through FindMarker below.
    called.call = 1;
    store.SetMarker(called);
    store.SetMarker(Marker("M3", "D7", "D8"));
    // The replaced entry keeps its position but takes the new spelling, "m2" for "M2"; the unknown
    // M3 goes to the end.
    EXPECT_EQ(Names(store), (std::vector<std::string>{"M1:D1:D2", "m2:D5:D6", "M3:D7:D8"}));
    TAGMARKER out;
    ASSERT_TRUE(store.FindMarker("M2", out));
    EXPECT_EQ(out.call, 1);

    const TAGMARKER removed = store.RemoveMarker("M1");
    EXPECT_EQ(removed.detector2, "D2");
    // An unknown name is reported by a returned marker with an empty name, not by an error.
    EXPECT_EQ(store.RemoveMarker("none").name, "");
    EXPECT_EQ(Names(store), (std::vector<std::string>{"m2:D5:D6", "M3:D7:D8"}));
    EXPECT_FALSE(store.FindMarker("M1", out));
}

TEST(MarkersBlob, IndexesOutsideTheTableLeaveTheOutputAlone)
{
    CSHMarkersBlob store;
    store.AddMarker(Marker("M1", "D1", "D2"));
    // Reading is bounded by the count and writing by the capacity. With one marker stored, only
    // index 0 can be read, while 0 to 383 can be written and 384 cannot.
    struct Case {
        int index;
        bool get, set;
    } cases[] = {{-1, false, false}, {0, true, true}, {1, false, true}, {383, false, true}, {384, false, false}};
    for (const Case& c : cases) {
        TAGMARKER out = Marker("keep", "k1", "k2");
        EXPECT_EQ(store.GetMarkerAt(c.index, out), c.get) << c.index;
        if (!c.get) {
            EXPECT_EQ(out.name, "keep") << c.index;
        }
        // Each write goes to a new, empty table, so index 383 is accepted even with a count of 0
        // and no case affects the next.
        EXPECT_EQ(CSHMarkersBlob().SetMarkerAt(c.index, Marker("X", "1", "2")), c.set) << c.index;
    }
    // SetMarkerAt never changes the count.
    EXPECT_TRUE(store.SetMarkerAt(5, Marker("X", "1", "2")));
    EXPECT_EQ(store.GetCount(), 1);
}

TEST(MarkersBlob, FullTable)
{
    CSHMarkersBlob store;
    // 384 entries fill the table, at indexes 0 to 383.
    Fill(store, 384);
    EXPECT_FALSE(store.AddMarker(Marker("extra", "1", "2")));
    // No result is looked at here; that the marker was not appended shows only in the Contains
    // check that follows.
    store.SetMarker(Marker("extra", "1", "2"));
    EXPECT_FALSE(store.Contains("extra"));
    EXPECT_TRUE(store.AddMarker(Marker("M7", "1", "2"))); // a stored name is still fine

    // Removing the first entry moves the others down by one: M1 goes from 1 to 0, M383 from 383 to
    // 382, and index 383 becomes unreadable.
    store.RemoveMarker("M0");
    EXPECT_EQ(store.GetCount(), 383);
    TAGMARKER out;
    ASSERT_TRUE(store.GetMarkerAt(0, out));
    EXPECT_EQ(out.name, "M1");
    ASSERT_TRUE(store.GetMarkerAt(382, out));
    EXPECT_EQ(out.name, "M383");
    EXPECT_FALSE(store.GetMarkerAt(383, out));
    // The freed last entry takes the next marker.
    EXPECT_TRUE(store.AddMarker(Marker("again", "1", "2")));
    ASSERT_TRUE(store.GetMarkerAt(383, out));
    EXPECT_EQ(out.name, "again");
}

TEST(MarkersBlob, PurgeIncompleteKeepsOrder)
{
    CSHMarkersBlob store;
    store.AddMarker(Marker("A", "1", "2"));
    store.AddMarker(Marker("B", "", "2"));
    store.AddMarker(Marker("C", "1", ""));
    store.AddMarker(Marker("D", "3", "4"));
    // One missing detector is enough to drop a marker. B and C go, and D moves from index 3 to 1,
    // which leaves index 2 outside the count.
    store.PurgeIncomplete();
    EXPECT_EQ(Names(store), (std::vector<std::string>{"A:1:2", "D:3:4"}));
    TAGMARKER out;
    EXPECT_FALSE(store.GetMarkerAt(2, out));
}

class MarkersFile : public TempRootTest {
protected:
    std::string PathOf(const std::string& name) const { return (Base() / name).string(); }
    StrictPresenter presenter;
};

TEST_F(MarkersFile, GoldenBytes)
{
    CSHMarkersBlob store;
    const std::string path = PathOf("markers.xxx");
    ASSERT_TRUE(store.WriteFile(false, path.c_str()));
    // The header line is the version 4, a TAB and the number of rows; lines end in CR LF.
    EXPECT_EQ(ReadAll(path), std::string("4\t0\r\n"));

    store.AddMarker(Marker("M1", "D1", "D2"));
    store.AddMarker(Marker("half", "D1", ""));
    // Purging changes the store itself and not just the output: "half" is still gone in the later
    // write without purging, whose header counts 2 rows and not 3.
    ASSERT_TRUE(store.WriteFile(true, path.c_str()));
    EXPECT_EQ(ReadAll(path), std::string("4\t1\r\nM1\tD1\tD2\r\n"));
    // Without purging the incomplete marker is written too; the columns of
    // a text holding a TAB stay intact.
    store.AddMarker(Marker("T\tB", "D1", ""));
    // The TAB inside the name is written as a space, so the row keeps three columns. The empty
    // second detector leaves a TAB right before the line end.
    ASSERT_TRUE(store.WriteFile(false, path.c_str()));
    EXPECT_EQ(ReadAll(path), std::string("4\t2\r\nM1\tD1\tD2\r\nT B\tD1\t\r\n"));
}

TEST_F(MarkersFile, FullLibraryRoundTrip)
{
    CSHMarkersBlob store;
    Fill(store, 384);
    const std::string path = PathOf("markers.xxx");
    // Every marker from Fill has both detectors, so purging removes none and all 384 must come
    // back in order.
    ASSERT_TRUE(store.WriteFile(true, path.c_str()));
    CSHMarkersBlob back;
    ASSERT_TRUE(back.ReadFile(path.c_str()));
    EXPECT_EQ(Names(back), Names(store));
}

TEST_F(MarkersFile, Reader)
{
    const std::string longName(300, 'n');
    // The header count is an upper limit, not a promise: 5 with three rows gives three markers, 1
    // with two rows gives one. Unusable rows are dropped without failing the read.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> markers;
    } cases[] = {
        {"empty file", "", {}},
        {"header only", "4\t0\r\n", {}},
        {"one marker CR LF", "4\t1\r\nM1\tD1\tD2\r\n", {"M1:D1:D2"}},
        {"one marker LF", "4\t1\nM1\tD1\tD2\n", {"M1:D1:D2"}},
        {"no final line break keeps the last character", "4\t1\r\nM1\tD1\tD2", {"M1:D1:D2"}},
        {"count above the rows", "4\t5\r\nA\t1\t2\r\nB\t3\t4\r\nC\t5\t6\r\n", {"A:1:2", "B:3:4", "C:5:6"}},
        {"count below the rows", "4\t1\r\nA\t1\t2\r\nB\t3\t4\r\n", {"A:1:2"}},
        {"rows of one or two fields dropped", "4\t3\r\nM9\tD1\r\nM8\r\nA\t1\t2\r\n", {"A:1:2"}},
        {"trailing TAB after the third field", "4\t1\r\nA\t1\t2\t\r\n", {"A:1:2"}},
        {"fields after the third ignored", "4\t1\r\nA\t1\t2\tx\ty\r\n", {"A:1:2"}},
        {"a text over 255 characters skips its row", "4\t2\r\n" + longName + "\t1\t2\r\nB\t3\t4\r\n", {"B:3:4"}},
        {"a repeated name in other case dropped", "4\t2\r\nM1\t1\t2\r\nm1\t3\t4\r\n", {"M1:1:2"}},
        {"negative count", "4\t-3\r\nA\t1\t2\r\n", {}},
        {"newer version read alike", "5\t1\r\nA\t1\t2\r\n", {"A:1:2"}},
    };
    const std::string path = PathOf("markers.xxx");
    for (const Case& c : cases) {
        WriteAll(path, c.bytes);
        CSHMarkersBlob store;
        store.AddMarker(Marker("old", "1", "2")); // replaced by what is read
        EXPECT_TRUE(store.ReadFile(path.c_str())) << c.what;
        EXPECT_EQ(Names(store), c.markers) << c.what;
    }
    // The presenter is not cleared between cases, so this one check covers them all, including the
    // empty file and the newer version.
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

TEST_F(MarkersFile, AtMost384RowsAreRead)
{
    std::string bytes = "4\t1000\r\n";
    for (int i = 0; i < 1000; ++i)
        bytes += "M" + std::to_string(i) + "\tA\tB\r\n";
    const std::string path = PathOf("markers.xxx");
    WriteAll(path, bytes);
    CSHMarkersBlob store;
    ASSERT_TRUE(store.ReadFile(path.c_str()));
    // Both the header and the rows say 1000, yet reading stops at the capacity and keeps the first
    // rows, M0 to M383.
    EXPECT_EQ(store.GetCount(), 384);
    TAGMARKER last;
    ASSERT_TRUE(store.GetMarkerAt(383, last));
    EXPECT_EQ(last.name, "M383");
}

TEST_F(MarkersFile, ForeignFilesGetTheVersionMessageAndAreKeptAside)
{
    // In turn: an older version, a header without a count, a count and a version that are not
    // numbers, and a NUL within a row. The last needs an explicit length, as construction from the
    // pointer alone would end at the NUL; 14 is the 13 written characters plus the literal's
    // closing NUL.
    const std::string cases[] = {"3\t5\r\nA\t1\t2\r\n", "4\r\nA\t1\t2\r\n", "4\tx\r\nA\t1\t2\r\n",
                                 "x\t1\r\nA\t1\t2\r\n", std::string("4\t1\r\nA\t1\0\t2\r\n", 14)};
    const std::string path = PathOf("markers.xxx");
    int n = 0;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(n++);
        // Without this, a copy left by the previous round could hide that none was made in this
        // one.
        std::filesystem::remove(path + ".damaged");
        WriteAll(path, bytes);
        presenter.Clear();
        presenter.ScriptAnswer(orvex::IDOK);
        CSHMarkersBlob store;
        // The read still reports success; the empty table and the single warning are what tell a
        // refused file apart.
        EXPECT_TRUE(store.ReadFile(path.c_str()));
        EXPECT_EQ(store.GetCount(), 0);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Unsupported alpha version of Markers.xxx file, please rebuild new marker list.");
        EXPECT_EQ(boxes[0].caption, "K4Q KVR");
        EXPECT_TRUE(boxes[0].flags & orvex::mb::ICONWARNING);

        store.AddMarker(Marker("M1", "D1", "D2"));
        // The same store that refused the file now writes to its path. Afterwards the refused
        // bytes must be under ".damaged", unchanged, and the new table under the original name.
        ASSERT_TRUE(store.WriteFile(true, path.c_str()));
        EXPECT_EQ(ReadAll(path + ".damaged"), bytes);
        EXPECT_EQ(ReadAll(path), "4\t1\r\nM1\tD1\tD2\r\n");
    }
}

TEST_F(MarkersFile, FailuresLoseNothing)
{
    CSHMarkersBlob store;
    store.AddMarker(Marker("M1", "D1", "D2"));
    // A file that is not there: false and an empty table, no message.
    EXPECT_FALSE(store.ReadFile(PathOf("missing.xxx").c_str()));
    EXPECT_EQ(store.GetCount(), 0);
    // A folder in the way of the read and of the write.
    const std::string folder = PathOf("folder.xxx");
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(store.ReadFile(folder.c_str()));
    EXPECT_FALSE(store.WriteFile(false, folder.c_str()));

    // A folder that cannot be written: false, and the old file stays.
    if (geteuid() != 0) {
        // Root is not held back by permission bits, so this part runs for other users only.
        const std::string locked = PathOf("locked");
        std::filesystem::create_directory(locked);
        const std::string path = locked + "/markers.xxx";
        WriteAll(path, "4\t0\r\n");
        // 0500 allows listing and entering the folder but not creating, renaming or deleting
        // entries in it.
        chmod(locked.c_str(), 0500);
        // The failed read of the missing file emptied the table, so a marker is added again; its
        // row would make any write visible against the old "4\t0".
        store.AddMarker(Marker("M1", "D1", "D2"));
        EXPECT_FALSE(store.WriteFile(false, path.c_str()));
        // Write permission is given back so that the folder's content can be deleted again.
        chmod(locked.c_str(), 0700);
        EXPECT_EQ(ReadAll(path), "4\t0\r\n");
    }
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

TEST_F(MarkersFile, WithoutAPathTheTemporaryFolderOfTheDataRootIsUsed)
{
    CString folder, expected;
    ASSERT_TRUE(GetSystemFolder(2, folder, true));
    AppendPath(expected, folder, "markers.xxx");
    CSHMarkersBlob store;
    store.AddMarker(Marker("M1", "D1", "D2"));
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        // Removing the file first makes each round prove that its own write, with a null or an
        // empty path, created it.
        std::filesystem::remove(expected);
        ASSERT_TRUE(store.WriteFile(false, path));
        EXPECT_EQ(ReadAll(expected), "4\t1\r\nM1\tD1\tD2\r\n");
        CSHMarkersBlob back;
        EXPECT_TRUE(back.ReadFile(path));
        EXPECT_EQ(back.GetCount(), 1);
    }
    // rfind with position 0 tests for a prefix: the folder used must lie below the test's own
    // root.
    EXPECT_EQ(std::filesystem::path(expected).parent_path().string().rfind(Base().string(), 0), 0u);
}


TEST(MarkerStoreList, ReadsAndRemovesThroughTheStore)
{
    CSHMarkersBlob store;
    store.AddMarker(Marker("M1", "D1", "D2"));
    store.AddMarker(Marker("M2", "D3", "D4"));
    CSHMarkerStoreList list(store);
    EXPECT_EQ(list.GetCount(), 2);
    CSHInspectorMarker m{"keep", "", ""};
    // A refused index leaves the output as it was, hence the "keep" set beforehand.
    EXPECT_FALSE(list.GetMarkerAt(2, m));
    EXPECT_EQ(m.name, "keep");
    ASSERT_TRUE(list.FindMarker("m2", m));
    EXPECT_EQ(m.detector1, "D3");
    // Removal through the list acts on the store it was built on, as the Names check shows; a
    // second removal of the same name returns false.
    EXPECT_TRUE(list.RemoveMarker("M1"));
    EXPECT_FALSE(list.RemoveMarker("M1"));
    EXPECT_EQ(Names(store), (std::vector<std::string>{"M2:D3:D4"}));
}

} // namespace markers_blob_test
