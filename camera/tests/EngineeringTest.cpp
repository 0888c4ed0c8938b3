// The Engineering Configuration dialog run from the Service dialog's menu:
// its enabling rules, what OK stores and what Cancel leaves alone.
#include "ScriptedManager.h"

#include "DialogTesting.h"
#include "EngineeringDlg.h"
#include "Menu.h"
#include "MartenResources.h"
#include "MartenUtility.h"
#include "Registry.h"
#include "ServiceDlg.h"

#include <gtest/gtest.h>

using namespace orvex::camera;
using namespace cameratest;

namespace {

// Drives the Engineering Configuration dialog from the Service menu down to the registry. Run
// queues a script for each of the two modal dialogs and opens the Service dialog; its script picks
// the menu entry, which brings up the Engineering dialog and runs the test's own script in it. The
// scripts act through control states and notifications, as a user would. Afterwards the tests look
// at the manager's getters, at single registry values or at the whole text of both hives. Script
// and checks share one manager, which SetUp initialises and TearDown terminates.
class EngineeringTest : public ReadingTest {
protected:
    void SetUp() override
    {
        ReadingTest::SetUp();
        InitMartenManagerEXTDLL();
        // A fatal failure here keeps the test body from running, so no script meets a manager that
        // did not come up.
        ASSERT_EQ(manager.Initialize(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(manager.Terminate(), 0);
        ReadingTest::TearDown();
    }
    // The dialog through the Service dialog's menu, driven by script.
    void Run(std::function<void(CDialog&)> script)
    {
        // Both scripts must be queued before ShowServiceDLG, because the Engineering dialog opens
        // from inside the Service dialog's script.
        modals.Add(IDD_ENGINEERING, std::move(script));
        modals.Add(IDD_SERVICE, [](CDialog& d) {
            // The replaced runner answers for the popup menu with the Engineering command, so no
            // menu has to be shown or clicked. The earlier runner is put back straight after, so
            // that later menus are not answered the same way.
            auto previous = orvex::fw::SetPopupMenuRunner([](HMENU, int, int, QWidget*) -> UINT { return ID_SVC_ENGINEERING; });
            static_cast<CServiceDlg&>(d).ContextMenu(CPoint(5, 5));
            orvex::fw::SetPopupMenuRunner(previous);
            d.OnNotify(BN_CLICKED, IDCANCEL);
        });
        manager.ShowServiceDLG();
    }
    // CheckDlgButton only changes the mark and sends nothing to the dialog, so the click
    // notification follows by hand. The mark comes first because the enabling rules are worked out
    // from the new state.
    static void Click(CDialog& d, int id, int check)
    {
        d.CheckDlgButton(id, check);
        d.OnNotify(BN_CLICKED, id);
    }
    // Joins the raw text of the machine and user hives, so that a change to any stored value in
    // either one shows up in a plain string comparison.
    static std::string Hives()
    {
        return orvex::testing::ReadAll(orvex::HiveFile(HKEY_LOCAL_MACHINE)) + "|" +
               orvex::testing::ReadAll(orvex::HiveFile(HKEY_CURRENT_USER));
    }
    MartenManager manager{96};
    orvex::fw::ScriptedModals modals;
};

TEST_F(EngineeringTest, TheTemplateHoldsEveryControlWithItsKindAndText)
{
    using K = ControlKind;
    // The ids stand here as numbers and not as IDC names, so a renumbered constant in the resource
    // header does not carry this table along with it.
    ExpectTemplate(IDD_ENGINEERING, "Engineering Configuration",
                   {{3080, K::Edit, ""}, {3081, K::CheckBox, "Update Dark Every Cycle"}, {3117, K::RadioButton, "Sum ROI"},
                    {3118, K::RadioButton, "Mean ROI"}, {3099, K::CheckBox, "Enable"}, {3100, K::CheckBox, "Enable"},
                    {3082, K::Edit, ""}, {3096, K::Edit, ""}, {3044, K::RadioButton, "Use Filter D"},
                    {3045, K::RadioButton, "Use Filter E"}, {3097, K::Button, "Est. PCR Cycle Read Time (ms)"},
                    {3098, K::Edit, ""}, {3208, K::Button, "Estimate Bkgd Time (ms)"},
                    {3224, K::Button, "Estimate Pure Dye Time (ms)"}, {3209, K::Edit, ""},
                    {3198, K::CheckBox, "TIFF Images"}, {3207, K::CheckBox, "CSV Images"},
                    {3219, K::CheckBox, "Per Well Exposure Time Optimization"}, {3220, K::CheckBox, "Relax ROI Radius"},
                    {3221, K::CheckBox, "Splice Exposures"}, {3222, K::CheckBox, "Optimal Exposure Parameters"},
                    {3223, K::CheckBox, "Apply Bkgd Correction to Run Data"},
                    {3225, K::CheckBox, "Force Max Lamp Mode to Idle (17 v)"}, {3226, K::Edit, ""},
                    {3227, K::CheckBox, "Control Z500 with USB"}, {3228, K::Edit, ""},
                    {3229, K::CheckBox, "Skip Digital I/O (lamp/filter/shutter)"},
                    {3230, K::CheckBox, "Simulation Mode (skip all hardware)"},
                    {3231, K::CheckBox, "Skip CCD Control (only run Z500)"}, {3236, K::CheckBox, "Data Acquisition History"}});
}

TEST_F(EngineeringTest, TheEnablingRulesFollowTheColumnsTheOptionalFilterAndTheSkips)
{
    Run([&](CDialog& d) {
        // The box is ticked and greyed at once: it shows a state that cannot be changed from here.
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_ENG_PER_WELL));
        EXPECT_FALSE(d.GetDlgItem(IDC_ENG_PER_WELL)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(IDC_ENG_SPLICE)->IsWindowEnabled());
        struct Case {
            int enable2, enable3, useE;
        };
        // The case 0, 1, 1 ticks the third column while the second is off, which must leave both
        // columns disabled.
        for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{1, 1, 0}, Case{0, 1, 1}, Case{1, 1, 1}}) {
            Click(d, IDC_ENG_ENABLE2, c.enable2);
            Click(d, IDC_ENG_ENABLE3, c.enable3);
            Click(d, c.useE ? IDC_ENG_USE_E : IDC_ENG_USE_D, 1);
            // Setting one radio button by hand does not clear its partner. The partner is cleared
            // here and notified as well, so the rules are last evaluated with both buttons in
            // their final state.
            d.CheckDlgButton(c.useE ? IDC_ENG_USE_D : IDC_ENG_USE_E, 0);
            d.OnNotify(BN_CLICKED, c.useE ? IDC_ENG_USE_E : IDC_ENG_USE_D);
            const std::string name = std::to_string(c.enable2) + std::to_string(c.enable3) + std::to_string(c.useE);
            EXPECT_EQ(d.GetDlgItem(IDC_ENG_ENABLE3)->IsWindowEnabled(), c.enable2 == 1) << name;
            for (int f = 0; f < 5; ++f) {
                // Rows 0 to 2 are live in each case; of rows 3 and 4 only the chosen filter's is.
                // With useE 1 that is row 3 + 1 = 4, and row 3 is greyed.
                const bool row = f < 3 || f == 3 + c.useE;
                EXPECT_EQ(d.GetDlgItem(ExposureEdit(f, 0))->IsWindowEnabled(), row) << name << " row " << f;
                EXPECT_EQ(d.GetDlgItem(ExposureEdit(f, 1))->IsWindowEnabled(), row && c.enable2) << name << " row " << f;
                // The third column needs both switches, since its own switch counts only while the
                // second column is on.
                EXPECT_EQ(d.GetDlgItem(ExposureEdit(f, 2))->IsWindowEnabled(), row && c.enable2 && c.enable3)
                    << name << " row " << f;
            }
        }
        struct Skip {
            int simulation, skipCcd;
            bool ccdEnabled, dioEnabled;
        };
        // Skipping the CCD greys the digital I/O box but leaves its own box live, so it can be
        // switched off again. Simulation greys both, whatever the CCD box says.
        for (const Skip s : {Skip{0, 0, true, true}, Skip{0, 1, true, false}, Skip{1, 0, false, false}, Skip{1, 1, false, false}}) {
            Click(d, IDC_ENG_SKIP_CCD, s.skipCcd);
            Click(d, IDC_ENG_SIMULATION, s.simulation);
            EXPECT_EQ(d.GetDlgItem(IDC_ENG_SKIP_CCD)->IsWindowEnabled(), s.ccdEnabled) << s.simulation << s.skipCcd;
            EXPECT_EQ(d.GetDlgItem(IDC_ENG_SKIP_DIO)->IsWindowEnabled(), s.dioEnabled) << s.simulation << s.skipCcd;
        }
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
}

TEST_F(EngineeringTest, OkStoresTheValuesAndCancelLeavesTheStoreAlone)
{
    // Taken after SetUp has initialised the manager, so anything start-up stores is already part
    // of the comparison.
    const std::string before = Hives();
    Run([&](CDialog& d) {
        d.SetDlgItemText(ExposureEdit(0, 0), "777");
        Click(d, IDC_ENG_SKIP_CCD, 1);
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    EXPECT_EQ(Hives(), before) << "Cancel stores nothing";

    const short snapshots = manager.GetNumSnapshots();
    Run([&](CDialog& d) {
        d.SetDlgItemText(IDC_ENG_SCANS, "100"); // accepted, yet above what is stored
        Click(d, IDC_ENG_DARK_EVERY_CYCLE, 1);
        Click(d, IDC_ENG_ENABLE2, 1);
        Click(d, IDC_ENG_USE_D, 0);
        Click(d, IDC_ENG_USE_E, 1);
        d.SetDlgItemText(ExposureEdit(4, 0), "321");
        d.SetDlgItemText(ExposureEdit(4, 1), "654");
        d.SetDlgItemText(IDC_ENG_POST_READ, "12");
        d.SetDlgItemText(IDC_ENG_POLL, "1500");
        Click(d, IDC_ENG_Z500_USB, 1);
        Click(d, IDC_ENG_SKIP_CCD, 1);
        d.OnNotify(BN_CLICKED, IDOK);
    });
    // 100 passes the dialog's range of 1 to 256, but the manager's setter has a lower limit:
    // ExposureTest shows it refusing 64 and keeping the old count. OK therefore succeeds and the
    // count stays as it was.
    EXPECT_EQ(manager.GetNumSnapshots(), snapshots);
    EXPECT_TRUE(manager.IsDarkNeededEveryCycle());
    EXPECT_EQ(manager.GetOptionalFilterIndex(), 4) << "Use Filter E";
    EXPECT_TRUE(manager.IsExtraExposure1());
    // Row 4 belongs to Filter E, the row that Use Filter E enables; column 1 is open because the
    // second column was switched on above.
    EXPECT_EQ(manager.GetExposureTime(4, 0), 321);
    EXPECT_EQ(manager.GetExposureTime(4, 1), 654);
    // The default of 0 differs from the 12 typed in, so a value that was never stored fails the
    // check.
    EXPECT_EQ(ReadRegistryDWORD(false, "PostRead CSV Line", 0), 12u);
    EXPECT_EQ(RegistryGetPollInterval(), 1500u);
    EXPECT_TRUE(RegistryIsZ500USB());
    EXPECT_TRUE(RegistryIsSkipCCDControl());
    EXPECT_FALSE(IsSimulationModeOn());
}

TEST_F(EngineeringTest, ValuesOutsideTheirLimitsKeepTheDialogOpenAndApplyNothing)
{
    struct Case {
        int id;
        const char* text;
        const char* message;
    };
    // The numbers lie just outside the limits named in their messages, such as 0 and 257 for 1 to
    // 256. Text that is no number gets a message of its own without a range.
    const Case cases[] = {
        {IDC_ENG_SCANS, "0", "Please enter a number between 1 and 256."},
        {IDC_ENG_SCANS, "257", "Please enter a number between 1 and 256."},
        {IDC_ENG_POST_READ, "101", "Please enter a number between 0 and 100."},
        {IDC_ENG_POLL, "2001", "Please enter a number between 0 and 2000."},
        {IDC_ENG_POLL, "abc", "Please enter a number."},
    };
    const std::string before = Hives();
    for (const Case& c : cases) {
        Run([&](CDialog& d) {
            d.SetDlgItemText(c.id, c.text);
            // The answer has to be waiting before OK is clicked, because the message box comes up
            // within that call.
            m_presenter.ScriptAnswer(IDOK);
            d.OnNotify(BN_CLICKED, IDOK);
            const auto boxes = m_presenter.MessageBoxes();
            ASSERT_FALSE(boxes.empty());
            // Boxes pile up over the cases, so only the last one belongs to this input.
            EXPECT_EQ(boxes.back().text, c.message) << c.text;
            // The refused OK left the dialog open, so Cancel is what closes it.
            d.OnNotify(BN_CLICKED, IDCANCEL);
        });
    }
    EXPECT_EQ(Hives(), before);
}

} // namespace
