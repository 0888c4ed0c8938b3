// The real Quantification module in a temporary install folder, found and
// bound by the hub as the program does it.
#include "EndToEndPlate.h"
#include "HubFixture.h"
#include "HubInternal.h"
#include "RequestIds.h"
#include "Wnd.h"

#include <algorithm>

using namespace hubtest;

namespace {

// The Ct export read by the csv module against the document's own Cts
// (cts.csv, from its analysis settings): each detector's part lists exactly
// the wells set up with it, not omitted, that have a Ct, to 4 decimals.
constexpr const char kCtsMatch[] = R"PY(
import csv, sys
folder = sys.argv[1]
setup = list(csv.DictReader(open(folder + "/setup.csv", newline="")))
omitted = {int(r["well"]) for r in setup if int(r["omitted"])}
want = {}
for r in csv.DictReader(open(folder + "/cts.csv", newline="")):
    ct = float(r["ct"])
    if ct > 0 and int(r["well"]) not in omitted:
        want.setdefault(r["detector"], {})[int(r["well"])] = ct
rows = list(csv.reader(open(folder + "/ct export.csv", encoding="latin-1", newline="")))
got, detector, i = {}, None, 0
while i < len(rows):
    if rows[i] == ["Detector", "Reporter", "Start", "End", "Threshold"]:
        detector = rows[i + 1][0]
        got[detector] = {}
        header = rows[i + 2]
        assert header[:2] == ["Well", "SampleName"] and header[-1] == "Ct", header
        i += 3
        continue
    row = rows[i]
    # Without a Ct the row ends before its column.
    assert len(row) in (len(header), len(header) - 1), row
    if len(row) == len(header) and row[-1]:
        assert len(row[-1].partition(".")[2]) == 4, row
        got[detector][int(row[0])] = float(row[-1])
    i += 1
assert want and sorted(got) == sorted(want), (sorted(got), sorted(want))
for d in want:
    assert sorted(got[d]) == sorted(want[d]), (d, sorted(got[d]), sorted(want[d]))
    for w, ct in want[d].items():
        assert abs(got[d][w] - ct) <= 0.5e-4 + 1e-6, (d, w, got[d][w], ct)
print("ok")
)PY";

class QuantificationModuleTest : public HubTest {
protected:
    void SetUp() override
    {
        InstallInstrument("inst_806");
        fs::copy_file(QUANT_MODULE, Installed());
    }
    fs::path Installed() const { return AppFolder() / "Quantification.so"; }
};

TEST_F(QuantificationModuleTest, OfferedForNewDocuments)
{
    std::vector<std::pair<std::string, int>> offered;
    orvex::hub::ForEachApplicationModule(AppFolder().string(), [&](const CString& path, const TAGAPPINFO& info) {
        offered.emplace_back(fs::path(path).filename().string() + " " + info.szName, info.nType);
        return false;
    });
    ASSERT_EQ(1u, offered.size());
    EXPECT_EQ("Quantification.so Absolute Quantification", offered[0].first);
    EXPECT_EQ(1000, offered[0].second);
    EXPECT_FALSE(Mapped(Installed()));
}

TEST_F(QuantificationModuleTest, BindsAnAbsoluteQuantificationDocumentAndGoesWithIt)
{
    const fs::path path = MakeDoc("aq.kvr", DocShape{});
    CSHDoc* doc = Open(path);
    ASSERT_NE(nullptr, doc) << (Boxes().empty() ? std::string() : Boxes().front());
    ASSERT_NE(nullptr, doc->GetApplication());
    EXPECT_EQ(1000, doc->GetApplicationInfo().nType);
    EXPECT_STREQ("Absolute Quantification", doc->GetApplicationInfo().szName);
    EXPECT_TRUE(Mapped(Installed()));
    EXPECT_FALSE(doc->IsModified());
    delete doc;
    EXPECT_FALSE(Mapped(Installed()));
}

// The standards plate as a finished run document, checked by the model's
// independent walker, opened by the program with the installed module: the
// views made in a sized window analyse it, and Export > Results writes
// what the numpy reference computes from the document's own Cts.
TEST_F(QuantificationModuleTest, OpensTheStandardsPlateAnalysesItAndExportsTheResults)
{
    if (orvex::testing::RunCommand("/usr/bin/python3 -c 'import numpy' 2>&1").status != 0)
        GTEST_SKIP() << "numpy is not available";
    for (const int wells : {96, 384}) {
        SCOPED_TRACE(wells);
        kxtest::EndToEndPlate run(kxtest::E2EOptions::QuantificationPlate(wells, wells == 384 ? 4 : 2));
        const fs::path path = Home() / "docs" / ("standards" + std::to_string(wells) + ".kvr");
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(run.WriteDocument(path.string()));
        const auto walked = orvex::testing::RunCommand("/usr/bin/python3 '" HUB_KVR_WALK "' '" + path.string() + "' 2>&1");
        ASSERT_EQ(0, walked.status) << walked.output;

        CSHDoc* doc = Open(path);
        ASSERT_NE(nullptr, doc) << (Boxes().empty() ? std::string() : Boxes().front());
        IAP* app = doc->GetApplication();
        ASSERT_NE(nullptr, app);
        CWnd window;
        ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 1000, 700), 0, false));
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window)).GetID());

        const fs::path folder = Base() / ("program" + std::to_string(wells));
        fs::create_directories(folder);
        presenter.ScriptFilePick({(folder / "export.csv").string()});
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4012, 0).GetID());
        ASSERT_TRUE(fs::exists(folder / "export.csv")) << (Boxes().empty() ? std::string() : Boxes().back());

        // The Ct table of the engine's analysis, through the application's
        // Export menu.
        presenter.ScriptFilePick({(folder / "ct export.csv").string()});
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4003, 0).GetID());

        TAGPLATE plate(wells, "");
        ASSERT_EQ(0, doc->DoCommand(nullptr, SH_CMD_GETPLATE, 0, reinterpret_cast<intptr_t>(&plate)).GetID());
        run.WriteQuantificationRun(folder.string(), plate, *doc->GetFileManager());
        const auto reference = orvex::testing::RunCommand("/usr/bin/python3 '" QUANT_REFERENCE "' '" +
                                                          folder.string() + "' 2>&1");
        EXPECT_EQ(0, reference.status) << reference.output;
        EXPECT_NE(std::string::npos, reference.output.find("1 runs checked, 0 differences")) << reference.output;
        const auto cts = orvex::testing::RunCommand("/usr/bin/python3 -c '" + std::string(kCtsMatch) + "' '" +
                                                    folder.string() + "' 2>&1");
        EXPECT_EQ(0, cts.status) << cts.output;
        EXPECT_EQ("ok\n", cts.output.substr(cts.output.size() - std::min<size_t>(3, cts.output.size())));
        window.DestroyWindow();
        delete doc;
        EXPECT_FALSE(Mapped(Installed()));
    }
}

} // namespace
