// Both calibrations as a lab user makes them on the simulated instrument:
// a background plate, then a pure dye plate, each a new document run from
// its Instrument tab and extracted from its application's menu. The files
// are checked against what the simulator's renderer put on the plate, and
// by the calibration file's independent decoder. A pure dye plate with
// wells of another dye is repaired once the user agrees.
#include "CalibrationRun.h"

#include "CSHDoc.h"
#include "NewPlateAppDlg.h"
#include "RequestIds.h"
#include "WellRecord.h"
#include "CalibrationFile.h"
#include "DocumentQueries.h"
#include "FrameRenderer.h"
#include "Framework.h"
#include "KVR2FileManager.h"
#include "MainFrm.h"
#include "PlateModel.h"
#include "Util.h"

#include "Registry.h"

#include <QComboBox>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using orvex::sim::FrameRenderer;
using orvex::sim::PlateModel;
using caltest::kExtract;
using caltest::kWells;

// Each saved frame's 24 leading values per well, as the numpy fit of
// calib_check.py reads them.
std::string FramesCsv(const fs::path& document)
{
    KVR2FileManager fm;
    if (fm.ReadFromFile(document.c_str(), false) != 0)
        return {};
    std::string out = "VE," + std::to_string(GetVirtualExposure()) + "\n";
    for (int frame = 0; frame < fm.GetDataFrameCount(kRawDataType); ++frame)
        for (int w = 1; w <= kWells; ++w) {
            MartenSpectrum spectrum(frame, w);
            if (!fm.LoadSpectrum(&spectrum, nullptr))
                return {};
            out += std::to_string(frame) + "," + std::to_string(w);
            for (int i = 0; i < 24; ++i)
                out += "," + std::to_string(spectrum.GetValues()[i]);
            out += "\n";
        }
    return out;
}

class CalibrationRunTest : public caltest::CalibrationProgram {
protected:
    // The background plate from New Document to the extraction.
    void RunBackground()
    {
        CSHDoc* doc = NewDocument("Background");
        ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
        // Before any background the instrument's check refuses with -2.
        presenter.ScriptAnswer(orvex::IDOK);
        EXPECT_EQ(CheckBackground(doc), -2);
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().back(), "Background calibration data is missing or corrupt.\n"
                                  "Please re-run the Background and try again.");
        backgroundDoc = HomeDir() / "Background Plate.kvr";
        ASSERT_TRUE(SaveAs(doc, backgroundDoc));
        presenter.Clear();
        ASSERT_TRUE(RunFromInstrumentTab(doc)) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(backgroundDoc.c_str(), false), 0);
        EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
        ASSERT_GT(back.GetDataFrameCount(kRawDataType), 0);

        presenter.ScriptAnswer(orvex::IDOK);
        ASSERT_TRUE(ApplicationCommand(kExtract)); // "Extract Background"
        ASSERT_EQ(Boxes(), std::vector<std::string>{"Background Extraction Complete"});
        EXPECT_EQ(CheckBackground(doc), 0);
        EXPECT_EQ(Boxes().size(), 1u);
        presenter.Clear();
    }

    // The pure dye plate of the dye the manager names, from New Document
    // to its run's end, the background plate letting the instrument go.
    CSHDoc* RunPureDye(const std::string& dye)
    {
        WritePureDye(dye.c_str());
        app->ResetConnectedInstruments();
        CSHDoc* doc = NewDocument("Pure Spectra");
        EXPECT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
        if (!doc || !SaveAs(doc, HomeDir() / (dye + " Plate.kvr")))
            return nullptr;
        presenter.Clear();
        const bool ran = RunFromInstrumentTab(doc);
        EXPECT_TRUE(ran) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        return ran ? doc : nullptr;
    }

    fs::path backgroundDoc;
};

