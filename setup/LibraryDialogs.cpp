// The templates of the detector and dye library dialogs.

#include "CSHDetectorManagerDlg.h"
#include "CSHDyeManagerDlg.h"
#include "CSHNewDetectorDlg.h"
#include "CSHNotUniqueDlg.h"

// Builds each template in code and registers it under the module name "setup". Rectangles are
// left, top, right, bottom inside the template's size, and the outer controls keep a margin of 7:
// in a width of 160 the right edge is 153.
void RegisterLibraryDialogs()
{
    // The initialiser of a static local runs at the first call only, so later calls register
    // nothing again. C++ also makes a second thread wait until the first has finished.
    static const bool once = [] {
        DialogTemplate dyes;
        dyes.id = IDD_DYE_MANAGER;
        dyes.caption = "Dye Manager";
        dyes.size = CSize(160, 150);
        // Done carries IDOK and there is no Cancel button. Captions that code need not address
        // have the id -1, here and in the other templates.
        dyes.controls = {
            {ControlKind::GroupBox, -1, "Dye Name:", CRect(7, 7, 100, 143), 0},
            {ControlKind::ListBox, IDC_DYE_LIST, "", CRect(14, 20, 94, 137), ctl::SORT},
            {ControlKind::Button, IDC_DYE_ADD, "&Add...", CRect(106, 20, 153, 34), 0},
            {ControlKind::Button, IDC_DYE_REMOVE, "&Remove", CRect(106, 40, 153, 54), 0},
            {ControlKind::Button, IDOK, "Done", CRect(106, 129, 153, 143), ctl::DEFAULT},
        };
        orvex::fw::RegisterDialogTemplate("setup", dyes);

        DialogTemplate add;
        add.id = IDD_ADD_DYE;
        add.caption = "Add Dye";
        add.size = CSize(170, 50);
        // The label stands directly before its edit because Win32 dialogs pass a label's mnemonic
        // on to the next control. Keep such pairs together when adding controls.
        add.controls = {
            {ControlKind::Static, -1, "&Name:", CRect(7, 9, 35, 19), 0},
            {ControlKind::Edit, IDC_ADD_DYE_NAME, "", CRect(38, 7, 163, 19), 0},
            {ControlKind::Button, IDOK, "OK", CRect(59, 29, 109, 43), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(113, 29, 163, 43), 0},
        };
        orvex::fw::RegisterDialogTemplate("setup", add);

        DialogTemplate unique;
        unique.id = IDD_NOT_UNIQUE;
        unique.caption = "Detector Not Unique";
        unique.size = CSize(200, 70);
        // The message has an id of its own, unlike the label below it, so its text can be replaced
        // at run time; the wording here is the initial one.
        unique.controls = {
            {ControlKind::Static, IDC_NOT_UNIQUE_TEXT, "Detector already exists.", CRect(35, 9, 193, 27), 0},
            {ControlKind::Static, -1, "&New Name:", CRect(7, 34, 50, 44), 0},
            {ControlKind::Edit, IDC_NOT_UNIQUE_NAME, "", CRect(52, 32, 193, 44), 0},
            {ControlKind::Button, IDOK, "OK", CRect(89, 50, 139, 64), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(143, 50, 193, 64), 0},
        };
        orvex::fw::RegisterDialogTemplate("setup", unique);

        DialogTemplate manager;
        manager.id = IDD_DETECTOR_MANAGER;
        manager.caption = "Detector Manager";
        manager.size = CSize(430, 250);
        manager.controls = {
            {ControlKind::GroupBox, -1, "Detector List", CRect(7, 7, 423, 222), 0},
            {ControlKind::Button, IDC_DM_FILE, "  F&ile", CRect(14, 20, 64, 34), 0},
            {ControlKind::Static, -1, "&Find:", CRect(250, 23, 272, 33), 0},
            {ControlKind::Edit, IDC_DM_FIND, "", CRect(274, 20, 380, 33), 0},
            {ControlKind::Button, IDC_DM_FIND_UP, "", CRect(384, 20, 400, 33), 0},
            {ControlKind::Button, IDC_DM_FIND_DOWN, "", CRect(402, 20, 418, 33), 0},
            {ControlKind::Custom, IDC_DM_GRID, "", CRect(14, 40, 418, 215), 0},
            {ControlKind::Button, IDC_DM_ADD_TO_PLATE, "&Add To Plate Document", CRect(7, 229, 110, 243), 0},
            {ControlKind::Button, IDC_DM_DONE, "&Done", CRect(373, 229, 423, 243), 0},
        };
        orvex::fw::RegisterDialogTemplate("setup", manager);

        DialogTemplate duplicate;
        duplicate.id = IDD_DUPLICATE_DETECTOR;
        duplicate.caption = "Duplicate Detector";
        duplicate.size = CSize(200, 50);
        // Has the layout of the Add Dye box but is 30 wider, with the buttons moved along so that
        // Cancel still ends 7 from the right edge.
        duplicate.controls = {
            {ControlKind::Static, -1, "&Name:", CRect(7, 9, 35, 19), 0},
            {ControlKind::Edit, IDC_DUPLICATE_NAME, "", CRect(38, 7, 193, 19), 0},
            {ControlKind::Button, IDOK, "OK", CRect(89, 29, 139, 43), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(143, 29, 193, 43), 0},
        };
        orvex::fw::RegisterDialogTemplate("setup", duplicate);

        DialogTemplate detector;
        detector.id = IDD_NEW_DETECTOR;
        detector.caption = "New Detector";
        detector.size = CSize(250, 190);
        // Add to Detector Manager and Create Another both start at (7, 169) and overlap, so at
        // most one of them can be visible at a time. The notes edit takes Return as a line break,
        // where the key would otherwise press the default OK. Rows are 18 apart, with labels 2
        // lower than their fields. Each mnemonic is used once, which is why Notes has O and Create
        // Another has E.
        detector.controls = {
            {ControlKind::Static, -1, "&Name:", CRect(7, 9, 70, 19), 0},
            {ControlKind::Edit, IDC_ND_NAME, "", CRect(75, 7, 243, 19), 0},
            {ControlKind::Static, -1, "&Description:", CRect(7, 27, 70, 37), 0},
            {ControlKind::Edit, IDC_ND_DESCRIPTION, "", CRect(75, 25, 243, 37), 0},
            {ControlKind::Static, -1, "&Reporter Dye:", CRect(7, 45, 70, 55), 0},
            {ControlKind::ComboBox, IDC_ND_REPORTER, "", CRect(75, 43, 160, 55), ctl::SORT},
            {ControlKind::Static, -1, "&Quencher Dye:", CRect(7, 63, 70, 73), 0},
            {ControlKind::ComboBox, IDC_ND_QUENCHER, "", CRect(75, 61, 160, 73), ctl::SORT},
            {ControlKind::Static, -1, "&Color:", CRect(7, 81, 70, 91), 0},
            {ControlKind::Button, IDC_ND_COLOR, "", CRect(75, 79, 100, 91), 0},
            {ControlKind::Static, -1, "N&otes:", CRect(7, 99, 70, 109), 0},
            {ControlKind::Edit, IDC_ND_NOTES, "", CRect(75, 97, 243, 145), ctl::MULTILINE | ctl::WANTRETURN},
            {ControlKind::Button, IDC_ND_ADD_TO_MANAGER, "&Add to Detector Manager", CRect(7, 169, 100, 183), 0},
            {ControlKind::Button, IDC_ND_CREATE_ANOTHER, "Cr&eate Another", CRect(7, 169, 80, 183), 0},
            {ControlKind::Button, IDOK, "OK", CRect(139, 169, 189, 183), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(193, 169, 243, 183), 0},
        };
        orvex::fw::RegisterDialogTemplate("setup", detector);
        return true;
    }();
    (void)once;
}
