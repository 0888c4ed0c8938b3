// The plate setup text file: the bytes an export writes in both forms,
// appending, a round trip, and what import makes of damaged files.

#include "CSHTestDoc.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <sys/resource.h>

namespace setup_file_test {

using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using orvex::testing::ReadAll;
using orvex::testing::WriteAll;

TAGPROBE Probe(const char* name, const char* reporter, const char* quencher, const char* description = "",
               const char* comment = "", const char* locus = "")
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = quencher;
    p.SetDescription(description);
    p.SetComment(comment);
    // The locus reaches the file's Sequence column in the marker form only; in the slot form that
    // column stays empty.
    p.locus = locus;
    return p;
}

// A quantity of -999.9 stands for none: the export leaves its field empty, and an import that
// finds no usable number gives the same value back. The default therefore makes a slot without a
// quantity.
void SetSlot(TAGWELL& w, int s, const char* detector, const char* task, float quantity = -999.9f)
{
    w.SetDetector(s, detector);
    w.SetTask(s, task);
    w.quantity[s] = quantity;
}

// Wells 1 to 5 of the export fixtures: every task word rule, a TAB inside a
// sample name, a well with only a sample, and an empty task.
void FillExportPlate(CSHTestDoc& doc)
{
    // Only the last part of the path becomes the Output Plate ID in the slot form, here plate
    // one.kvr.
    doc.fileName = "/runs/2026/plate one.kvr";
    // FAM-det has values that the file writes differently: the line break in its description
    // becomes a blank, and the quencher (none) an empty field. The other six names that the wells
    // use are missing from this list, so their rows in the file hold a name and nothing else.
    doc.detectors = {Probe("FAM-det", "FAM", "(none)", "two\nlines", "c1", "L1"),
                     Probe("VIC-det", "VIC", "TAMRA", "", "", "L1")};
    TAGWELL w1;
    w1.SetSampleName("Sample 1");
    SetSlot(w1, 0, "FAM-det", "Unknown");
    doc.PutWell(1, w1);
    TAGWELL w3;
    // A TAB inside the name would start a new column in the file, so the export writes it as a
    // blank: Std x.
    w3.SetSampleName("Std\tx");
    // Written with six decimals, as 100.000000. The slots after it have no quantity and leave
    // their field empty.
    SetSlot(w3, 0, "VIC-det", "Standard", 100.0f);
    SetSlot(w3, 1, "FAM-det", "Standard");
    SetSlot(w3, 2, "NED", "NTC");
    SetSlot(w3, 3, "TAM", "IPC+");
    doc.PutWell(3, w3);
    TAGWELL w4;
    SetSlot(w4, 0, "ENDO-det", "ENDO");
    // A detector without a task is where the two forms part: the slot form drops the whole group,
    // so Y follows ENDO-det directly on the line, while the marker form writes X with an empty
    // task. The detector table has a row for X in both.
    SetSlot(w4, 1, "X", "");
    SetSlot(w4, 2, "Y", "Target");
    SetSlot(w4, 3, "Z", "Custom");
    doc.PutWell(4, w4);
    TAGWELL w5;
    // The slot form has a line for every well, so this name is written there. The marker form has
    // one line per detector and therefore none for well 5.
    w5.SetSampleName("only sample");
    doc.PutWell(5, w5);
}

// The eight detector rows hold each name once, in the order in which the wells first use it. The
// task words Unknown and Standard are shortened to UNKN and STND, while NTC, IPC+, ENDO, Target
// and Custom stand as they are. Well 2 is empty and still has its line.
const char kHeadSlot[] = "*** KVR Setup File Version\t2\r\n"
                         "*** Output Plate Size\t96\r\n"
                         "*** Output Plate ID\tplate one.kvr\r\n"
                         "*** Number of Detectors\t8\r\n"
                         "Detector\tReporter\tQuencher\tDescription\tComments\tSequence\r\n"
                         "FAM-det\tFAM\t\ttwo lines\tc1\t\r\n"
                         "VIC-det\tVIC\tTAMRA\t\t\t\r\n"
                         "NED\t\t\t\t\t\r\n"
                         "TAM\t\t\t\t\t\r\n"
                         "ENDO-det\t\t\t\t\t\r\n"
                         "X\t\t\t\t\t\r\n"
                         "Y\t\t\t\t\t\r\n"
                         "Z\t\t\t\t\t\r\n"
                         "Well\tSample Name\tDetector\tTask\tQuantity\tDetector\tTask\tQuantity\t"
                         "Detector\tTask\tQuantity\tDetector\tTask\tQuantity\r\n"
                         "1\tSample 1\tFAM-det\tUNKN\t\r\n"
                         "2\t\r\n"
                         "3\tStd x\tVIC-det\tSTND\t100.000000\tFAM-det\tSTND\t\tNED\tNTC\t\tTAM\tIPC+\t\r\n"
                         "4\t\tENDO-det\tENDO\t\tY\tTarget\t\tZ\tCustom\t\r\n"
                         "5\tonly sample\r\n";

std::string GoldenSlotForm()
{
    std::string s = kHeadSlot;
    // Wells 6 to 96 are empty, and each still has a line of its number and a TAB, 91 lines in all.
    for (int n = 6; n <= 96; ++n)
        s += std::to_string(n) + "\t\r\n";
    return s;
}

// Differs from the slot form in more than the layout: one line per detector, no line for a well
// without one, the locus in the Sequence column, and other task words. Unknown is not shortened,
// and Standard becomes STND only beside a quantity: in well 3, VIC-det with 100 reads STND and
// FAM-det without a quantity reads Standard.
const char kGoldenMarker[] = "*** KVR Setup File Version\t2\r\n"
                             "*** Output Plate Size\t96\r\n"
                             "*** Output Plate ID\tPlate A\r\n"
                             "*** Number of Detectors\t8\r\n"
                             "Detector\tReporter\tQuencher\tDescription\tComments\tSequence\r\n"
                             "FAM-det\tFAM\t\ttwo lines\tc1\tL1\r\n"
                             "VIC-det\tVIC\tTAMRA\t\t\tL1\r\n"
                             "NED\t\t\t\t\t\r\n"
                             "TAM\t\t\t\t\t\r\n"
                             "ENDO-det\t\t\t\t\t\r\n"
                             "X\t\t\t\t\t\r\n"
                             "Y\t\t\t\t\t\r\n"
                             "Z\t\t\t\t\t\r\n"
                             "Well\tSample Name\tDetector\tTask\tQuantity\r\n"
                             "1\tSample 1\tFAM-det\tUnknown\t\r\n"
                             "3\tStd x\tVIC-det\tSTND\t100.000000\r\n"
                             "3\tStd x\tFAM-det\tStandard\t\r\n"
                             "3\tStd x\tNED\tNTC\t\r\n"
                             "3\tStd x\tTAM\tIPC+\t\r\n"
                             "4\t\tENDO-det\tENDO\t\r\n"
                             "4\t\tX\t\t\r\n"
                             "4\t\tY\tTarget\t\r\n"
                             "4\t\tZ\tCustom\t\r\n";

