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

namespace {

using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TAGPROBE Probe(const char* name, const char* reporter, const char* quencher, const char* description = "",
               const char* comment = "", const char* locus = "")
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = quencher;
    p.SetDescription(description);
    p.SetComment(comment);
    p.locus = locus;
    return p;
}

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
    doc.fileName = "/runs/2026/plate one.kvr";
    doc.detectors = {Probe("FAM-det", "FAM", "(none)", "two\nlines", "c1", "L1"),
                     Probe("VIC-det", "VIC", "TAMRA", "", "", "L1")};
    TAGWELL w1;
    w1.SetSampleName("Sample 1");
    SetSlot(w1, 0, "FAM-det", "Unknown");
    doc.PutWell(1, w1);
    TAGWELL w3;
    w3.SetSampleName("Std\tx");
    SetSlot(w3, 0, "VIC-det", "Standard", 100.0f);
    SetSlot(w3, 1, "FAM-det", "Standard");
    SetSlot(w3, 2, "NED", "NTC");
    SetSlot(w3, 3, "TAM", "IPC+");
    doc.PutWell(3, w3);
    TAGWELL w4;
    SetSlot(w4, 0, "ENDO-det", "ENDO");
    SetSlot(w4, 1, "X", "");
    SetSlot(w4, 2, "Y", "Target");
    SetSlot(w4, 3, "Z", "Custom");
    doc.PutWell(4, w4);
    TAGWELL w5;
    w5.SetSampleName("only sample");
    doc.PutWell(5, w5);
}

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
    for (int n = 6; n <= 96; ++n)
        s += std::to_string(n) + "\t\r\n";
    return s;
}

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
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, false));
    EXPECT_EQ(ReadAll(path), GoldenSlotForm());
    // The requests of the start, in their order, then one per detector row.
    const auto& calls = doc.host.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].request, SH_CMD_GETPLATEDETECTORS);
    EXPECT_EQ(calls[1].request, SH_CMD_GETPLATE);
    EXPECT_EQ(doc.host.CountOf(SH_CMD_GETDETECTORBYNAME), 8);
}

TEST_F(SetupFile, MarkerFormBytes)
{
    CSHTestDoc doc;
    FillExportPlate(doc);
    doc.markerMode = true;
    const std::string path = PathOf("marker.txt");
    ASSERT_TRUE(doc.setup.GetHolder()->ExportSetupFile(&doc, path, "Plate A", false));
    EXPECT_EQ(ReadAll(path), kGoldenMarker);
}

