// A fresh install started as its start script starts it: the simulation
// defaults, then the program, on roots with no settings at all. No
// installer makes the company key in the machine hive here, and without it
// every machine flag reads false whatever its default; the first start makes
// it, so a standards plate analyses with the engine's defaults (the
// variable-width baseline search among them) exactly as it does where the
// key is there, as in every other scenario.
#include "EndToEnd.h"

#include "CSHDoc.h"
#include "EndToEndPlate.h"
#include "SimulationDefaults.h"
#include "Util.h"

namespace {

using namespace endtoend;

class FreshInstallTest : public EndToEndTest {
protected:
    // The plate opened (analysed on opening) and its Ct table exported
    // through File > Export > Ct...: every row after the file's heading.
    std::vector<std::vector<std::string>> AnalyseAndExportCts(const fs::path& document, const std::string& name)
    {
        std::vector<std::vector<std::string>> rows;
        if (!StartProgram({document.string()}))
            return rows;
        CSHDoc* d = ActiveDocument();
        EXPECT_NE(d, nullptr) << ::testing::PrintToString(Boxes());
        const fs::path csv = OutDir() / (name + ".csv");
        fs::remove(csv);
        presenter.ScriptFilePick({csv.string()});
        EXPECT_TRUE(ClickMenu({"File", "Export", "Ct"}));
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        rows = ReadCsv(csv, ',');
        CloseProgram();
        return rows;
    }
};

TEST_F(FreshInstallTest, TheFirstStartMakesTheMachineKeyAndAPlateAnalysesWithItsDefaults)
{
    kxtest::EndToEndPlate run(kxtest::E2EOptions::QuantificationPlate());
    const fs::path doc = HomeDir() / "Standards.kvr";
    ASSERT_TRUE(run.WriteDocument(doc.string()));

    // Fresh roots: what the fixture made for the other scenarios goes, the
    // start script's defaults come back.
    for (const fs::path& file : {orvex::HiveFile(HKEY_LOCAL_MACHINE), orvex::HiveFile(HKEY_CURRENT_USER)})
        fs::remove(file);
    ApplySimulationDefaults();
    CRegistryKey key;
    ASSERT_FALSE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), false, true)) << "no machine key yet";

    const auto fresh = AnalyseAndExportCts(doc, "fresh-install-ct");
    EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), false, true)) << "the first start made it";
    EXPECT_TRUE(ReadRegistryFlag(true, "VariableWidthBaseline", 1));

    // The same plate where the key stands as the other scenarios make it.
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    const auto keyed = AnalyseAndExportCts(doc, "keyed-ct");

    ASSERT_GT(keyed.size(), 3u) << "a Ct table";
    size_t automatic = 0;
    for (const auto& row : keyed)
        if (row.size() == 5 && row[0] != "Well" && !row[2].empty() && !row[3].empty())
            ++automatic;
    EXPECT_GT(automatic, 0u) << "wells with their own baseline window";
    EXPECT_EQ(fresh, keyed) << "each well's baseline window and Ct as with the key";
}

} // namespace
