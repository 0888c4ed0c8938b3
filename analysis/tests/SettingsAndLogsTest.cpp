/*
 * Checks the settings read from the registry and the writers of the log files. The settings tests
 * write values to a chosen hive and read them back through KXReadSetting, either directly or with
 * a KXSettingsSnapshot in scope, which changes reads without being passed to them. The log tests
 * write to the system logs folder under a fixed clock and compare whole files byte for byte, line
 * ends and cuts included.
 */
#include "Clock.h"
#include "KXLogs.h"
#include "KXRegistry.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

namespace fs = std::filesystem;

namespace {

class KXSettingsTest : public orvex::testing::TempRootTest {
protected:
    // Opening creates the company key if need be; tests rely on this when they write an unrelated
    // value just to make the key exist.
    static void Set(HKEY hive, const char* name, DWORD value)
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Open(hive, GetCompanyKey().c_str(), true, false));
        ASSERT_TRUE(key.SetDWORD(name, value));
    }
};

struct DefaultCase {
    KXSetting setting;
    const char* name;
    uint32_t withKey;    // the key exists, the value does not
    uint32_t withoutKey; // no company key at all
};

// VariableWidthBaseline is the one row whose two defaults differ: 1 when the key exists without
// the value, 0 when there is no key.
const DefaultCase kDefaults[] = {
    {KXSetting::AutoCTMethod, "AutoCTMethod", 0, 0},
    {KXSetting::VariableWidthBaseline, "VariableWidthBaseline", 1, 0},
    {KXSetting::FixedBaselineWidth, "FixedBaselineWidth", 5, 5},
    {KXSetting::BaselineScanStopDelta, "BaselineScanStopDelta", 5, 5},
    {KXSetting::MinFullBaselineWidth, "MinFullBaselineWidth", 10, 10},
    {KXSetting::BackupFromExponential, "BackupFromExponential", 0, 0},
    {KXSetting::SmoothMethod, "Smooth Method", 0, 0},
    {KXSetting::SmoothOrder, "Smooth Order", 2, 2},
    {KXSetting::SmoothWidth1, "Smooth Width 1", 3, 3},
    {KXSetting::SmoothWidth2, "Smooth Width 2", 0, 0},
    {KXSetting::SmoothWidth3, "Smooth Width 3", 0, 0},
    {KXSetting::AnalysisDiagnosticsLogging, "AnalysisDiagnosticsLogging", 0, 0},
};

TEST_F(KXSettingsTest, DefaultsWithAndWithoutTheCompanyKey)
{
    for (const DefaultCase& c : kDefaults) {
        EXPECT_STREQ(KXSettingInfoOf(c.setting).name, c.name);
        EXPECT_EQ(KXReadSetting(c.setting), c.withoutKey) << c.name;
    }
    // Settings live in different hives, so both need the key before the second set of defaults
    // applies to the whole table.
    Set(HKEY_LOCAL_MACHINE, "Unrelated", 1);
    Set(HKEY_CURRENT_USER, "Unrelated", 1);
    for (const DefaultCase& c : kDefaults)
        EXPECT_EQ(KXReadSetting(c.setting), c.withKey) << c.name;
}

