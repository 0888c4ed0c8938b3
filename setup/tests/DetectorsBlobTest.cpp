// The detector table, its work file, the global detector file with the
// merge of an import, and its exchange with a saved and reopened document.

#include "CSHDetectorsBlob.h"
#include "CSHTestDoc.h"
#include "KVR2FileManager.h"
#include "AnalysisSettings.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace detectors_blob_test {

using orvex::testing::ReadAll;
using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using orvex::testing::WriteAll;
namespace fs = std::filesystem;

// ReadingWorkFiles compares a message box with this whole string, so any change of the wording in
// the product has to be made here too.
constexpr const char* kVersionMessage =
    "Unsupported alpha version of Detectors.xxx file, please rebuild new detectors list.";

// Builds a record with set names, dyes and colour and leaves the rest of TAGPROBE as constructed.
// The default colour 255 is 0x0000FF, which is plain red, because red sits in the lowest byte.
TAGPROBE Probe(const char* name, const char* reporter = "FAM", const char* quencher = "TAMRA", int32_t color = 255)
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = quencher;
    p.color = color;
    return p;
}

// Fills a table through AddDetector, so a name repeated in any case is caught here by the expected
// 0. EXPECT is used because the fatal ASSERT macros compile only in functions that return void.
// The table lives on the heap, and the caller owns it.
std::unique_ptr<CSHDetectorsBlob> Blob(std::initializer_list<TAGPROBE> detectors)
{
    auto blob = std::make_unique<CSHDetectorsBlob>();
    for (const TAGPROBE& d : detectors)
        EXPECT_EQ(blob->AddDetector(d), 0);
    return blob;
}

// Gives the names in table order, so one comparison in a test checks count, spelling and order
// together.
std::vector<std::string> Names(const CSHDetectorsBlob& blob)
{
    CStringList names;
    blob.GetDetectorNames(names);
    return {names.begin(), names.end()};
}

// GoogleTest builds a new fixture object for each test, so message boxes and scripted answers do
// not carry over between tests. A test that expects a box scripts its IDOK answer before the call
// that raises it.
class DetectorsBlob : public TempRootTest {
protected:
    std::string PathOf(const std::string& name) const { return (Base() / name).string(); }
    StrictPresenter presenter;
};

// Pins the answer codes of the table: AddDetector gives 0 for added, 1 for full and 2 for a name
// already held; RemoveDetector gives 0 for removed and 3 for a name not found.
TEST_F(DetectorsBlob, TableOperations)
{
    auto blob = Blob({Probe("FAM Probe"), Probe("VIC Probe", "VIC"), Probe("NED Probe", "NED")});

    // Names stay unique without regard to case; replacing is by exact name.
    EXPECT_EQ(blob->AddDetector(Probe("fam probe")), 2);
    // The lookup ignores case but the replacement does not, so "fam probe" is found and still not
    // replaced. The reporter read back below must therefore be FAM, not JOE.
    EXPECT_FALSE(blob->ReplaceDetector(Probe("fam probe", "JOE")));
    TAGPROBE found;
    ASSERT_TRUE(blob->FindDetector("fam probe", found));
    EXPECT_EQ(found.reporter, "FAM");
    EXPECT_TRUE(blob->ReplaceDetector(Probe("FAM Probe", "JOE")));
    ASSERT_TRUE(blob->FindDetector("FAM PROBE", found));
    EXPECT_EQ(found.reporter, "JOE");

    // Removing the first keeps the order of the rest and clears the freed slot.
    EXPECT_EQ(blob->RemoveDetector("fam PROBE"), 0);
    EXPECT_EQ(Names(*blob), (std::vector<std::string>{"VIC Probe", "NED Probe"}));
    EXPECT_EQ(blob->GetCount(), 2);
    // With two detectors left, slot 2 is the one the last record moved out of. Its empty name and
    // colour -1 show that no stale copy of "NED Probe" stays behind the end of the list.
    EXPECT_EQ(blob->RecordAt(2).name[0], 0);
    EXPECT_EQ(blob->RecordAt(2).color, -1);
    EXPECT_EQ(blob->RemoveDetector("FAM Probe"), 3);

    // Out of range: the record stays, a copy is a fresh one.
    TAGPROBE untouched = Probe("keep");
    // The count is 2, so index 2 is the first one past the end. A false answer must leave the
    // caller's record alone, which the name "keep" shows.
    EXPECT_FALSE(blob->GetDetectorAt(2, untouched));
    EXPECT_FALSE(blob->GetDetectorAt(-1, untouched));
    EXPECT_EQ(ArrayText(untouched.name), "keep");
    EXPECT_EQ(ArrayText(blob->GetDetectorCopy(5).name), "");
    // A baseline end of 15 is the value of a fresh record, so the copy for a bad index is a
    // default one rather than one filled with zeros.
    EXPECT_EQ(blob->GetDetectorCopy(5).baselineEnd, 15);

    // A full table refuses the 385th and stays as it was.
    auto full = std::make_unique<CSHDetectorsBlob>();
    for (int i = 0; i < CSHDetectorsBlob::kMaxDetectors; ++i)
        ASSERT_EQ(full->AddDetector(Probe(("D" + std::to_string(i)).c_str())), 0);
    EXPECT_EQ(full->AddDetector(Probe("one more")), 1);
    // The table is full here, yet the answer is 2 and not 1: a name already held, here D0 in other
    // case, is reported ahead of the lack of room.
    EXPECT_EQ(full->AddDetector(Probe("d0")), 2);
    EXPECT_EQ(full->GetCount(), 384);
    EXPECT_FALSE(full->HasName("one more"));
}

