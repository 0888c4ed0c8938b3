// A finished standards plate opened from the command line as a lab user
// opens a run document: the installed Quantification module binds it, its
// own Analysis menu arrives in the menu bar without anyone poking it, and
// Analyze gives the Results tab's plate its quantities and the exported
// results their Cts; Analyze again runs again.
#include "EndToEnd.h"

#include "CSHDoc.h"
#include "EndToEndPlate.h"
#include "Panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

using namespace endtoend;

std::string NameOfWellNumber(int well) { return std::string(1, char('A' + (well - 1) / 12)) + std::to_string((well - 1) % 12 + 1); }

class QuantificationDocumentTest : public EndToEndTest {};

TEST_F(QuantificationDocumentTest, OpensAStandardsPlateAnalysesItFromTheMenuBarAndAgain)
{
    kxtest::EndToEndPlate run(kxtest::E2EOptions::QuantificationPlate());
    const fs::path doc = HomeDir() / "Standards.kvr";
    ASSERT_TRUE(run.WriteDocument(doc.string()));

    ASSERT_TRUE(StartProgram({doc.string()}));
    CSHDoc* d = ActiveDocument();
    ASSERT_NE(d, nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_NE(d->GetApplication(), nullptr) << "no application bound the document";
    EXPECT_STREQ(d->GetApplicationInfo().szName, "Absolute Quantification");

    // The application's menu, as it arrived by itself.
    const auto bar = MenuCaptions();
    ASSERT_NE(std::find(bar.begin(), bar.end(), "Analysis"), bar.end()) << ::testing::PrintToString(bar);
    EXPECT_EQ(MenuCaptions({"Analysis"}),
              (std::vector<std::string>{"Analyze (disabled)", "Analysis Settings", "Display", "Omit Well"}))
        << "analysed on opening, Analyze waits for a change";
    EXPECT_EQ(MenuCaptions({"Analysis", "Display"}), (std::vector<std::string>{"Quantity", "Delta Rn", "Ct"}));

    // A change for Analyze to take: an unknown omitted in the Well
    // Inspector.
    std::vector<std::string> unknowns;
    for (const kxtest::E2EWell& w : run.Wells())
        // Not the VIC1 triplicate: omitting one would leave its detector
        // too few wells for an automatic threshold.
        if (!w.standard && !w.ntc && !w.omitted && !w.blank && !w.vic)
            unknowns.push_back(NameOfWellNumber(w.well));
    ASSERT_GE(unknowns.size(), 2u);
    auto omit = [&](const std::string& well) {
        ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
        ASSERT_NE(OpenWellInspector(d), nullptr);
        ASSERT_TRUE(SelectWells(d, well, well));
        ASSERT_TRUE(ClickOmit(d));
    };
    omit(unknowns[0]);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ClickMenu({"Analysis", "Analyze"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    IPanel* plate = ClickTab(d, {"Results", "Plate"});
    ASSERT_NE(plate, nullptr);
    ASSERT_TRUE(ClickMenu({"Analysis", "Display", "Quantity"}));
    Drain();
    EXPECT_FALSE(Grab(MainWindow(), "standards-plate-quantity").empty());

    // ---- the results exported, read back by Python's csv module ----
    const fs::path csv = OutDir() / "standards-results.csv";
    fs::remove(csv);
    presenter.ScriptFilePick({csv.string()});
    ASSERT_TRUE(ClickMenu({"File", "Export", "Results"}));
    ResultsTable table = ReadResultsCsv(csv);
    const auto& rows = table.rows;
    ASSERT_FALSE(rows.empty());
    const size_t header = table.header;
    ASSERT_LT(header, rows.size()) << "no header row";
    auto& column = table.column;
    for (const char* name : {"Well", "Detector", "Task", "CT"})
        ASSERT_TRUE(column.count(name)) << "no column " << name << " in " << ::testing::PrintToString(rows[header]);
    // A well's first detector line (FAM1) by its name.
    std::map<std::string, std::vector<std::string>> byWell;
    for (size_t r = header + 1; r < rows.size(); ++r)
        if (!rows[r].empty() && !rows[r][0].empty() && column["Detector"] < rows[r].size() &&
            rows[r][column["Detector"]] == kxtest::EndToEndPlate::Detector(0))
            byWell.emplace(rows[r][0], rows[r]);
    auto field = [&](const std::vector<std::string>& row, const char* name) {
        const size_t at = column[name];
        return at < row.size() ? row[at] : std::string();
    };
    int standards = 0, ntcs = 0;
    for (const kxtest::E2EWell& w : run.Wells()) {
        const std::string name = NameOfWellNumber(w.well);
        SCOPED_TRACE(name);
        if (w.omitted || name == unknowns[0]) {
            EXPECT_EQ(byWell.count(name), 0u) << "an omitted well has results";
            continue;
        }
        if (!w.standard && !w.ntc)
            continue;
        ASSERT_EQ(byWell.count(name), 1u) << "no results line";
        const std::string ct = field(byWell[name], "CT");
        if (w.ntc) {
            EXPECT_EQ(ct, "Undetermined");
            ++ntcs;
        } else {
            char* end = nullptr;
            const double value = std::strtod(ct.c_str(), &end);
            EXPECT_TRUE(end != ct.c_str() && *end == '\0' && std::isfinite(value) && value > 0) << "Ct \"" << ct << "\"";
            ++standards;
        }
    }
    EXPECT_GT(standards, 0);
    EXPECT_GT(ntcs, 0);

    // ---- analysed again after another change ----
    omit(unknowns[1]);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ClickMenu({"Analysis", "Analyze"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    Grab(MainWindow(), "standards-reanalysed");

    // The omissions are not kept.
    presenter.ScriptAnswer(IDNO);

    CloseProgram();
}

} // namespace
