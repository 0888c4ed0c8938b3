// The dye list and its file: the first start from the machine settings, the
// file's bytes (also read back by a decoder of its own), the removal rules
// and damaged files.

#include "CSHDyesBlob.h"
#include "Registry.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace dyes_blob_test {

using orvex::testing::ReadAll;
using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using orvex::testing::WriteAll;
namespace fs = std::filesystem;

// Copies the blob's CStringList into a vector, so that a test can compare the whole list, order
// included, in one assertion.
std::vector<std::string> Dyes(const CSHDyesBlob& blob)
{
    CStringList out;
    blob.GetDyes(out);
    return {out.begin(), out.end()};
}

// Builds the expected file by hand: FF FF, schema 0, name length 0x0B, the class name, a 16-bit
// count with the low byte first, then each name after a one-byte length. The explicit size 6 keeps
// the NUL bytes that a plain C string would end at. It only holds for fewer than 256 names and for
// names shorter than 255 bytes, because a length byte of FF announces a longer length field.
std::string ListBytes(std::initializer_list<const char*> names)
{
    std::string b = std::string("\xFF\xFF\x00\x00\x0B\x00", 6) + "CStringList";
    b += static_cast<char>(names.size());
    b += '\0';
    for (const char* n : names) {
        b += static_cast<char>(std::strlen(n));
        b += n;
    }
    return b;
}

class DyesBlob : public TempRootTest {
protected:
    // Answers the message boxes with the scripted replies and records them. The record grows until
    // Clear, so the box counts in a test are cumulative.
    StrictPresenter presenter;
};

