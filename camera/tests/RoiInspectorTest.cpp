// The ROI Inspector on the simulated instrument's rendered plate, on a
// simulated manager with recorded images, and without a manager.
#include "ScriptedManager.h"

#include "CMNTiffImage.h"
#include "DialogTesting.h"
#include "FrameRenderer.h"
#include "MartenResources.h"
#include "MartenUtility.h"
#include "PlateModel.h"
#include "RoiInspectorDlg.h"
#include "SimulatedDigitalIOBoard.h"
#include "TiffscopeCtrl.h"

#include <QImage>
#include <QGroupBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvex::camera;
using namespace cameratest;
namespace fs = std::filesystem;

namespace {

// Opens the ROI Inspector and works its controls, then checks the dialog, the mask files and the
// simulated board. A test queues a callback in modals before it opens the dialog, directly with a
// null manager or through ShowCustomerCalibrationDLG; the callback runs on the open dialog and
// closes it with a Cancel or Done notification. Where wells are searched, Generate leaves an
// intermediate or a failed mask, and Save, enabled only for the right well count, replaces the
// mask in use. Tests that change the shared renderer or the simulation switch set them back
// afterwards.
class RoiInspectorTest : public ReadingTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, so TMPDIR, the simulated instrument and the 96-well masks
        // are in place before the resources are initialised.
        ReadingTest::SetUp();
        InitMartenManagerEXTDLL();
    }
    orvex::sim::FrameRenderer& Renderer() { return m_instrument->Renderer(); }
    static CTiffscopeCtrl* ViewerOf(CDialog& d)
    {
        // The cast gives null when the control hosts another kind of widget.
        return dynamic_cast<CTiffscopeCtrl*>(d.GetDlgItem(IDC_ROI_VIEWER)->GetWidget());
    }
    static void ChooseFilter(CDialog& d, int radio)
    {
        // A real mouse click changes the radio button's own state, which a bare notification would
        // not. The point lies near the upper left corner; without one QTest would click the
        // widget's centre.
        QTest::mouseClick(d.GetDlgItem(radio)->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 5));
    }
    // The queued callbacks capture a test's locals by reference, so the dialog has to run while
    // those locals still exist.
    orvex::fw::ScriptedModals modals;
};

TEST_F(RoiInspectorTest, TheTemplateHoldsEveryControlWithItsKindAndText)
{
    using K = ControlKind;
    // The ids are written as plain numbers, so a renumbered control fails here, while the tests
    // that use the IDC_ names would simply follow the change.
    ExpectTemplate(IDD_ROI_INSPECTOR, "ROI Inspector",
                   {{3177, K::RadioButton, "Filter D"}, {3045, K::RadioButton, "Filter C"},
                    {3046, K::RadioButton, "Filter B"}, {3047, K::RadioButton, "Filter A"},
                    {3178, K::Button, "Generate Calibration"}, {3212, K::Static, ""}, {3040, K::Edit, ""},
                    {3210, K::Custom, ""}, {3211, K::Static, ""}, {3183, K::Button, "Save Calibration"},
                    {3203, K::Button, "Snapshot"}, {3213, K::Button, "Done"}, {3214, K::Static, nullptr},
                    {3215, K::Static, nullptr}, {3216, K::Static, nullptr}, {3217, K::Static, nullptr},
                    {3232, K::ComboBox, ""}, {3234, K::CheckBox, "Shutter Open"},
                    {3179, K::OleControl, CTiffscope::ClassId()}});
}

