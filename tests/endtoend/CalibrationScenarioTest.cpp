// Both calibrations as a lab user makes them, then the next quantification
// run: a background plate, a new document of its application run from its
// Instrument tab and extracted from the Analysis menu; then the pure dye
// plates one after another through the Pure Spectra Calibration Manager,
// each extracted from the Analysis menu; the system calibration file and its
// exports checked against the simulator's water and dyes; the quantification
// run that follows unmixes its wells with the new spectra as the simulator's
// plate holds its dyes.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "Panel.h"
#include "CalibrationFile.h"
#include "FrameRenderer.h"
#include "InstrumentKTC.h"
#include "MainFrm.h"
#include "SHProgramApp.h"
#include "KVR2FileManager.h"
#include "PlateModel.h"
#include "RequestIds.h"
#include "Util.h"

#include "PureDyeWizardDLG.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace calibration_scenario_test {

using namespace endtoend;
using orvex::sim::FrameRenderer;
using orvex::sim::PlateModel;

constexpr int kWells = 96;
constexpr int kCycles = 5;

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

    // The run that has started to its end.
    bool RunStarted(CSHDoc* doc)
    {
        CInstrumentKTC* instrument = Instrument(doc);
        if (!instrument || instrument->RunPhase() != kPhaseRunning)
            return false;
        const bool ended = RunToEnd(*instrument);
        Drain();
        return ended;
    }

    // The Instrument tab, Start, and the run to its end.
    bool RunFromInstrumentTab(CSHDoc* doc)
    {
        IPanel* panel = ClickTab(doc, std::vector<std::string>{"Instrument"});
        if (!panel || !ClickButton(panel->GetWidget(), "Start"))
            return false;
        return RunStarted(doc);
    }

    // The document's run saved whole, then the application's extraction
    // from the Analysis menu and its one message.
    void Extract(const fs::path& path, const QString& item, const std::string& complete)
    {
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
        EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
        presenter.Clear();
        presenter.ScriptAnswer(orvex::IDOK);
        ASSERT_TRUE(ClickMenu({"Analysis", item}));
        Drain();
        ASSERT_EQ(Boxes(), std::vector<std::string>{complete});
        presenter.Clear();
        EXPECT_EQ(Walk(path).status, 0) << Walk(path).output;
    }

    // The Pure Spectra Calibration Manager and its controls.
    PureDyeWizardDLG* Manager() const { return Frame()->GetPureDyeManager(); }
    QWidget* ManagerItem(int id) const
    {
        CWnd* item = Manager() ? Manager()->GetDlgItem(id) : nullptr;
        return item ? item->GetWidget() : nullptr;
    }
    QListWidget* DyeList() const { return qobject_cast<QListWidget*>(ManagerItem(IDC_PD_LIST)); }
    std::vector<std::string> ListedDyes() const
    {
        std::vector<std::string> names;
        if (QListWidget* list = DyeList())
            for (int i = 0; i < list->count(); ++i)
                names.push_back(list->item(i)->text().toStdString());
        return names;
    }
    // A click on the dye's row of the manager's list.
    bool ChooseDye(const std::string& dye)
    {
        QListWidget* list = DyeList();
        if (!list)
            return false;
        const auto found = list->findItems(QString::fromStdString(dye), Qt::MatchExactly);
        if (found.isEmpty())
            return false;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
        Drain();
        return true;
    }

    // One dye as the manager calibrates it: chosen in its list, Calibrate,
    // the connected document let go and the plate confirmed; the document
    // it made run to its end and extracted from the Analysis menu.
    void CalibrateDye(const std::string& dye)
    {
        ASSERT_TRUE(ChooseDye(dye)) << ::testing::PrintToString(ListedDyes());
        auto* current = qobject_cast<QLabel*>(ManagerItem(IDC_PD_CURRENT));
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->text().toStdString(), dye);
        const fs::path path = fs::path(std::string(GetDocumentsDirectory())) / ("Dyecal_" + dye + ".kvr");
        auto* edit = qobject_cast<QLineEdit*>(ManagerItem(IDC_PD_PATH));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), path.string());

        presenter.Clear();
        presenter.ScriptAnswer(orvex::IDYES);
        presenter.ScriptAnswer(orvex::IDYES);
        ASSERT_TRUE(ClickButton(Manager()->GetWidget(), "Calibrate"));
        ASSERT_EQ(Boxes(), (std::vector<std::string>{
                               "Would you like to disconnect the active document?",
                               "Please insert pure dye calibration plate into instrument now.\n"
                               "Once the plate is properly installed, you may continue with the calibration.\n\n"
                               "Would you like to calibrate the pure dye now ?"}));
        // While the plate runs the manager offers nothing.
        for (int id : {IDC_PD_CALIBRATE, IDC_PD_LIST, IDCANCEL})
            EXPECT_FALSE(ManagerItem(id)->isEnabled()) << id;
        CSHDoc* doc = ActiveDocument();
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(std::string(doc->GetPathName()), path.string());
        EXPECT_TRUE(doc->m_bPureDyeDocument);
        EXPECT_FALSE(doc->IsModified());
        presenter.Clear();
        ASSERT_TRUE(RunStarted(doc)) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        // The run's end gives the manager back its controls.
        for (int id : {IDC_PD_CALIBRATE, IDC_PD_LIST, IDCANCEL})
            EXPECT_TRUE(ManagerItem(id)->isEnabled()) << id;
        Extract(path, "Extract Pure Spectra", "Pure Spectra Extraction Complete");
    }
};