// Task names have eight places. AddTask answers true when the name is held afterwards, whether it
// was new or already there, and false when no place is left.
TEST_F(DetectorsBlob, TaskNames)
{
    auto blob = std::make_unique<CSHDetectorsBlob>();
    CString task;
    blob->GetDefaultTask(task);
    EXPECT_EQ(task, "Unknown");
    // A null name is answered with true. The count of eight after the loop shows that this call
    // cost no place beyond those of the eight names.
    EXPECT_TRUE(blob->AddTask(nullptr));
    const char* names[] = {"Unknown", "Standard", "NTC", "IPC", "IPC+", "ENDO", "T7", "T8"};
    for (const char* n : names) {
        const CString name = n;
        EXPECT_TRUE(blob->AddTask(&name));
    }
    const CString again = "NTC", ninth = "T9";
    // The places are all taken by now. A name already held still answers true, so that check does
    // not depend on room, while the new name T9 is refused.
    EXPECT_TRUE(blob->AddTask(&again));
    EXPECT_FALSE(blob->AddTask(&ninth));
    EXPECT_EQ(blob->GetTaskCount(), 8);
    EXPECT_TRUE(blob->HasTask("IPC+"));
    // HasTask compares with case and FindTask without: "ntc" is not held for the first, but is
    // found at index 2 by the second.
    EXPECT_FALSE(blob->HasTask("ntc"));
    EXPECT_EQ(blob->FindTask("ntc"), 2);
    EXPECT_EQ(blob->FindTask("none"), -1);
    EXPECT_TRUE(blob->GetTaskAt(3, task));
    EXPECT_EQ(task, "IPC");
    task = "kept";
    // Index 4 is refused although eight names are held, and the caller's string keeps its old
    // value on refusal.
    EXPECT_FALSE(blob->GetTaskAt(4, task));
    EXPECT_EQ(task, "kept");
    // Never-set names read one blank.
    auto fresh = std::make_unique<CSHDetectorsBlob>();
    EXPECT_TRUE(fresh->GetTaskAt(0, task));
    EXPECT_EQ(task, " ");
}