const char kDetectorHeader[] = "Detector\tReporter\tQuencher\tDescription\tComments\tSequence";
// One group of three columns, as the marker form writes it. Import cases also put it above lines
// that hold several groups, and those groups are read all the same.
const char kMarkerWellHeader[] = "Well\tSample Name\tDetector\tTask\tQuantity";
// Two columns and four groups of three make 14, so a column added at the end is reported as column
// 15.
const char kSlotWellHeader[] = "Well\tSample Name\tDetector\tTask\tQuantity\tDetector\tTask\tQuantity\t"
                               "Detector\tTask\tQuantity\tDetector\tTask\tQuantity";

// Base() is the folder the files go into, and presenter receives the message boxes. A test that
// expects a box first scripts the answer with ScriptAnswer and afterwards reads the box back from
// MessageBoxes.
class SetupFile : public TempRootTest {
protected:
    std::string PathOf(const std::string& name) const { return (Base() / name).string(); }
    StrictPresenter presenter;
};

TEST_F(SetupFile, SlotFormBytes)
{
    CSHTestDoc doc;
    FillExportPlate(doc);
    const std::string path = PathOf("slot.txt");
    // The last argument is the append flag; with false the file holds this plate alone.
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, false));
    EXPECT_EQ(ReadAll(path), GoldenSlotForm());
    // The requests of the start, in their order, then one per detector row.
    const auto& calls = doc.host.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].request, SH_CMD_GETPLATEDETECTORS);
    EXPECT_EQ(calls[1].request, SH_CMD_GETPLATE);
    // Eight rows, so eight lookups, the six names that the document does not know included.
    EXPECT_EQ(doc.host.CountOf(SH_CMD_GETDETECTORBYNAME), 8);
}

TEST_F(SetupFile, MarkerFormBytes)
{
    CSHTestDoc doc;
    FillExportPlate(doc);
    // The document's mode selects the form, so it has to be set before the export.
    doc.markerMode = true;
    const std::string path = PathOf("marker.txt");
    // Goes to the holder directly, which takes the plate ID as an argument. CSHWellSetup takes
    // none, and there the name of the document's file is written instead.
    ASSERT_TRUE(doc.setup.GetHolder()->ExportSetupFile(&doc, path, "Plate A", false));
    EXPECT_EQ(ReadAll(path), kGoldenMarker);
}

TEST_F(SetupFile, NumbersStayInTheCLocaleUnderACommaLocale)
{
    // The locale holds until the end of the test, so the export and the import both run under it.
    // The quantity 100 must still be written as 100.000000; with a comma the bytes would differ
    // from the expected text.
    orvex::testing::ScopedCommaLocale comma(Base());
    if (!comma.ok())
        GTEST_SKIP() << "no comma-decimal locale can be had here";
    CSHTestDoc doc;
    FillExportPlate(doc);
    const std::string path = PathOf("comma.txt");
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, false));
    EXPECT_EQ(ReadAll(path), GoldenSlotForm());
    // And an import reads "2.5" as two and a half.
    WriteAll(path, "*** KVR Setup File Version\t2\n*** Output Plate Size\t96\n*** Output Plate ID\tp\n"
                   "*** Number of Detectors\t1\n" + std::string(kDetectorHeader) + "\nA\tFAM\t\n" + kMarkerWellHeader +
                   "\n1\tS\tA\tSTND\t2.5\n");
    ASSERT_TRUE(doc.setup.ImportSetupFile(&doc, path));
    EXPECT_EQ(doc.Well(1).quantity[0], 2.5f);
}

TEST_F(SetupFile, AppendPutsPlatesOneAfterAnother)
{
    CSHTestDoc doc;
    FillExportPlate(doc);
    const std::string path = PathOf("two.txt");
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, true)); // a new file
    std::string second = GoldenSlotForm();
    TAGWELL w = doc.Well(1);
    w.SetSampleName("Sample 1b");
    doc.PutWell(1, w);
    // Eight is the length of "Sample 1", which first occurs in the line of well 1; the column
    // title Sample Name does not match it. The second plate differs from the first in this one
    // place, which is enough to tell which of the two a file holds.
    second.replace(second.find("Sample 1"), 8, "Sample 1b");
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, true));
    // The appended plate is complete, with its own head and tables, and follows the first without
    // a separator.
    EXPECT_EQ(ReadAll(path), GoldenSlotForm() + second);
    // Without the flag the file holds the last plate alone.
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, false));
    EXPECT_EQ(ReadAll(path), second);
}

