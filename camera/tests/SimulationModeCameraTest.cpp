// The camera of a manager built in "Simulation Mode": no controller and no
// board are started, yet lamp, shutter and filter wheel do as they are told
// and an image is the simulated calibration plate under them, for the
// function test and the ROI Inspector's snapshot.
#include "CameraFixture.h"

#include "CMNTiffImage.h"
#include "DialogTesting.h"
#include "FrameRenderer.h"
#include "MartenManager.h"
#include "MartenResources.h"
#include "MartenUtility.h"
#include "RoiInspectorDlg.h"
#include "TiffscopeCtrl.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvex::camera;
using namespace cameratest;
using orvex::sim::FrameRenderer;

namespace {

// Builds a 96-well manager with simulation mode on, so a test begins with an initialized manager
// and whatever board state Initialize left. The tests drive it through its public calls and judge
// the result from its own state queries, or from the last acquired image, which SpotPeak and
// ImagePeak read through GetImagePtr. Both peaks need an image to have been acquired first.
class SimulationModeCamera : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        InitMartenManagerEXTDLL();
        // The mode is set before the manager is constructed, so that construction and Initialize
        // both run with it on.
        RegistrySetSimulationMode(true);
        manager = std::make_unique<MartenManager>(96);
        ASSERT_EQ(manager->Initialize(), 0);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp failed, so the manager may not exist. It is
        // terminated and destroyed before the base fixture is taken down.
        if (manager)
            manager->Terminate();
        manager.reset();
        CameraTest::TearDown();
    }
    // The brightest pixel of the manager's image within a well's spot, and
    // of the whole image.
    uint16_t SpotPeak(int well) const
    {
        // Scans the rectangle around the spot, edges included, with the bounds truncated to whole
        // pixels. Pixels are stored row by row, so row 2, column 5 is at 2 * kColumns + 5. Nothing
        // here checks that index: the image must have its full kRows by kColumns size.
        const FrameRenderer::Spot spot = FrameRenderer::SpotOf(96, well);
        const auto pixels = manager->GetImagePtr()->Pixels16();
        uint16_t peak = 0;
        for (int r = int(spot.centreRow - spot.radiusRows); r <= int(spot.centreRow + spot.radiusRows); ++r)
            for (int c = int(spot.centreColumn - spot.radiusColumns); c <= int(spot.centreColumn + spot.radiusColumns);
                 ++c)
                peak = std::max(peak, pixels[size_t(r) * FrameRenderer::kColumns + size_t(c)]);
        return peak;
    }
    uint16_t ImagePeak() const
    {
        const auto pixels = manager->GetImagePtr()->Pixels16();
        // An empty image would make this dereference the end iterator, so callers check the pixel
        // count first.
        return *std::max_element(pixels.begin(), pixels.end());
    }

    std::unique_ptr<MartenManager> manager;
    orvex::fw::ScriptedModals modals;
};

