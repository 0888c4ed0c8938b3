// Allelic discrimination as a lab user runs it: a genotyping template of
// the lab's (one marker, its allele X detector on VIC and allele Y on FAM,
// unknowns and NTCs) chosen in File > New, the document saved, the
// post-read on the simulated instrument showing the simulator's genotype
// plate, the analysis, the allele values exported and read back by
// Python's csv module, and the printed report. The values are held against
// the simulator's plate model: both homozygous groups, the heterozygotes
// and the NTCs where its dyes put them.
#include "SimulatedPlates.h"

#include "CSHDoc.h"
#include "CSHThermalProtocol.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "Panel.h"
#include "PlateModel.h"
#include "PlateSetup.h"
#include "RequestIds.h"
#include "Util.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using namespace endtoend;
using orvex::sim::PlateLayout;
using orvex::sim::PlateModel;
using orvex::sim::WellRole;

const char* const kMarker = "SNP1";
const char* const kAlleleX = "SNP1 Allele X"; // VIC
const char* const kAlleleY = "SNP1 Allele Y"; // FAM

std::string WellName(int well) { return std::string(1, char('A' + well / 12)) + std::to_string(well % 12 + 1); }

class AllelicScenarioTest : public PlateReadScenario {
protected:
    void SetUp() override
    {
        PlateReadScenario::SetUp();
        UseSimulatedPlate("genotypes");
    }
    // The lab's template: the marker's two detectors on every well, the
    // model's NTC row as NTCs, the rest unknowns named by row.
    void WriteTemplate(const fs::path& path);

    PlateModel model{96, 20260101u, PlateLayout::Genotypes};
};

void AllelicScenarioTest::WriteTemplate(const fs::path& path)
{
    KVR2FileManager fm;
    KVR2HeaderData& h = fm.GetHeader();
    h.SetDefaults();
    std::memcpy(h.m_AssayType, "AllD", 4);
    std::memcpy(h.m_RunKind, "Read", 4);
    std::memcpy(h.m_PlateType, "p9C ", 4);
    h.m_Rows = 8;
    h.m_Cols = 12;
    KVR2GlobalComplex global;
    global.SetPassiveReference("ROX");
    fm.ReplaceGlobalComplexComp(&global);
    KVR2PlateSetup setup;
    setup.SetWellCount(96);
    for (int w = 0; w < 96; ++w) {
        KVR2WellSetup& well = setup.Well(w);
        well.m_Row = static_cast<uint16_t>(w / 12);
        well.m_Column = static_cast<uint16_t>(w % 12);
        const bool ntc = model.Well(w).role == WellRole::NTC;
        well.m_SampleName.Set(ntc ? std::string("NTC") : "Sample " + WellName(w));
        for (const char* detector : {kAlleleX, kAlleleY}) {
            KVR2WellDetector& d = well.AddDetector();
            d.m_Name.Set(std::string(detector));
            d.m_Task.Set(std::string(ntc ? "NTC" : "Unknown"));
        }
    }
    fm.ReplacePlateSetup(&setup);
    KVR2Detector detectors[2];
    detectors[0].m_Name = kAlleleX;
    detectors[0].m_Reporter = "VIC";
    detectors[1].m_Name = kAlleleY;
    detectors[1].m_Reporter = "FAM";
    for (KVR2Detector& d : detectors) {
        d.m_Quencher = "(none)";
        d.m_Locus = kMarker;
    }
    fm.UpdateDetectorList(detectors, 2);
    // A plate read's profile: one hold at 60.0 C for a minute.
    CSHThermalProtocol profile;
    profile.stageCount = 1;
    profile.sampleVolume = 50;
    profile.z400Emulation = 1;
    TAGTCYCLE& stage = profile.stages[0];
    stage.cyclingFlag = 1;
    stage.repetitions = 1;
    stage.stepCount = 1;
    stage.steps[0].flags = 4;
    stage.steps[0].ramp = 100;
    stage.steps[0].temperature = 600;
    stage.steps[0].holdTime = 60;
    ASSERT_TRUE(profile.Transfer(true, &fm));
    fs::create_directories(path.parent_path());
    ASSERT_EQ(fm.SaveToFile(path.c_str(), false), 0) << path;
}

TEST_F(AllelicScenarioTest, GenotypesFromATemplateToTheReport)
{
    ASSERT_TRUE(StartProgram());
    const fs::path templ = fs::path(GetTemplatesFolder()) / "Genotypes.kvt";
    WriteTemplate(templ);
    if (HasFatalFailure())
        return;
    CSHDoc* d = NewDocument("Allelic Discrimination", "96-Well Clear", "Genotypes.kvt");
    ASSERT_NE(d, nullptr) << ::testing::PrintToString(Boxes());
    // The program does not tell the application its view became active
    // for a new document, so its Analysis and Export menus never arrive:
    // done here as the view's activation does it.
    d->SendEventToApplication(AP_EVENT_ONACTIVATEVIEW, 0, reinterpret_cast<intptr_t>(View(d)));
    // Saved as the program saves a document (File > Save As has no handler
    // on the main frame yet).
    const fs::path doc = HomeDir() / "AD Run.kvr";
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
    ASSERT_NE(ClickTab(d, {"Results", "Plate"}), nullptr);
    Grab(MainWindow(), "genotype-plate");

    // ---- the values exported, read back by Python's csv module ----
    const fs::path csv = OutDir() / "genotypes.csv";
    fs::remove(csv);
    presenter.ScriptFilePick({csv.string()});
    ASSERT_TRUE(ClickMenu({"File", "Export", "Results"}));
    const auto rows = ReadCsv(csv, ',');
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Well", "Sample Name", "Marker", "Allele X", "Allele Y",
                                                 "Allele X Rn", "Allele Y Rn", "Call"}));
    std::map<std::string, std::vector<std::string>> byWell;
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 8u) << r;
        byWell[rows[r][0]] = rows[r];
    }
    ASSERT_EQ(byWell.size(), 96u);
    for (int w = 0; w < 96; ++w) {
        const auto& plan = model.Well(w);
        const std::string name = WellName(w);
        SCOPED_TRACE(name + " " + plan.group);
        const auto& row = byWell[name];
        ASSERT_EQ(row.size(), 8u);
        EXPECT_EQ(row[2], kMarker);
        EXPECT_EQ(row[3], kAlleleX);
        EXPECT_EQ(row[4], kAlleleY);
        // Rn against the model: each allele's dye at the end point over
        // the passive reference's.
        const double rox = model.Amount(w, orvex::sim::kROX, 40, 60);
        EXPECT_NEAR(std::atof(row[5].c_str()), model.Amount(w, orvex::sim::kVIC, 40, 60) / rox, 0.05);
        EXPECT_NEAR(std::atof(row[6].c_str()), model.Amount(w, orvex::sim::kFAM, 40, 60) / rox, 0.05);
    }

    // ---- the report of the whole plate, printed ----
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_TRUE(SelectWells(d, "A1", "H12"));
    ASSERT_NE(ClickTab(d, {"Results", "Report"}), nullptr);
    const fs::path pdf = PrintNextJobTo("genotype-report");
    ASSERT_TRUE(ClickMenu({"File", "Print"}));
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = PdfText(pdf);
    for (const char* expected : {"AD Run.kvr", "Allelic Discrimination", kAlleleX, kAlleleY, "A1", "H12"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;

    // The document as the run left it on disk reads back whole.
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;
    CloseProgram();
}

} // namespace
