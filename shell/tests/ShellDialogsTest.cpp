/*
 * Opens the instrument selection and about dialogs for real and checks what they show and return.
 * Each pass registers a script for the dialog's resource id before DoModal; the script reads the
 * controls of the open dialog and closes it with OnOK. What it stores in locals is compared after
 * DoModal returns.
 */
#include "FrameworkTesting.h"
#include "Registry.h"
#include "ShellDialogs.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvex::shell;
using orvex::fw::ScriptedModals;

namespace {

class ShellDialogTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override { scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; }; }
    // The read-only switch is set outside the fixture, so it is put back here or a later test
    // would inherit it.
    void TearDown() override { orvex::registry::SetMachineHiveReadOnlyForTesting(false); }
    ScriptedModals scripts;
};

// The id must belong to a button on the dialog: a missing item or another kind of widget is not
// handled here.
QAbstractButton* Button(CDialog& d, int id) { return qobject_cast<QAbstractButton*>(d.GetDlgItem(id)->GetWidget()); }

TEST_F(ShellDialogTest, InstrumentSelectionOffersItsDevicesOnlyWithMachineAccess)
{
    struct Case {
        bool machineWritable;
        int click; // 0: none
        bool okEnabledAfter;
        int device;
        const char* login;
    };
    // In the last row the camera radio is disabled, and a disabled Qt button ignores click(), so
    // the device stays -1 and OK stays disabled.
    const Case cases[] = {
        {true, 0, false, -1, "Login has Windows Adminstrator access"},
        {true, IDC_SEL_CYCLER, true, 1, "Login has Windows Adminstrator access"},
        {true, IDC_SEL_CAMERA, true, 0, "Login has Windows Adminstrator access"},
        {false, IDC_SEL_CAMERA, false, -1, "Please login with Windows Adminstrator access"},
    };
    for (const Case& c : cases) {
        orvex::registry::SetMachineHiveReadOnlyForTesting(!c.machineWritable);
        // Both start as the opposite of what the first row expects, so a script that did not run
        // would show.
        bool okEnabled = true, radiosEnabled = false;
        std::string login;
        scripts.Add(IDD_INSTRUMENT_SELECTION, [&](CDialog& d) {
            EXPECT_FALSE(Button(d, IDOK)->isEnabled());
            if (c.click)
                Button(d, c.click)->click();
            okEnabled = Button(d, IDOK)->isEnabled();
            radiosEnabled = Button(d, IDC_SEL_CAMERA)->isEnabled() && Button(d, IDC_SEL_CYCLER)->isEnabled();
            login = d.GetDlgItemText(IDC_SEL_LOGIN);
            // Called directly rather than through the button, so the dialog ends with IDOK even in
            // the rows where OK is disabled.
            d.OnOK();
        });
        InstrumentSelectionDLG dlg;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(okEnabled, c.okEnabledAfter) << c.click;
        EXPECT_EQ(radiosEnabled, c.machineWritable);
        EXPECT_EQ(dlg.m_nDevice, c.device) << c.click;
        EXPECT_EQ(login, c.login);
    }
}

TEST_F(ShellDialogTest, AboutShowsTheVersionTextsAndLeavesTheOtherPairsEmpty)
{
    struct Case {
        std::string fileVersion, productVersion, shown;
    };
    // The second case has no file version, and the product version is shown in its place.
    for (const Case& c : {Case{"1.2.0.5", "1.2", "Version 1.2.0.5"}, Case{"", "1.2", "Version 1.2"}}) {
        AboutTexts texts{"Orvex K4Q", c.fileVersion, c.productVersion, "Copyright (C) 2026 Tarvell", false, "", ""};
        scripts.Add(IDD_ABOUTBOX, [&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_ABOUT_PRODUCT), "Orvex K4Q");
            EXPECT_EQ(d.GetDlgItemText(IDC_ABOUT_VERSION), c.shown);
            EXPECT_EQ(d.GetDlgItemText(IDC_ABOUT_COPYRIGHT), "Copyright (C) 2026 Tarvell");
            for (int id = IDC_ABOUT_STUDY; id <= IDC_ABOUT_PAIR3VERSION; ++id)
                EXPECT_EQ(d.GetDlgItemText(id), "") << id;
            d.OnOK();
        });
        CAboutDlg dlg(texts);
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
}

} // namespace
