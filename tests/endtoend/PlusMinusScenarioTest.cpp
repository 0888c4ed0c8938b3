// Plus/minus with an internal positive control as a lab user runs it: a new
// document, a target and a control detector from the Detector Manager, the
// plate set up in the grid and the Well Inspector (NTCs with the control's
// blocked template, NTCs without, unknowns with the control), the
// post-read on the simulated instrument showing the simulator's plus/minus
// plate, the analysis, the calls exported and read back by Python's csv
// module, and the printed report. The calls are held against the
// simulator's plate model: its positives, its negatives whose control
// amplified, and its wells where neither amplified.
#include "SimulatedPlates.h"

#include "CSHDoc.h"
#include "InstrumentKTC.h"
#include "Panel.h"
#include "PlateModel.h"
#include "RequestIds.h"
#include "Util.h"

#include <cstdlib>
#include <map>

namespace {

using namespace endtoend;
using orvex::sim::PlateLayout;
using orvex::sim::PlateModel;
using orvex::sim::WellRole;

const char* const kTarget = "Target";
const char* const kControl = "Control";

std::string WellName(int well) { return std::string(1, char('A' + well / 12)) + std::to_string(well % 12 + 1); }

class PlusMinusScenarioTest : public PlateReadScenario {
protected:
    void SetUp() override
    {
        PlateReadScenario::SetUp();
        UseSimulatedPlate("plusminus");
    }
    void SetUpPlate(CSHDoc* d);

    PlateModel model{96, 20260101u, PlateLayout::PlusMinus};
};

void PlusMinusScenarioTest::SetUpPlate(CSHDoc* d)
{
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_NE(OpenWellInspector(d), nullptr);
    // Row A: NTC + the control's blocked template; B1-B6: NTC, NTC; B7-B12
    // empty; C-H: unknowns with the control.
    const struct {
        const char *from, *to, *targetTask, *controlTask, *sample;
    } blocks[] = {{"A1", "A12", "NTC", "IPC+", "NTC IPC+"},
                  {"B1", "B6", "NTC", "NTC", "NTC"},
                  {"C1", "H12", "Unknown", "IPC", "Sample"}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(std::string(b.from) + ":" + b.to);
        ASSERT_TRUE(SelectWells(d, b.from, b.to));
        ASSERT_TRUE(UseDetector(d, kTarget));
        ASSERT_TRUE(UseDetector(d, kControl));
        ASSERT_TRUE(ChooseTask(d, kTarget, b.targetTask));
        ASSERT_TRUE(ChooseTask(d, kControl, b.controlTask));
        ASSERT_TRUE(TypeSampleName(d, b.sample));
    }
}

// The call the plate model's group should get.
std::string ExpectedCall(const std::string& group)
{
    if (group == "+" || group == "+ control failed")
        return "(+)";
    if (group == "-")
        return "(-)";
    if (group == "?")
        return "(?)";
    return "";
}

TEST_F(PlusMinusScenarioTest, CallsWithAnInternalControlFromTheFirstScreenToTheReport)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* d = NewDocument("Plus/Minus");
    ASSERT_NE(d, nullptr);
    // The program does not tell the application its view became active
    // for a new document, so its Analysis and Export menus never arrive:
    // done here as the view's activation does it.
    d->SendEventToApplication(AP_EVENT_ONACTIVATEVIEW, 0, reinterpret_cast<intptr_t>(View(d)));
    ASSERT_TRUE(AddDetectorsToPlate({{kTarget, "FAM", "(none)"}, {kControl, "VIC", "(none)"}}));
    SetUpPlate(d);
    if (HasFatalFailure())
        return;
    // Saved as the program saves a document (File > Save As has no handler
    // on the main frame yet).
    const fs::path doc = HomeDir() / "PM Run.kvr";
    ASSERT_EQ(d->DoSave(doc.c_str(), true, false), 1);
    ASSERT_TRUE(fs::exists(doc)) << ::testing::PrintToString(Boxes());

    // ---- the post-read ----
    IPanel* instrumentTab = ClickTab(d, {"Instrument"});
    ASSERT_NE(instrumentTab, nullptr);
    ASSERT_TRUE(ClickButton(instrumentTab->GetWidget(), "Post-Read"));
    ASSERT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    CInstrumentKTC* instrument = Instrument(d);
    ASSERT_NE(instrument, nullptr);
    ASSERT_TRUE(RunToEnd(*instrument));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    // ---- the analysis ----
    ASSERT_TRUE(ClickMenu({"Analysis", "Analyze"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    IPanel* plate = ClickTab(d, {"Results", "Plate"});
    ASSERT_NE(plate, nullptr);
    Grab(MainWindow(), "plus-minus-plate");

    // ---- the calls exported, read back by Python's csv module ----
    const fs::path csv = OutDir() / "plus-minus.csv";
    fs::remove(csv);
    presenter.ScriptFilePick({csv.string()});
    ASSERT_TRUE(ClickMenu({"File", "Export", "Results"}));
    const auto rows = ReadCsv(csv, ',');
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Well", "Sample Name", "Detector", "Task", "Call", "Rn", "Mean Rn",
                                                 "Std. Dev. Rn", "Threshold"}));
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> byWell;
    std::string well;
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 9u) << r;
        if (!rows[r][0].empty())
            well = rows[r][0];
        byWell[{well, rows[r][2]}] = rows[r];
    }
    std::map<std::string, int> seen;
    for (int w = 0; w < 96; ++w) {
        const auto& plan = model.Well(w);
        const std::string name = WellName(w);
        SCOPED_TRACE(name + " " + plan.group);
        if (plan.role == WellRole::Empty) {
            EXPECT_EQ(byWell.count(std::make_pair(name, std::string(kTarget))), 0u);
            continue;
        }
        const auto target = byWell.find(std::make_pair(name, std::string(kTarget)));
        const auto control = byWell.find(std::make_pair(name, std::string(kControl)));
        ASSERT_NE(target, byWell.end());
        ASSERT_NE(control, byWell.end());
        EXPECT_EQ(target->second[4], ExpectedCall(plan.group));
        EXPECT_EQ(control->second[4], "") << "the control gets no call";
        ++seen[ExpectedCall(plan.group)];
        // Rn against the model: the target's amount at the end point over
        // the passive reference's.
        const double rn = std::atof(target->second[5].c_str());
        EXPECT_NEAR(rn, model.Amount(w, orvex::sim::kFAM, 40, 60) / model.Amount(w, orvex::sim::kROX, 40, 60), 0.05);
    }
    EXPECT_EQ(seen["(+)"], 42);
    EXPECT_EQ(seen["(-)"], 24);
    EXPECT_EQ(seen["(?)"], 6);

    // ---- the report, printed ----
    IPanel* report = ClickTab(d, {"Results", "Report"});
    ASSERT_NE(report, nullptr);
    const fs::path pdf = PrintNextJobTo("plus-minus-report");
    ASSERT_TRUE(ClickMenu({"File", "Print"}));
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = PdfText(pdf);
    for (const char* expected : {"PM Run.kvr", "Plus Minus", kTarget, kControl, "(+)", "(-)", "(?)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;

    // The document as the run left it on disk reads back whole.
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;
    CloseProgram();
}

} // namespace
