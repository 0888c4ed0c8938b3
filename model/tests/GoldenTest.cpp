// The golden documents in data/golden are built here from fixed values. Run
// with ORVEX_REGENERATE_GOLDEN=1 to write them anew after a deliberate
// format change; otherwise the test fails when our output drifts.
#include "CalibrationChunks.h"
#include "DocumentQueries.h"
#include "StudyTestUtil.h"
#include "TestSupport.h"

#include <cstdlib>
#include <ctime>

using namespace modeltest;

namespace {

// 2026-01-02 15:04 UTC, the time every golden plate was "modified".
constexpr time_t kModified = 1767366240;

// Gives each test its own temporary folder, so documents are built and saved again there and the
// golden folder is written to only when regeneration is asked for.
class GoldenTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path(const std::string& name) const { return Base() / name; }
};

// The four values count up from first: PureDyeEntry("FAM", 0, 100) holds 100, 101, 102, 103 and
// the VIC entry 200 to 203, so a number in the file can be traced to its dye. The count is set
// before the loop because the loop writes m_Values by index.
KVR2PureDyeEntry PureDyeEntry(const char* name, uint16_t entry, uint32_t first)
{
    KVR2PureDyeEntry e;
    e.SetName(name);
    e.SetIdentifiers(1, 2, entry);
    e.SetColour(10, 20, 30);
    e.SetValueCount(4);
    for (uint32_t i = 0; i < 4; ++i)
        e.m_Values[i] = first + i;
    return e;
}

// A plate of 8 wells and 3 readings with a calibration and a detector.
void BuildPlate(TestDoc& plate, const char* calibrator)
{
    // A failing ASSERT in here leaves only this helper; BuildAll carries on, though the test is
    // marked failed. ASSERT needs a function returning void, which is why BuildAll, returning a
    // vector, uses EXPECT instead.
    FillPlate(plate, "RelQ", 8, 3, calibrator);
    KVR2PureDye dyes(0);
    dyes.m_Entries = {PureDyeEntry("FAM", 0, 100), PureDyeEntry("VIC", 1, 200)};
    KVR2BGC background(1);
    background.m_Entries[0].SetName("BKGD");
    background.m_Entries[0].SetValueCount(2);
    background.m_Entries[0].m_Values = {7, 9};
    ASSERT_EQ(plate.ReplaceCalibComponent(&dyes, &background), 0);
    // Times are fixed because a clock reading would change the bytes on every run. The end falls
    // in the same minute, 15:04, as kModified.
    const TimeStamp start{26, 1, 2, 14, 30, 0}, end{26, 1, 2, 15, 4, 0};
    ASSERT_TRUE(plate.SetAcqDataStartTime(start, kRawDataType));
    ASSERT_TRUE(plate.SetAcqDataEndTime(end, kRawDataType));
    ASSERT_TRUE(plate.AppendRequiredDyenfo("FAM"));
}

void BuildTemplate(TestDoc& doc)
{
    FillPlate(doc, "AbsQ", 0, 0);
    ASSERT_TRUE(doc.AppendRequiredDyenfo("FAM"));
    ASSERT_TRUE(doc.AppendRequiredDyenfo("ROX"));
    ASSERT_EQ(doc.SetSampleVolume(25), 0);
}

struct Golden {
    const char* name;
    Bytes bytes;
};