TEST_F(DyesBlob, FirstStartWithoutSettings)
{
    CSHDyesBlob blob;
    blob.Load();
    EXPECT_EQ(ReadAll(CSHDyesBlob::FilePath()), ListBytes({"FAM", "TAMRA", "ROX", "VIC", "SYBR", "JOE", "NED"}));
    // The file keeps the built-in order, while the list in memory is sorted.
    EXPECT_EQ(Dyes(blob), (std::vector<std::string>{"FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}));

    // A decoder of its own reads the same file.
    const auto result =
        orvex::testing::RunCommand("/usr/bin/python3 '" SETUP_DYELIST_CHECK "' '" + CSHDyesBlob::FilePath() + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "class CStringList schema 0 count 7\nFAM\nTAMRA\nROX\nVIC\nSYBR\nJOE\nNED\n");
}

TEST_F(DyesBlob, MigrationFromTheMachineSettings)
{
    // The file keeps the spelling from the settings and gets the missing system dyes after the
    // migrated ones. In memory the names are sorted by their original bytes and only then put in
    // upper case: "cy5" sorts after "VIC" and so ends last as CY5, while "Texas Red" falls between
    // TAMRA and VIC. In the second case Dye1 is absent, so Dye2 is never reached and CY3 appears
    // in neither list.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> values;
        std::vector<const char*> file;
        std::vector<std::string> memory;
    } cases[] = {
        {"a user dye in lower case and a system dye",
         {{"Dye0", "cy5"}, {"Dye1", "ROX"}},
         {"cy5", "ROX", "FAM", "TAMRA", "VIC", "SYBR", "JOE", "NED"},
         {"FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC", "CY5"}},
        {"a gap stops the walk",
         {{"Dye0", "Texas Red"}, {"Dye2", "CY3"}},
         {"Texas Red", "FAM", "TAMRA", "ROX", "VIC", "SYBR", "JOE", "NED"},
         {"FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "TEXAS RED", "VIC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files must go before each case. A Dye1 left from the first case would close the gap
        // the second one needs, and a left-over dye file would be loaded in place of the settings.
        fs::remove(orvex::HiveFile(HKEY_LOCAL_MACHINE));
        fs::remove(CSHDyesBlob::FilePath());
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Dyes").c_str(), true, false));
        for (const auto& [name, value] : c.values)
            key.SetString(name, value);
        key.Close();
        CSHDyesBlob blob;
        blob.Load();
        const auto result =
            orvex::testing::RunCommand("/usr/bin/python3 '" SETUP_DYELIST_CHECK "' '" + CSHDyesBlob::FilePath() + "'");
        std::string expected = "class CStringList schema 0 count " + std::to_string(c.file.size()) + "\n";
        for (const char* n : c.file)
            expected += std::string(n) + "\n";
        EXPECT_EQ(result.output, expected);
        EXPECT_EQ(Dyes(blob), c.memory);
    }
}

TEST_F(DyesBlob, ALoadPutsBackMissingSystemDyes)
{
    // NED is the missing system dye, and the bytes after the seventh name must be ignored.
    WriteAll(CSHDyesBlob::FilePath(), ListBytes({"FAM", "TAMRA", "ROX", "VIC", "SYBR", "JOE", "cy5"}) + "old tail");
    CSHDyesBlob blob;
    blob.Load();
    EXPECT_EQ(Dyes(blob), (std::vector<std::string>{"FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC", "CY5"}));
}

TEST_F(DyesBlob, RemovalRules)
{
    WriteAll(CSHDyesBlob::FilePath(), ListBytes({"FAM", "TAMRA", "ROX", "VIC", "SYBR", "JOE", "NED", "CY5", "CY3"}));
    CSHDyesBlob blob;
    blob.Load();
    const std::string before = ReadAll(CSHDyesBlob::FilePath());

    // A system dye is never asked about nor removed.
    EXPECT_FALSE(blob.RemoveDye("ROX"));
    EXPECT_TRUE(blob.GetSystemDyeFlag());
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    // Not listed: nothing asked.
    EXPECT_FALSE(blob.RemoveDye("cy5"));
    // The lookup is case-sensitive, so "cy5" does not match CY5. The flag describes the latest
    // call only: it was true after ROX and is cleared here.
    EXPECT_FALSE(blob.GetSystemDyeFlag());
    // No keeps it and the file.
    presenter.ScriptAnswer(orvex::IDNO);
    EXPECT_FALSE(blob.RemoveDye("CY5"));
    EXPECT_EQ(ReadAll(CSHDyesBlob::FilePath()), before);
    // Yes removes it and writes the shorter list whole.
    presenter.ScriptAnswer(orvex::IDYES);
    EXPECT_TRUE(blob.RemoveDye("CY5"));
    const auto boxes = presenter.MessageBoxes();
    // One box for the No and one for the Yes; the ROX and "cy5" calls added none.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Are you sure to remove this dye?");
    EXPECT_EQ(boxes[1].flags, orvex::mb::YESNO | orvex::mb::ICONWARNING);
    // The file now has the sorted order of the list in memory, not the order it was loaded in.
    EXPECT_EQ(ReadAll(CSHDyesBlob::FilePath()),
              ListBytes({"CY3", "FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}));
    CSHDyesBlob again;
    again.Load();
    EXPECT_EQ(Dyes(again), (std::vector<std::string>{"CY3", "FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}));
}

TEST_F(DyesBlob, DamagedFiles)
{
    const std::string good = ListBytes({"FAM", "CY5"});
    // The truncated file ends after the "C" of CY5, although its length byte says 3. The huge
    // count is the FF FF escape followed by the 32-bit value 0x7FFFFFFF, with a single name behind
    // it. The length past the end is the FF escape followed by the 16-bit value 0x2000, or 8192,
    // with three bytes left. An empty file also counts as damaged, unlike a missing one, which is
    // a first start.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 2)},
        {"another class", std::string("\xFF\xFF\x00\x00\x07\x00", 6) + "CObList" + std::string("\x00\x00", 2)},
        {"a huge long count", std::string("\xFF\xFF\x00\x00\x0B\x00", 6) + "CStringList" +
                                  std::string("\xFF\xFF\xFF\xFF\xFF\x7F\x03", 7) + "FAM"},
        {"a length past the end", std::string("\xFF\xFF\x00\x00\x0B\x00", 6) + "CStringList" +
                                      std::string("\x01\x00\xFF\x00\x20", 5) + "FAM"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = CSHDyesBlob::FilePath();
        // Clears the copy set aside by the previous case, so that the later check sees this case's
        // bytes.
        fs::remove(path + ".damaged");
        WriteAll(path, c.bytes);
        // Load itself shows the box, so the answer has to be scripted first.
        presenter.ScriptAnswer(orvex::IDOK);
        CSHDyesBlob blob;
        blob.Load();
        auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Exception loading dyes from system file.");
        EXPECT_EQ(boxes[0].caption, "K4Q KVR");
        presenter.Clear();
        // Nothing read before the failure is kept: the list falls back to the system dyes alone,
        // even where FAM was readable.
        EXPECT_EQ(Dyes(blob), (std::vector<std::string>{"FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}));
        // The first write keeps the refused file aside.
        EXPECT_EQ(ReadAll(path), c.bytes);
        blob.AppendDye("CY5");
        blob.Save();
        EXPECT_EQ(ReadAll(path + ".damaged"), c.bytes);
        // AppendDye puts the name at the end and Save does not sort, so CY5 stays last here,
        // although a later load would sort it first.
        EXPECT_EQ(ReadAll(path), ListBytes({"FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC", "CY5"}));
    }
}

TEST_F(DyesBlob, AFileThatCannotBeWritten)
{
    CSHDyesBlob blob;
    blob.Load();
    const std::string path = CSHDyesBlob::FilePath();
    const std::string before = ReadAll(path);
    // The file's place taken by a folder: the old file is gone from it,
    // nothing is written, and the user is told.
    fs::remove(path);
    fs::create_directories(path);
    blob.AppendDye("CY5");
    presenter.ScriptAnswer(orvex::IDOK);
    blob.Save();
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Write access to system dyes file denied.");
    EXPECT_TRUE(fs::is_directory(path));
    // Seven system dyes and CY5: a failed save leaves the list in memory as it was.
    EXPECT_EQ(Dyes(blob).size(), 8u);

    // Without a list nothing is written.
    CSHDyesBlob none;
    presenter.ScriptAnswer(orvex::IDOK);
    none.Save();
    EXPECT_EQ(presenter.MessageBoxes().size(), 2u);
}

} // namespace dyes_blob_test
