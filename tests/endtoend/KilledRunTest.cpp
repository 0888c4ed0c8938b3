// A run whose program is killed midway (the process shot, the power gone):
// the document reopens with every frame the run had committed and says the
// run did not finish; nothing else the program keeps is damaged.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "AcqData.h"
#include "CSHDoc.h"
#include "KVR2FileManager.h"
#include "Registry.h"
#include "Util.h"

#include <algorithm>
#include <sstream>

namespace killed_run_test {

using namespace endtoend;

constexpr char kIncomplete[] =
    "This KVR2 Document contains incomplete data.\nThe data analysis is potentially limited as a result of missing "
    "run data.\nDo you want to continue opening this document for off-line analysis ? ";

// The lines of a settings hive.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(EndToEndTest, ARunKilledMidwayReopensWithEveryCommittedFrame)
{
    constexpr int kCommitted = 16; // frames 0..15
    CString runs;
    ASSERT_TRUE(GetSystemFolder(8, runs, true));
    const fs::path doc = fs::path(runs) / "Killed Run.kvr";
    WriteRunDocument(doc, 30);
    // What else the data folder holds: another run document, a template, the
    // libraries and settings of a program that has opened this document
    // once before.
    WriteRunDocument(fs::path(runs) / "Earlier Run.kvr", 2);
    CString templates;
    ASSERT_TRUE(GetSystemFolder(10, templates, true));
    WriteRunDocument(fs::path(templates) / "Plate.kvt", 2);
    ASSERT_TRUE(StartProgram({doc.string()}));
    CloseProgram();
    const auto homeBefore = FilesUnder(HomeDir());
    const auto configBefore = FilesUnder(ConfigDir());

    const int reported = orvex::testing::KillAfterReports(
        ENDTOEND_PROGRAM_CHILD, {(Install() / "OrvexK4Q").string(), (Runtime() / "child").string(), doc.string()},
        kCommitted);
    ASSERT_EQ(reported, kCommitted) << "the run's program stopped before frame " << kCommitted - 1;

    // The document on disk, read without the program.
    const std::string killed = orvex::testing::ReadAll(doc);
    {
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(doc.c_str(), false), 0);
        EXPECT_EQ(back.GetAcquisitionStatus(), "PROG");
        const int frames = back.GetDataFrameCount(kRawDataType);
        EXPECT_GE(frames, kCommitted);
        EXPECT_LT(frames, 30);
        for (int f = 0; f < frames; ++f)
            for (int w = 1; w <= 96; ++w) {
                KVR2WellRecord r{};
                ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w, kRawDataType)) << f << " " << w;
                ASSERT_EQ(r.header[0], w);
                ASSERT_EQ(r.header[4], f + 1) << "frame " << f << " well " << w;
            }
    }
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;

    // Nothing else was touched: every file but the run's document and the
    // logs it appends to is as it was, and the settings hold every value
    // they held (the thermal cycler's log counter moves on with each run).
    const auto homeAfter = FilesUnder(HomeDir());
    for (const auto& [name, bytes] : homeBefore) {
        if (fs::path(name) == fs::relative(doc, HomeDir()) || name.rfind("System Logs/", 0) == 0)
            continue;
        const auto it = homeAfter.find(name);
        ASSERT_NE(it, homeAfter.end()) << name << " is gone";
        EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
    for (const auto& [name, bytes] : homeAfter)
        EXPECT_TRUE(homeBefore.count(name) || name.rfind("System Logs/", 0) == 0) << name << " was left behind";
    const auto configAfter = FilesUnder(ConfigDir());
    EXPECT_EQ(configAfter.size(), configBefore.size());
    for (const auto& [name, bytes] : configBefore) {
        const auto it = configAfter.find(name);
        ASSERT_NE(it, configAfter.end()) << name << " is gone";
        const std::vector<std::string> after = Lines(it->second);
        for (const std::string& line : Lines(bytes))
            EXPECT_TRUE(line.rfind("TC Log Counter=", 0) == 0 ||
                        std::find(after.begin(), after.end(), line) != after.end())
                << name << " lost " << line;
    }
    EXPECT_TRUE(ReadRegistryFlag(false, "Simulation Mode", 0));

    // Reopened: the program says the run did not finish, and shows what it
    // collected.
    presenter.ScriptAnswer(orvex::IDYES);
    ASSERT_TRUE(StartProgram({doc.string()}));
    ASSERT_EQ(Boxes(), std::vector<std::string>{kIncomplete});
    ASSERT_EQ(Documents().size(), 1u);
    CSHDoc* d = Documents().front();
    ASSERT_NE(d->GetFileManager(), nullptr);
    EXPECT_GE(d->GetFileManager()->GetDataFrameCount(kRawDataType), kCommitted);
    EXPECT_FALSE(d->IsModified());
    Grab(MainWindow(), "killed-run-reopened");
    CloseProgram();
    // Looking at it changed nothing in it.
    EXPECT_TRUE(orvex::testing::ReadAll(doc) == killed);

    // Through File > Open, "No": the program goes on without it, and the
    // document stays as it is.
    ASSERT_TRUE(StartProgram());
    presenter.ScriptFilePick({doc.string()});
    presenter.ScriptAnswer(orvex::IDNO);
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kIncomplete, kIncomplete}));
    EXPECT_TRUE(Documents().empty());
    CloseProgram();
    EXPECT_TRUE(orvex::testing::ReadAll(doc) == killed);
}

} // namespace killed_run_test
