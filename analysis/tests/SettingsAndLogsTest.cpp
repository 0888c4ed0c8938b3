#include "Clock.h"
#include "KXLogs.h"
#include "KXRegistry.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

namespace fs = std::filesystem;

namespace {

class KXSettingsTest : public orvex::testing::TempRootTest {
protected:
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
    Set(HKEY_LOCAL_MACHINE, "Unrelated", 1);
    Set(HKEY_CURRENT_USER, "Unrelated", 1);
    for (const DefaultCase& c : kDefaults)
        EXPECT_EQ(KXReadSetting(c.setting), c.withKey) << c.name;
}

TEST_F(KXSettingsTest, ValuesAreReadFromTheirHiveAtEachUse)
{
    Set(HKEY_LOCAL_MACHINE, "Smooth Width 1", 7);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth1), 7u);
    Set(HKEY_LOCAL_MACHINE, "Smooth Width 1", 9);
    EXPECT_EQ(KXReadSetting(KXSetting::SmoothWidth1), 9u);

    Set(HKEY_LOCAL_MACHINE, "AnalysisDiagnosticsLogging", 1);
    EXPECT_EQ(KXReadSetting(KXSetting::AnalysisDiagnosticsLogging), 0u); // the user's hive decides
    Set(HKEY_CURRENT_USER, "AnalysisDiagnosticsLogging", 5);
    EXPECT_EQ(KXReadSetting(KXSetting::AnalysisDiagnosticsLogging), 1u);

    Set(HKEY_CURRENT_USER, "AutoCTMethod", 2);
    EXPECT_EQ(KXReadSetting(KXSetting::AutoCTMethod), 0u); // a machine value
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
    void TearDown() override { orvex::util::SetWritableCheckForTesting(nullptr); }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    orvex::ManualClock clock;
    orvex::ScopedClock scoped{clock};
    CString logs;
};

TEST_F(KXLogsTest, ANewDataFileStartsWithItsStampedLine)
{
    std::ofstream(fs::path(logs) / "tm.csv") << "old contents\n";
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
    KXAppendLine(path.string(), "%d,%d,%f", 1, 0, 2.5);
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