// An operation's snapshot keeps each hive's key open: the defaults, a flag's
// 0 without the key and the hive each value comes from stay as without one.
TEST_F(KXSettingsTest, ASnapshotAnswersAsTheRegistryDoes)
{
    {
        // The snapshot works by being alive, not by being passed on. The block ends it before the
        // keys are written, so the next one starts from the new state.
        const KXSettingsSnapshot snapshot;
        for (const DefaultCase& c : kDefaults)
            EXPECT_EQ(KXReadSetting(c.setting), c.withoutKey) << c.name;
    }
    Set(HKEY_LOCAL_MACHINE, "Unrelated", 1);
    Set(HKEY_CURRENT_USER, "Unrelated", 1);
    {
        const KXSettingsSnapshot snapshot;
        for (const DefaultCase& c : kDefaults)
            EXPECT_EQ(KXReadSetting(c.setting), c.withKey) << c.name;
    }
    // Three of the four values go to the hive their setting is not read from, so only Smooth Width
    // 1 comes through; the others read as their defaults.
    Set(HKEY_LOCAL_MACHINE, "AnalysisDiagnosticsLogging", 1);
    Set(HKEY_LOCAL_MACHINE, "Smooth Width 1", 7);
    Set(HKEY_CURRENT_USER, "Smooth Width 2", 4);
    Set(HKEY_CURRENT_USER, "VariableWidthBaseline", 0);
    const KXSettingsSnapshot snapshot;
    EXPECT_EQ(KXReadSetting(KXSetting::AnalysisDiagnosticsLogging), 0u);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth1), 7u);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth2), 0u);
    EXPECT_EQ(KXReadSetting(KXSetting::VariableWidthBaseline), 1u);
}

// A hive without the company key when the operation starts is tried again:
// a setting first read after the key appears sees it.
TEST_F(KXSettingsTest, ASnapshotOpensAKeyThatAppearsDuringIt)
{
    const KXSettingsSnapshot snapshot;
    // This read fixes the value for the snapshot's lifetime: the 8 written later is not seen,
    // while Smooth Width 2, first read after the key exists, gives 6.
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth1), 3u);
    Set(HKEY_LOCAL_MACHINE, "Smooth Width 2", 6);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth2), 6u);
    Set(HKEY_LOCAL_MACHINE, "Smooth Width 1", 8);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth1), 3u) << "read once per operation";
}

TEST_F(KXSettingsTest, ValuesAreReadFromTheirHiveAtEachUse)
{
    Set(HKEY_LOCAL_MACHINE, "Smooth Width 1", 7);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth1), 7u);
    Set(HKEY_LOCAL_MACHINE, "Smooth Width 1", 9);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth1), 9u);

    Set(HKEY_LOCAL_MACHINE, "AnalysisDiagnosticsLogging", 1);
    EXPECT_EQ(KXReadSetting(KXSetting::AnalysisDiagnosticsLogging), 0u); // the user's hive decides
    // A flag reads as 0 or 1, so the stored 5 comes back as 1.
    Set(HKEY_CURRENT_USER, "AnalysisDiagnosticsLogging", 5);
    EXPECT_EQ(KXReadSetting(KXSetting::AnalysisDiagnosticsLogging), 1u);

    Set(HKEY_CURRENT_USER, "AutoCTMethod", 2);
    EXPECT_EQ(KXReadSetting(KXSetting::AutoCTMethod), 0u); // a machine value
    // A stored 0 must win over the default of 1 that applies when the value is absent.
    Set(HKEY_LOCAL_MACHINE, "VariableWidthBaseline", 0);
    EXPECT_EQ(KXReadSetting(KXSetting::VariableWidthBaseline), 0u);
}

// ---------------------------------------------------------------- writers

class KXLogsTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        clock.SetLocalTime(orvex::LocalTime{2026, 3, 7, 9, 5, 4, 0, 6});
        logs = GetSystemLogsFolder();
        ASSERT_FALSE(logs.empty());
    }
    // A check set by a test outlives it unless reset here, and would keep later tests from
    // writing.
    void TearDown() override { orvex::util::SetWritableCheckForTesting(nullptr); }

    static std::string Read(const fs::path& path)
    {
        // Binary mode leaves carriage returns in place for the comparison. A file that is missing
        // reads the same as an empty one.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The clock comes first because scoped refers to it; both are in place before SetUp sets the
    // time.
    orvex::ManualClock clock;
    orvex::ScopedClock scoped{clock};
    CString logs;
};