TEST(DetectorDates, Normalisation)
{
    // Each pair is input and expected text. Missing parts become 0, the fraction of a second is
    // dropped, and the year is not padded, so "a/b" gives "0/00/00 00:00:00". A year keeps its low
    // 16 bits: 70000 - 65536 = 4464. Month 13 passes, as there is no calendar check. The inputs
    // without a slash come back unchanged, among them the colon form that the global import
    // writes.
    const std::pair<const char*, const char*> cases[] = {
        {"2003/1/2 3:4:5.678", "2003/01/02 03:04:05"},
        {"2003/01/02 03:04:05", "2003/01/02 03:04:05"},
        {"2003/1/2", "2003/01/02 00:00:00"},
        {"a/b", "0/00/00 00:00:00"},
        {"70000/13/1 1:1:1", "4464/13/01 01:01:01"},
        {"2003:1:2:3:4:5", "2003:1:2:3:4:5"},
        {"", ""},
        {"not a date", "not a date"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormalizeDetectorDate(in), out) << in;
}

// Colours hold red in the lowest byte, so index 0 is red and index 2 is blue. Index 32 comes round
// to the colour of index 0, which lets a caller pass a running detector number beyond 31.
TEST(DetectorColors, DefaultTable)
{
    EXPECT_EQ(DefaultDetectorColor(0), 0x0000FF);
    EXPECT_EQ(DefaultDetectorColor(2), 0xFF0000);
    EXPECT_EQ(DefaultDetectorColor(10), 0x0040C0);
    EXPECT_EQ(DefaultDetectorColor(31), 0);
    EXPECT_EQ(DefaultDetectorColor(32), DefaultDetectorColor(0));
}

// Fixes the work file byte for byte: a first line with version 5 and the row count, then one row
// per detector with name, reporter, quencher, colour, description, comment, creation date and
// modification date. Tabs separate the fields and CR LF ends each line.
TEST_F(DetectorsBlob, WorkFileBytes)
{
    TAGPROBE a = Probe("FAM Probe", "FAM", "TAMRA", 0x00FF00);
    // Tabs and line breaks inside a text would split the row when it is read again, so each such
    // character is written as one blank. CR and LF count separately, which is why "notes" is
    // followed by two blanks in the file.
    a.SetDescription("first\tline");
    a.SetComment("notes\r\nover two lines");
    CopyBounded(a.createdText, "2003/01/02 03:04:05");
    a.SetModifiedText("2004/05/06 07:08:09");
    // Colour -1 means no colour and is written as it stands. The unset texts and dates still get
    // their tabs, so the row keeps eight fields.
    TAGPROBE b = Probe("VIC", "VIC", "(none)", -1);
    auto blob = Blob({a, b});
    const std::string path = PathOf("detectors.xxx");
    ASSERT_TRUE(blob->WriteFile(path.c_str()));
    EXPECT_EQ(ReadAll(path), "5\t2\r\n"
                             "FAM Probe\tFAM\tTAMRA\t65280\tfirst line\tnotes  over two lines\t2003/01/02 03:04:05\t"
                             "2004/05/06 07:08:09\r\n"
                             "VIC\tVIC\t(none)\t-1\t\t\t\t\r\n");

    // In memory the texts keep their breaks.
    TAGPROBE kept;
    ASSERT_TRUE(blob->GetDetectorAt(0, kept));
    EXPECT_EQ(ArrayText(kept.comment), "notes\r\nover two lines");

    // Without a path the file goes to the data root's temporary folder.
    ASSERT_TRUE(blob->WriteFile(nullptr));
    CString temp;
    // Folder number 2 is the one used for a null path. Both writes come from the same unchanged
    // table, so the two files must be equal.
    ASSERT_TRUE(GetSystemFolder(2, temp, false));
    EXPECT_EQ(ReadAll(fs::path(temp) / "detectors.xxx"), ReadAll(path));
}

// One work file and what reading it should give. The answer of ReadFile and the version message
// are separate fields because a refused file answers true and shows the message.
struct ReadCase {
    const char* what;
    std::string content; // null-free unless said
    bool answer;
    bool versionMessage;
    std::vector<std::string> names;
    // Optional further checks on the records. A case without them passes nullptr, which makes an
    // empty std::function, and the loop tests for that before calling it.
    std::function<void(const CSHDetectorsBlob&)> check;
};

// Runs each case through a table that already holds a detector, and compares the answer, the names
// left, the message boxes and, where given, single fields.
TEST_F(DetectorsBlob, ReadingWorkFiles)
{
    // Longer than a name, dye, description or comment can hold, so the case that uses it for five
    // fields of one row shows each of them being cut.
    const std::string longRow(5000, 'x');
    // The NUL case gives std::string an explicit length of 14, which counts the five bytes of the
    // first line, the NUL and the final CR LF. Built from the literal alone, the string would end
    // at the NUL and the case would test a different file.
    const ReadCase cases[] = {
        {"version 5", "5\t1\r\nA\tFAM\tTAMRA\t255\td\tc\t2003/1/2 3:4:5.678\t2003:1:2:3:4:5\r\n", true, false, {"A"},
         [](const CSHDetectorsBlob& b) {
             const TAGPROBE& d = b.RecordAt(0);
             EXPECT_EQ(d.color, 255);
             EXPECT_EQ(ArrayText(d.description), "d");
             EXPECT_EQ(ArrayText(d.createdText), "2003/01/02 03:04:05");
             // The creation date has slashes and is normalised on reading. The modification date
             // is in the colon form and has to come through untouched.
             EXPECT_EQ(ArrayText(d.modifiedText), "2003:1:2:3:4:5");
         }},
        {"version 4 has one date, the modified one", "4\t1\nA\tFAM\tTAMRA\t1\td\tc\t2003/1/2 3:4:5\n", true, false,
         {"A"},
         [](const CSHDetectorsBlob& b) {
             // A version 4 row has seven fields, and its one date goes to the modified text.
             // Reading it as the creation date, which is what the seventh field means in version
             // 5, would swap the two.
             EXPECT_EQ(ArrayText(b.RecordAt(0).modifiedText), "2003/01/02 03:04:05");
             EXPECT_EQ(ArrayText(b.RecordAt(0).createdText), "");
         }},
        {"version 3 is refused", "3\t2\r\nA\tFAM\r\nB\tVIC\r\n", true, true, {}, nullptr},
        {"garbage is refused", "this is no detector file\r\nA\tFAM\r\n", true, true, {}, nullptr},
        {"a count that is no number", "5\tmany\r\nA\r\n", true, true, {}, nullptr},
        {"a NUL byte is refused", std::string("5\t1\r\nA\0B\tFAM\r\n", 14), true, true, {}, nullptr},
        {"an empty file is an empty library", "", true, false, {}, nullptr},
        {"fewer rows than the count keep the rows read", "5\t4\r\nA\r\nB\r\n", true, false, {"A", "B"}, nullptr},
        {"a blank after the count", "5\t2 \r\nA\r\nB\r\n", true, false, {"A", "B"}, nullptr},
        {"empty fields: colour stays none", "5\t1\r\nA\t\t\t\t\t\t\t\r\n", true, false, {"A"},
         [](const CSHDetectorsBlob& b) { EXPECT_EQ(b.RecordAt(0).color, -1); }},
        {"a 5000-character row: fields cut to their widths",
         "5\t1\r\n" + longRow + "\t" + longRow + "\tq\t7\t" + longRow + "\t" + longRow + "\t\tlast\r\n", true, false,
         {std::string(255, 'x')},
         [](const CSHDetectorsBlob& b) {
             // The name and dyes keep 255 characters, the description and comment 1023. Colour 7
             // and the date "last" come after cut fields, so they show that the reader drops the
             // surplus and still finds the next tab.
             const TAGPROBE& d = b.RecordAt(0);
             EXPECT_EQ(d.reporter.size(), 255u);
             EXPECT_EQ(ArrayText(d.description).size(), 1023u);
             EXPECT_EQ(ArrayText(d.comment).size(), 1023u);
             EXPECT_EQ(d.color, 7);
             EXPECT_EQ(ArrayText(d.modifiedText), "last");
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = PathOf("detectors.xxx");
        WriteAll(path, c.content);
        if (c.versionMessage)
            presenter.ScriptAnswer(orvex::IDOK);
        // The detector "old" must be gone after every case, refused files included: reading
        // replaces the table and does not add to it.
        auto blob = Blob({Probe("old")});
        EXPECT_EQ(blob->ReadFile(path.c_str()), c.answer);
        EXPECT_EQ(Names(*blob), c.names);
        const auto boxes = presenter.MessageBoxes();
        if (c.versionMessage) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, kVersionMessage);
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            // The flags hold other bits beside the icon, so the mask picks out the icon before the
            // comparison.
            EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONWARNING);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // Without this, the box of one case would be counted again in the next.
        presenter.Clear();
        if (c.check)
            c.check(*blob);
    }

    // A missing file answers false with an empty table.
    auto blob = Blob({Probe("old")});
    // A file that cannot be found is told apart from a refused one by the answer alone: false
    // here, true there. Both leave the table empty.
    EXPECT_FALSE(blob->ReadFile(PathOf("missing.xxx").c_str()));
    EXPECT_EQ(blob->GetCount(), 0);
}

// The first line promises 400 rows and the file holds them. Reading still answers true, keeps the
// first 384 and drops the last 16, so the last record is D383.
TEST_F(DetectorsBlob, AtMost384RowsAreRead)
{
    std::string text = "5\t400\r\n";
    for (int i = 0; i < 400; ++i)
        text += "D" + std::to_string(i) + "\tFAM\r\n";
    const std::string path = PathOf("many.xxx");
    WriteAll(path, text);
    auto blob = std::make_unique<CSHDetectorsBlob>();
    EXPECT_TRUE(blob->ReadFile(path.c_str()));
    EXPECT_EQ(blob->GetCount(), 384);
    EXPECT_EQ(ArrayText(blob->RecordAt(383).name), "D383");
}

// Both texts are at their full width of 1023, which makes a row of more than 2046 characters. The
// short detector after it would be lost or misread if the reader took the long line in pieces.
TEST_F(DetectorsBlob, LongRowsGoRoundTheWorkFile)
{
    TAGPROBE d = Probe("Long");
    d.SetDescription(std::string(1023, 'd'));
    d.SetComment(std::string(1023, 'c'));
    auto blob = Blob({d, Probe("After")});
    const std::string path = PathOf("detectors.xxx");
    ASSERT_TRUE(blob->WriteFile(path.c_str()));
    auto back = std::make_unique<CSHDetectorsBlob>();
    ASSERT_TRUE(back->ReadFile(path.c_str()));
    EXPECT_EQ(Names(*back), (std::vector<std::string>{"Long", "After"}));
    EXPECT_EQ(ArrayText(back->RecordAt(0).comment), std::string(1023, 'c'));
}

// A refused file leaves an empty table and a true answer, so the next save to the same path would
// wipe out what the user had. The table remembers the refusal, and its next write first moves the
// old file to the same name with ".damaged" added.
TEST_F(DetectorsBlob, ARefusedFileIsKeptAsDamaged)
{
    const std::string path = PathOf("detectors.xxx");
    WriteAll(path, "garbage that was once a library");
    presenter.ScriptAnswer(orvex::IDOK);
    auto blob = std::make_unique<CSHDetectorsBlob>();
    EXPECT_TRUE(blob->ReadFile(path.c_str()));
    ASSERT_EQ(blob->AddDetector(Probe("New")), 0);
    ASSERT_TRUE(blob->WriteFile(path.c_str()));
    EXPECT_EQ(ReadAll(path + ".damaged"), "garbage that was once a library");
    EXPECT_EQ(ReadAll(path), "5\t1\r\nNew\tFAM\tTAMRA\t255\t\t\t\t\r\n");
    // Only the first write moves it aside.
    ASSERT_TRUE(blob->WriteFile(path.c_str()));
    EXPECT_EQ(ReadAll(path + ".damaged"), "garbage that was once a library");
}

TEST_F(DetectorsBlob, AFailedSaveKeepsThePreviousFile)
{
    const fs::path folder = Base() / "library";
    fs::create_directories(folder);
    const std::string path = (folder / "detectors.xxx").string();
    auto blob = Blob({Probe("Good")});
    ASSERT_TRUE(blob->WriteFile(path.c_str()));
    const std::string before = ReadAll(path);
    // Added after the good save, so the table now differs from the file. A save that wrongly went
    // through would change the bytes and be noticed.
    ASSERT_EQ(blob->AddDetector(Probe("Lost")), 0);

    // A file that is a folder, and (for anyone but root) a read-only folder.
    const fs::path dirTarget = Base() / "folder.xxx";
    fs::create_directories(dirTarget);
    EXPECT_FALSE(blob->WriteFile(dirTarget.c_str()));
    EXPECT_TRUE(fs::is_directory(dirTarget));
    // Root is not held back by folder permissions, so the save would succeed for it and the check
    // would fail for no reason in the code under test.
    if (::geteuid() != 0) {
        // The folder loses its write permission, not the file in it. A save that wrote straight
        // into the existing file could still succeed; one that first makes a new file beside it
        // cannot.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(blob->WriteFile(path.c_str()));
        // The permission is given back before the checks, because a file in a folder without it
        // cannot be removed afterwards either.
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(ReadAll(path), before);
        // Exactly one entry means that the failed save left no partial file next to the library.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    // A library file that is a link: the file it names is replaced.
    const fs::path link = Base() / "link.xxx";
    fs::create_symlink(path, link);
    // A save that simply renamed a new file over this path would turn the link into a plain file
    // and leave the library it names with its old contents. The checks below rule out both.
    EXPECT_TRUE(blob->WriteFile(link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadAll(path).find("Lost"), std::string::npos);
}

// ---------------------------------------------------------------- global file

TEST_F(DetectorsBlob, GlobalExportAndImportRoundTrip)
{
    // Three kinds of record go out: one with neither colour nor dates, one with slash dates and a
    // locus, and one whose dates already have the colon form that an import leaves.
    TAGPROBE white = Probe("No Colour", "FAM", "TAMRA", -1);
    TAGPROBE shown = Probe("Dialog Made", "VIC", "(none)", 0x102030);
    CopyBounded(shown.createdText, "2003/01/02 03:04:05");
    shown.SetModifiedText("2004/5/6 7:8:9");
    shown.locus = "M1";
    TAGPROBE colon = Probe("Imported Before", "NED", "TAMRA", 0);
    CopyBounded(colon.createdText, "2001:2:3:4:5:6");
    colon.SetModifiedText("2002:3:4:5:6:7");
    auto blob = Blob({white, shown, colon});
    const std::string path = PathOf("export.txt");
    ASSERT_TRUE(blob->ExportGlobalFile(path.c_str()));

    const std::string text = ReadAll(path);
    // The first line is 33 characters long with its CR LF, and it is what the import checks before
    // it reads any rows.
    EXPECT_EQ(text.substr(0, 33), "KVR2.0[GDF[Global Detector File\r\n");
    // The dates are split into six columns each and lose their leading zeros. The colour goes out
    // as red, green, blue: 0x102030 has 0x30 = 48 in its lowest byte, then 0x20 = 32 and 0x10 =
    // 16.
    EXPECT_NE(text.find("Dialog Made\tVIC\t(none)\t\t\tKVR K4Q\t2003\t1\t2\t3\t4\t5\t48\t32\t16\t2004\t5\t6\t7\t8\t9\tM1\r\n"),
              std::string::npos);
    // The colon dates are split into the same columns as the slash ones, so a detector can be
    // exported again after an import. The empty locus still leaves its tab at the end.
    EXPECT_NE(text.find("Imported Before\tNED\tTAMRA\t\t\tKVR K4Q\t2001\t2\t3\t4\t5\t6\t0\t0\t0\t2002\t3\t4\t5\t6\t7\t\r\n"),
              std::string::npos);

    CSHTestDoc doc;
    auto into = std::make_unique<CSHDetectorsBlob>();
    std::vector<TAGPROBE> imported;
    int parsed = 0;
    ASSERT_TRUE(into->ImportGlobalFile(&doc, path.c_str(), imported, parsed));
    EXPECT_EQ(parsed, 3);
    ASSERT_EQ(imported.size(), 3u);
    EXPECT_EQ(Names(*into), (std::vector<std::string>{"No Colour", "Dialog Made", "Imported Before"}));
    TAGPROBE d;
    ASSERT_TRUE(into->FindDetector("no colour", d));
    // The file has three colour bytes and no way to say "no colour". The low three bytes of -1 are
    // 255 each, so such a detector comes back white.
    EXPECT_EQ(d.color, 0xFFFFFF);
    // Dates with no numbers of their own took the export time in both groups.
    EXPECT_EQ(std::string(ArrayText(d.createdText)), std::string(ArrayText(d.modifiedText)));
    ASSERT_TRUE(into->FindDetector("Dialog Made", d));
    // An import joins the six columns with colons and does not restore the slash form, so
    // "2003/01/02 03:04:05" returns as "2003:1:2:3:4:5".
    EXPECT_EQ(ArrayText(d.createdText), "2003:1:2:3:4:5");
    EXPECT_EQ(ArrayText(d.modifiedText), "2004:5:6:7:8:9");
    EXPECT_EQ(d.color, 0x102030);
    EXPECT_EQ(d.locus, "M1");
    // The file has no baseline columns, so an imported detector gets the value of a fresh record.
    EXPECT_EQ(d.baselineEnd, 15);
    // The import offers the document the reporter and then the quencher of each detector, in row
    // order. TAMRA appears twice, so repeats are not filtered out on the way.
    EXPECT_EQ(doc.dyesOffered, (std::vector<CString>{"FAM", "TAMRA", "VIC", "(none)", "NED", "TAMRA"}));
}

TEST_F(DetectorsBlob, GlobalImportOfOddRows)
{
    const std::string head = "kvr2.0[gdf[global detector file and more\r\ntitles\r\n";
    const std::string path = PathOf("odd.txt");
    WriteAll(path, head +
                       "Short\tFAM\r\n"                                                                     // few columns
                       "\tskipped\r\n"                                                                      // no name
                       "\r\n"                                                                               // blank
                       "Wide\tVIC\tTAMRA\t\t\t\ta\tb\tc\t\t\t\t999\t-1\tx\t\t\t\t\t\t\tL\r\n"               // odd numbers
                       "Same Colour\tNED\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\r\n");                    // empty colour
    auto blob = std::make_unique<CSHDetectorsBlob>();
    std::vector<TAGPROBE> imported;
    int parsed = 0;
    // The row without a name is said; the blank line is no row.
    presenter.ScriptAnswer(orvex::IDOK);
    // The document may be null: the detectors are imported all the same, with nobody to offer the
    // dyes to.
    ASSERT_TRUE(blob->ImportGlobalFile(nullptr, path.c_str(), imported, parsed));
    auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The row without a name is left out, the odd numbers of another are
    // said with what they became.
    EXPECT_EQ(boxes[0].text, "1 row of the detector file was not imported:\n\nLine 4: a row without a detector name\n"
                             "\n1 row of the detector file was imported with changes:\n\nLine 6: Wide: the colour "
                             "999, -1, x is not three numbers from 0 to 255; it is taken as 231, 255, 0; the creation "
                             "date a:b:c::: is not six numbers from 0 to 65535; it is kept as it stands\n");
    presenter.Clear();
    // Short, Wide and Same Colour count as parsed; the row without a name and the blank line do
    // not.
    EXPECT_EQ(parsed, 3);
    EXPECT_EQ(Names(*blob), (std::vector<std::string>{"Short", "Wide", "Same Colour"}));
    const TAGPROBE& s = blob->RecordAt(0);
    // Short ends after its reporter. The missing quencher reads "(none)", and the six missing date
    // columns leave just the five colons that join them. Empty dates are not reported in the box.
    EXPECT_EQ(s.quencher, "(none)");
    EXPECT_EQ(s.color, 0);
    EXPECT_EQ(ArrayText(s.createdText), ":::::");
    const TAGPROBE& w = blob->RecordAt(1);
    // Each colour number keeps its low eight bits: 999 - 3 * 256 = 231, and -1 gives 255. The text
    // x reads as 0, so blue adds nothing.
    EXPECT_EQ(w.color, 231 | (255 << 8));
    EXPECT_EQ(ArrayText(w.createdText), "a:b:c:::");
    EXPECT_EQ(w.locus, "L");
    // Empty colour columns take over the colour of the row before, so this row has Wide's 231,
    // 255, 0. Short is the first row, has nothing to take over, and stays at 0.
    EXPECT_EQ(blob->RecordAt(2).color, w.color);

    // Refused without a message: another header, no rows, a missing file.
    const std::pair<const char*, std::string> refused[] = {
        {"wrong header", "Global Detector File\r\ntitles\r\nA\tFAM\r\n"},
        {"short header", "KVR2.0[GDF\r\n"},
        {"no detector row", head + "\r\n\t\r\n"},
    };
    // The last of these files has a row with just a tab in it. Such a row is passed over like a
    // blank line, while "\tskipped" above is reported as a row without a name.
    for (const auto& [what, content] : refused) {
        SCOPED_TRACE(what);
        WriteAll(path, content);
        auto empty = std::make_unique<CSHDetectorsBlob>();
        EXPECT_FALSE(empty->ImportGlobalFile(nullptr, path.c_str(), imported, parsed));
        EXPECT_EQ(empty->GetCount(), 0);
    }
    EXPECT_FALSE(blob->ImportGlobalFile(nullptr, PathOf("missing.txt").c_str(), imported, parsed));
    // The presenter was cleared after the first import, so a box found here could come only from
    // one of the refusals.
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

// Values a row holds that do not stand as they are: the detector is
// imported, and the box says what it holds instead.
TEST_F(DetectorsBlob, GlobalImportSaysWhatItChanged)
{
    const std::string head = "KVR2.0[GDF[Global Detector File\r\ntitles\r\n";
    // Name, dyes, description, comment, owner; then the 6 creation date
    // columns, R, G, B, the 6 modification date columns and the locus.
    auto row = [](const std::string& created, const std::string& rgb, const std::string& modified) {
        // The three arguments cover 15 columns between them, so each must hold the right number of
        // tabs: five in a date and two in a colour. One too few would shift the columns after it.
        return "FAM Probe\tFAM\tTAMRA\t\t\tKVR K4Q\t" + created + "\t" + rgb + "\t" + modified + "\tL\r\n";
    };
    const std::string date = "2003\t1\t2\t3\t4\t5";
    struct Case {
        const char* what;
        std::string row;
        int32_t color;
        std::string created;
        std::string said; // "" for no box
    };
    // A number outside 0 to 255 keeps its low byte: -5 gives 251, and 99999999999999999999 is one
    // less than a multiple of 256 and gives 255. A date is kept as text instead, so the year
    // 1099511627776 stays whole and is merely reported.
    const Case cases[] = {
        {"a row as the export writes it", row(date, "1\t2\t3", date), 1 | 2 << 8 | 3 << 16, "2003:1:2:3:4:5", ""},
        {"a colour of no bytes", row(date, "99999999999999999999\t-5\tabc", date),
         // The decimal reading keeps the low bits of a number too wide.
         255 | 251 << 8, "2003:1:2:3:4:5",
         "Line 3: FAM Probe: the colour 99999999999999999999, -5, abc is not three numbers from 0 to 255; it is "
         "taken as 255, 251, 0"},
        {"a year of 2^40", row("1099511627776\t1\t2\t3\t4\t5", "1\t2\t3", date), 1 | 2 << 8 | 3 << 16,
         "1099511627776:1:2:3:4:5",
         "Line 3: FAM Probe: the creation date 1099511627776:1:2:3:4:5 is not six numbers from 0 to 65535; it is kept "
         "as it stands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.Clear();
        const std::string path = PathOf("changed.txt");
        WriteAll(path, head + c.row);
        if (!c.said.empty())
            presenter.ScriptAnswer(orvex::IDOK);
        auto blob = std::make_unique<CSHDetectorsBlob>();
        std::vector<TAGPROBE> imported;
        int parsed = 0;
        ASSERT_TRUE(blob->ImportGlobalFile(nullptr, path.c_str(), imported, parsed));
        ASSERT_EQ(Names(*blob), std::vector<std::string>{"FAM Probe"});
        EXPECT_EQ(blob->RecordAt(0).color, c.color);
        EXPECT_EQ(ArrayText(blob->RecordAt(0).createdText), c.created);
        const auto boxes = presenter.MessageBoxes();
        if (c.said.empty()) {
            EXPECT_TRUE(boxes.empty());
            // There is no box to look into for this case, and boxes[0] below would read past the
            // end of an empty list.
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "1 row of the detector file was imported with changes:\n\n" + c.said + "\n");
        EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONWARNING);
    }
}

// A row broken by a NUL byte or cut before its reporter makes no detector
// (it would enter the library without its dyes); each is said once, and the
// rows after them are read.
TEST_F(DetectorsBlob, GlobalImportMakesNoDetectorFromADamagedRow)
{
    // Everything that follows the quencher in a complete row, so a row built with it is damaged
    // solely by what stands before it.
    const std::string tail = "\t\t\tKVR K4Q\t2003\t1\t2\t3\t4\t5\t0\t0\t255\t2003\t1\t2\t3\t4\t5\t\r\n";
    const std::string path = PathOf("damaged.txt");
    WriteAll(path, "KVR2.0[GDF[Global Detector File\r\ntitles\r\n"
                   "Good\tFAM\tTAMRA" + tail +
                   std::string("MK-") + '\0' + "1\tVIC\tTAMRA" + tail +
                   "TR-2\r\n"
                   "TR-3\t\tTAMRA" + tail +
                   "After\tVIC\t(none)" + tail);
    CSHTestDoc doc;
    auto blob = std::make_unique<CSHDetectorsBlob>();
    std::vector<TAGPROBE> imported;
    int parsed = 0;
    presenter.ScriptAnswer(orvex::IDOK);
    ASSERT_TRUE(blob->ImportGlobalFile(&doc, path.c_str(), imported, parsed));
    EXPECT_EQ(parsed, 2);
    EXPECT_EQ(Names(*blob), (std::vector<std::string>{"Good", "After"}));
    // Four dyes for two detectors: a row that is turned away must not offer its dyes to the
    // document either, or the VIC and TAMRA of the broken row would show up here.
    EXPECT_EQ(doc.dyesOffered, (std::vector<CString>{"FAM", "TAMRA", "VIC", "(none)"}));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "3 rows of the detector file were not imported:\n\n"
                             "Line 4: holds a NUL byte\nLine 5: TR-2 has no reporter\nLine 6: TR-3 has no reporter\n");
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONWARNING);

    // A file of damaged rows only imports nothing, and says why.
    WriteAll(path, "KVR2.0[GDF[Global Detector File\r\ntitles\r\nTR-2\r\n");
    presenter.Clear();
    presenter.ScriptAnswer(orvex::IDOK);
    auto none = std::make_unique<CSHDetectorsBlob>();
    // With no detector left the import answers false, as it does for a wrong header, but here the
    // user gets a box with the reason.
    EXPECT_FALSE(none->ImportGlobalFile(&doc, path.c_str(), imported, parsed));
    EXPECT_EQ(none->GetCount(), 0);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text, "1 row of the detector file was not imported:\n\nLine 3: TR-2 has no reporter\n");
}

// A file far larger than the library: what found no room is counted, the
// first names shown and the rest left to the box's scrolling details.
TEST_F(DetectorsBlob, AFullLibraryCountsWhatFoundNoRoom)
{
    // Seven places are taken beforehand, which leaves 384 - 7 = 377 for the import. Rows N0 to
    // N376 find room and N377 is the first that does not.
    auto blob = std::make_unique<CSHDetectorsBlob>();
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(blob->AddDetector(Probe(("Own " + std::to_string(i)).c_str())), 0);
    const int rows = 5000;
    std::string file = "KVR2.0[GDF[Global Detector File\r\ntitles\r\n";
    // Three columns are enough for a row to be imported, which keeps the file small for its 5000
    // rows.
    for (int i = 0; i < rows; ++i)
        file += "N" + std::to_string(i) + "\tFAM\tTAMRA\r\n";
    const std::string path = PathOf("huge.txt");
    WriteAll(path, file);
    std::vector<TAGPROBE> imported;
    int parsed = 0;
    presenter.ScriptAnswer(orvex::IDOK);
    // The answer is still true, because part of the file was taken over. The box is what tells the
    // user about the other 5000 - 377 = 4623.
    ASSERT_TRUE(blob->ImportGlobalFile(nullptr, path.c_str(), imported, parsed));
    EXPECT_EQ(blob->GetCount(), 384);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    std::string text = "The maximum number of detectors has been reached.\n\n" + std::to_string(rows - 377) +
                       " detectors were not imported:\n\n";
    std::string details;
    // The ten names N377 to N386 go into the text of the box. The details start with N387 and do
    // not repeat those ten.
    for (int i = 377; i < rows; ++i)
        (i < 387 ? text : details) += "N" + std::to_string(i) + "\n";
    EXPECT_EQ(boxes[0].text, text + "...\n");
    EXPECT_EQ(boxes[0].details, details);
}

// A conflict is a name already in the library, in any case, that comes with other dyes.
// MergeImported adds the new names, takes the conflicting rows out of the caller's list and
// reports them in one box.
TEST_F(DetectorsBlob, ImportConflicts)
{
    auto blob = Blob({Probe("FAM Probe", "FAM", "TAMRA")});
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(blob->AddDetector(Probe(("C" + std::to_string(i)).c_str(), "FAM", "TAMRA")), 0);

    // Same dyes in other case: no conflict, nothing added, kept in imported.
    std::vector<TAGPROBE> imported = {Probe("fam probe", "fam", "tamra"), Probe("New One")};
    blob->MergeImported(imported);
    EXPECT_EQ(imported.size(), 2u);
    // The library held 12 detectors, FAM Probe and C0 to C10. One was added, "New One"; "fam
    // probe" has the same dyes and is neither added nor reported.
    EXPECT_EQ(blob->GetCount(), 13);
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    // One conflict.
    imported = {Probe("FAM Probe", "VIC", "TAMRA"), Probe("Another")};
    presenter.ScriptAnswer(orvex::IDOK);
    blob->MergeImported(imported);
    // The list now holds the one detector that went in, so a caller can go on with it without
    // sorting out the conflicts again.
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(ArrayText(imported[0].name), "Another");
    auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "1 detector was not imported due to conflicts:\n\nFAM Probe\n");
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONINFORMATION);
    presenter.Clear();

    // Eleven conflicts: ten names, then "..."; the eleventh scrolls in the
    // box's details.
    imported.clear();
    std::string expected = "11 detectors were not imported due to conflicts:\n\n";
    for (int i = 0; i < 11; ++i) {
        // The names differ in case from the C0 to C10 held, and NED differs from their TAMRA. The
        // box shows the spelling of the import, not that of the library.
        imported.push_back(Probe(("c" + std::to_string(i)).c_str(), "FAM", "NED"));
        if (i < 10)
            expected += "c" + std::to_string(i) + "\n";
    }
    expected += "...\n";
    presenter.ScriptAnswer(orvex::IDOK);
    blob->MergeImported(imported);
    EXPECT_TRUE(imported.empty());
    boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].details, "c10\n");
    presenter.Clear();

    // A name the file holds more than once, in any case, is listed once;
    // every row of it leaves imported, and the rows between stay in order.
    imported = {Probe("FAM Probe", "VIC", "TAMRA"), Probe("Kept 1"), Probe("fam probe", "NED", "TAMRA"),
                Probe("C0", "ROX", "TAMRA"), Probe("Kept 2"), Probe("FAM PROBE", "VIC", "TAMRA")};
    presenter.ScriptAnswer(orvex::IDOK);
    blob->MergeImported(imported);
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(ArrayText(imported[0].name), "Kept 1");
    EXPECT_EQ(ArrayText(imported[1].name), "Kept 2");
    boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Four rows leave the list, but the box counts names: three spellings of FAM Probe make one
    // entry, shown as first met, and C0 the other.
    EXPECT_EQ(boxes[0].text, "2 detectors were not imported due to conflicts:\n\nFAM Probe\nC0\n");
}