TEST_F(SimulationModeCamera, TheBoardDoesAsToldWithoutAControllerOrABoard)
{
    // As a board comes up: shutter closed, wheel home, lamp idle.
    EXPECT_EQ(manager->GetLampState(), LAMP_IDLE);
    EXPECT_FALSE(manager->IsShutterOpen());
    EXPECT_EQ(manager->GetFilterWheelPosition(), 0);

    struct Step {
        const char* what;
        std::function<int(MartenManager&)> command;
        int lamp;
        bool shutter;
        int wheel;
    };
    // The rows are one sequence on one manager, and each row gives the whole state after its
    // command. An effect must therefore last through later rows: the wheel at 3 survives the
    // refused move to 9, which still returns 0, and the shutter opened in the third row is still
    // open at the end. Inserting or moving a row changes what the following ones must expect.
    const Step steps[] = {
        {"shutter open (the function test's form)", [](MartenManager& m) { return m.OpenShutter(1); }, 1, true, 0},
        {"shutter closed", [](MartenManager& m) { return m.OpenShutter(0); }, 1, false, 0},
        {"shutter open (bool)", [](MartenManager& m) { return m.OpenShutter(true); }, 1, true, 0},
        {"wheel to 3", [](MartenManager& m) { return m.MoveToFWPos(3, false); }, 1, true, 3},
        {"wheel to 9 stays", [](MartenManager& m) { return m.MoveToFWPos(9, false); }, 1, true, 3},
        {"home", [](MartenManager& m) { return m.HomeFW(); }, 1, true, 0},
        {"lamp max", [](MartenManager& m) { return m.SetLampState(LAMP_MAX); }, 2, true, 0},
        {"lamp off", [](MartenManager& m) { return m.SetLampState(LAMP_OFF); }, 0, true, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.command(*manager), 0);
        EXPECT_EQ(manager->GetLampState(), s.lamp);
        EXPECT_EQ(manager->IsShutterOpen(), s.shutter);
        EXPECT_EQ(manager->GetFilterWheelPosition(), s.wheel);
    }
    // Starts at 0 so that the 12 below must have been written by the call.
    unsigned char version = 0;
    EXPECT_EQ(manager->GetDigitalIOVersion(version), 0);
    EXPECT_EQ(version, 12);
    EXPECT_TRUE(manager->IsDigitalIOReady(false));
    EXPECT_FALSE(manager->IsCameraCreated()) << "no controller was started";
    EXPECT_TRUE(m_presenter.MessageBoxes().empty());
}

TEST_F(SimulationModeCamera, ImagesAreThePlateUnderLampShutterAndExposure)
{
    // The function test's dark image and its statistics.
    EXPECT_EQ(manager->ImageAcquireDirect(0, 0, 1), 1);
    EXPECT_EQ(manager->IsLastImageValid(), 1);
    // The deviation and the zero count start at -1, a value their checks reject, so an output left
    // unwritten fails.
    double mean = 0, stdDev = -1, minimum = 0, maximum = 0;
    long zeros = -1, pixels = 0;
    int histogram[10] = {};
    ASSERT_TRUE(manager->RunCCDStats(0, &mean, &stdDev, &minimum, &maximum, &zeros, nullptr, &pixels, histogram, 10,
                                     32));
    EXPECT_NEAR(mean, FrameRenderer::kBias, 5.0);
    EXPECT_GT(stdDev, 0.0);
    EXPECT_LT(stdDev, 100.0);
    EXPECT_EQ(zeros, 0);
    // With bins 32 counts wide, the bias of 100 falls in bin 3 (96 to 127). Noise may spill into
    // bins 2 and 4, and the three together must account for the whole image.
    EXPECT_EQ(histogram[3], FrameRenderer::kRows * FrameRenderer::kColumns - histogram[2] - histogram[4])
        << "every pixel near the bias of 100";

    // The calibration plate shines in every well through every filter.
    struct Case {
        const char* what;
        int lamp;
        bool shutter;
        int exposure, position;
        bool spots;
    };
    // The idle row must stay before the full lamp row, which is compared with the peak the idle
    // one stores. Ten times the light for 256 instead of 1024 gives about 2.5 times the signal
    // before the differing filters count, so the test asks for brighter, not for a ratio.
    const Case cases[] = {
        {"closed shutter: dark", LAMP_MAX, false, 1024, 3, false},
        {"lamp off: dark", LAMP_OFF, true, 1024, 3, false},
        {"idle lamp", LAMP_IDLE, true, 1024, 0, true},
        {"full lamp", LAMP_MAX, true, 256, 2, true},
    };
    uint16_t idlePeak = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->SetLampState(LampState(c.lamp));
        manager->OpenShutter(c.shutter);
        manager->MoveToFWPos(c.position, false);
        ASSERT_TRUE(manager->AcquireImage(c.exposure, 0, 1, 0));
        // Fatal, because SpotPeak and ImagePeak below rely on this size.
        ASSERT_EQ(manager->GetImagePtr()->Pixels16().size(), size_t(FrameRenderer::kRows) * FrameRenderer::kColumns);
        // A dark case looks at the whole image, so light outside the wells would fail it too. The
        // margin of 30 leaves room for noise.
        if (!c.spots) {
            EXPECT_LT(ImagePeak(), FrameRenderer::kBias + 30);
            continue;
        }
        // The four corners of an 8 by 12 plate counted along its rows, which catches a shifted or
        // cropped plate.
        for (int well : {0, 11, 84, 95})
            EXPECT_GT(SpotPeak(well), FrameRenderer::kBias + 50) << "well " << well;
        if (c.lamp == LAMP_IDLE)
            idlePeak = SpotPeak(40);
        else
            EXPECT_GT(SpotPeak(40), idlePeak) << "a quarter of the exposure at ten times the light";
    }
}

