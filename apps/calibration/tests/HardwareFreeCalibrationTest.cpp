// Both calibrations on the hardware-free simulated instrument: no recorded
// files, the plate drawn by the simulator's renderer and read through the
// camera path (the simulated controller's exposures and frames, the
// camera's own masks found on the rendered calibration plate). The
// extracted values are checked against what the renderer put in the wells.
#include "CalibrationRun.h"

#include "AOIList.h"
#include "CSHDoc.h"
#include "CalibrationFile.h"
#include "CameraLink.h"
#include "CcdLinkTesting.h"
#include "InstrumentKTC.h"
#include "MartenManager.h"
#include "MartenUtility.h"
#include "PlateModel.h"
#include "Registry.h"
#include "RequestIds.h"
#include "SimulatedInstrument.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using orvex::sim::FrameRenderer;
using orvex::sim::PlateModel;
using caltest::kExtract;
using caltest::kWells;

class HardwareFreeCalibrationTest : public caltest::CalibrationProgram {
protected:
    void SetUp() override
    {
        caltest::CalibrationProgram::SetUp();
        if (HasFatalFailure())
            return;
        simulated = martentest::UseHardwareFreeInstrument();
        ASSERT_TRUE(simulated);
        clock.readingStepMs = 20;
    }
    void TearDown() override
    {
        clock.Release();
        // The instrument plug-in hung its cycler on the simulated
        // instrument; those hooks go before the plug-in's code is unloaded.
        simulated->Controller()->SetRs232Peer(nullptr);
        simulated->Renderer().SetThermalStateProvider(nullptr);
        caltest::CalibrationProgram::TearDown();
        martentest::LeaveHardwareFreeInstrument(simulated);
    }

    CInstrumentKTC* InstrumentOf(CSHDoc* doc)
    {
        IDC* idc = nullptr;
        doc->DoCommand(doc, SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&idc));
        return static_cast<CInstrumentKTC*>(idc);
    }

    // A calibration plate in the instrument, its document made, saved, run
    // and extracted; the extraction's messages.
    void RunPlate(const std::string& assay, const PlateModel& plate, const fs::path& path)
    {
        simulated->Renderer().SetPlate(std::make_shared<PlateModel>(plate));
        CSHDoc* doc = NewDocument(assay);
        ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
        CInstrumentKTC* instrument = InstrumentOf(doc);
        ASSERT_NE(instrument, nullptr);
        ASSERT_FALSE(instrument->Camera()->IsSimulationMode());
        if (!masksCalibrated) {
            ASSERT_TRUE(martentest::CalibrateMasks(*simulated, *instrument->Camera()));
            camera = instrument->Camera();
            masksCalibrated = true;
        }
        ASSERT_TRUE(SaveAs(doc, path));
        presenter.Clear();
        ASSERT_TRUE(RunFromInstrumentTab(doc, static_cast<int>(instrument->Camera()->GetZ500PollInterval())))
            << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        presenter.ScriptAnswer(orvex::IDOK);
        ASSERT_TRUE(ApplicationCommand(kExtract));
    }

    std::shared_ptr<orvex::sim::SimulatedInstrument> simulated;
    bool masksCalibrated = false;
    MartenManager* camera = nullptr;
};

PlateModel WaterPlate()
{
    PlateModel plate = PlateModel::PureDyePlate(orvex::sim::kFAM, kWells);
    for (int w = 0; w < kWells; ++w)
        plate.SetWellDye(w, orvex::sim::kDyes);
    return plate;
}

TEST_F(HardwareFreeCalibrationTest, BackgroundThenFamAndVicPlatesGiveTheRenderedWaterAndDyes)
{
    ASSERT_TRUE(StartProgram());

    // ---- background: the water plate ----
    RunPlate("Background", WaterPlate(), HomeDir() / "Background Plate.kvr");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(Boxes(), std::vector<std::string>{"Background Extraction Complete"});
    // Per well and filter the bias and the water's rise per millisecond
    // summed over the pixels of the well's mask, which the camera found on
    // the calibration plate.
    std::array<std::array<float, kWells>, 8> block{};
    ASSERT_TRUE(ReadBackgroundWellData(CalibrationFolder().string(), kWells, block[0].data(), block[1].data(),
                                       block[2].data(), block[3].data(), block[4].data(), block[5].data(),
                                       block[6].data(), block[7].data()));
    for (int f = 0; f < 4; ++f) {
        PlateMask* mask = camera->GetMask(f);
        ASSERT_NE(mask, nullptr);
        ASSERT_EQ(mask->GetCount(), size_t(kWells));
        for (int w = 0; w < kWells; ++w) {
            int pixels = 0, row = 0, column = 0;
            CMNImageAOI* spot = mask->GetAt(size_t(w));
            for (bool more = spot->GetFirstPixel(row, column); more; more = spot->GetNextPixel(row, column))
                ++pixels;
            const double offset = pixels * FrameRenderer::kBias, slope = pixels * FrameRenderer::kBackgroundPerMs;
            EXPECT_NEAR(block[size_t(f)][size_t(w)], offset, 0.02 * offset) << w << " " << f;
            EXPECT_NEAR(block[size_t(4 + f)][size_t(w)], slope, 0.02 * slope) << w << " " << f;
        }
    }
    presenter.Clear();

    // ---- pure dyes: a FAM plate, then a VIC plate ----
    for (const auto& [name, dye] : {std::pair{"FAM", orvex::sim::kFAM}, {"VIC", orvex::sim::kVIC}}) {
        SCOPED_TRACE(name);
        WritePureDye(name);
        app->ResetConnectedInstruments();
        RunPlate("Pure Spectra", PlateModel::PureDyePlate(dye, kWells), HomeDir() / (std::string(name) + ".kvr"));
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Boxes(), std::vector<std::string>{"Pure Spectra Extraction Complete"});
        presenter.Clear();
        CObList dyes;
        ASSERT_TRUE(LoadCalibrationDyes(dyes));
        std::array<double, 4> mean{};
        for (int w = 0; w < kWells; ++w) {
            float values[4] = {};
            ASSERT_TRUE(FindDyeListEntry(dyes, name, w, values, 4)) << w;
            EXPECT_EQ(*std::max_element(values, values + 4), 1.0f) << w;
            for (int f = 0; f < 4; ++f) {
                EXPECT_NEAR(values[f], PlateModel::Response(dye, f), 0.03) << w << " " << f;
                mean[size_t(f)] += values[f] / kWells;
            }
        }
        FreeDyeList(dyes);
        for (int f = 0; f < 4; ++f)
            EXPECT_NEAR(mean[size_t(f)], PlateModel::Response(dye, f), 0.01) << f;
    }
}

} // namespace
