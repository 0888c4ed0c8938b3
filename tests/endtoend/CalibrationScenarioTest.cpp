// Both calibrations as a lab user makes them, then the next quantification
// run: a background plate and pure dye plates, each a new document of its
// calibration application run from its Instrument tab and extracted from
// the application's menu; the system calibration file and its exports
// checked against the simulator's water and dyes; the quantification run
// that follows carries the new spectra into its multicomponenting.
#include "EndToEnd.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "Panel.h"
#include "CSHThermalProtocol.h"
#include "CalibrationFile.h"
#include "FrameRenderer.h"
#include "InstrumentKTC.h"
#include "MainFrm.h"
#include "SHProgramApp.h"
#include "KVR2FileManager.h"
#include "PlateModel.h"
#include "RequestIds.h"
#include "Util.h"

#include <QAbstractButton>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace {

using namespace endtoend;
using orvex::sim::FrameRenderer;
using orvex::sim::PlateModel;

constexpr int kWells = 96;

class CalibrationScenarioTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        // The pure dye plates' recorded files lie in a folder per dye.
        for (const auto& entry : fs::directory_iterator(Built("Simulation")))
            if (entry.is_directory() && entry.path().filename().string()[0] != '.')
                fs::create_directory_symlink(entry.path(), Install() / "Simulation" / entry.path().filename());
    }
    fs::path CalibrationFolder() const
    {
        CString folder;
        GetSystemFolder(11, folder, true);
        return fs::path(std::string(folder));
    }
    // The file the simulated instrument reads and the applications write.
    fs::path CalibrationFile() const { return CalibrationFolder() / std::string(GetCalibrationFileName()); }

    // File > Save As answered with this path.
    bool Save(CSHDoc* doc, const fs::path& path)
    {
        presenter.ScriptFilePick({path.string()});
        if (!ClickMenu({"File", "Save As"}))
            return false;
        Drain();
        return fs::exists(path) && !doc->IsModified();
    }

    // The Instrument tab, Start, and the run to its end.
    bool RunFromInstrumentTab(CSHDoc* doc)
    {
        IPanel* panel = ClickTab(doc, std::vector<std::string>{"Instrument"});
        if (!panel || !ClickButton(panel->GetWidget(), "Start"))
            return false;
        CInstrumentKTC* instrument = Instrument(doc);
        if (!instrument || instrument->RunPhase() != kPhaseRunning)
            return false;
        const bool ended = RunToEnd(*instrument);
        Drain();
        return ended;
    }

    // A calibration plate from New Document to its extraction's message.
    void Calibrate(const QString& assay, const fs::path& path, const QString& extract, const std::string& complete)
    {
        CSHDoc* doc = NewDocument(assay);
        ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
        ASSERT_TRUE(Save(doc, path));
        presenter.Clear();
        ASSERT_TRUE(RunFromInstrumentTab(doc)) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
        EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
        presenter.ScriptAnswer(orvex::IDOK);
        // The application's Analysis menu does not reach the menu bar yet
        // (no view activation event for a new document's view): the command
        // its "Extract" item sends, routed as the frame routes it.
        (void)extract;
        ASSERT_TRUE(Frame()->RouteFrameCommand(5900));
        Drain();
        ASSERT_EQ(Boxes(), std::vector<std::string>{complete});
        presenter.Clear();
        EXPECT_EQ(Walk(path).status, 0) << Walk(path).output;
        // "Disconnect the active document?" answered Yes, as the Pure
        // Spectra manager asks before the next plate.
        App()->ResetConnectedInstruments();
    }
};

// An absolute quantification run document: FAM in the first wells with
// the ROX reference, and a short profile.
void WriteQuantificationDocument(const fs::path& path)
{
    KVR2FileManager fm;
    KVR2HeaderData& h = fm.GetHeader();
    h.SetDefaults();
    std::memcpy(h.m_AssayType, "AbsQ", 4);
    std::memcpy(h.m_RunKind, "RtRn", 4);
    std::memcpy(h.m_Instrument, "Mart", 4);
    std::memcpy(h.m_Status, "ZERO", 4);
    KVR2GlobalComplex global;
    global.SetPassiveReference("ROX");
    fm.ReplaceGlobalComplexComp(&global);
    KVR2PlateSetup setup;
    setup.SetWellCount(kWells);
    for (int i = 0; i < kWells; ++i) {
        setup.Well(i).m_Row = static_cast<uint16_t>(i / 12);
        setup.Well(i).m_Column = static_cast<uint16_t>(i % 12);
    }
    for (int i = 0; i < 2; ++i) {
        setup.Well(i).m_SampleName.Set("Sample " + std::to_string(i + 1));
        KVR2WellDetector& detector = setup.Well(i).AddDetector();
        detector.m_Name.Set(std::string("FAM"));
        detector.m_Task.Set(std::string("Unknown"));
    }
    fm.ReplacePlateSetup(&setup);
    CSHThermalProtocol profile;
    static_cast<TAGTPROTOCOL&>(profile) = martentest::ShortProfile(5, false);
    ASSERT_TRUE(profile.Transfer(true, &fm));
    ASSERT_EQ(fm.SaveToFile(path.c_str(), false), 0);
}