TEST_F(CalibrationRunTest, NewDocumentOffersBothCalibrationsAndTheManagersDocumentsSkipIt)
{
    ASSERT_TRUE(StartProgram());
    QStringList assays;
    scripts.Add(orvex::shell::IDD_NEWPLATEAPP, [&](CDialog& d) {
        auto* box = qobject_cast<QComboBox*>(d.GetDlgItem(orvex::shell::IDC_NEW_ASSAY)->GetWidget());
        for (int i = 0; i < box->count(); ++i)
            assays << box->itemText(i);
        d.OnCancel();
    });
    app->GetMainFrame()->RouteFrameCommand(ID_FILE_NEW);
    Drain();
    EXPECT_TRUE(app->GetDocuments().empty());
    for (const char* assay : {"Background", "Pure Spectra"})
        EXPECT_TRUE(assays.contains(assay)) << assay << " not in " << assays.join(", ").toStdString();

    // What the Pure Spectra manager's "Calibrate" asks for: a pure spectra
    // document, without the dialog, its wells named after the dye.
    WritePureDye("VIC");
    const size_t ran = scripts.Ran().size();
    ASSERT_TRUE(app->NewFromTemplatePath((HomeDir() / "Dyecal_VIC.kvr").string()));
    Drain();
    EXPECT_EQ(scripts.Ran().size(), ran);
    ASSERT_EQ(app->GetDocuments().size(), 1u);
    CSHDoc* doc = app->GetDocuments().front();
    EXPECT_TRUE(doc->m_bPureDyeDocument);
    EXPECT_EQ(doc->m_ApplicationName, "Pure Spectra");
    TAGWELL well{};
    doc->DoCommand(doc, SH_CMD_GETWELL, 1, reinterpret_cast<intptr_t>(&well));
    EXPECT_EQ(std::string(well.sampleName, strnlen(well.sampleName, sizeof well.sampleName)), "VIC");
    // The manager would save it next; here the program's close drops it.
    presenter.ScriptAnswer(orvex::IDNO);
}

TEST_F(CalibrationRunTest, TwoWellsOfAnotherDyeAreRepairedFromTheirNeighboursOnceTheUserAgrees)
{
    // The recorded files, but a FAM plate with VIC in C4 and F9.
    const fs::path simulation = Base() / "Simulation";
    fs::create_directories(simulation);
    for (const auto& entry : fs::directory_iterator(CAL_SIMULATION_DIR))
        if (entry.path().filename() != "FAM" && entry.path().filename().string()[0] != '.')
            fs::create_symlink(entry.path(), simulation / entry.path().filename());
    const auto record = orvex::testing::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" CAL_SIMRECORD
                                                   "' --pure-dye FAM:C4=VIC,F9=VIC '" + simulation.string() + "' 2>&1");
    ASSERT_EQ(record.status, 0) << record.output;
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    key.SetString("Simulation Path", simulation.c_str());

    ASSERT_TRUE(StartProgram());
    RunBackground();
    if (HasFatalFailure())
        return;
    ASSERT_NE(RunPureDye("FAM"), nullptr);
    presenter.ScriptAnswer(orvex::IDOK);
    presenter.ScriptAnswer(orvex::IDOK);
    ASSERT_TRUE(ApplicationCommand(kExtract));
    ASSERT_EQ(Boxes(), (std::vector<std::string>{
                           "The following wells require repair: \nC4\nF9\n\nThese wells will be automatically "
                           "corrected as part of the extraction\n\nSelect OK to continue extraction with "
                           "auto-repair\nor Cancel to skip extraction",
                           "Pure Spectra Extraction Complete"}));

    // The two wells took their neighbours' FAM, which every other well
    // reads as the simulator shone it.
    CObList dyes;
    ASSERT_TRUE(LoadCalibrationDyes(dyes));
    for (int w = 0; w < kWells; ++w) {
        float values[4] = {};
        ASSERT_TRUE(FindDyeListEntry(dyes, "FAM", w, values, 4)) << w;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(values[i], PlateModel::Response(orvex::sim::kFAM, i), 1e-3) << w << " " << i;
    }
    FreeDyeList(dyes);
}

