// The CCD Properties, CCD Diagnostics, Uniformity Test, User data and
// Simulation Configuration dialogs, opened from the Service dialog on the
// simulated instrument.
#include "ScriptedManager.h"

#include "CCDDlgs.h"
#include "CMNTiffImage.h"
#include "DialogTesting.h"
#include "FrameRenderer.h"
#include "MartenResources.h"
#include "MartenUtility.h"
#include "Menu.h"
#include "ServiceDlg.h"
#include "SimulatedController.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvex::camera;
using namespace cameratest;

namespace {

// Dialogs are driven by scripts that are queued by resource id before the dialog opens. A test
// queues the inner dialog first, then RunService queues the Service dialog and opens it; its
// script picks a menu command or a function, which opens the inner dialog and runs the script
// waiting for it. Each inner script clicks OK or Cancel as its last step.
class CCDDlgsTest : public ReadingTest {
protected:
    void SetUp() override
    {
        ReadingTest::SetUp();
        InitMartenManagerEXTDLL();
    }
    // Runs the Service dialog; script drives it once it is open.
    void RunService(MartenManager& manager, std::function<void(CServiceDlg&)> script)
    {
        modals.Add(IDD_SERVICE, [script](CDialog& d) {
            script(static_cast<CServiceDlg&>(d));
            // Closes the Service dialog after every script, so the scripts passed in must not do
            // it themselves.
            d.OnNotify(BN_CLICKED, IDCANCEL);
        });
        manager.ShowServiceDLG();
    }
    // Selecting an entry in code sends no notification, so the Run button does the work. Index 0
    // opens the diagnostics and 1 the uniformity test.
    static void RunFunction(CDialog& d, int index)
    {
        static_cast<CComboBox*>(d.GetDlgItem(IDC_SVC_FUNCTIONS))->SetCurSel(index);
        d.OnNotify(BN_CLICKED, IDC_SVC_RUN);
    }
    // The Service dialog's context menu, answered with one command.
    static void MenuCommand(CServiceDlg& s, UINT command)
    {
        // The runner stands in for the popup menu and returns the command as if it had been
        // picked. The previous runner is put back so that later menus are not answered with this
        // command.
        auto previous = orvex::fw::SetPopupMenuRunner([command](HMENU, int, int, QWidget*) -> UINT { return command; });
        s.ContextMenu(CPoint(10, 10));
        orvex::fw::SetPopupMenuRunner(previous);
    }
    orvex::fw::ScriptedModals modals;
};

// The controls are mostly listed by number, so a changed id shows up here even though the tests
// that use the IDC_ names would follow it.
TEST_F(CCDDlgsTest, TheTemplatesHoldEveryControlWithItsKindAndText)
{
    using K = ControlKind;
    ExpectTemplate(IDD_USER_DATA, nullptr,
                   {{3079, K::Edit, ""}, {3080, K::Edit, ""}, {3081, K::Edit, ""}, {IDOK, K::Button, "OK"},
                    {IDCANCEL, K::Button, "Cancel"}});
    ExpectTemplate(IDD_SIMULATION, nullptr,
                   {{3190, K::CheckBox, "Enable Simulation Mode"}, {IDOK, K::Button, "OK"},
                    {IDCANCEL, K::Button, "Cancel"}});
    ExpectTemplate(IDD_UNIFORMITY, nullptr,
                   {{3109, K::Edit, ""}, {3110, K::Edit, ""}, {3111, K::Edit, ""}, {3112, K::Edit, ""},
                    {3113, K::Edit, ""}, {3114, K::Edit, ""}, {IDOK, K::Button, "Done"}});
    ExpectTemplate(IDD_CCD_PROPERTIES, nullptr,
                   {{3102, K::Edit, ""}, {3103, K::Edit, ""}, {3104, K::Edit, ""}, {3152, K::Edit, ""},
                    {3154, K::Edit, ""}, {3153, K::Button, "Set gain"}, {3185, K::Edit, ""},
                    {3184, K::Button, "Set Temp"}, {3186, K::Button, "Refresh"}, {IDOK, K::Button, "OK"},
                    {IDCANCEL, K::Button, "Cancel"}});
    ExpectTemplate(IDD_CCD_DIAGNOSTICS, nullptr,
                   {{3158, K::Button, "Noise Test"}, {3159, K::Static, ""}, {3160, K::Edit, ""}, {3161, K::Edit, ""},
                    {3162, K::CheckBox, "Append"}, {3163, K::Edit, ""}, {3172, K::Edit, ""}, {3173, K::Custom, ""},
                    {3174, K::Edit, ""}});
}

TEST_F(CCDDlgsTest, TheMenuShowsTheUserFoldersAndStoresOnlyTheSimulationSwitch)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    modals.Add(IDD_USER_DATA, [&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_UD_CSV), manager.GetUserCSVDir());
        EXPECT_EQ(d.GetDlgItemText(IDC_UD_LBV), manager.GetUserLBVDir());
        EXPECT_EQ(d.GetDlgItemText(IDC_UD_TIFF), manager.GetUserTiffDir());
        EXPECT_FALSE(manager.GetUserCSVDir().empty());
        d.OnNotify(BN_CLICKED, IDOK);
    });
    // Two scripts for the same dialog, used in the order they were added: the first ticks the box
    // and cancels, the second ticks it and presses OK.
    modals.Add(IDD_SIMULATION, [&](CDialog& d) {
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_SIM_ENABLE));
        d.CheckDlgButton(IDC_SIM_ENABLE, 1);
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    modals.Add(IDD_SIMULATION, [&](CDialog& d) {
        d.CheckDlgButton(IDC_SIM_ENABLE, 1);
        d.OnNotify(BN_CLICKED, IDOK);
    });
    RunService(manager, [&](CServiceDlg& s) {
        MenuCommand(s, ID_SVC_USER_DATA);
        MenuCommand(s, ID_SVC_SIMULATION);
        EXPECT_FALSE(IsSimulationModeOn()) << "Cancel stores nothing";
        MenuCommand(s, ID_SVC_SIMULATION);
        EXPECT_TRUE(IsSimulationModeOn());
        EXPECT_FALSE(manager.IsSimulationMode()) << "the manager keeps its own flag";
        MenuCommand(s, ID_SVC_CSV_TO_LBV);
    });
    // The last menu command, ID_SVC_CSV_TO_LBV, adds nothing to this list: it opens no dialog
    // here.
    EXPECT_EQ(modals.Ran(), (std::vector<int>{IDD_SERVICE, IDD_USER_DATA, IDD_SIMULATION, IDD_SIMULATION}));
    // The switch is stored outside the manager and would outlast it, so the test turns it off
    // again.
    RegistrySetSimulationMode(false);
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(CCDDlgsTest, RefreshAveragesTheTemperatureRingOfTenReadings)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    constexpr int kImagerTemperature = 29; // millidegrees, as the controller answers
    // 20000 millidegrees are the 20.0 shown on opening. This reading does not enter the average,
    // as the first refresh shows 21.00 and not 20.50.
    Controller().SetSelector(kImagerTemperature, 20000);
    modals.Add(IDD_CCD_PROPERTIES, [&](CDialog& d) {
        EXPECT_EQ(std::stod(d.GetDlgItemText(IDC_CCD_TEMP)), 20.0);
        EXPECT_EQ(d.GetDlgItemText(IDC_CCD_ANTIBLOOM), "0");
        EXPECT_EQ(d.GetDlgItemText(IDC_CCD_GAIN_VALUE), d.GetDlgItemText(IDC_CCD_GAIN));
        struct Press {
            uint32_t reading;
            const char* shown;
        };
        // 21, then (21 + 22.5) / 2, then the three; ten more replace them.
        const Press presses[] = {{21000, "21.00"}, {22500, "21.75"}, {20000, "21.17"}};
        for (const Press& p : presses) {
            // The reading is changed before the click, because each refresh takes one new reading
            // into the ring.
            Controller().SetSelector(kImagerTemperature, p.reading);
            d.OnNotify(BN_CLICKED, IDC_CCD_REFRESH);
            EXPECT_EQ(d.GetDlgItemText(IDC_CCD_TEMP), p.shown) << p.reading;
        }
        Controller().SetSelector(kImagerTemperature, 30000);
        // Seven more readings bring the ring to exactly ten, so nothing has been dropped yet.
        for (int i = 0; i < 7; ++i)
            d.OnNotify(BN_CLICKED, IDC_CCD_REFRESH);
        EXPECT_EQ(d.GetDlgItemText(IDC_CCD_TEMP), "27.35"); // (63.5 + 7 * 30) / 10
        // The sum goes from 273.5 to 273.5 - 21 + 30 = 282.5, which gives 28.25. An average over
        // all eleven readings would be about 27.59.
        d.OnNotify(BN_CLICKED, IDC_CCD_REFRESH);           // replaces the oldest (21)
        EXPECT_EQ(d.GetDlgItemText(IDC_CCD_TEMP), "28.25");
        d.SetDlgItemText(IDC_CCD_TEMP_VALUE, "15");
        d.OnNotify(BN_CLICKED, IDC_CCD_SET_TEMP);
        d.OnNotify(BN_CLICKED, IDOK);
    });
    RunService(manager, [&](CServiceDlg& s) { MenuCommand(s, ID_SVC_CCD_PROPERTIES); });
    EXPECT_EQ(modals.Ran(), (std::vector<int>{IDD_SERVICE, IDD_CCD_PROPERTIES}));
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(CCDDlgsTest, TheNoiseTestShowsItsTextCountsAndVerdict)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    using Frame = std::function<uint16_t(int column, int line)>;
    // A block of 1000 pixels at 1000 + d beside 1000 at 1000 - d, one pixel
    // at 1000 and the rest 0 (left out of the statistics): the mean is 1000
    // and the standard deviation, over the 2001 pixels less one, exactly d.
    // The block lies inside whichever 640 x 240 part of the full frame
    // (776 x 244) the image is.
    const auto spread = [](int d) -> Frame {
        return [d](int column, int line) {
            // Leaves 40 lines (100 to 139) and columns 300 to 350. Columns 300 to 324 and 325 to
            // 349 are the two halves, 25 * 40 = 1000 pixels each; column 350 holds the single
            // pixel.
            if (line < 100 || line >= 140 || column < 300 || column > 350)
                return uint16_t(0);
            if (column == 350)
                return uint16_t(line == 100 ? 1000 : 0);
            // The squares add up to 2000 * d * d, and dividing by 2001 - 1 gives d * d. The extra
            // pixel at the mean makes the divisor come out even, so the limit of 30 can be tested
            // exactly.
            return uint16_t(column < 325 ? 1000 + d : 1000 - d);
        };
    };
    struct Case {
        const char* what;
        Frame frame;
        double sd; // < 0: not exact
        const char* verdict;
    };
    // The limit itself still passes: 30.0 is "Pass" and 31.0 is "Fail". In the last row every
    // pixel is 30.5 from the mean of 1030.5, so it fails too.
    const Case cases[] = {
        {"uniform", [](int, int) { return uint16_t(1000); }, 0.0, "Pass"},
        {"exactly the limit", spread(30), 30.0, "Pass"},
        {"just above the limit", spread(31), 31.0, "Fail"},
        // Half the pixels 61 above the rest: about 30.5.
        {"half the columns brighter", [](int column, int) { return uint16_t(column % 2 ? 1061 : 1000); }, -1, "Fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller().SetFrameSource(c.frame);
        // The library's own statistics of the same frame, for the text.
        double mean = 0, sd = 0, lo = 0, hi = 0;
        long zeros = 0, unused = 0, pixels = 0;
        int counts[10] = {};
        // Uses the exposure of 64 and the bin width of 128 that the dialog is given further down.
        // The two must be changed together, or text and counts no longer match.
        ASSERT_TRUE(manager.RunCCDStats(64, &mean, &sd, &lo, &hi, &zeros, &unused, &pixels, counts, 10, 128));
        if (c.sd >= 0) {
            EXPECT_EQ(sd, c.sd);
        }
        // Bins of 128 counted from the frame itself (any 640 x 240 part of
        // these frames counts alike).
        int bins[10] = {};
        // For a spread of 30, the 1030s fall in bin 8 (1030 / 128), the 970s and the single 1000
        // in bin 7. The zeros count in bin 0 here, although the statistics leave them out. Values
        // from 1280 on have no bin.
        for (int row = 0; row < 240; ++row)
            for (int column = 0; column < 640; ++column)
                if (const int bin = c.frame(column, row) / 128; bin < 10)
                    ++bins[bin];
        modals.Add(IDD_CCD_DIAGNOSTICS, [&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_DIAG_BIN), "32");
            EXPECT_TRUE(d.IsDlgButtonChecked(IDC_DIAG_APPEND));
            EXPECT_EQ(d.GetDlgItemText(IDC_DIAG_CSV), manager.GetUserCSVDir() + "/CCDiag.csv");
            // Two clicks take the bin width from 32 to 128. They come before the test is run,
            // since the counts depend on the width.
            ClickSpin(d, IDC_DIAG_SPIN, true);
            ClickSpin(d, IDC_DIAG_SPIN, true);
            EXPECT_EQ(d.GetDlgItemText(IDC_DIAG_BIN), "128");
            d.OnNotify(BN_CLICKED, IDC_DIAG_TEST);
            char expected[512];
            // The padding counts as well: a deviation of 30.0 is written with two spaces before it
            // to fill six places.
            std::snprintf(expected, sizeof expected,
                          "PixelRows=240,PixelCols=640\r\nExposureTime(mSec)=64,\r\nMean=%6.1lf,StdDev=%6.1lf,\r\n"
                          "Min=%5.1lf,Max=%5.1lf,\r\nZeroCnt=%ld,Pixels=%ld\r\n\r\n"
                          "Pass/Fail Criteria: Std Dev <= 30.0",
                          mean, sd, lo, hi, zeros, pixels);
            // The edit shows the lines the text's "\r\n" separate.
            std::string lines = expected;
            for (size_t at; (at = lines.find("\r\n")) != std::string::npos;)
                lines.replace(at, 2, "\n");
            EXPECT_EQ(d.GetDlgItemText(IDC_DIAG_RESULTS), lines);
            EXPECT_EQ(d.GetDlgItemText(IDC_DIAG_VERDICT), c.verdict);
            // The ten count fields have consecutive ids, starting at IDC_DIAG_COUNT0.
            for (int bin = 0; bin < 10; ++bin)
                EXPECT_EQ(d.GetDlgItemInt(IDC_DIAG_COUNT0 + bin), bins[bin]) << "bin " << bin;
            d.OnNotify(BN_CLICKED, IDCANCEL);
        });
        RunService(manager, [&](CServiceDlg& s) {
            // The exposure is typed into the Service dialog before the function starts; the
            // diagnostics text repeats it as 64.
            s.SetDlgItemText(IDC_SVC_EXPOSURE, "64");
            RunFunction(s, 0);
        });
    }
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(CCDDlgsTest, TheUniformityTestPassesAUniformPlateAndNamesADimWell)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    auto& renderer = m_instrument->Renderer();
    // The calibration has to be done before the uniformity test can be tried. The plate, the lamp
    // and the open shutter must be in place before the image is taken, Calibrate must find all 96
    // wells in it, and the mask is updated from that. The shutter is closed again so that the
    // check after each run means something.
    renderer.SetCalibrationPlate(true);
    manager.SetLampState(LAMP_MAX);
    manager.OpenShutter(true);
    ASSERT_TRUE(manager.AcquireImage(GetCalibrationReadExposure(), 0, 1, 0));
    ASSERT_EQ(manager.Calibrate(0, false, 96, nullptr, nullptr), 96);
    manager.UpdateMask(0);
    manager.OpenShutter(false);

    struct Case {
        int blanked;
        const char* result;
        const char* minWell;
    };
    // Wells count from 0 along rows of 12: 40 = 3 * 12 + 4, the fourth row and fifth column, D5.
    // With -1 no well is blanked, and the row names no minimum well to compare.
    const Case cases[] = {{-1, "PASS", nullptr}, {40, "FAIL", "D5"}};
    for (const Case& c : cases) {
        renderer.SetBlankedWell(c.blanked);
        modals.Add(IDD_UNIFORMITY, [&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_UNI_RESULT), c.result);
            if (c.minWell) {
                EXPECT_EQ(d.GetDlgItemText(IDC_UNI_MIN_WELL), c.minWell);
            }
            EXPECT_FALSE(d.GetDlgItemText(IDC_UNI_MAX_WELL).empty());
            const double max = std::stod(d.GetDlgItemText(IDC_UNI_MAX)), min = std::stod(d.GetDlgItemText(IDC_UNI_MIN));
            EXPECT_GT(max, 0.0);
            // The ratio is maximum over minimum. With a minimum of 0 or less the dialog shows 0 in
            // place of a division.
            if (min > 0) {
                EXPECT_NEAR(std::stod(d.GetDlgItemText(IDC_UNI_RATIO)), max / min, 1e-6);
            } else {
                EXPECT_EQ(std::stod(d.GetDlgItemText(IDC_UNI_RATIO)), 0.0);
            }
            d.OnNotify(BN_CLICKED, IDOK);
        });
        RunService(manager, [&](CServiceDlg& s) {
            // The same exposure as the calibration image above.
            s.SetDlgItemText(IDC_SVC_EXPOSURE, std::to_string(GetCalibrationReadExposure()));
            // The answer is queued before the function runs, because the message box asks while
            // RunFunction is still working.
            m_presenter.ScriptAnswer(IDYES);
            RunFunction(s, 1);
            EXPECT_FALSE(manager.IsShutterOpen()) << "opened for the test only";
        });
    }
    const auto boxes = m_presenter.MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].caption, "Instrument Uniformity Test");
    // Puts the renderer back to no calibration plate and no blanked well.
    renderer.SetCalibrationPlate(false);
    renderer.SetBlankedWell(-1);
    EXPECT_EQ(manager.Terminate(), 0);
}

} // namespace