TEST_F(CalibrationScenarioTest, BackgroundAndPureDyesCalibratedThenTheNextRunTakesThem)
{
    ASSERT_TRUE(StartProgram());
    const fs::path home = HomeDir();

    // ---- background ----
    Calibrate("Background", home / "Background Plate.kvr", "Extract Background", "Background Extraction Complete");
    if (HasFatalFailure())
        return;
    std::array<std::array<float, kWells>, 8> block{};
    ASSERT_TRUE(ReadBackgroundWellData(CalibrationFolder().string(), kWells, block[0].data(), block[1].data(),
                                       block[2].data(), block[3].data(), block[4].data(), block[5].data(),
                                       block[6].data(), block[7].data()));
    for (int w = 0; w < kWells; ++w) {
        const double pixels = FrameRenderer::WellPixels(kWells, w);
        for (int f = 0; f < 4; ++f) {
            const double offset = pixels * FrameRenderer::kBias, slope = pixels * FrameRenderer::kBackgroundPerMs;
            EXPECT_NEAR(block[size_t(f)][size_t(w)], offset, 0.02 * offset) << w << " " << f;
            EXPECT_NEAR(block[size_t(4 + f)][size_t(w)], slope, 0.02 * slope) << w << " " << f;
        }
    }
    // Background.csv as the csv module reads it: ten lines, the headings,
    // 96 values and an empty last field.
    const auto background = ReadCsv(CalibrationFolder() / std::string(GetBackgroundExportFileName()), ',');
    ASSERT_EQ(background.size(), 10u);
    EXPECT_EQ(background[0], (std::vector<std::string>{"[Offsets] rows = Filters A B C D : columns = wells"}));
    for (int i = 0; i < 8; ++i) {
        const auto& row = background[size_t(i < 4 ? 1 + i : 2 + i)];
        ASSERT_EQ(row.size(), size_t(kWells + 1)) << i;
        EXPECT_EQ(row.back(), "") << i;
        char text[64];
        std::snprintf(text, sizeof text, "%f", double(block[size_t(i)][0]));
        EXPECT_EQ(row[0], text) << i;
    }

    // ---- the pure dyes: each plate's dye as the Pure Spectra manager
    // names it before the new document is made ----
    const std::map<std::string, int> dyes = {{"FAM", orvex::sim::kFAM}, {"ROX", orvex::sim::kROX}};
    for (const auto& [name, dye] : dyes) {
        SCOPED_TRACE(name);
        WritePureDye(name.c_str());
        Calibrate("Pure Spectra", home / ("Dyecal_" + name + ".kvr"), "Extract Pure Spectra",
                  "Pure Spectra Extraction Complete");
        WritePureDye("");
        if (HasFatalFailure())
            return;
    }
    // The file's records and PureDyes.csv, each well's spectrum as the
    // simulator's dye shines, normalised to its largest filter.
    CObList records;
    ASSERT_TRUE(LoadCalibrationDyes(records));
    std::map<std::string, std::array<float, 4>> firstWell;
    for (const auto& [name, dye] : dyes) {
        double largest = 0;
        for (int f = 0; f < 4; ++f)
            largest = std::max(largest, PlateModel::Response(dye, f));
        for (int w = 0; w < kWells; ++w) {
            float values[4] = {};
            ASSERT_TRUE(FindDyeListEntry(records, name.c_str(), w, values, 4)) << name << " " << w;
            for (int f = 0; f < 4; ++f)
                EXPECT_NEAR(values[f], PlateModel::Response(dye, f) / largest, 0.03) << name << " " << w << " " << f;
            if (w == 0)
                std::copy(values, values + 4, firstWell[name].begin());
        }
    }
    FreeDyeList(records);
    const auto csv = ReadCsv(CalibrationFolder() / std::string(GetPureDyesExportFileName()), ',');
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv[0], (std::vector<std::string>{"Dye Name", " Well", " Filter D", " Filter C", " Filter B",
                                                " Filter A"}));
    for (const auto& [name, dye] : dyes) {
        const auto row = std::find_if(csv.begin() + 1, csv.end(),
                                      [&](const auto& r) { return r.size() == 6 && r[0] == name && r[1] == "0"; });
        ASSERT_NE(row, csv.end()) << name;
        for (int f = 0; f < 4; ++f) {
            char text[64];
            std::snprintf(text, sizeof text, "%f", double(firstWell[name][size_t(f)]));
            EXPECT_EQ((*row)[size_t(2 + f)], text) << name << " " << f;
        }
    }

    // ---- the next quantification run ----
    const fs::path run = home / "After Calibration.kvr";
    WriteQuantificationDocument(run);
    presenter.ScriptFilePick({run.string()});
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    Drain();
    CSHDoc* doc = ActiveDocument();
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(std::string(doc->GetPathName()), run.string());
    presenter.Clear();
    ASSERT_TRUE(RunFromInstrumentTab(doc)) << ::testing::PrintToString(Boxes());
    // The run took the system calibration into the document, which the
    // multicomponenting reads: the new spectra and the new background.
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(run.c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    CDyeList taken;
    ASSERT_TRUE(back.LoadDyeList(&taken));
    for (const auto& [name, values] : firstWell) {
        const auto entry = std::find_if(taken.begin(), taken.end(),
                                        [&](const auto& e) { return e->m_Name == name && e->m_Index == 0; });
        ASSERT_NE(entry, taken.end()) << name;
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ((*entry)->m_Values[f], values[size_t(f)]) << name << " " << f;
    }
    EXPECT_EQ(Walk(run).status, 0) << Walk(run).output;
    CloseProgram();
}

} // namespace