TEST_F(KXLogsTest, ANewDataFileStartsWithItsStampedLine)
{
    std::ofstream(fs::path(logs) / "tm.csv") << "old contents\n";
    // The true replaces the file and writes the stamped line; the later false only appends. Hours
    // and minutes are stamped without leading zeros.
    KXWriteDataFile(true, "tm.csv", "%d,%s,%.2f", 3, "FAM1", 81.456);
    EXPECT_EQ(Read(fs::path(logs) / "tm.csv"), "Data File Created on 3/7/2026 9:5:4\r\n3,FAM1,81.46\r\n");
    KXWriteDataFile(false, "tm.csv", "%d", 4);
    EXPECT_EQ(Read(fs::path(logs) / "tm.csv"), "Data File Created on 3/7/2026 9:5:4\r\n3,FAM1,81.46\r\n4\r\n");
}

// A new data file is written over the old one in place: whatever the old
// one held past the new text must be gone.
TEST_F(KXLogsTest, ANewDataFileKeepsNothingOfTheOldOne)
{
    const std::string stamp = "Data File Created on 3/7/2026 9:5:4\r\n";
    // The new text is the stamp and three bytes, the 7 and its line end, so the second case has
    // exactly its length and the first runs far past it.
    const struct {
        const char* name;
        std::string before;
    } cases[] = {
        {"longer", std::string(5000, 'o')},
        {"as long", std::string(stamp.size() + 3, 'o')},
        {"shorter", "o"},
        {"empty", ""},
    };
    const fs::path path = fs::path(logs) / "tm.csv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary) << c.before;
        KXWriteDataFile(true, "tm.csv", "%d", 7);
        EXPECT_EQ(Read(path), stamp + "7\r\n");
    }
}

// The engine's lines must read exactly as the C library's printf writes
// them, whatever way they are formatted: the C library is the check.
TEST_F(KXLogsTest, LinesReadAsPrintfWritesThem)
{
    // The values probe where formatters can differ: the sign of -0, rounding ties such as 0.5 and
    // 2.5, numbers too small for the decimals shown, and the extremes of the range.
    const double values[] = {0.0, -0.0, 75.5, -75.25, 81.456, 0.0078125, 0.0000005, 1e-7, 2.5e-6,
                             123456789.987654321, 1e20, -3.0e300, 4.9e-324, 0.1, 1.0 / 3.0, 0.5, 1.5, 2.5};
    const std::string longName(100, 'n');
    // The first append finds no file, so the text begins with an empty line.
    std::string expected = "\r\n";
    char line[4096];
    const auto Expect = [&](int n) {
        ASSERT_GE(n, 0);
        // snprintf returns the length of the whole text, so it is cut to kKXMaxLine as the writer
        // cuts its lines.
        expected += std::string(line, std::min(n, kKXMaxLine)) + "\r\n";
    };
    for (double v : values) {
        SCOPED_TRACE(v);
        KXWriteDataFile(false, "fmt.csv", " , %d, %f", -42, v);
        Expect(std::snprintf(line, sizeof line, " , %d, %f", -42, v));
        KXWriteDataFile(false, "fmt.csv", "%.2f|%.0f|%.12f%%", v, v, v);
        Expect(std::snprintf(line, sizeof line, "%.2f|%.0f|%.12f%%", v, v, v));
        KXWriteDataFile(false, "fmt.csv", "%d,%.63s,%f", 7, longName.c_str(), v);
        Expect(std::snprintf(line, sizeof line, "%d,%.63s,%f", 7, longName.c_str(), v));
        // Conversions of other kinds, as they come.
        KXWriteDataFile(false, "fmt.csv", "%8.3f %e %g %s", v, v, v, "x");
        Expect(std::snprintf(line, sizeof line, "%8.3f %e %g %s", v, v, v, "x"));
    }
    // Numbers and text together past the longest line are cut where it ends.
    KXWriteDataFile(false, "fmt.csv", "%s%f", std::string(2040, 'x').c_str(), 1.0 / 7.0);
    // 2040 characters and the 8 of 0.142857 make 2048, one more than the 2047 a line can hold.
    Expect(std::snprintf(line, sizeof line, "%s%f", std::string(2040, 'x').c_str(), 1.0 / 7.0));
    EXPECT_EQ(Read(fs::path(logs) / "fmt.csv"), expected);
}