TEST_F(CalibrationRunTest, BackgroundPlateRunAndExtractedGivesTheWaterSignal)
{
    ASSERT_TRUE(StartProgram());
    ASSERT_FALSE(fs::exists(CalibrationFile()));
    RunBackground();
    if (HasFatalFailure())
        return;

    // Offsets and slopes per well as the renderer drew the water: the bias
    // and the background's rise per millisecond over the well's pixels.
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

    // The independent decoder: every value against a numpy fit of the
    // saved frames, and Background.csv through the csv module.
    const fs::path out = fs::path(CAL_TEST_OUT) / "background_run";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string frames = FramesCsv(backgroundDoc);
    ASSERT_FALSE(frames.empty());
    orvex::testing::WriteAll(out / "frames.csv", frames);
    fs::copy_file(CalibrationFile(), out / "Calibration.bin");
    fs::copy_file(CalibrationFolder() / std::string(GetBackgroundExportFileName()), out / "Background.csv");
    const auto check = orvex::testing::RunCommand("/usr/bin/python3 '" CALIB_CHECK "' --background '" + out.string() +
                                                  "' '" + (out / "frames.csv").string() + "'");
    if (check.status == 77)
        GTEST_SKIP() << "numpy is missing";
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(CalibrationRunTest, PureDyePlateAfterTheBackgroundGivesTheDyeSpectrum)
{
    ASSERT_TRUE(StartProgram());
    RunBackground();
    if (HasFatalFailure())
        return;

    // The dye the Pure Spectra manager was told the plate holds; the
    // application names the new plate's wells after it.
    WritePureDye("FAM");
    // The manager's answer to "disconnect the active document?": the
    // background plate lets the instrument go.
    app->ResetConnectedInstruments();
    CSHDoc* doc = NewDocument("Pure Spectra");
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    const fs::path dyeDoc = HomeDir() / "FAM Plate.kvr";
    ASSERT_TRUE(SaveAs(doc, dyeDoc));
    presenter.Clear();
    ASSERT_TRUE(RunFromInstrumentTab(doc)) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    presenter.ScriptAnswer(orvex::IDOK);
    ASSERT_TRUE(ApplicationCommand(kExtract)); // "Extract Pure Spectra"
    ASSERT_EQ(Boxes(), std::vector<std::string>{"Pure Spectra Extraction Complete"});

    // What the analysis and the raw spectra viewer look up: FAM in every
    // well, normalised to its largest filter, as the simulator's dye shines
    // (filter A first, as the analysis reads the records).
    std::array<double, 4> expected{};
    for (int i = 0; i < 4; ++i)
        expected[size_t(i)] = PlateModel::Response(orvex::sim::kFAM, i);
    CObList dyes;
    ASSERT_TRUE(LoadCalibrationDyes(dyes));
    std::array<double, 4> mean{};
    for (int w = 0; w < kWells; ++w) {
        float values[4] = {};
        ASSERT_TRUE(FindDyeListEntry(dyes, "FAM", w, values, 4)) << w;
        EXPECT_EQ(*std::max_element(values, values + 4), 1.0f) << w;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(values[i], expected[size_t(i)], 0.03) << w << " " << i;
            mean[size_t(i)] += values[i] / kWells;
        }
    }
    FreeDyeList(dyes);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(mean[size_t(i)], expected[size_t(i)], 0.01) << i;

    // The file, Background.csv and PureDyes.csv through the independent
    // decoder and the csv module.
    const fs::path out = fs::path(CAL_TEST_OUT) / "puredye_run";
    fs::remove_all(out);
    fs::create_directories(out);
    fs::copy_file(CalibrationFile(), out / "Calibration.bin");
    fs::copy_file(CalibrationFolder() / std::string(GetBackgroundExportFileName()), out / "Background.csv");
    fs::copy_file(CalibrationFolder() / std::string(GetPureDyesExportFileName()), out / "PureDyes.csv");
    const auto check = orvex::testing::RunCommand("/usr/bin/python3 '" CALIB_CHECK "' '" + out.string() + "'");
    EXPECT_EQ(check.status, 0) << check.output;
}

} // namespace