TEST_F(CalibrationScenarioTest, BackgroundAndPureDyesCalibratedThenTheNextRunTakesThem)
{
    const std::map<std::string, int> dyes = {
        {"FAM", orvex::sim::kFAM}, {"VIC", orvex::sim::kVIC}, {"ROX", orvex::sim::kROX}};
    ASSERT_TRUE(StartProgram());
    const fs::path home = HomeDir();

    // ---- background ----
    const fs::path backgroundPlate = home / "Background Plate.kvr";
    CSHDoc* backgroundDoc = NewDocument("Background");
    ASSERT_NE(backgroundDoc, nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(Save(backgroundDoc, backgroundPlate));
    presenter.Clear();
    ASSERT_TRUE(RunFromInstrumentTab(backgroundDoc)) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    Extract(backgroundPlate, "Extract Background", "Background Extraction Complete");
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

    // ---- the pure dyes, through the Pure Spectra Calibration Manager ----
    // A pure spectra document brings the manager up while the background
    // plate's document holds the instrument.
    ASSERT_NE(NewDocument("Pure Spectra"), nullptr) << ::testing::PrintToString(Boxes());
    Drain();
    ASSERT_NE(Manager(), nullptr);
    ASSERT_TRUE(Manager()->GetWidget()->isVisible());
    const std::vector<std::string> listed = ListedDyes();
    for (const auto& [name, dye] : dyes)
        ASSERT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    for (const auto& [name, dye] : dyes) {
        SCOPED_TRACE(name);
        CalibrateDye(name);
        if (HasFatalFailure())
            return;
    }
    // Finish closes the manager.
    ASSERT_TRUE(ClickButton(Manager()->GetWidget(), "Finish"));
    Drain();
    EXPECT_FALSE(Frame()->HasPureDyeManager());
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

    // The calibration documents closed, which lets the instrument go; the
    // unsaved one the manager came up with, never changed, goes without a
    // question.
    presenter.Clear();
    while (CSHDoc* open = ActiveDocument()) {
        ASSERT_TRUE(ClickMenu({"File", "Close"}));
        Drain();
        ASSERT_NE(ActiveDocument(), open);
    }
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    // ---- the next quantification run: FAM in A1-A2, VIC in A3-A4 (the
    // simulator's reporters there), ROX the passive reference ----
    // The lab has the instrument subtract the water plate from its
    // real-time readings, so the run takes both calibrations: the
    // background's slopes when it reads, the spectra when it is unmixed.
    WriteRegistryDWORD(true, "BKGD Correct Run Data", 1);
    const fs::path run = home / "After Calibration.kvr";
    WriteRunDocument(run, kCycles, 0);
    presenter.ScriptFilePick({run.string()});
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    Drain();
    CSHDoc* doc = ActiveDocument();
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(std::string(doc->GetPathName()), run.string());
    ASSERT_TRUE(AddDetectorsToPlate({{"FAM Target", "FAM", "(none)"}, {"VIC Target", "VIC", "(none)"}}));
    ASSERT_NE(ClickTab(doc, {"Setup", "Plate"}), nullptr);
    ASSERT_NE(OpenWellInspector(doc), nullptr);
    for (const auto& [from, to, detector] : {std::tuple{"A1", "A2", "FAM Target"}, {"A3", "A4", "VIC Target"}}) {
        ASSERT_TRUE(SelectWells(doc, from, to));
        ASSERT_TRUE(UseDetector(doc, detector));
        ASSERT_TRUE(ChooseTask(doc, detector, "Unknown"));
    }
    ASSERT_TRUE(ClickMenu({"File", "Save"}));
    presenter.Clear();
    ASSERT_TRUE(RunFromInstrumentTab(doc)) << ::testing::PrintToString(Boxes());
    // The run took the system calibration into the document, which the
    // multicomponenting reads: the new spectra.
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
    // Analysed, and its multicomponented values exported: each well's
    // dyes over the reference as the simulator's plate holds them.
    ASSERT_TRUE(ClickMenu({"Analysis", "Analyze"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    const fs::path components = OutDir() / "components.csv";
    fs::remove(components);
    presenter.ScriptFilePick({components.string()});
    ASSERT_TRUE(ClickMenu({"File", "Export", "Component"}));
    const auto rows = ReadCsv(components, ',');
    ASSERT_FALSE(rows.empty());
    std::map<std::pair<int, std::string>, std::vector<double>> byWellAndDye;
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), size_t(2 + kCycles)) << r;
        std::vector<double>& values = byWellAndDye[{std::atoi(rows[r][0].c_str()) - 1, rows[r][1]}];
        for (int c = 0; c < kCycles; ++c)
            values.push_back(std::atof(rows[r][size_t(2 + c)].c_str()));
    }
    const PlateModel model(kWells);
    for (int w = 0; w < 4; ++w) {
        const auto rox = byWellAndDye.find({w, "ROX"});
        ASSERT_NE(rox, byWellAndDye.end()) << w;
        for (const auto& [name, dye] : dyes) {
            const auto found = byWellAndDye.find({w, name});
            if (dye == orvex::sim::kROX || found == byWellAndDye.end())
                continue;
            for (int c = 0; c < kCycles; ++c) {
                const double expected = model.Amount(w, dye, c + 1, 60) / model.Amount(w, orvex::sim::kROX, c + 1, 60);
                EXPECT_NEAR(found->second[size_t(c)] / rox->second[size_t(c)], expected, 0.005)
                    << "well " << w << " " << name << " cycle " << c + 1;
            }
        }
        EXPECT_NE(byWellAndDye.find({w, w < 2 ? "FAM" : "VIC"}), byWellAndDye.end()) << w;
    }
    EXPECT_EQ(Walk(run).status, 0) << Walk(run).output;
    CloseProgram();
}

} // namespace calibration_scenario_test