TEST_F(SetupFile, FailedExportsLeaveTheOldFile)
{
    struct Case {
        const char* what;
        std::function<std::string(const std::filesystem::path& base)> target;
        bool append;
        const char* message;
    };
    // Each case must answer false with one box, and neither the read-only file nor the folder may
    // change. Appending is refused in the same way as writing anew, with the same text.
    const Case cases[] = {
        {"a folder that is not there", [](const auto& b) { return (b / "missing" / "x.txt").string(); }, false,
         "Export file could not be opened."},
        {"a read-only file", [](const auto& b) { return (b / "readonly.txt").string(); }, false,
         "Export file could not be opened."},
        {"a read-only file, appending", [](const auto& b) { return (b / "readonly.txt").string(); }, true,
         "Export file could not be opened."},
        // Refused before anything is written, like every save over what is
        // no regular file.
        {"a folder in the file's place", [](const auto& b) { return (b / "folder.txt").string(); }, false,
         "Export file could not be opened."},
    };
    const std::string old = "old content\r\n";
    WriteAll(Base() / "readonly.txt", old);
    std::filesystem::create_directory(Base() / "folder.txt");
    // The file inside shows afterwards that the export has neither replaced nor emptied the
    // folder.
    WriteAll(Base() / "folder.txt" / "inside", old);
    // The test may run as root, who may write anything: the check is asked.
    orvex::util::SetWritableCheckForTesting([](const std::string& p) { return p.find("readonly") == std::string::npos; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One presenter serves all cases, so it is cleared to count the boxes of a single export.
        presenter.Clear();
        presenter.ScriptAnswer(orvex::IDOK);
        CSHTestDoc doc;
        FillExportPlate(doc);
        const std::string target = c.target(Base());
        EXPECT_FALSE(doc.setup.ExportSetupFile(&doc, target, c.append));
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    }
    // The check is global; left in place it would go on refusing names with "readonly" in later
    // tests of the same run.
    orvex::util::SetWritableCheckForTesting(nullptr);
    EXPECT_EQ(ReadAll(Base() / "readonly.txt"), old);
    EXPECT_EQ(ReadAll(Base() / "folder.txt" / "inside"), old);
    // No temporary file stays behind.
    for (const auto& e : std::filesystem::directory_iterator(Base()))
        EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << e.path();
}

// A write that fails midway (here: the process may not grow a file past 64
// bytes) leaves the old file as it was and answers false.
TEST_F(SetupFile, AWriteThatFailsMidwayKeepsTheOldFile)
{
    const std::string path = PathOf("full.txt");
    const std::string old = "old content\r\n";
    WriteAll(path, old);
    presenter.ScriptAnswer(orvex::IDOK);
    CSHTestDoc doc;
    FillExportPlate(doc);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns with an error instead, and the export can deal with it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays, so the process may raise the soft one
    // back to the saved value without special rights.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The answer is kept and looked at only after the limit is lifted, because output of the test
    // framework itself could run into the same 64 bytes.
    const bool answer = doc.setup.ExportSetupFile(&doc, path, true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(answer);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Another text than the one for a file that could not be opened: here the opening succeeded
    // and the writing failed.
    EXPECT_EQ(boxes[0].text, "Export plate setup information failed.");
    EXPECT_EQ(ReadAll(path), old);
    for (const auto& e : std::filesystem::directory_iterator(Base()))
        EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << e.path();
}

// Fills a whole plate by rules that vary the number of slots, the tasks, the quantities and the
// flags, sends it through a file and compares well by well. What the file has a column for must
// come back equal; the rest must come back at its default.
TEST_F(SetupFile, ExportThenImportOf384Wells)
{
    const char* tasks[] = {"Standard", "Unknown", "NTC", "IPC", "IPC+", "ENDO", "Target"};
    CSHTestDoc doc(384);
    for (int n = 1; n <= 384; ++n) {
        TAGWELL w;
        w.SetSampleName("sample " + std::to_string(n));
        // One to four slots: well 4 fills one and well 3 fills four, so lines with each possible
        // number of groups occur.
        const int filled = 1 + n % 4;
        for (int s = 0; s < filled; ++s) {
            const char* task = tasks[(n + s) % 7];
            // The slots of a well lie 3 apart modulo 40, at offsets 0, 3, 6 and 9, so no detector
            // repeats within a well. Well 39 fills all four with det39, det2, det5 and det8.
            SetSlot(w, s, ("det" + std::to_string((n + 3 * s) % 40)).c_str(), task);
            // Quarters survive six decimals without rounding, so the floats can be compared
            // exactly after the way back: well 7 has 1.75 in its first slot, written as 1.750000.
            if (task == std::string("Standard"))
                w.SetQuantity(s, static_cast<float>(n) * 0.25f);
            // Varies a flag for which the file has no column; each filled slot must come back with
            // 1, whatever was set here.
            w.SetUse(s, (n + s) % 3 ? 1 : 0);
        }
        // Description, omitted flag and marker have no column in the file either, so the wells
        // read back must show them empty or 0.
        w.description = "not carried";
        w.omitted = n % 10 == 0;
        w.SetMarker(0, "M");
        doc.PutWell(n, w);
    }
    // Same names in different wells must not collide within a well.
    for (int n = 1; n <= 384; ++n) {
        CStringList names;
        doc.Well(n).GetDetectorNames(names);
        names.sort();
        // After sorting, equal names would be neighbours, so finding no such pair shows that the
        // names of the well are all different.
        ASSERT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << n;
    }
    for (int d = 0; d < 40; ++d)
        doc.detectors.push_back(Probe(("det" + std::to_string(d)).c_str(), "FAM", d % 2 ? "TAMRA" : "(none)",
                                      "description", "comment"));
    const std::string path = PathOf("round.txt");
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, false));

    // A second document, so that what is found in it can only have come from the file.
    CSHTestDoc back(384);
    // Without this, Target would be no task of the document and would be read as its default task,
    // and the comparison of tasks below would fail.
    back.knownTasks.push_back("Target");
    ASSERT_TRUE(back.setup.ImportSetupFile(&back, path));
    for (int n = 1; n <= 384; ++n) {
        const TAGWELL sent = doc.Well(n), got = back.Well(n);
        ASSERT_EQ(ArrayText(got.sampleName), ArrayText(sent.sampleName)) << n;
        for (int s = 0; s < 4; ++s) {
            // Names are compared in empty slots too, so a group that moved to another slot or came
            // in addition fails here.
            ASSERT_EQ(ArrayText(got.detectorName[s]), ArrayText(sent.detectorName[s])) << n << "/" << s;
            if (!sent.HasDetector(s))
                continue;
            ASSERT_EQ(got.task[s], sent.task[s]) << n << "/" << s;
            ASSERT_EQ(got.quantity[s], sent.quantity[s]) << n << "/" << s;
            ASSERT_EQ(got.detectorUse[s], 1) << n << "/" << s;
        }
        ASSERT_TRUE(got.description.empty());
        ASSERT_EQ(got.omitted, 0);
        ASSERT_EQ(got.markerName[0][0], 0);
    }
    ASSERT_EQ(back.plateDetectors.size(), 40u);
    // The wells name det0 .. det39 in their order of first use.
    const TAGPROBE* first = nullptr;
    for (const TAGPROBE& p : back.plateDetectors)
        if (ArrayText(p.name) == "det1")
            first = &p;
    // det1 is looked up by name, so its place in the list does not matter. Its number is odd, so
    // it was given TAMRA; the even ones were given (none), which the export writes as an empty
    // field.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reporter, "FAM");
    EXPECT_EQ(first->quencher, "TAMRA");
    EXPECT_EQ(ArrayText(first->description), "description");
    EXPECT_EQ(ArrayText(first->comment), "comment");
}

// ---------------------------------------------------------------- import

// Lines 1 to 7: the head, one detector row and the marker form's well
// header, so that the well lines begin on line 8.
const std::string kHead = std::string("*** KVR Setup File Version\t2\r\n"
                                      "*** Output Plate Size\t96\r\n"
                                      "*** Output Plate ID\tp\r\n"
                                      "*** Number of Detectors\t1\r\n") +
                          kDetectorHeader + "\r\nA\tFAM\tTAMRA\t\t\t\r\n" + kMarkerWellHeader + "\r\n";

std::string WithWells(const std::string& wells) { return kHead + wells; }

// The file's lines 1 to 4 with this line 2 and this line 4, one detector
// row and the well header.
std::string HeadWith(const std::string& line2, const std::string& line4, const std::string& wellHeader = kMarkerWellHeader)
{
    return "*** KVR Setup File Version\t2\r\n" + line2 + "\r\n*** Output Plate ID\tp\r\n" + line4 + "\r\n" +
           kDetectorHeader + "\r\nA\tFAM\t\r\n" + wellHeader + "\r\n";
}