// Calibrate > Snapshot on the simulated instrument: the simulated plate in
// the viewer, the pixel under the mouse in the readout, brighter at the
// maximum lamp.
TEST_F(SimulationModeCamera, TheRoiInspectorsSnapshotShowsThePlateAndReadsItsPixels)
{
    // This lambda runs while the dialog is up, inside ShowCustomerCalibrationDLG at the end of the
    // test. A failed ASSERT in it leaves the lambda, not the test.
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        auto* viewer = dynamic_cast<CTiffscopeCtrl*>(d.GetDlgItem(IDC_ROI_VIEWER)->GetWidget());
        ASSERT_NE(viewer, nullptr);
        auto* lamp = static_cast<CComboBox*>(d.GetDlgItem(IDC_ROI_LAMP));
        EXPECT_EQ(lamp->GetLBText(lamp->GetCurSel()), "Idle");
        // The test never opens the shutter itself, so opening the dialog must have done it.
        EXPECT_TRUE(manager->IsShutterOpen());
        EXPECT_FALSE(viewer->ImageShown());

        // The mouse over well 40's spot: the shown rows are the image's,
        // each twice.
        const FrameRenderer::Spot spot = FrameRenderer::SpotOf(96, 40);
        const auto readout = [&] {
            // Turns the spot's image position into widget coordinates: subtract the visible
            // window's corner, then divide by the image pixels per widget pixel. With a left edge
            // of 100 and a scale of 2, column 300 lies at x = 100. Window and scale are read anew
            // on each call.
            const QRect window = viewer->VisibleWindow();
            const QPointF at((spot.centreColumn - window.left()) / viewer->Scale(),
                             (2 * spot.centreRow - window.top()) / viewer->Scale());
            QMouseEvent move(QEvent::MouseMove, at, viewer->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            // sendEvent delivers the move before it returns, so the readout can be fetched right
            // after it.
            QApplication::sendEvent(viewer, &move);
            return d.GetDlgItemText(IDC_ROI_INTENSITY);
        };

        d.SetDlgItemText(IDC_ROI_EXPOSURE, "1024");
        d.OnNotify(BN_CLICKED, IDC_ROI_SNAPSHOT);
        ASSERT_TRUE(viewer->ImageShown());
        const std::string idle = readout();
        ASSERT_FALSE(idle.empty());
        EXPECT_GT(std::stoi(idle), FrameRenderer::kBias + 50) << "a spot, not the background";
        // The stored image holds each row once, so the row is not doubled here as it is for the
        // mouse position.
        EXPECT_EQ(std::stoi(idle),
                  manager->GetImagePtr()->Pixels16()[size_t(spot.centreRow) * FrameRenderer::kColumns +
                                                     size_t(spot.centreColumn)]);

        lamp->SetCurSel(LAMP_MAX);
        // The notification is passed on by hand to make the dialog act on the new selection.
        d.OnNotify(CBN_SELENDOK, IDC_ROI_LAMP);
        EXPECT_EQ(manager->GetLampState(), LAMP_MAX);
        d.OnNotify(BN_CLICKED, IDC_ROI_SNAPSHOT);
        EXPECT_GT(std::stoi(readout()), std::stoi(idle));
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager->ShowCustomerCalibrationDLG();
    EXPECT_TRUE(m_presenter.MessageBoxes().empty());
}

} // namespace