// The mask lines stand inside the "Masks Loaded" box, below its frame's top
// line: the first one is not crossed by it ("Filter A : OK" whole).
TEST_F(RoiInspectorTest, TheMaskLinesStandBelowTheirBoxsFrame)
{
    // Only the layout matters here, so the dialog is opened without a manager.
    CRoiInspectorDlg dlg(nullptr);
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        QGroupBox* box = nullptr;
        // The box is looked up by its title, so a changed title ends the test at the null check
        // below.
        for (QGroupBox* b : d.GetWidget()->findChildren<QGroupBox*>())
            if (b->title() == "Masks Loaded")
                box = b;
        ASSERT_NE(box, nullptr);
        // The frame's top line: the first row of the box, drawn alone, that
        // is one colour over most of its width and differs from the row
        // above it.
        const QImage drawn = box->grab().toImage();
        // Minus one means no frame line found yet; the loop stops at the first hit. It starts at
        // row 1 because every row is compared with the one above.
        int frameTop = -1;
        for (int y = 1; y < drawn.height() && frameTop < 0; ++y) {
            int same = 0;
            const QRgb colour = drawn.pixel(drawn.width() / 2, y);
            if (colour == drawn.pixel(drawn.width() / 2, y - 1))
                continue;
            // Only the middle half of the width is sampled. For a width of 200 that is x from 50
            // to 149, 100 pixels, and more than 96 must match, so up to three odd pixels are
            // tolerated while a row crossing text is not.
            for (int x = drawn.width() / 4; x < drawn.width() * 3 / 4; ++x)
                same += drawn.pixel(x, y) == colour ? 1 : 0;
            // Adding the box's own y turns the row into the parent's coordinates, the kind that
            // geometry() gives for the box and the mask lines.
            if (same > drawn.width() / 2 - 4)
                frameTop = box->y() + y;
        }
        // A search that found nothing leaves -1, which fails here for a box that lies at or below
        // its parent's top.
        ASSERT_GE(frameTop, box->y());
        for (int id : {IDC_ROI_MASK_A, IDC_ROI_MASK_B, IDC_ROI_MASK_C, IDC_ROI_MASK_D}) {
            const QRect line = d.GetDlgItem(id)->GetWidget()->geometry();
            EXPECT_GT(line.top(), frameTop) << id;
            EXPECT_LT(line.bottom(), box->geometry().bottom()) << id;
            EXPECT_GE(line.left(), box->x()) << id;
        }
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(RoiInspectorTest, OpeningPutsTheLampAtIdleAndOpensTheShutterEachWithASecond)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    // Wheel position 1 is the one the dialog must show as Filter C. The lamp at maximum and the
    // closed shutter are the opposite of what opening must produce, so the checks cannot pass on
    // leftover state.
    ASSERT_EQ(manager.MoveToFWPos(1, false), 0);
    manager.SetLampState(LAMP_MAX);
    manager.OpenShutter(false);
    // Setting up the manager may sleep as well, so only sleeps recorded from this index on are
    // counted.
    const size_t sleepsBefore = m_clock.Sleeps().size();
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        EXPECT_EQ(Board().Lamp(), 1);
        EXPECT_TRUE(manager.IsShutterOpen());
        const auto sleeps = m_clock.Sleeps();
        // Exactly two sleeps of 1000 ms are expected, one for the lamp and one for the shutter;
        // sleeps of other lengths do not count.
        EXPECT_EQ(std::count(sleeps.begin() + ptrdiff_t(sleepsBefore), sleeps.end(), std::chrono::milliseconds(1000)), 2);
        EXPECT_EQ(d.GetDlgItemText(IDC_ROI_EXPOSURE), "1024");
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_ROI_FILTER_C));
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_ROI_SHUTTER));
        auto* lamp = static_cast<CComboBox*>(d.GetDlgItem(IDC_ROI_LAMP));
        EXPECT_EQ(lamp->GetCount(), 3);
        EXPECT_EQ(lamp->GetLBText(lamp->GetCurSel()), "Idle");
        EXPECT_FALSE(d.GetDlgItem(IDC_ROI_SAVE)->IsWindowEnabled());
        // Mask numbers follow the wheel positions, which run against the letters: 0 is D, 1 is C,
        // 2 is B and 3 is A. The table below keeps that order, so loaded[3] is matched with the
        // line for Filter A.
        const bool loaded[] = {manager.IsMask0Loaded(), manager.IsMask1Loaded(), manager.IsMask2Loaded(),
                               manager.IsMask3Loaded()};
        const std::pair<int, const char*> states[] = {
            {IDC_ROI_MASK_D, "Filter D"}, {IDC_ROI_MASK_C, "Filter C"}, {IDC_ROI_MASK_B, "Filter B"}, {IDC_ROI_MASK_A, "Filter A"}};
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(d.GetDlgItemText(states[p].first),
                      std::string(states[p].second) + (loaded[p] ? " : OK" : " : Mask Required"));
        d.OnNotify(BN_CLICKED, IDC_ROI_DONE);
    });
    manager.ShowCustomerCalibrationDLG();
    // The list must hold this one id, so a second dialog or a repeated opening would fail.
    EXPECT_EQ(modals.Ran(), std::vector<int>{IDD_ROI_INSPECTOR});
    EXPECT_TRUE(manager.IsShutterOpen()) << "Done opens the shutter";
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(RoiInspectorTest, ExposuresAreHeldToTheirLimits)
{
    enum class Act { Filter, Leave, SpinUp, SpinDown };
    struct Case {
        const char* typed;
        Act act;
        const char* after;
    };
    // Choosing a filter accepts up to 8192, leaving the field only up to 4096, and a larger value
    // becomes 1024 instead of being cut to the limit. Spinning up doubles: 4096 gives 8192, but
    // 8192 would give 16384 and so falls back to 1024. Spinning down halves, 9000 to 4500, and
    // stops at 1; spinning up from 0 gives 1.
    const Case cases[] = {
        {"9000", Act::Filter, "1024"}, {"8192", Act::Filter, "8192"},   {"5000", Act::Leave, "1024"},
        {"4096", Act::Leave, "4096"},  {"-5", Act::Leave, "0"},         {"4096", Act::SpinUp, "8192"},
        {"8192", Act::SpinUp, "1024"}, {"9000", Act::SpinDown, "4500"}, {"0", Act::SpinUp, "1"},
        {"1", Act::SpinDown, "1"},
    };
    CRoiInspectorDlg dlg(nullptr);
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        for (const Case& c : cases) {
            // The text is set afresh for each case, so no case depends on the value the one before
            // it left.
            d.SetDlgItemText(IDC_ROI_EXPOSURE, c.typed);
            switch (c.act) {
            case Act::Filter: ChooseFilter(d, IDC_ROI_FILTER_B); break;
            // Setting the text does not move the focus, so the notification for leaving the field
            // is sent by hand.
            case Act::Leave: d.OnNotify(EN_KILLFOCUS, IDC_ROI_EXPOSURE); break;
            case Act::SpinUp: ClickSpin(d, IDC_ROI_SPIN, true); break;
            case Act::SpinDown: ClickSpin(d, IDC_ROI_SPIN, false); break;
            }
            EXPECT_EQ(d.GetDlgItemText(IDC_ROI_EXPOSURE), c.after) << c.typed << " act " << int(c.act);
        }
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(RoiInspectorTest, GeneratingOnTheRenderedPlateFindsTheWellsAndSaveMakesTheMaskTheOneInUse)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    // The renderer belongs to the instrument, not to the dialog, so the calibration plate stays in
    // view until it is switched off after the dialog closes.
    Renderer().SetCalibrationPlate(true);
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        ChooseFilter(d, IDC_ROI_FILTER_B);
        // Filter B is wheel position 2, the same number that picks its mask files below.
        EXPECT_EQ(Board().Wheel(), 2);
        // The exposure is entered after the filter click, because choosing a filter also checks
        // the exposure and may replace it.
        d.SetDlgItemText(IDC_ROI_EXPOSURE, std::to_string(8 * GetCalibrationReadExposure())); // the lamp at idle
        d.OnNotify(BN_CLICKED, IDC_ROI_GENERATE);
        EXPECT_EQ(d.GetDlgItemText(IDC_ROI_WELLS), "96");
        EXPECT_TRUE(d.GetDlgItem(IDC_ROI_SAVE)->IsWindowEnabled());
        CTiffscopeCtrl* viewer = ViewerOf(d);
        ASSERT_NE(viewer, nullptr);
        // Posted messages are run before the viewer is examined, so work the dialog has put off is
        // done by then.
        orvex::fw::ProcessPosted();
        EXPECT_TRUE(viewer->MasksShown()) << "the intermediate mask is drawn";
        // This picture with outlines is kept for the pixel comparison at the end of the callback.
        const QImage outlined = viewer->grab().toImage();
        outlined.save(QString::fromStdString((Base() / "roi-outlines.png").string()));

        // The intermediate mask is read before Save is pressed, so the later comparison is with
        // what Generate wrote, whatever Save does to that file.
        const std::string intermediate = orvex::testing::ReadAll(manager.GenerateIntermediateMaskFilePath(2));
        ASSERT_FALSE(intermediate.empty());
        d.OnNotify(BN_CLICKED, IDC_ROI_SAVE);
        // Save switches itself off once it has been carried out.
        EXPECT_FALSE(d.GetDlgItem(IDC_ROI_SAVE)->IsWindowEnabled());
        EXPECT_EQ(fs::path(manager.GenerateMaskFilePath(2)).filename(), "MK_96R2.aoi");
        EXPECT_EQ(orvex::testing::ReadAll(manager.GenerateMaskFilePath(2)), intermediate);
        EXPECT_EQ(d.GetDlgItemText(IDC_ROI_MASK_B), "Filter B : OK");
        orvex::fw::ProcessPosted();
        EXPECT_TRUE(viewer->MasksShown());

        // The outlines are what a picture without them lacks.
        viewer->HideMask();
        // The viewer takes the image as an integer, which carries no type, so the pointer is first
        // converted to CMNTiffImage; converting from another class could pass a different address.
        ASSERT_TRUE(viewer->CopyImage(reinterpret_cast<qintptr>(static_cast<CMNTiffImage*>(manager.GetImagePtr()))));
        const QImage plain = viewer->grab().toImage();
        // Equal sizes let the loops below use the same x and y in both pictures.
        ASSERT_EQ(plain.size(), outlined.size());
        int differing = 0, outlineColoured = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != outlined.pixel(x, y)) {
                    ++differing;
                    outlineColoured += outlined.pixel(x, y) == qRgb(0, 192, 0);
                }
        // At least 1921 pixels must differ, on average more than 20 for each of the 96 wells.
        EXPECT_GT(differing, 96 * 20);
        // Every differing pixel must have the outline colour, so the two pictures may differ in
        // nothing but the outlines.
        EXPECT_EQ(outlineColoured, differing);
        d.OnNotify(BN_CLICKED, IDC_ROI_DONE);
    });
    manager.ShowCustomerCalibrationDLG();
    Renderer().SetCalibrationPlate(false);
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(RoiInspectorTest, ABlankedWellLeavesSaveOffAndTheMaskInUseAlone)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    // The mask in use is read before the dialog opens, to show afterwards that the failed
    // calibration left it alone.
    const std::string inUse = orvex::testing::ReadAll(manager.GenerateMaskFilePath(1));
    Renderer().SetCalibrationPlate(true);
    // One blanked well leaves 95 of 96 to be found, a single well short, and that must already be
    // enough to keep Save off.
    Renderer().SetBlankedWell(40);
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        ChooseFilter(d, IDC_ROI_FILTER_C);
        d.SetDlgItemText(IDC_ROI_EXPOSURE, std::to_string(8 * GetCalibrationReadExposure())); // the lamp at idle
        d.OnNotify(BN_CLICKED, IDC_ROI_GENERATE);
        EXPECT_EQ(d.GetDlgItemText(IDC_ROI_WELLS), "95");
        EXPECT_FALSE(d.GetDlgItem(IDC_ROI_SAVE)->IsWindowEnabled());
        orvex::fw::ProcessPosted();
        EXPECT_FALSE(ViewerOf(d)->MasksShown());
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowCustomerCalibrationDLG();
    // The failed result is still written, under the mask's name with a leading tilde, so it cannot
    // overwrite the mask in use.
    EXPECT_TRUE(fs::exists(manager.GenerateFailedMaskFilePath(1)));
    EXPECT_EQ(fs::path(manager.GenerateFailedMaskFilePath(1)).filename(), "~MK_96R1.aoi");
    EXPECT_EQ(orvex::testing::ReadAll(manager.GenerateMaskFilePath(1)), inUse);
    Renderer().SetCalibrationPlate(false);
    EXPECT_EQ(manager.Terminate(), 0);
}