// "sample|detector/task/quantity|..." of the slots 0..3 ("-" for an empty
// slot); a cleared well reads "|-|-|-|-".
std::string Describe(const TAGWELL& w)
{
    std::string out(ArrayText(w.sampleName));
    for (int s = 0; s < 4; ++s) {
        out += '|';
        if (!w.HasDetector(s)) {
            out += '-';
            continue;
        }
        char q[32];
        // %g prints six significant digits without trailing zeros, so the float nearest to -999.9
        // reads -999.9 and a quantity of 2.5 reads 2.5.
        std::snprintf(q, sizeof q, "%g", static_cast<double>(w.quantity[s]));
        out += std::string(ArrayText(w.detectorName[s])) + "/" + w.task[s] + "/" + q;
    }
    return out;
}

struct ImportCase {
    const char* what;
    // A std::string, because some of the files hold NUL bytes, which would end a C string.
    std::string file;
    std::string message; // "" for none
    bool answer;
    std::map<int, std::string> wells; // every other well cleared; empty map with unchanged set: the old plate
    // When set, the import must have been refused: well 50 keeps its old contents and no detectors
    // are handed over. When not set, well 50 must be cleared like the other wells that the case
    // does not list.
    bool unchanged = false;
    // Runs on the new document before the import, to set its mode or the tasks it knows.
    std::function<void(CSHTestDoc&)> prepare = nullptr;
    std::string then = ""; // a second box after the first
};

const std::string kCorrupt = "Import file corrupt, aborting import operation";

// Puts the reason below the general sentence. A file that ends before its third line is told
// without a reason, by kCorrupt alone.
std::string Corrupt(const std::string& why) { return kCorrupt + "\n\n" + why; }

