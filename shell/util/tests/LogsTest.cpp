/*
 * Checks the text that the two log writers leave on disk, byte for byte, under a clock that the
 * test moves by hand. Each test writes through WriteLog or WriteAnalysisLog and reads the whole
 * file back, so headers, line ends and lost lines all show. Targets that cannot be written are
 * skipped silently, which is why those tests look at the file system and not at a result.
 */
#include "UtilTestSupport.h"

#include "Clock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

namespace fs = std::filesystem;
using orvex::testing::TempRootTest;
using utiltest::ReadAll;
using utiltest::ScopedWritable;

namespace {

class LogsTest : public TempRootTest {
protected:
    // The clock must be declared before m_scoped, which refers to it, so that it is built first
    // and destroyed last.
    orvex::ManualClock m_clock{orvex::LocalTime{2026, 3, 7, 9, 5, 3, 0, 6}};
    orvex::ScopedClock m_scoped{m_clock};
    std::string Log() const { return (Base() / "run.log").string(); }
};

// Numbers in the header carry no leading zeros: five past nine and three seconds is "9:5:3".
const char kHeader[] = "Log created on 3/7/2026 9:5:3\r\n";

TEST_F(LogsTest, HeaderOnAMissingFileThenAppends)
{
    WriteLog(false, Log(), "step %d of %s", 1, "40");
    EXPECT_EQ(ReadAll(Log()), std::string(kHeader) + "step 1 of 40\r\n");
    // 61 seconds turn 9:5:3 into 9:6:4. The append that follows shows no new time; only the
    // restarted file does.
    m_clock.Advance(std::chrono::seconds(61));
    WriteLog(false, Log(), "step %d", 2);
    EXPECT_EQ(ReadAll(Log()), std::string(kHeader) + "step 1 of 40\r\nstep 2\r\n");
    // A header asked for starts the file again, with the time of now.
    WriteLog(true, Log(), "again");
    EXPECT_EQ(ReadAll(Log()), "Log created on 3/7/2026 9:6:4\r\nagain\r\n");
}

TEST_F(LogsTest, LongLinesAreCutAt2048Bytes)
{
    // The limit covers the text alone. CR and LF come after the cut, so 3000 characters leave 2050
    // bytes behind the header, and a line of exactly 2048 loses nothing.
    const std::string line(3000, 'x');
    WriteLog(true, Log(), "%s", line.c_str());
    EXPECT_EQ(ReadAll(Log()), std::string(kHeader) + std::string(2048, 'x') + "\r\n");
    const std::string exact(2048, 'y');
    WriteLog(true, Log(), "%s", exact.c_str());
    EXPECT_EQ(ReadAll(Log()), std::string(kHeader) + exact + "\r\n");
}

TEST_F(LogsTest, ReadOnlyFileIsLeftAlone)
{
    utiltest::WriteAll(Log(), "keep me");
    ScopedWritable readOnly([this](const std::string& p) { return p != Log(); });
    WriteLog(false, Log(), "line");
    // Asking for a header normally empties the file, so this call is the one that could destroy
    // the old content.
    WriteLog(true, Log(), "line");
    EXPECT_EQ(ReadAll(Log()), "keep me");
}

TEST_F(LogsTest, FoldersAndDanglingLinksAreSkipped)
{
    fs::create_directory(Base() / "dir.log");
    WriteLog(false, (Base() / "dir.log").string(), "line");
    EXPECT_TRUE(fs::is_directory(Base() / "dir.log"));
    fs::create_symlink(Base() / "target.log", Base() / "link.log");
    // Opening the link for writing would create its target, so the missing target must still be
    // missing afterwards.
    WriteLog(false, (Base() / "link.log").string(), "line");
    EXPECT_FALSE(fs::exists(Base() / "target.log"));
    // A link to a real file is written through.
    utiltest::WriteAll(Base() / "real.log", "");
    fs::create_symlink(Base() / "real.log", Base() / "good.log");
    // The target exists, though empty, and therefore gets no header: WriteLog adds one unasked
    // only when the file is missing.
    WriteLog(false, (Base() / "good.log").string(), "line");
    EXPECT_EQ(ReadAll(Base() / "real.log"), "line\r\n");
    // A folder that does not exist: nothing, and no crash.
    WriteLog(false, (Base() / "none" / "x.log").string(), "line");
    EXPECT_FALSE(fs::exists(Base() / "none"));
}

TEST_F(LogsTest, AnalysisLogHeaderOnlyWhenAsked)
{
    const fs::path file = HomeDir() / "System Logs" / "analysislog.txt";
    WriteAnalysisLog(false, "first %d", 1);
    EXPECT_EQ(ReadAll(file), "first 1\r\n") << "created without a header";
    // A header asked for restarts the file, so "first 1" is gone, just as with WriteLog.
    WriteAnalysisLog(true, "second");
    EXPECT_EQ(ReadAll(file), "Analysis Log started on 3/7/2026 9:5:3\r\nsecond\r\n");
    WriteAnalysisLog(false, "third");
    EXPECT_EQ(ReadAll(file), "Analysis Log started on 3/7/2026 9:5:3\r\nsecond\r\nthird\r\n");
    // Nothing is writable from here on, so the request for a new header must leave the three lines
    // in place.
    ScopedWritable readOnly([](const std::string&) { return false; });
    WriteAnalysisLog(true, "fourth");
    EXPECT_EQ(ReadAll(file), "Analysis Log started on 3/7/2026 9:5:3\r\nsecond\r\nthird\r\n");
}

TEST_F(LogsTest, ACommaLocaleChangesNoNumber)
{
    {
        // Under such a locale printf would write "1,500000". The inner block ends the locale
        // before the file is compared.
        utiltest::ScopedCommaLocale locale(Base());
        if (!locale.ok())
            GTEST_SKIP() << "no comma-decimal locale to be had";
        WriteLog(true, Log(), "%f %.2f", 1.5, 0.25);
    }
    EXPECT_EQ(ReadAll(Log()), std::string(kHeader) + "1.500000 0.25\r\n");
}

} // namespace