TEST_F(SetupFile, NumbersStayInTheCLocaleUnderACommaLocale)
{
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
                   "*** Number of Detectors\t1\nDetector\nA\nWell\tSample Name\n1\tS\tA\tSTND\t2.5\n");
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
    second.replace(second.find("Sample 1"), 8, "Sample 1b");
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, true));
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
    WriteAll(Base() / "folder.txt" / "inside", old);
    // The test may run as root, who may write anything: the check is asked.
    orvex::util::SetWritableCheckForTesting([](const std::string& p) { return p.find("readonly") == std::string::npos; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool answer = doc.setup.ExportSetupFile(&doc, path, true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(answer);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Export plate setup information failed.");
    EXPECT_EQ(ReadAll(path), old);
    for (const auto& e : std::filesystem::directory_iterator(Base()))
        EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << e.path();
}

TEST_F(SetupFile, ExportThenImportOf384Wells)
{
    const char* tasks[] = {"Standard", "Unknown", "NTC", "IPC", "IPC+", "ENDO", "Target"};
    CSHTestDoc doc(384);
    for (int n = 1; n <= 384; ++n) {
        TAGWELL w;
        w.SetSampleName("sample " + std::to_string(n));
        const int slots = 1 + n % 4;
        for (int s = 0; s < slots; ++s) {
            const char* task = tasks[(n + s) % 7];
            SetSlot(w, s, ("det" + std::to_string((n + 3 * s) % 40)).c_str(), task);
            if (task == std::string("Standard"))
                w.SetQuantity(s, static_cast<float>(n) * 0.25f);
            w.SetUse(s, (n + s) % 3 ? 1 : 0);
        }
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
        ASSERT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << n;
    }
    for (int d = 0; d < 40; ++d)
        doc.detectors.push_back(Probe(("det" + std::to_string(d)).c_str(), "FAM", d % 2 ? "TAMRA" : "(none)",
                                      "description", "comment"));
    const std::string path = PathOf("round.txt");
    ASSERT_TRUE(doc.setup.ExportSetupFile(&doc, path, false));

    CSHTestDoc back(384);
    back.knownTasks.push_back("Target");
    ASSERT_TRUE(back.setup.ImportSetupFile(&back, path));
    for (int n = 1; n <= 384; ++n) {
        const TAGWELL sent = doc.Well(n), got = back.Well(n);
        ASSERT_EQ(ArrayText(got.sampleName), ArrayText(sent.sampleName)) << n;
        for (int s = 0; s < 4; ++s) {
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
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reporter, "FAM");
    EXPECT_EQ(first->quencher, "TAMRA");
    EXPECT_EQ(ArrayText(first->description), "description");
    EXPECT_EQ(ArrayText(first->comment), "comment");
}

// ---------------------------------------------------------------- import

const char kHead[] = "*** KVR Setup File Version\t2\r\n"
                     "*** Output Plate Size\t96\r\n"
                     "*** Output Plate ID\tp\r\n"
                     "*** Number of Detectors\t1\r\n"
                     "Detector\tReporter\tQuencher\tDescription\tComments\tSequence\r\n"
                     "A\tFAM\tTAMRA\t\t\t\r\n"
                     "Well\tSample Name\tDetector\tTask\tQuantity\r\n";

std::string WithWells(const std::string& wells) { return kHead + wells; }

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
        std::snprintf(q, sizeof q, "%g", static_cast<double>(w.quantity[s]));
        out += std::string(ArrayText(w.detectorName[s])) + "/" + w.task[s] + "/" + q;
    }
    return out;
}

struct ImportCase {
    const char* what;
    std::string file;
    const char* message; // "" for none
    bool answer;
    std::map<int, std::string> wells; // every other well cleared; empty map with unchanged set: the old plate
    bool unchanged = false;
    std::function<void(CSHTestDoc&)> prepare = nullptr;
};

TEST_F(SetupFile, ImportOfDamagedFilesAndLines)
{
    const char* kCorrupt = "Import file corrupt, aborting import operation";
    const char* kNoDetectors = "Import file does not contain detectors, cannot continue import operation";
    const char* kSize = "Import file contains invalid plate size\nCannot use plate setup information from import file";
    auto sizeLine = [](const std::string& size) {
        return "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t" + size +
               "\r\n*** Output Plate ID\tp\r\n*** Number of Detectors\t1\r\nDetector\r\nA\r\nWell\r\n3\tS\tA\tUNKN\t\r\n";
    };
    auto countLine = [](const std::string& line) {
        return "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n" + line +
               "\r\nDetector\r\nA\r\nWell\r\n3\tS\tA\tUNKN\t\r\n";
    };
    const std::string well3 = "S|A/Unknown/-999.9|-|-|-";
    auto markerMode = [](CSHTestDoc& d) { d.markerMode = true; };

    const ImportCase cases[] = {
        {"an empty file", "", kCorrupt, false, {}, true},
        {"line 2 missing", "*** KVR Setup File Version\t2\r\n", kCorrupt, false, {}, true},
        {"line 3 missing", "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n", kCorrupt, false, {}, true},
        {"line 1 of another file", "Well,Sample Name\r\n1,a\r\n2,b\r\n3,c\r\n", kCorrupt, false, {}, true},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), kCorrupt, false, {}, true},
        {"nothing after line 3: no detectors, every well cleared",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n", "", true, {}},
        {"plate size 384 into 96 wells", sizeLine("384"), kSize, false, {}, true},
        {"plate size 24 is read", sizeLine("24"), "", true, {{3, well3}}},
        {"plate size that is no number", sizeLine("ninety"), "", true, {{3, well3}}},
        {"detector count 0", countLine("*** Number of Detectors\t0"), kNoDetectors, false, {}, true},
        {"detector count -1", countLine("*** Number of Detectors\t-1"), kNoDetectors, false, {}, true},
        {"detector count x", countLine("*** Number of Detectors\tx"), kNoDetectors, false, {}, true},
        {"detector count missing", countLine("*** Number of Detectors"), kNoDetectors, false, {}, true},
        {"detector count empty", countLine("*** Number of Detectors\t"), kNoDetectors, false, {}, true},
        {"line 4 with an empty first field: no detector rows", countLine("\t7"), "", true, {{3, well3}}},
        {"a count larger than the rows ends at the well header",
         "*** KVR Setup File Version\t2\r\n*** Output Plate Size\t96\r\n*** Output Plate ID\tp\r\n"
         "*** Number of Detectors\t50\r\nDetector\r\nA\tFAM\r\nWell\tSample Name\r\n3\tS\tA\tUNKN\t\r\n",
         "", true, {{3, well3}}},
        {"wells 0, 97, abc and 12abc are skipped",
         WithWells("0\tS\tA\tUNKN\t\r\n97\tS\tA\tUNKN\t\r\nabc\tS\tA\tUNKN\t\r\n12abc\tS\tA\tUNKN\t\r\n"), "", true,
         {}},
        {"an empty first field keeps the previous well",
         WithWells("\tS0\tA\tUNKN\t\r\n5\tS\tA\tUNKN\t\r\n\tS2\tB\tNTC\t\r\n"), "", true,
         {{5, "S2|A/Unknown/-999.9|B/NTC/-999.9|-|-"}}},
        {"an empty detector field ends its group",
         WithWells("1\tS\t\tA\tUNKN\t\r\n"), "", true, {{1, "S|A/Unknown/-999.9|-|-|-"}}},
        {"an unknown word keeps the line's previous task, and without one the document's default",
         WithWells("1\tS\tA\tUNKN\t\tB\tFOO\t\r\n2\tS\tA\tFOO\t\r\n3\tS\tA\t\t\tB\tNTC\t\r\n"
                   "4\tS1\tA\tFOO\t\tB\tUNKN\t\r\n"),
         "", true,
         {{1, "S|A/Unknown/-999.9|B/Unknown/-999.9|-|-"},
          {2, "S|A/Unknown/-999.9|-|-|-"},
          {3, "S|A/Unknown/-999.9|B/NTC/-999.9|-|-"},
          {4, "S1|A/Unknown/-999.9|B/Unknown/-999.9|-|-"}}},
        {"the default task of a document that has one",
         WithWells("1\tS\tA\t\t\tB\tFOO\t\r\n"), "", true, {{1, "S|A/NTC/-999.9|B/NTC/-999.9|-|-"}}, false,
         [](CSHTestDoc& d) { d.knownTasks = {"NTC", "Unknown"}; }},
        {"a task chosen for a detector without one is told in the alternative plus/minus mode",
         WithWells("1\tS\tA\r\n"), "Detector's task changed", true, {{1, "S|A/Unknown/-999.9|-|-|-"}},
         false, [](CSHTestDoc& d) { d.altPosNegMode = true; }},
        {"Target and TRGT unknown to the document: its default task",
         WithWells("1\tS\tA\tTarget\t\tB\tTRGT\t\r\n"), "", true,
         {{1, "S|A/Unknown/-999.9|B/Unknown/-999.9|-|-"}}},
        {"Target and TRGT known", WithWells("1\tS\tA\tTarget\t\tB\tTRGT\t\r\n"), "", true,
         {{1, "S|A/Target/-999.9|B/Target/-999.9|-|-"}}, false,
         [](CSHTestDoc& d) { d.knownTasks.push_back("Target"); }},
        {"a changed task is told in the alternative plus/minus mode",
         WithWells("1\tS\tA\tTRGT\t\r\n"), "Detector's task changed", true, {{1, "S|A/Unknown/-999.9|-|-|-"}},
         false, [](CSHTestDoc& d) { d.altPosNegMode = true; }},
        {"a fifth group is not read",
         WithWells("1\tS\tA\tUNKN\t\tB\tUNKN\t\tC\tUNKN\t\tD\tUNKN\t\tE\tUNKN\t\r\n"), "", true,
         {{1, "S|A/Unknown/-999.9|B/Unknown/-999.9|C/Unknown/-999.9|D/Unknown/-999.9"}}},
        {"a repeated detector is skipped, whatever its case",
         WithWells("1\tS\tA\tUNKN\t\ta\tNTC\t\tB\tNTC\t\r\n"), "", true,
         {{1, "S|A/Unknown/-999.9|B/NTC/-999.9|-|-"}}},
        {"quantities 0, 1e13, 5,5 and nan are not set; 2.5 is",
         WithWells("1\tS\tA\tSTND\t0\tB\tSTND\t1e13\tC\tSTND\t5,5\tD\tSTND\tnan\r\n2\tS\tA\tSTND\t2.5\r\n"), "",
         true,
         {{1, "S|A/Standard/-999.9|B/Standard/-999.9|C/Standard/-999.9|D/Standard/-999.9"},
          {2, "S|A/Standard/2.5|-|-|-"}}},
        {"a second line for a filled well adds to it",
         WithWells("7\tS\tA\tUNKN\t\r\n8\tS\tA\tNTC\t\r\n7\tT\tB\tNTC\t\ta\tNTC\t\r\n"), "", true,
         {{7, "T|A/Unknown/-999.9|B/NTC/-999.9|-|-"}, {8, "S|A/NTC/-999.9|-|-|-"}}},
        {"what finds its well full is said",
         WithWells("7\tS\tA\tUNKN\t\tB\tUNKN\t\tC\tUNKN\t\r\n7\tS\tD\tNTC\t\tE\tNTC\t\tA\tNTC\t\r\n"),
         "1 detector was not imported, its well already holds four detectors:\n\nWell 7: E\n", true,
         {{7, "S|A/Unknown/-999.9|B/Unknown/-999.9|C/Unknown/-999.9|D/NTC/-999.9"}}},
        {"marker form: a well named again later adds to it, and what finds it full is said",
         WithWells("8\tS\tA\tNTC\t\r\n8\tS\tB\tNTC\t\r\n9\tS\tA\tNTC\t\r\n8\tS\tC\tNTC\t\r\n8\tS\tD\tNTC\t\r\n"
                   "9\tS\tB\tNTC\t\r\n8\tS\tE\tNTC\t\r\n8\tS\tF\tNTC\t\r\n"),
         "2 detectors were not imported, their wells already hold four detectors:\n\nWell 8: E\nWell 8: F\n", true,
         {{8, "S|A/NTC/-999.9|B/NTC/-999.9|C/NTC/-999.9|D/NTC/-999.9"}, {9, "S|A/NTC/-999.9|B/NTC/-999.9|-|-"}},
         false, markerMode},
        {"a sample without a detector is not stored", WithWells("5\tS\r\n6\tS\t\r\n"), "", true, {}},
        {"marker form: continuation lines build one well",
         WithWells("8\tS\tA\tSTND\t5\r\n8\tS\tB\tNTC\t\r\n8\tS\tC\tIPC\t\r\n8\tS\tD\tUnknown\t\r\n8\tS\tE\tNTC\t\r\n"
                   "9\tS\tA\tNTC\t\r\n"),
         "", true,
         {{8, "S|A/Unknown/-999.9|B/NTC/-999.9|C/Unknown/-999.9|D/Unknown/-999.9"}, {9, "S|A/NTC/-999.9|-|-|-"}},
         false, markerMode},
        {"a file cut off mid-line", WithWells("9\tS\tA\tUNKN\t\r\n10\tS\tB"), "", true,
         {{9, "S|A/Unknown/-999.9|-|-|-"}, {10, "S|B/Unknown/-999.9|-|-|-"}}},
        {"a line of 5000 bytes", WithWells("11\t" + std::string(5000, 'x') + "\tA\tNTC\t\r\n"), "", true,
         {{11, std::string(255, 'x') + "|A/NTC/-999.9|-|-|-"}}},
        {"a NUL byte ends the line, and that is said",
         WithWells(std::string("12\tS\tA") + '\0' + "\tUNKN\t\r\n13\tS\tB\tNTC\t\r\n"),
         "1 line holds a NUL byte: what follows it on the line was not imported:\n\nLine 8\n", true,
         {{12, "S|A/Unknown/-999.9|-|-|-"}, {13, "S|B/NTC/-999.9|-|-|-"}}},
        {"a well whose line a NUL byte cuts before its detector is not dropped without a word",
         WithWells(std::string("12\tS") + '\0' + "x\tA\tUNKN\t\r\n13\tS\tB\tNTC\t\r\n1" + '\0' + "4\tS\tC\r\n"),
         "2 lines hold a NUL byte: what follows it on each line was not imported:\n\nLine 8\nLine 10\n", true,
         {{13, "S|B/NTC/-999.9|-|-|-"}}},
        {"LF line ends read as well", "*** KVR Setup File Version\t2\n*** Output Plate Size\t96\n*** Output Plate ID\tp\n"
                                      "*** Number of Detectors\t1\nDetector\nA\nWell\n3\tS\tA\tUNKN\t\n",
         "", true, {{3, well3}}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.Clear();
        if (*c.message)
            presenter.ScriptAnswer(orvex::IDOK);
        CSHTestDoc doc;
        TAGWELL old;
        old.SetSampleName("old");
        old.SetDetector(0, "OLD");
        doc.PutWell(50, old);
        if (c.prepare)
            c.prepare(doc);
        const std::string path = PathOf("import.txt");
        WriteAll(path, c.file);
        EXPECT_EQ(doc.setup.ImportSetupFile(&doc, path), c.answer);
        const auto boxes = presenter.MessageBoxes();
        if (*c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONWARNING);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        for (int n = 1; n <= 96; ++n) {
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
    const std::string longText(3000, 'd');
    const std::string longRow = "A\tFAM\tTAMRA\t" + longText + "\tc\tL";
    const Case cases[] = {
        {"every field", "A\tFAM\tTAMRA\tdesc\tc\tL", false, "FAM", "TAMRA", 4, ""},
        {"an empty last quencher is (none)", "A\tFAM\t", false, "FAM", "(none)", 0, ""},
        {"an empty quencher before more fields stays empty", "A\tFAM\t\t\t\t", false, "FAM", "", 0, ""},
        {"the sequence is the locus in the marker form", "A\tFAM\tTAMRA\t\t\tL", true, "FAM", "TAMRA", 0, "L"},
        {"a description of 3000 bytes keeps 1023", longRow.c_str(), false, "FAM", "TAMRA", 1023, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSHTestDoc doc;
        doc.markerMode = c.markerForm;
        const std::string path = PathOf("rows.txt");
        WriteAll(path, std::string("*** KVR Setup File Version\t2\n*** Output Plate Size\t96\n*** Output Plate ID\tp\n"
                                   "*** Number of Detectors\t1\nDetector\n") +
                           c.row + "\nWell\n1\tS\tA\tUNKN\t\n");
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

TEST_F(SetupFile, TheDetectorManagersAnswerIsTheImports)
{
    CSHTestDoc doc;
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
    EXPECT_FALSE(doc.setup.ImportSetupFile(&doc, PathOf("none.txt")));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Import file could not be opened.");
}

} // namespace