// The box after an import that left something out.
std::string LeftOut(const std::vector<std::string>& lines)
{
    std::string text = std::to_string(lines.size()) +
                       (lines.size() == 1 ? " line of the import file was not imported in full:\n\n"
                                          : " lines of the import file were not imported in full:\n\n");
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// The box of a file none of whose well lines names a well of the plate.
std::string NoWell(const std::vector<std::string>& lines)
{
    // Belongs to an import that is refused and leaves the plate as it was, whereas LeftOut follows
    // one that has stored the good lines.
    std::string text = "Import file contains no well of this plate, cannot continue import operation\n\n" +
                       std::to_string(lines.size()) + (lines.size() == 1 ? " line was skipped:\n\n" : " lines were skipped:\n\n");
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

TEST_F(SetupFile, ImportOfDamagedFilesAndLines)
{
    const std::string kNoDetectors = "Import file does not contain detectors, cannot continue import operation";
    // A size above the plate's own is refused, as 384 into 96. A smaller one such as 24 is read
    // without a word, and one that is no number gives way to the plate's own with a note.
    const std::string kSize =
        "Import file contains invalid plate size\nCannot use plate setup information from import file";
    const std::string kCount = "*** Number of Detectors\t1";
    const std::string kSizeLine = "*** Output Plate Size\t96";
    // The good well line that is put behind a head under examination. If the head is accepted,
    // well 3 reads as well3; if not, the plate keeps its old contents, so the two outcomes cannot
    // be mistaken for each other.
    const std::string well3line = "3\tS\tA\tUNKN\t\r\n";
    const std::string well3 = "S|A/Unknown/-999.9|-|-|-";
    auto markerMode = [](CSHTestDoc& d) { d.markerMode = true; };
    const std::string slotHead = std::string("*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n"
                                             "*** Output Plate ID\tp\r\n*** Number of Detectors\t1\r\n") +
                                 kDetectorHeader + "\r\nA\tFAM\t\r\n";
    // The fields around the sample take 10 bytes, 3 before it and 7 after it: 3 + 2037 + 7 = 2047,
    // the longest well line that is read. tooLong has one byte more in its sample and is left out.
    // Of the 2037 x the well keeps 255.
    const std::string longLine = "12\t" + std::string(2047 - 10, 'x') + "\tA\tNTC\t";
    const std::string tooLong = "11\t" + std::string(2048 - 10, 'y') + "\tA\tNTC\t";
    ASSERT_EQ(longLine.size(), 2047u);
    ASSERT_EQ(tooLong.size(), 2048u);

    const ImportCase cases[] = {
        // Refused, each with what is wrong: the plate stays as it was.
        {"an empty file", "", kCorrupt, false, {}, true},
        {"line 2 missing", "*** KVR Setup File Version\t2\r\n", kCorrupt, false, {}, true},
        {"line 3 missing", "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n", kCorrupt, false, {}, true},
        {"line 1 of another file", "Well,Sample Name\r\n1,a\r\n2,b\r\n3,c\r\n",
         Corrupt("Line 1 reads \"Well,Sample Name\" where the \"*** KVR Setup File Version\" line belongs."), false,
         {}, true},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         Corrupt("Line 1 reads \"\x89PNG\" where the \"*** KVR Setup File Version\" line belongs."), false, {}, true},
        {"nothing after line 3 is no setup to clear the plate with",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n",
         Corrupt("The file ends after line 3, before the detector table."), false, {}, true},
        {"a blank line where line 3 belongs",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n\r\n*** Output Plate ID\tp\r\n" + kCount +
             "\r\n" + kDetectorHeader + "\r\nA\tFAM\t\r\n" + kMarkerWellHeader + "\r\n" + well3line,
         Corrupt("Line 3 is empty where the \"*** Output Plate ID\" line belongs."), false, {}, true},
        {"line 3 left blank",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n\r\n" + kCount + "\r\n" + kDetectorHeader +
             "\r\nA\tFAM\t\r\n" + kMarkerWellHeader + "\r\n" + well3line,
         Corrupt("Line 3 is empty where the \"*** Output Plate ID\" line belongs."), false, {}, true},
        {"line 2 of another title", HeadWith("*** Plate Size\t96", kCount) + well3line,
         Corrupt("Line 2 reads \"*** Plate Size 96\" where the \"*** Output Plate Size\" line belongs."), false, {},
         true},
        {"line 4 of another title", HeadWith(kSizeLine, "Detector\tReporter") + well3line,
         Corrupt("Line 4 reads \"Detector Reporter\" where the \"*** Number of Detectors\" line belongs."), false, {},
         true},
        {"a NUL byte in line 2", HeadWith(kSizeLine + std::string("\0", 1), kCount) + well3line,
         Corrupt("Line 2 holds a NUL byte."), false, {}, true},
        {"a NUL byte in line 1", std::string("*** KVR Setup File Version\t2") + '\0' + HeadWith(kSizeLine, kCount).substr(28) + well3line,
         Corrupt("Line 1 holds a NUL byte."), false, {}, true},
        {"a NUL byte in the well header",
         HeadWith(kSizeLine, kCount, kMarkerWellHeader + std::string("\0", 1)) + well3line,
         Corrupt("Line 7 holds a NUL byte."), false, {}, true},
        {"the Task column of slot 1 removed",
         slotHead + "Well\tSample Name\tDetector\tQuantity\tDetector\tTask\tQuantity\tDetector\tTask\tQuantity\t"
                    "Detector\tTask\tQuantity\r\n1\tS\tA\t\tB\tNTC\t\r\n",
         Corrupt("Line 7, the well table's header: column 4 reads \"Quantity\" where \"Task\" belongs."), false, {},
         true},
        {"a well header of two groups",
         slotHead + "Well\tSample Name\tDetector\tTask\tQuantity\tDetector\tTask\tQuantity\r\n" + well3line,
         Corrupt("Line 7, the well table's header: its column 9 \"Detector\" is missing."), false, {}, true},
        {"a well header with a column of its own",
         slotHead + kSlotWellHeader + "\tNotes\r\n" + well3line,
         Corrupt("Line 7, the well table's header: its column 15 \"Notes\" is not a column of the table."), false,
         {}, true},
        {"the Quencher column removed from the detector table",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n" + kCount +
             "\r\nDetector\tReporter\tDescription\tComments\tSequence\r\nA\tFAM\t\t\t\r\n" + kMarkerWellHeader +
             "\r\n" + well3line,
         Corrupt("Line 5, the detector table's header: column 3 reads \"Description\" where \"Quencher\" belongs."),
         false, {}, true},
        {"more detector rows than the count says",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n" + kCount + "\r\n" +
             kDetectorHeader + "\r\nA\tFAM\r\nB\tVIC\r\n" + kMarkerWellHeader + "\r\n" + well3line,
         Corrupt("Line 7, the well table's header: column 1 reads \"B\" where \"Well\" belongs."), false, {},
         true},
        {"no well header",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n" + kCount + "\r\n" +
             kDetectorHeader + "\r\nA\tFAM\r\n",
         Corrupt("The file ends after line 6, before the well table's header."), false, {}, true},
        {"plate size 384 into 96 wells", HeadWith("*** Output Plate Size\t384", kCount) + well3line, kSize, false, {},
         true},
        {"detector count 0", HeadWith(kSizeLine, "*** Number of Detectors\t0") + well3line, kNoDetectors, false, {},
         true},
        {"detector count -1", HeadWith(kSizeLine, "*** Number of Detectors\t-1") + well3line, kNoDetectors, false, {},
         true},
        {"detector count x", HeadWith(kSizeLine, "*** Number of Detectors\tx") + well3line, kNoDetectors, false, {},
         true},
        {"detector count missing", HeadWith(kSizeLine, "*** Number of Detectors") + well3line, kNoDetectors, false,
         {}, true},
        {"detector count empty", HeadWith(kSizeLine, "*** Number of Detectors\t") + well3line, kNoDetectors, false,
         {}, true},
        {"well lines that are all out of the plate",
         WithWells("0\tS\tA\tUNKN\t\r\n-1\tS\tA\tUNKN\t\r\n97\tS\tA\tUNKN\t\r\n99999999999\tS\tA\tUNKN\t\r\n"
                   "abc\tS\tA\tUNKN\t\r\n12abc\tS\tA\tUNKN\t\r\n\tS\tA\tUNKN\t\r\n"),
         NoWell({"Line 8: well 0 is not on the plate", "Line 9: well -1 is not on the plate",
                 "Line 10: well 97 is not on the plate", "Line 11: well 99999999999 is not on the plate",
                 "Line 12: \"abc\" is no well number", "Line 13: \"12abc\" is no well number",
                 "Line 14: \"12abc\" is no well number"}),
         false, {}, true},
        {"well lines that are all empty", WithWells("\r\n\t\t\r\n  \r\n"),
         NoWell({"Line 8: empty", "Line 9: empty", "Line 10: empty"}), false, {}, true},

        // Read, and what was left out is said once.
        {"plate size 24 is read", HeadWith("*** Output Plate Size\t24", kCount) + well3line, "", true, {{3, well3}}},
        {"plate size that is no number", HeadWith("*** Output Plate Size\tninety", kCount) + well3line,
         LeftOut({"Line 2: the plate size \"ninety\" is no plate size; the plate's own (96) is used"}), true,
         {{3, well3}}},
        {"plate size below 1", HeadWith("*** Output Plate Size\t-5", kCount) + well3line,
         LeftOut({"Line 2: the plate size \"-5\" is no plate size; the plate's own (96) is used"}), true,
         {{3, well3}}},
        {"plate size beyond any number", HeadWith("*** Output Plate Size\t100000000000000000000000", kCount) + well3line,
         LeftOut({"Line 2: the plate size \"100000000000000000000000\" is no plate size; the plate's own (96) is "
                  "used"}),
         true, {{3, well3}}},
        {"a count far beyond the rows, with other notes after it",
         HeadWith(kSizeLine, "*** Number of Detectors\t2147483647") + "3\tS\tA\tBOGUS\t\r\n",
         LeftOut({"Line 4: the file announces 2147483647 detectors and holds 1 detector rows",
                  "Line 8: the task \"BOGUS\" of detector A is no task word; it takes \"Unknown\""}),
         true, {{3, well3}}},
        {"line 4 with an empty first field: no detector rows",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n\t7\r\n" +
             std::string(kDetectorHeader) + "\r\n" + kMarkerWellHeader + "\r\n" + well3line,
         "", true, {{3, well3}}},
        {"a count larger than the rows ends at the well header",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n"
         "*** Number of Detectors\t50\r\n" +
             std::string(kDetectorHeader) + "\r\nA\tFAM\r\n" + kMarkerWellHeader + "\r\n" + well3line,
         LeftOut({"Line 4: the file announces 50 detectors and holds 1 detector rows"}), true, {{3, well3}}},
        {"some wells out of the plate among good ones",
         WithWells("0\tS\tA\tUNKN\t\r\n5\tS\tA\tUNKN\t\r\n97\tS\tA\tUNKN\t\r\n\r\n6\tS\tA\tNTC\t\r\n"),
         LeftOut({"Line 8: well 0 is not on the plate", "Line 10: well 97 is not on the plate", "Line 11: empty"}),
         true, {{5, "S|A/Unknown/-999.9|-|-|-"}, {6, "S|A/NTC/-999.9|-|-|-"}}},
        {"an empty first field keeps the previous well",
         WithWells("\tS0\tA\tUNKN\t\r\n5\tS\tA\tUNKN\t\r\n\tS2\tB\tNTC\t\r\n"), LeftOut({"Line 8: no well number"}),
         true, {{5, "S2|A/Unknown/-999.9|B/NTC/-999.9|-|-"}}},
        {"an empty detector field ends its group",
         WithWells("1\tS\t\tA\tUNKN\t\r\n"), "", true, {{1, "S|A/Unknown/-999.9|-|-|-"}}},
        {"an unknown word keeps the line's previous task, and without one the document's default",
         WithWells("1\tS\tA\tUNKN\t\tB\tFOO\t\r\n2\tS\tA\tFOO\t\r\n3\tS\tA\t\t\tB\tNTC\t\r\n"
                   "4\tS1\tA\tFOO\t\tB\tUNKN\t\r\n"),
         LeftOut({"Line 8: the task \"FOO\" of detector B is no task word; it takes \"Unknown\"",
                  "Line 9: the task \"FOO\" of detector A is no task word; it takes \"Unknown\"",
                  "Line 11: the task \"FOO\" of detector A is no task word; it takes \"Unknown\""}),
         true,
         {{1, "S|A/Unknown/-999.9|B/Unknown/-999.9|-|-"},
          {2, "S|A/Unknown/-999.9|-|-|-"},
          {3, "S|A/Unknown/-999.9|B/NTC/-999.9|-|-"},
          {4, "S1|A/Unknown/-999.9|B/Unknown/-999.9|-|-"}}},
        {"the default task of a document that has one",
         WithWells("1\tS\tA\t\t\tB\tFOO\t\r\n"),
         LeftOut({"Line 8: the task \"FOO\" of detector B is no task word; it takes \"NTC\""}), true,
         {{1, "S|A/NTC/-999.9|B/NTC/-999.9|-|-"}}, false,
         [](CSHTestDoc& d) { d.knownTasks = {"NTC", "Unknown"}; }},
        {"a task chosen for a detector without one is told in the alternative plus/minus mode",
         WithWells("1\tS\tA\r\n"), "Detector's task changed", true, {{1, "S|A/Unknown/-999.9|-|-|-"}},
         false, [](CSHTestDoc& d) { d.altPosNegMode = true; }},
        {"Target and TRGT unknown to the document: its default task",
         WithWells("1\tS\tA\tTarget\t\tB\tTRGT\t\r\n"),
         LeftOut({"Line 8: the task \"Target\" of detector A is no task of this document; it takes \"Unknown\"; "
                  "the task \"TRGT\" of detector B is no task of this document; it takes \"Unknown\""}),
         true, {{1, "S|A/Unknown/-999.9|B/Unknown/-999.9|-|-"}}},
        {"Target and TRGT known", WithWells("1\tS\tA\tTarget\t\tB\tTRGT\t\r\n"), "", true,
         {{1, "S|A/Target/-999.9|B/Target/-999.9|-|-"}}, false,
         [](CSHTestDoc& d) { d.knownTasks.push_back("Target"); }},
        {"a changed task is told in the alternative plus/minus mode",
         WithWells("1\tS\tA\tTRGT\t\r\n"),
         LeftOut({"Line 8: the task \"TRGT\" of detector A is no task of this document; it takes \"Unknown\""}), true,
         {{1, "S|A/Unknown/-999.9|-|-|-"}}, false, [](CSHTestDoc& d) { d.altPosNegMode = true; },
         "Detector's task changed"},
        {"a fifth group is said",
         WithWells("1\tS\tA\tUNKN\t\tB\tUNKN\t\tC\tUNKN\t\tD\tUNKN\t\tE\tUNKN\t\r\n"),
         LeftOut({"Line 8: detector E: more than four detectors for well 1"}), true,
         {{1, "S|A/Unknown/-999.9|B/Unknown/-999.9|C/Unknown/-999.9|D/Unknown/-999.9"}}},
        {"a repeated detector is said, whatever its case",
         WithWells("1\tS\tA\tUNKN\t\ta\tNTC\t\tB\tNTC\t\r\n"), LeftOut({"Line 8: detector a is in well 1 already"}),
         true, {{1, "S|A/Unknown/-999.9|B/NTC/-999.9|-|-"}}},
        {"quantities 0 and 1e13 are not set, 5,5 and nan are no numbers; 2.5 is",
         WithWells("1\tS\tA\tSTND\t0\tB\tSTND\t1e13\tC\tSTND\t5,5\tD\tSTND\tnan\r\n2\tS\tA\tSTND\t2.5\r\n"),
         LeftOut({"Line 8: the quantity \"5,5\" of detector C is no number; the quantity \"nan\" of detector D is no "
                  "number"}),
         true,
         {{1, "S|A/Standard/-999.9|B/Standard/-999.9|C/Standard/-999.9|D/Standard/-999.9"},
          {2, "S|A/Standard/2.5|-|-|-"}}},
        {"a second line for a filled well adds to it",
         WithWells("7\tS\tA\tUNKN\t\r\n8\tS\tA\tNTC\t\r\n7\tT\tB\tNTC\t\r\n"), "", true,
         {{7, "T|A/Unknown/-999.9|B/NTC/-999.9|-|-"}, {8, "S|A/NTC/-999.9|-|-|-"}}},
        {"what finds its well full is said",
         WithWells("7\tS\tA\tUNKN\t\tB\tUNKN\t\tC\tUNKN\t\r\n7\tS\tD\tNTC\t\tE\tNTC\t\tA\tNTC\t\r\n"),
         LeftOut({"Line 9: detector E: well 7 holds four detectors already; detector A is in well 7 already"}), true,
         {{7, "S|A/Unknown/-999.9|B/Unknown/-999.9|C/Unknown/-999.9|D/NTC/-999.9"}}},
        {"marker form: a well named again later adds to it, and what finds it full is said",
         WithWells("8\tS\tA\tNTC\t\r\n8\tS\tB\tNTC\t\r\n9\tS\tA\tNTC\t\r\n8\tS\tC\tNTC\t\r\n8\tS\tD\tNTC\t\r\n"
                   "9\tS\tB\tNTC\t\r\n8\tS\tE\tNTC\t\r\n8\tS\tF\tNTC\t\r\n"),
         LeftOut({"Line 14: detector E: well 8 holds four detectors already",
                  "Line 15: detector F: well 8 holds four detectors already"}),
         true,
         {{8, "S|A/NTC/-999.9|B/NTC/-999.9|C/NTC/-999.9|D/NTC/-999.9"}, {9, "S|A/NTC/-999.9|B/NTC/-999.9|-|-"}},
         false, markerMode},
        {"a sample without a detector is not stored", WithWells("5\tS\r\n6\tS\t\r\n"), "", true, {}},
        {"marker form: continuation lines build one well, and a fifth is said",
         WithWells("8\tS\tA\tSTND\t5\r\n8\tS\tB\tNTC\t\r\n8\tS\tC\tIPC\t\r\n8\tS\tD\tUnknown\t\r\n8\tS\tE\tNTC\t\r\n"
                   "9\tS\tA\tNTC\t\r\n"),
         LeftOut({"Line 12: detector E: more than four detectors for well 8"}), true,
         {{8, "S|A/Unknown/-999.9|B/NTC/-999.9|C/Unknown/-999.9|D/Unknown/-999.9"}, {9, "S|A/NTC/-999.9|-|-|-"}},
         false, markerMode},
        {"a file cut off mid-line", WithWells("9\tS\tA\tUNKN\t\r\n10\tS\tB"), "", true,
         {{9, "S|A/Unknown/-999.9|-|-|-"}, {10, "S|B/Unknown/-999.9|-|-|-"}}},
        {"a line of 2047 bytes is read, one of 2048 is said",
         WithWells(longLine + "\r\n" + tooLong + "\r\n13\tS\tA\tNTC\t\r\n"),
         LeftOut({"Line 9: longer than 2047 bytes"}), true,
         {{12, std::string(255, 'x') + "|A/NTC/-999.9|-|-|-"}, {13, "S|A/NTC/-999.9|-|-|-"}}},
        {"a well line with a NUL byte is said",
         WithWells(std::string("12\tS\tA") + '\0' + "\tUNKN\t\r\n13\tS\tB\tNTC\t\r\n1" + '\0' + "4\tS\tC\r\n"),
         LeftOut({"Line 8: holds a NUL byte", "Line 10: holds a NUL byte"}), true, {{13, "S|B/NTC/-999.9|-|-|-"}}},
        {"LF line ends read as well",
         "*** KVR Setup File Version\t2\n*** Output Plate Size\t96\n*** Output Plate ID\tp\n"
         "*** Number of Detectors\t1\n" +
             std::string(kDetectorHeader) + "\nA\tFAM\t\n" + kSlotWellHeader + "\n3\tS\tA\tUNKN\t\n",
         "", true, {{3, well3}}},
        {"headers in other case and with blanks around their titles",
         "*** KVR Setup File Version\t2\r\n*** output plate size \t96\r\n *** Output Plate ID\tp\r\n"
         "*** NUMBER OF DETECTORS\t1\r\ndetector\treporter\t quencher\tdescription\tcomments\tsequence\t\t\r\n"
         "A\tFAM\t\r\nwell\tsample name\tDETECTOR\ttask\tquantity\t\r\n" +
             well3line,
         "", true, {{3, well3}}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.Clear();
        // Each box that is expected needs its own scripted answer before the import: one for
        // message and one more for then.
        if (!c.message.empty())
            presenter.ScriptAnswer(orvex::IDOK);
        if (!c.then.empty())
            presenter.ScriptAnswer(orvex::IDOK);
        CSHTestDoc doc;
        TAGWELL old;
        old.SetSampleName("old");
        old.SetDetector(0, "OLD");
        // No case has a line for well 50, so it tells the outcomes apart: still there after a
        // refusal, cleared after an import.
        doc.PutWell(50, old);
        if (c.prepare)
            c.prepare(doc);
        const std::string path = PathOf("import.txt");
        WriteAll(path, c.file);
        EXPECT_EQ(doc.setup.ImportSetupFile(&doc, path), c.answer);
        const auto boxes = presenter.MessageBoxes();
        if (!c.message.empty()) {
            ASSERT_EQ(boxes.size(), c.then.empty() ? 1u : 2u);
            // The notice about a changed task comes after the list of lines, as a box of its own,
            // and not as part of the first.
            if (!c.then.empty()) {
                EXPECT_EQ(boxes[1].text, c.then);
            }
            EXPECT_EQ(boxes[0].text, c.message);
            // No case lists more than ten lines, so the whole list fits the text and the details
            // stay empty.
            EXPECT_EQ(boxes[0].details, "");
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            // Takes only the icon out of the flags; the other bits are not looked at.
            EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONWARNING);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        for (int n = 1; n <= 96; ++n) {
            // A cleared well is expected unless the case says otherwise. All 96 wells are
            // compared, so a line that was stored in a wrong well shows up there as well as in the
            // well it belongs to.
            std::string want = Describe(TAGWELL());
            if (c.unchanged && n == 50)
                want = Describe(old);
            else if (auto it = c.wells.find(n); it != c.wells.end())
                want = it->second;
            ASSERT_EQ(Describe(doc.Well(n)), want) << "well " << n;
        }
        // A refused file hands no detectors over.
        EXPECT_EQ(doc.plateDetectors.empty() && doc.log.empty(), c.unchanged);
    }
}

// Hundreds of lines left out: the box names the first ten, and the rest
// scroll in its details.
TEST_F(SetupFile, ManyLinesLeftOutAreCountedAndTheRestScroll)
{
    std::string wells = "1\tS\tA\tUNKN\t\r\n";
    std::string details;
    for (int i = 0; i < 500; ++i) {
        wells += "97\tS\tA\tUNKN\t\r\n";
        if (i >= 10)
            details += "Line " + std::to_string(9 + i) + ": well 97 is not on the plate\n";
    }
    const std::string path = PathOf("many.txt");
    WriteAll(path, WithWells(wells));
    presenter.ScriptAnswer(orvex::IDOK);
    CSHTestDoc doc;
    ASSERT_TRUE(doc.setup.ImportSetupFile(&doc, path));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    std::string text = "500 lines of the import file were not imported in full:\n\n";
    for (int i = 0; i < 10; ++i)
        text += "Line " + std::to_string(9 + i) + ": well 97 is not on the plate\n";
    // The three dots close the text when more lines follow in the details.
    EXPECT_EQ(boxes[0].text, text + "...\n");
    EXPECT_EQ(boxes[0].details, details);
    EXPECT_EQ(Describe(doc.Well(1)), "S|A/Unknown/-999.9|-|-|-");

    // Past ten thousand lines the rest are counted, not listed.
    WriteAll(path, WithWells("1\tS\tA\tUNKN\t\r\n" + std::string(10005, '\n')));
    // The same document takes a second import. Clearing removes the first box, so that exactly one
    // is counted again.
    presenter.Clear();
    presenter.ScriptAnswer(orvex::IDOK);
    ASSERT_TRUE(doc.setup.ImportSetupFile(&doc, path));
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    const auto box = presenter.MessageBoxes()[0];
    EXPECT_EQ(box.text.substr(0, box.text.find('\n')), "10005 lines of the import file were not imported in full:");
    EXPECT_EQ(box.details.substr(0, 19), "Line 19: empty\nLine");
    const std::string end = "Line 10008: empty\nand 5 more\n";
    ASSERT_GE(box.details.size(), end.size());
    EXPECT_EQ(box.details.substr(box.details.size() - end.size()), end);
}

TEST_F(SetupFile, ImportedDetectorRows)
{
    struct Case {
        const char* what;
        const char* row;
        bool markerForm;
        const char* reporter;
        const char* quencher;
        size_t descriptionLength;
        const char* locus;
    };
    // Makes a row of more than 3000 bytes that is still read: the limit of 2047 bytes holds for
    // well lines and not for detector rows, where the description alone is cut.
    const std::string longText(3000, 'd');
    // Has to outlive cases, which keeps a pointer into it from c_str().
    const std::string longRow = "A\tFAM\tTAMRA\t" + longText + "\tc\tL";
    // What an empty quencher means depends on what follows it: as the last field of the row it
    // becomes (none), and with more fields behind it, it stays empty. The rows of an export go on
    // after the quencher, so its empty field is read back as empty. The sixth column is dropped in
    // the slot form and becomes the locus in the marker form.
    const Case cases[] = {
        {"every field", "A\tFAM\tTAMRA\tdesc\tc\tL", false, "FAM", "TAMRA", 4, ""},
        {"an empty last quencher is (none)", "A\tFAM\t", false, "FAM", "(none)", 0, ""},
        {"an empty quencher before more fields stays empty", "A\tFAM\t\t\t\t", false, "FAM", "", 0, ""},
        {"the sequence is the locus in the marker form", "A\tFAM\tTAMRA\t\t\tL", true, "FAM", "TAMRA", 0, "L"},
        {"a description of 3000 bytes keeps 1023", longRow.c_str(), false, "FAM", "TAMRA", 1023, ""},
        // As an export writes a detector the plate's list does not hold.
        {"a whole row with only a name", "A\t\t\t\t\t", false, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSHTestDoc doc;
        doc.markerMode = c.markerForm;
        const std::string path = PathOf("rows.txt");
        // The well header is that of the slot form in each case, the marker one included, so the
        // document's mode and not the header decides where the sixth column goes.
        WriteAll(path, std::string("*** KVR Setup File Version\t2\n*** Output Plate Size\t96\n*** Output Plate ID\tp\n"
                                   "*** Number of Detectors\t1\n") +
                           kDetectorHeader + "\n" + c.row + "\n" + kSlotWellHeader + "\n1\tS\tA\tUNKN\t\n");
        ASSERT_TRUE(doc.setup.ImportSetupFile(&doc, path));
        ASSERT_EQ(doc.plateDetectors.size(), 1u);
        const TAGPROBE& p = doc.plateDetectors[0];
        EXPECT_EQ(ArrayText(p.name), "A");
        EXPECT_EQ(p.reporter, c.reporter);
        EXPECT_EQ(p.quencher, c.quencher);
        EXPECT_EQ(ArrayText(p.description).size(), c.descriptionLength);
        EXPECT_EQ(p.locus, c.locus);
    }
}

// Rows that would make a detector without its dyes, a nameless one or a
// second of one name make none, and each is said; the wells are read.
TEST_F(SetupFile, DamagedDetectorRowsMakeNoDetector)
{
    std::string rows = "A\tFAM\tTAMRA\t\t\t\r\n";
    // The NUL is added as a char, because inside the literal it would end the text at MK-.
    rows += std::string("MK-") + '\0' + "x\tVIC\tTAMRA\t\t\t\r\n";
    rows += "TR-2\r\n";
    // A name and one empty field are too few for a detector. The row of B below has a third field,
    // and although that one is empty it is enough: B is made with the quencher (none).
    rows += "TR-3\t\r\n";
    rows += "\tNED\t\t\t\t\r\n";
    // Case does not count between detector rows, so this is a second A and is left out.
    // SetDetectorUse, in contrast, tells the two apart.
    rows += "a\tVIC\t\t\t\t\r\n";
    rows += "B\tVIC\t\r\n";
    const std::string path = PathOf("rows.txt");
    WriteAll(path, "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n"
                   "*** Number of Detectors\t7\r\n" +
                       std::string(kDetectorHeader) + "\r\n" + rows + kSlotWellHeader + "\r\n1\tS\tA\tUNKN\t\tB\tNTC\t\r\n");
    presenter.ScriptAnswer(orvex::IDOK);
    CSHTestDoc doc;
    ASSERT_TRUE(doc.setup.ImportSetupFile(&doc, path));
    std::vector<std::string> names;
    for (const TAGPROBE& p : doc.plateDetectors)
        names.emplace_back(ArrayText(p.name));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(doc.plateDetectors[1].quencher, "(none)");
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LeftOut({"Line 7: the detector row holds a NUL byte",
                                      "Line 8: the row of detector TR-2 is cut short",
                                      "Line 9: the row of detector TR-3 is cut short",
                                      "Line 10: a detector row without a name", "Line 11: detector a is listed twice"}));
    EXPECT_EQ(Describe(doc.Well(1)), "S|A/Unknown/-999.9|B/NTC/-999.9|-|-");
}

TEST_F(SetupFile, MoreThan384DetectorRowsAreSaid)
{
    std::string rows;
    for (int i = 0; i < 390; ++i)
        rows += "D" + std::to_string(i) + "\tFAM\t\t\t\t\r\n";
    const std::string path = PathOf("rows.txt");
    WriteAll(path, "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n"
                   "*** Number of Detectors\t390\r\n" +
                       std::string(kDetectorHeader) + "\r\n" + rows + kSlotWellHeader + "\r\n1\tS\tD0\tUNKN\t\r\n");
    presenter.ScriptAnswer(orvex::IDOK);
    CSHTestDoc doc;
    ASSERT_TRUE(doc.setup.ImportSetupFile(&doc, path));
    EXPECT_EQ(doc.plateDetectors.size(), 384u);
    std::vector<std::string> said;
    for (int i = 384; i < 390; ++i)
        said.push_back("Line " + std::to_string(i + 6) + ": detector D" + std::to_string(i) +
                       ": a plate holds no more than 384 detectors");
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LeftOut(said));
}

TEST_F(SetupFile, TheDetectorManagersAnswerIsTheImports)
{
    CSHTestDoc doc;
    // Sets the answer the document gives when it is handed the detectors. The import passes it on
    // as its own although the wells are stored all the same, so false does not by itself mean an
    // unchanged plate.
    doc.setPlateDetectorsAnswer = false;
    const std::string path = PathOf("answer.txt");
    WriteAll(path, WithWells("1\tS\tA\tUNKN\t\r\n"));
    EXPECT_FALSE(doc.setup.ImportSetupFile(&doc, path));
    EXPECT_EQ(Describe(doc.Well(1)), "S|A/Unknown/-999.9|-|-|-");
}

TEST_F(SetupFile, AMissingImportFile)
{
    presenter.ScriptAnswer(orvex::IDOK);
    CSHTestDoc doc;
    // No such file has been written, so the opening fails, and the answer is false after one box.
    EXPECT_FALSE(doc.setup.ImportSetupFile(&doc, PathOf("none.txt")));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Import file could not be opened.");
}

} // namespace setup_file_test