// A folder stands where the file should go, which makes the write fail for root as well. The
// export tells the user about it itself, besides answering false.
TEST_F(DetectorsBlob, ExportToAFileThatCannotBeWritten)
{
    auto blob = Blob({Probe("A")});
    const fs::path target = Base() / "folder.txt";
    fs::create_directories(target);
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_FALSE(blob->ExportGlobalFile(target.c_str()));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Compares just the 40 characters that open the message, so the list of reasons after them can
    // change without breaking the test.
    EXPECT_EQ(boxes[0].text.substr(0, 40), "Access to file denied, possible reasons ");
}

// ---------------------------------------------------------------- document

TEST_F(DetectorsBlob, ExchangeThroughASavedDocument)
{
    KVR2FileManager file;
    CSHTestDoc doc;
    doc.fileManager = &file;
    TAGPROBE tuned = Probe("Tuned", "FAM", "TAMRA", 0x00A0B0C0);
    tuned.locus = "Marker A";
    CopyBounded(tuned.createdText, "2003/01/02 03:04:05");
    // The baseline and threshold of a detector live in the file manager's analysis settings, under
    // its name. The entry has to exist before the values can be set on it, and at() would throw if
    // it did not.
    ASSERT_TRUE(file.AddDetectorToAnalysisSettingsMap(tuned, nullptr));
    CAnalysisSettings& s = *file.GetAnalysisSettingsMap(nullptr)->at("Tuned");
    s.m_BaselineStart = 3;
    s.m_BaselineEnd = 20;
    s.m_Threshold = 0.5f;
    s.m_AutoBaseline = 0;
    s.m_AutoCt = 1;
    s.m_DAQF = 7;
    TAGPROBE plain = Probe("Plain", "VIC", "(none)", -1);
    plain.baselineStart = 9; // the record's own values are not stored
    auto blob = Blob({tuned, plain});
    // True stores the table in the file manager and false loads it from there. The answer is 1 in
    // both directions.
    EXPECT_EQ(blob->ExchangeWithDocument(true, &doc, &file), 1);

    const std::string path = PathOf("doc.kvr");
    ASSERT_EQ(file.SaveToFile(path.c_str(), false), 0);
    KVR2FileManager reopened;
    ASSERT_EQ(reopened.ReadFromFile(path.c_str(), false), 0);
    // The detector "replaced" must not survive the load, which shows that the table is exchanged
    // as a whole.
    auto back = Blob({Probe("replaced")});
    EXPECT_EQ(back->ExchangeWithDocument(false, &doc, &reopened), 1);
    ASSERT_EQ(Names(*back), (std::vector<std::string>{"Tuned", "Plain"}));
    const TAGPROBE& t = back->RecordAt(0);
    EXPECT_EQ(t.color, 0x00A0B0C0);
    EXPECT_EQ(t.locus, "Marker A");
    // The document does not carry the creation date, so the text set on the record before saving
    // comes back empty.
    EXPECT_EQ(ArrayText(t.createdText), "");
    // These values were set on the analysis settings and not on the record, so they show that the
    // load joins the two by detector name.
    EXPECT_EQ(t.baselineStart, 3);
    EXPECT_EQ(t.baselineEnd, 20);
    EXPECT_FLOAT_EQ(t.threshold, 0.5f);
    EXPECT_EQ(t.autoBaseline, 1);
    EXPECT_EQ(t.autoThreshold, 1);
    EXPECT_EQ(t.extraValue, 7);
    const TAGPROBE& p = back->RecordAt(1);
    // As with the global file, a detector without a colour comes back white and not as -1.
    EXPECT_EQ(p.color, 0xFFFFFF);
    // Plain was given no analysis settings of its own here. Its baseline reads 0 to 0, which is
    // neither the 9 set on the record nor the 15 that ends a fresh record's baseline.
    EXPECT_EQ(p.baselineStart, 0);
    EXPECT_EQ(p.baselineEnd, 0);
    EXPECT_EQ(p.threshold, 0.0f);
    EXPECT_EQ(p.autoBaseline, 1);
    EXPECT_EQ(p.autoThreshold, 1);
    EXPECT_EQ(p.quencher, "(none)");

    // Without a document or a file nothing moves.
    EXPECT_EQ(back->ExchangeWithDocument(false, nullptr, &reopened), 1);
    EXPECT_EQ(back->ExchangeWithDocument(false, &doc, nullptr), 1);
    // The calls above answer 1 even though nothing was loaded, so the unchanged count is the sign
    // that the table was left alone.
    EXPECT_EQ(back->GetCount(), 2);
}

// A document may list more detectors than the table can hold. The load fills the 384 places in
// document order and leaves out the last six, D384 to D389, with no message box scripted or
// expected.
TEST_F(DetectorsBlob, ADocumentWithMoreThan384DetectorsKeepsTheFirst)
{
    KVR2FileManager file;
    CSHTestDoc doc;
    std::vector<KVR2Detector> many(390);
    for (size_t i = 0; i < many.size(); ++i)
        many[i].m_Name = "D" + std::to_string(i);
    file.UpdateDetectorList(many.data(), static_cast<int>(many.size()));
    auto blob = std::make_unique<CSHDetectorsBlob>();
    blob->ExchangeWithDocument(false, &doc, &file);
    EXPECT_EQ(blob->GetCount(), 384);
    EXPECT_EQ(ArrayText(blob->RecordAt(383).name), "D383");
}

} // namespace detectors_blob_test