// The image is judged before any spot search: too dark or too bright stops
// the calibration, dim asks; nothing stopped writes a mask of any kind.
TEST_F(RoiInspectorTest, TheImageIsJudgedBeforeAnyMaskIsWritten)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    const std::string inUse = orvex::testing::ReadAll(manager.GenerateMaskFilePath(2));
    Renderer().SetCalibrationPlate(true);
    namespace mb = orvex::mb;
    // At the lamp's idle level 8 x the calibration exposure is a good image.
    const int unit = GetCalibrationReadExposure();
    struct Case {
        const char* what;
        int exposure;
        int answer;
        const char* text; // how the box begins
        unsigned flags;
        bool goesOn;
    };
    // The order matters: the files of a calibration that goes on stay on disk, so the one case
    // that writes must come last or the cases after it would find its mask. In units of the
    // calibration exposure, 3 is dim, 8 is good and 16 is over exposed.
    const Case cases[] = {
        {"too dark", 1, IDOK, "Image exposure is too low for valid calibration, possible causes:\n",
         mb::ICONSTOP | mb::OK, false},
        {"over exposed", 16 * unit, IDOK,
         "The image is over exposed and cannot be used to calibrate the instrument.\n", mb::ICONWARNING | mb::OK,
         false},
        {"dim, not taken", 3 * unit, IDNO, "Image exposure is too low for a good calibration, possible causes:\n",
         mb::ICONWARNING | mb::YESNO, false},
        {"dim, taken", 3 * unit, IDYES, "Image exposure is too low for a good calibration, possible causes:\n",
         mb::ICONWARNING | mb::YESNO, true},
    };
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        ChooseFilter(d, IDC_ROI_FILTER_B);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Earlier boxes are cleared so that the count of one below covers this case alone.
            m_presenter.Clear();
            m_presenter.ScriptAnswer(c.answer);
            d.SetDlgItemText(IDC_ROI_EXPOSURE, std::to_string(c.exposure));
            d.OnNotify(BN_CLICKED, IDC_ROI_GENERATE);
            const auto boxes = m_presenter.MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this tests how
            // the text begins and leaves the rest open.
            EXPECT_EQ(boxes[0].text.rfind(c.text, 0), 0u) << boxes[0].text;
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_EQ(boxes[0].flags, c.flags);
            // Either file counts, because the test asks only whether the search went on, not
            // whether the dim image gave all 96 wells.
            const bool written = fs::exists(manager.GenerateIntermediateMaskFilePath(2)) ||
                                 fs::exists(manager.GenerateFailedMaskFilePath(2));
            EXPECT_EQ(written, c.goesOn);
            if (!c.goesOn) {
                EXPECT_EQ(d.GetDlgItemText(IDC_ROI_WELLS), "0");
                EXPECT_FALSE(d.GetDlgItem(IDC_ROI_SAVE)->IsWindowEnabled());
            }
        }
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowCustomerCalibrationDLG();
    // This holds even after the dim image was taken, since Generate alone does not touch the mask
    // in use.
    EXPECT_EQ(orvex::testing::ReadAll(manager.GenerateMaskFilePath(2)), inUse) << "nothing was saved";
    Renderer().SetCalibrationPlate(false);
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(RoiInspectorTest, NoExposureWarnsAndTheSimulationSwitchStopsEverything)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
        d.SetDlgItemText(IDC_ROI_EXPOSURE, "0");
        m_presenter.ScriptAnswer(IDOK);
        d.OnNotify(BN_CLICKED, IDC_ROI_GENERATE);
        ASSERT_EQ(m_presenter.MessageBoxes().size(), 1u);
        EXPECT_EQ(m_presenter.MessageBoxes()[0].text, "Change Exposure time: ExpTime > 0 .");
        EXPECT_EQ(m_presenter.MessageBoxes()[0].caption, "K4Q KVR Sub-System");
        // The count stays empty, unlike the "0" left by an image that was taken and then refused,
        // so the zero exposure stops the work earlier.
        EXPECT_EQ(d.GetDlgItemText(IDC_ROI_WELLS), "");

        // With the switch set nothing is taken, calibrated or saved.
        RegistrySetSimulationMode(true);
        d.SetDlgItemText(IDC_ROI_EXPOSURE, "100");
        // Save is enabled by hand so that its handler has something to undo: a completed save
        // would turn the button off again, so finding it still enabled shows that nothing was
        // saved.
        d.GetDlgItem(IDC_ROI_SAVE)->EnableWindow(TRUE);
        for (int id : {IDC_ROI_SNAPSHOT, IDC_ROI_GENERATE, IDC_ROI_SAVE})
            d.OnNotify(BN_CLICKED, id);
        // The one box is still the exposure warning from above; the three clicks add none.
        EXPECT_EQ(m_presenter.MessageBoxes().size(), 1u);
        EXPECT_EQ(d.GetDlgItemText(IDC_ROI_WELLS), "");
        EXPECT_TRUE(d.GetDlgItem(IDC_ROI_SAVE)->IsWindowEnabled());
        EXPECT_FALSE(ViewerOf(d)->ImageShown());
        RegistrySetSimulationMode(false);
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowCustomerCalibrationDLG();
    EXPECT_EQ(manager.Terminate(), 0);
}

