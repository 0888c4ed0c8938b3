// Both calibrations as a lab user makes them on the simulated instrument:
// a background plate, then a pure dye plate, each a new document run from
// its Instrument tab and extracted from its application's menu. The files
// are checked against what the simulator's renderer put on the plate, and
// by the calibration file's independent decoder.
#include "CalibrationRun.h"

#include "CSHDoc.h"
#include "CalibrationFile.h"
#include "DocumentQueries.h"
#include "FrameRenderer.h"
#include "KVR2FileManager.h"
#include "PlateModel.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using orvex::sim::FrameRenderer;
using orvex::sim::PlateModel;

constexpr int kWells = 96;
constexpr UINT kExtract = 5900;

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

    fs::path backgroundDoc;
};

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