// Each document goes through a real save and is read back from disk, so the comparison covers the
// bytes of the file and not some state in memory.
std::vector<Golden> BuildAll(const std::filesystem::path& scratch)
{
    std::vector<Golden> out;
    TestDoc plate;
    BuildPlate(plate, "cal");
    EXPECT_EQ(plate.SaveToFile((scratch / "plate.kvr").c_str(), false), 0);
    out.push_back({"plate.kvr", ReadAll(scratch / "plate.kvr")});

    TestDoc templ;
    BuildTemplate(templ);
    EXPECT_EQ(templ.SaveToFile((scratch / "template.kvt").c_str(), false), 0);
    out.push_back({"template.kvt", ReadAll(scratch / "template.kvt")});

    // The zone is pinned to UTC while kModified becomes text, so the string stored in study.kvm
    // does not depend on the machine's zone: 15:04 must come out as 03:04 PM. tzset makes the C
    // library take up each change of TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    const CString modified = KVR2FileManager::FormatModified(kModified);
    unsetenv("TZ");
    tzset();
    TestStudy study;
    MakeStudyHeader(study);
    EXPECT_TRUE(study.InitMultiplate());
    for (const char* name : {"liver", "kidney"}) {
        TestDoc p;
        BuildPlate(p, name);
        // The plate's name comes from the path it was saved to.
        EXPECT_EQ(p.SaveToFile((scratch / (std::string(name) + ".kvr")).c_str(), false), 0);
        // p is destroyed at the end of each pass, before the study is saved, so the study must not
        // rely on p afterwards. The save above has to come first, or the plate would have no name.
        EXPECT_TRUE(study.AddRQPlate(&p, modified));
    }
    EXPECT_EQ(study.SaveToFile((scratch / "study.kvm").c_str(), false), 0);
    out.push_back({"study.kvm", ReadAll(scratch / "study.kvm")});
    return out;
}

TEST_F(GoldenTest, OurOutputMatchesTheGoldenFiles)
{
    const std::filesystem::path golden = MODEL_GOLDEN_DIR;
    const char* regenerate = std::getenv("ORVEX_REGENERATE_GOLDEN");
    for (const Golden& g : BuildAll(Base())) {
        SCOPED_TRACE(g.name);
        // Only the first character is looked at. After writing, the loop still goes on to the
        // comparison, so a regenerating run also checks that the files landed on disk.
        if (regenerate && *regenerate == '1') {
            std::filesystem::create_directories(golden);
            WriteAll(golden / g.name, g.bytes);
        }
        ASSERT_TRUE(std::filesystem::exists(golden / g.name));
        EXPECT_EQ(ReadAll(golden / g.name), g.bytes) << "run with ORVEX_REGENERATE_GOLDEN=1 after a deliberate change";
    }
}

TEST_F(GoldenTest, ReadingAndSavingKeepsTheBytes)
{
    const std::filesystem::path golden = MODEL_GOLDEN_DIR;
    // The input is the stored golden file, not a fresh build, so this also shows that documents
    // written earlier can still be read and lose nothing on the way through.
    for (const char* name : {"plate.kvr", "template.kvt", "study.kvm"}) {
        SCOPED_TRACE(name);
        KVR2FileManager doc;
        ASSERT_EQ(doc.ReadFromFile((golden / name).c_str(), false), 0);
        ASSERT_EQ(doc.SaveToFile(Path(name).c_str(), false), 0);
        EXPECT_EQ(ReadAll(Path(name)), ReadAll(golden / name));
        KeepForWalker(Path(name), name);
    }
    // What the study holds reads as it was built.
    KVR2FileManager study;
    ASSERT_EQ(study.ReadFromFile((golden / "study.kvm").c_str(), false), 0);
    CStringList names, modified;
    ASSERT_TRUE(study.GetMultiPlateList(names, modified));
    EXPECT_EQ(names, (CStringList{"liver", "kidney"}));
    EXPECT_EQ(modified, (CStringList{"Jan 02, 2026 03:04 PM", "Jan 02, 2026 03:04 PM"}));
    CDyeList dyes;
    ASSERT_TRUE(study.LoadDyeListByName(&dyes, "kidney"));
    ASSERT_EQ(dyes.size(), 2u);
    EXPECT_EQ(dyes[1]->m_Name, "VIC");
    long size = 0;
    EXPECT_EQ(study.GetPlateInfo(size), 3);
    CString calibrator;
    // BuildPlate was given the plate's own name as calibrator, so getting "kidney" here proves
    // that the lookup found the second plate and not the first.
    ASSERT_EQ(study.GetSinglePlatePtrByName("kidney")->GetCalibrator(calibrator), 0);
    EXPECT_EQ(calibrator, "kidney");
}

} // namespace