// A simulated manager calibrates a chosen image against its own well count:
// the rendered 96-well plate saves on a 96-well manager and is a failed
// calibration on a 384-well one.
TEST_F(RoiInspectorTest, ASimulatedManagerCalibratesAChosenImageAgainstItsOwnWellCount)
{
    // This renderer is separate from the instrument's, so the picture is the same for both well
    // counts and needs no board.
    orvex::sim::FrameRenderer renderer;
    renderer.SetCalibrationPlate(true);
    const auto pixels = renderer.Render(uint32_t(GetCalibrationReadExposure()));
    CMNTiffImage image;
    ASSERT_TRUE(image.Allocate(orvex::sim::FrameRenderer::kColumns, orvex::sim::FrameRenderer::kRows, 2));
    // std::copy does not check the target's size, so the image must first be allocated with the
    // renderer's columns and rows.
    std::copy(pixels.begin(), pixels.end(), image.Pixels16().begin());
    const std::string tiff = (Base() / "plate.tif").string();
    ASSERT_TRUE(image.WriteTiff(tiff));

    for (int wells : {96, 384}) {
        SCOPED_TRACE(std::to_string(wells) + " wells");
        // The fixture has written masks for 96 wells only, so the 384-well pass needs its own
        // before the manager is created.
        WriteMasks(wells);
        // The switch is set only while the manager is constructed. The manager stays simulated
        // afterwards, whereas a switch still set would make the dialog ignore Generate and Save.
        RegistrySetSimulationMode(true);
        MartenManager manager(wells);
        RegistrySetSimulationMode(false);
        ASSERT_TRUE(manager.IsSimulationMode());
        const std::string inUse = orvex::testing::ReadAll(manager.GenerateMaskFilePath(3));
        modals.Add(IDD_ROI_INSPECTOR, [&](CDialog& d) {
            for (int id : {IDC_ROI_MASK_A, IDC_ROI_MASK_B, IDC_ROI_MASK_C, IDC_ROI_MASK_D})
                EXPECT_NE(d.GetDlgItemText(id).find(" : OK"), std::string::npos) << id;
            ChooseFilter(d, IDC_ROI_FILTER_A);
            // Generate asks for a file here instead of taking an image, so the answer must be
            // ready before the click.
            m_presenter.ScriptFilePick({tiff});
            d.OnNotify(BN_CLICKED, IDC_ROI_GENERATE);
            const auto calls = m_presenter.Calls();
            const auto pick = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.kind == "FileDialog"; });
            // The iterator points into the local copy of the calls, which has to outlive it.
            ASSERT_NE(pick, calls.end());
            EXPECT_EQ(pick->dialog.title, "Select TIFF File to Calibrate ROIs");
            EXPECT_TRUE(ViewerOf(d)->ImageShown());
            EXPECT_EQ(d.GetDlgItemText(IDC_ROI_WELLS), "96");
            // Both passes find the 96 wells of the picture; only the manager's own count decides,
            // so 96 enables Save and 384 does not.
            EXPECT_EQ(d.GetDlgItem(IDC_ROI_SAVE)->IsWindowEnabled(), wells == 96);
            if (wells == 96)
                d.OnNotify(BN_CLICKED, IDC_ROI_SAVE);
            d.OnNotify(BN_CLICKED, IDCANCEL);
        });
        manager.ShowCustomerCalibrationDLG();
        if (wells == 96) {
            EXPECT_EQ(orvex::testing::ReadAll(manager.GenerateMaskFilePath(3)),
                      orvex::testing::ReadAll(manager.GenerateIntermediateMaskFilePath(3)));
        } else {
            EXPECT_EQ(fs::path(manager.GenerateFailedMaskFilePath(3)).filename(), "~MK_384R3.aoi");
            EXPECT_TRUE(fs::exists(manager.GenerateFailedMaskFilePath(3)));
            EXPECT_EQ(orvex::testing::ReadAll(manager.GenerateMaskFilePath(3)), inUse);
        }
    }
}

} // namespace