TEST_F(KXLogsTest, AnAppendToAMissingDataFileStartsWithAnEmptyLine)
{
    KXWriteDataFile(false, "tm.csv", "%d,%f", 1, 0.5);
    EXPECT_EQ(Read(fs::path(logs) / "tm.csv"), "\r\n1,0.500000\r\n");
}

// A batch must leave the file exactly as the same lines written one by one.
TEST_F(KXLogsTest, ABatchWritesWhatItsLinesOneByOneWould)
{
    struct Line {
        bool newFile;
        int value;
    };
    const struct {
        const char* name;
        bool fileBefore;
        std::vector<Line> lines;
    } cases[] = {
        {"started anew", true, {{true, 1}, {false, 2}, {false, 3}}},
        {"appended to an existing file", true, {{false, 2}, {false, 3}}},
        {"appended to a missing file", false, {{false, 2}, {false, 3}}},
        {"started anew midway", true, {{false, 1}, {true, 2}, {false, 3}}},
    };
    const fs::path one = fs::path(logs) / "one.csv", batched = fs::path(logs) / "batched.csv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(one);
        fs::remove(batched);
        if (c.fileBefore) {
            std::ofstream(one) << "old\r\n";
            std::ofstream(batched) << "old\r\n";
        }
        {
            // The batch writes when it is destroyed, at the end of this block, so the files are
            // compared only after that. The fixed clock gives both the same stamped line.
            KXDataFileBatch batch("batched.csv");
            for (const Line& l : c.lines) {
                KXWriteDataFile(l.newFile, "one.csv", "%d", l.value);
                batch.Add(l.newFile, "%d", l.value);
            }
            if (c.fileBefore) {
                EXPECT_EQ(Read(batched), "old\r\n") << "nothing is written before the batch ends";
            }
        }
        EXPECT_EQ(Read(batched), Read(one));
    }
}

TEST_F(KXLogsTest, LinesAppendWithCrLfAndAreCutAt2047Characters)
{
    const fs::path path = fs::path(logs) / "MRU_MC_Model.csv";
    // Unlike an append by KXWriteDataFile, this starts a missing file without an empty line.
    KXAppendLine(path.string(), "%d,%d,%f", 1, 0, 2.5);
    // The cut counts the text only; the line end still follows it, so the line takes 2049 bytes.
    KXAppendLine(path.string(), "%s", std::string(3000, 'x').c_str());
    EXPECT_EQ(Read(path), "1,0,2.500000\r\n" + std::string(2047, 'x') + "\r\n");
}

TEST_F(KXLogsTest, AFileThatCannotBeWrittenIsLeftAlone)
{
    const fs::path data = fs::path(logs) / "tm.csv";
    const fs::path line = fs::path(logs) / "line.csv";
    std::ofstream(data) << "kept";
    std::ofstream(line) << "kept";
    orvex::util::SetWritableCheckForTesting([](const std::string&) { return false; });
    // Refused even as a new file: the old contents must not be cut off before the check.
    KXWriteDataFile(true, "tm.csv", "%d", 1);
    KXWriteDataFile(false, "tm.csv", "%d", 1);
    KXAppendLine(line.string(), "%d", 1);
    EXPECT_EQ(Read(data), "kept");
    EXPECT_EQ(Read(line), "kept");
    // A folder of the name is not a file either.
    fs::create_directory(fs::path(logs) / "dir.csv");
    KXAppendLine((fs::path(logs) / "dir.csv").string(), "%d", 1);
    EXPECT_TRUE(fs::is_directory(fs::path(logs) / "dir.csv"));
}

} // namespace
