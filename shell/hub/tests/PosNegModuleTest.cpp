// The real PosNeg module in a temporary install folder: offered for new
// documents, bound to the builder's plus/minus documents by their assay,
// analysing them through the document's requests and exporting the calls
// the plates should get. Each analysed document, its export, the pre-read
// choice and the plate's ground truth then go to the independent numpy
// reference, which reads the document itself.
#include "HubFixture.h"
#include "HubInternal.h"
#include "PlateReadDocument.h"
#include "PlusMinus.h"

#include <algorithm>
#include <fstream>
#include <map>

using namespace hubtest;

namespace {

class PosNegModuleTest : public HubTest {
protected:
    void SetUp() override
    {
        InstallInstrument("inst_806");
        fs::copy_file(POSNEG_MODULE, Installed());
    }
    fs::path Installed() const { return AppFolder() / "PosNeg.so"; }
};

TEST_F(PosNegModuleTest, OfferedForNewDocuments)
{
    std::vector<std::pair<std::string, int>> offered;
    orvex::hub::ForEachApplicationModule(AppFolder().string(), [&](const CString& path, const TAGAPPINFO& info) {
        offered.emplace_back(fs::path(path).filename().string(), info.nType);
        return false;
    });
    ASSERT_EQ(1u, offered.size());
    EXPECT_EQ("PosNeg.so", offered[0].first);
    EXPECT_EQ(1004, offered[0].second);
}

// The reference's verdict on one analysed document and its export.
void CheckWithReference(const aptest::PlusMinusPlate& plate, const fs::path& folder, const fs::path& document,
                        const fs::path& exported, bool preRead)
{
    fs::create_directories(folder);
    fs::copy_file(document, folder / "document.kvr", fs::copy_options::overwrite_existing);
    fs::copy_file(exported, folder / "export.csv", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "read.txt") << "pre_used " << (preRead ? 1 : 0) << "\n";
    plate.WriteTruth((folder / "truth.csv").string());
    const auto reference =
        orvex::testing::RunCommand("/usr/bin/python3 '" POSNEG_REFERENCE "' '" + folder.string() + "' 2>&1");
    EXPECT_EQ(0, reference.status) << reference.output;
    EXPECT_NE(std::string::npos, reference.output.find(" 0 differences")) << reference.output;
}

// Every plate with the post-read alone (Rn) and with the pre-read used
// (Delta Rn): the export's titles say which, and the calls are the plate's
// either way.
TEST_F(PosNegModuleTest, AnalysesThePlatesAndExportsTheirCalls)
{
    for (aptest::PlusMinusKind kind :
         {aptest::PlusMinusKind::SingleTarget, aptest::PlusMinusKind::TwoTargets, aptest::PlusMinusKind::IPC}) {
        aptest::PlusMinusPlate plate(kind);
        for (bool preRead : {false, true}) {
            std::string name = aptest::PlusMinusKindName(kind);
            std::replace(name.begin(), name.end(), ' ', '-');
            name += preRead ? "-pre" : "-post";
            SCOPED_TRACE(name);
            const fs::path path = WritePlateRead(Home() / "docs", PlusMinusDocument(plate, name));
            CSHDoc* doc = Open(path);
            ASSERT_NE(nullptr, doc) << (Boxes().empty() ? std::string() : Boxes().front());
            EXPECT_EQ(1004, doc->GetApplicationInfo().nType);
            EXPECT_TRUE(Mapped(Installed()));
            const fs::path exported = Home() / (name + ".csv");
            const auto lines = AnalyseExportAndClose(doc, presenter, exported, preRead);
            EXPECT_FALSE(Mapped(Installed()));
            EXPECT_TRUE(Boxes().empty()) << Boxes().front();
            ASSERT_FALSE(lines.empty());
            const std::string rn = preRead ? "Delta Rn" : "Rn";
            EXPECT_EQ((std::vector<std::string>{"Well", "Sample Name", "Detector", "Task", "Call", rn, "Mean " + rn,
                                                "Std. Dev. " + rn, "Threshold"}),
                      lines[0]);
            std::map<std::pair<int, std::string>, std::string> calls;
            int well = 0;
            for (size_t i = 1; i < lines.size(); ++i) {
                const auto& f = lines[i];
                ASSERT_EQ(9u, f.size()) << i;
                if (!f[0].empty())
                    well = (f[0][0] - 'A') * 12 + std::stoi(f[0].substr(1));
                calls[{well, f[2]}] = f[4];
            }
            size_t expected = 0;
            for (const aptest::PlusMinusWell& w : plate.Wells())
                for (const aptest::PlusMinusSlot& s : w.slot) {
                    if (s.detector.empty() || w.omitted)
                        continue;
                    ++expected;
                    const char* text = s.call == 2 ? "(+)" : s.call == 3 ? "(-)" : s.call == 4 ? "(?)" : "";
                    EXPECT_EQ(text, (calls[{w.well, s.detector}]))
                        << "well " << w.well << " " << w.sample << " " << s.detector;
                }
            EXPECT_EQ(expected, calls.size());
            CheckWithReference(plate, Home() / "reference" / name, path, exported, preRead);
        }
    }
}

} // namespace
