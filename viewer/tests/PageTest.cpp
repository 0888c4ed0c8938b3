/*
 * Drives the control's dialogs and its context menu without a user. A test gives modals a function
 * for a dialog id, then calls what opens the dialog; the function runs while the dialog is open,
 * checks its items, clicks, and closes it with EndDialog or OK. For menus a runner takes the
 * popup's place, notes its items and answers with a queued command. Scripts and answers therefore
 * have to be queued before the call that uses them.
 */
#include "Tiffscope.h"
#include "ViewerSupport.h"

#include "Dialog.h"
#include "Menu.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace viewertest;
using namespace orvex::viewer;

namespace {

class PageTest : public ViewerTest {
protected:
    // The screen depth is set through a free function, not on a control, so without this an 8-bit
    // depth would outlast the test that set it.
    ~PageTest() override { SetScreenDepthForTesting(0); }
    // Made anew with the fixture for each test, so scripts do not carry over from one test to the
    // next.
    orvex::fw::ScriptedModals modals;

    static bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled() != 0; }
    // On the box itself, which a click at the centre of a wide control misses.
    static void Click(CDialog& d, int id)
    {
        QWidget* w = d.GetDlgItem(id)->GetWidget();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
    }
};

// Three rules are behind the table: the range fields need auto contrast and lock both off, the
// lock box needs auto contrast off, and the threshold field follows show saturation alone. A case
// is the three settings followed by the three states expected from them.
TEST_F(PageTest, EnablingFollowsAutoContrastLockRangeAndShowSaturation)
{
    struct Case {
        bool autoContrast, lock, saturation;
        bool range, lockEnabled, threshold;
    };
    const Case cases[] = {
        {true, false, true, false, false, true},
        {true, true, false, false, false, false},
        {false, false, true, true, true, true},
        {false, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.autoContrast) + std::to_string(c.lock) + std::to_string(c.saturation));
        CTiffscopeCtrl control;
        control.SetAutoContrast(c.autoContrast);
        control.SetLockRange(c.lock);
        control.SetShowSaturation(c.saturation);
        modals.Add(IDD_PROPPAGE_TIFFSCOPE, [&](CDialog& d) {
            EXPECT_EQ(Enabled(d, IDC_MIN_DISPLAY), c.range);
            EXPECT_EQ(Enabled(d, IDC_MAX_DISPLAY), c.range);
            EXPECT_EQ(Enabled(d, IDC_LOCK_RANGE), c.lockEnabled);
            EXPECT_EQ(Enabled(d, IDC_SAT_THRESHOLD), c.threshold);
            // The clicks follow the same rules from the boxes' new states.
            Click(d, IDC_AUTO_CONTRAST);
            const bool lockNow = d.IsDlgButtonChecked(IDC_LOCK_RANGE) != 0;
            const bool autoNow = !c.autoContrast;
            EXPECT_EQ(Enabled(d, IDC_LOCK_RANGE), !autoNow);
            EXPECT_EQ(Enabled(d, IDC_MIN_DISPLAY), !autoNow && !lockNow);
            // The lock box takes clicks only while auto contrast is off. Its click turns the lock
            // round, so the range fields are enabled afterwards exactly if the lock was on before:
            // from {true, false, true}, auto contrast goes off, the lock goes on and the fields
            // are disabled.
            if (!autoNow) {
                Click(d, IDC_LOCK_RANGE);
                EXPECT_EQ(Enabled(d, IDC_MAX_DISPLAY), lockNow);
            }
            Click(d, IDC_SHOW_SATURATION);
            EXPECT_EQ(Enabled(d, IDC_SAT_THRESHOLD), !c.saturation);
            // Ends the dialog; the code given here is what RunPropertyPage returns.
            d.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(RunPropertyPage(control), IDCANCEL);
        // Cancel wrote nothing back.
        EXPECT_EQ(control.GetAutoContrast(), c.autoContrast);
        EXPECT_EQ(control.GetShowSaturation(), c.saturation);
    }
}

TEST_F(PageTest, OkWritesThePropertiesAndBadNumbersKeepThePageOpen)
{
    Hosted h(640, 480);
    // Auto contrast off keeps the range fields and the lock box enabled, which the click on the
    // lock below needs.
    h.control->SetAutoContrast(false);
    modals.Add(IDD_PROPPAGE_TIFFSCOPE, [&](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "General");
        EXPECT_EQ(d.GetDlgItemText(IDC_MIN_DISPLAY), "0");
        EXPECT_EQ(d.GetDlgItemText(IDC_SAT_THRESHOLD), "4000");
        // No number, a sign without digits, and a number too large for a 32-bit int.
        for (const char* bad : {"abc", "-", "123456789012"}) {
            // Pressing OK with bad text brings up a message box, so its answer is queued first.
            presenter.ScriptAnswer(IDOK);
            d.SetDlgItemText(IDC_MAX_DISPLAY, bad);
            d.OnNotify(BN_CLICKED, IDOK);
            EXPECT_TRUE(CWnd::IsWindow(d.GetSafeHwnd())) << bad;
            // back() needs at least one entry, so the script stops here if no message came up.
            ASSERT_FALSE(presenter.MessageBoxes().empty());
            EXPECT_EQ(presenter.MessageBoxes().back().text, orvex::fw::kParseFailureText);
        }
        d.SetDlgItemText(IDC_MIN_DISPLAY, "100");
        d.SetDlgItemText(IDC_MAX_DISPLAY, "1100");
        d.SetDlgItemText(IDC_SAT_THRESHOLD, "3000");
        // A click turns a box round: colorize goes on, zoom, which starts on, goes off, and the
        // lock goes on.
        Click(d, IDC_COLORIZE);
        Click(d, IDC_ZOOM);
        // The lock disables the range fields, yet the numbers entered before it are still written
        // on OK.
        Click(d, IDC_LOCK_RANGE);
        d.OnNotify(BN_CLICKED, IDOK);
    });
    EXPECT_EQ(RunPropertyPage(*h.control), IDOK);
    EXPECT_EQ(h.control->GetDisplayMin(), 100);
    EXPECT_EQ(h.control->GetDisplayMax(), 1100);
    EXPECT_EQ(h.control->GetSaturationThreshold(), 3000);
    EXPECT_TRUE(h.control->GetColorize());
    EXPECT_FALSE(h.control->GetZoom());
    EXPECT_TRUE(h.control->GetLockRange());
    EXPECT_FALSE(h.control->GetAutoContrast());
    // The control must accept input again after the modal page has closed.
    EXPECT_TRUE(h.control->isEnabled());
}

TEST_F(PageTest, AnEightBitScreenHidesTheColourControls)
{
    // Has to come before RunPropertyPage, which opens the page and runs the checks.
    SetScreenDepthForTesting(8);
    CTiffscopeCtrl control;
    modals.Add(IDD_PROPPAGE_TIFFSCOPE, [&](CDialog& d) {
        // isVisibleTo asks whether an item would show if the dialog did, so the result does not
        // depend on the dialog being on the screen.
        for (int id : {IDC_SAT_THRESHOLD, IDC_COLORIZE, IDC_SHOW_SATURATION})
            EXPECT_FALSE(d.GetDlgItem(id)->GetWidget()->isVisibleTo(d.GetWidget())) << id;
        EXPECT_TRUE(d.GetDlgItem(IDC_ZOOM)->GetWidget()->isVisibleTo(d.GetWidget()));
        // For the label it is the text that goes.
        EXPECT_EQ(d.GetDlgItemText(IDC_SAT_LABEL), "");
        d.EndDialog(IDCANCEL);
    });
    RunPropertyPage(control);
}

TEST_F(PageTest, TheContextMenuOffersWhatTheControlCanDo)
{
    struct Shown {
        std::vector<MenuItem> items;
    };
    std::vector<Shown> shown;
    std::deque<UINT> answers;
    // The items are copied while the popup is open, so they can be checked after it has gone. An
    // empty queue answers 0, which chooses nothing.
    auto previous = orvex::fw::SetPopupMenuRunner([&](HMENU popup, int, int, QWidget*) -> UINT {
        shown.push_back({CMenu::FromHandle(popup)->Items()});
        const UINT a = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return a;
    });
    auto rightClick = [](Hosted& h) { QTest::mouseClick(h.control, Qt::RightButton, Qt::NoModifier, {30, 30}); };

    Hosted h(640, 480);
    rightClick(h);
    ASSERT_EQ(shown.size(), 1u);
    // Refers into shown, so it is good only until the next right click adds an entry and may move
    // the others.
    const std::vector<MenuItem>& before = shown[0].items;
    ASSERT_EQ(before.size(), 5u);
    const std::pair<UINT, const char*> order[] = {{ID_LOAD, "Load..."},
                                                  {ID_SAVE_AS, "Save As..."},
                                                  {ID_DISPLAY_PROPERTIES, "Display Properties..."},
                                                  {0, ""},
                                                  {ID_SHOW_MASK, "Show Mask..."}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(before[i].id, order[i].first);
        EXPECT_EQ(before[i].text, order[i].second);
    }
    EXPECT_TRUE(before[3].flags & MF_SEPARATOR);
    // Without an image there is nothing to save and nothing to lay a mask on, so those two entries
    // are greyed while loading is offered.
    EXPECT_FALSE(before[0].flags & MF_GRAYED);
    EXPECT_TRUE(before[1].flags & MF_GRAYED);
    EXPECT_TRUE(before[4].flags & MF_GRAYED);

    // With an image and a mask: everything enabled, the mask checked.
    auto frame = MakeFrame(640, 240, [](int, int) { return uint16_t(9); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    const std::string maskPath = (Base() / "plate.aoi").string();
    ASSERT_TRUE(WriteMaskFile(maskPath, *NinetySixWellMask()));
    ASSERT_TRUE(h.control->AddMaskFromFile(QString::fromStdString(maskPath)));
    rightClick(h);
    const std::vector<MenuItem>& after = shown.back().items;
    EXPECT_FALSE(after[1].flags & MF_GRAYED);
    EXPECT_FALSE(after[4].flags & MF_GRAYED);
    EXPECT_TRUE(after[4].flags & MF_CHECKED);

    // "Show Mask..." with a mask shown takes it away; "Display Properties..."
    // opens the page.
    answers = {ID_SHOW_MASK, ID_DISPLAY_PROPERTIES};
    // Each right click takes one answer from the front of the queue: this one hides the mask, the
    // next opens the page.
    rightClick(h);
    EXPECT_FALSE(h.control->MasksShown());
    modals.Add(IDD_PROPPAGE_TIFFSCOPE, [](CDialog& d) { d.EndDialog(IDCANCEL); });
    rightClick(h);
    EXPECT_EQ(modals.Ran(), std::vector<int>{IDD_PROPPAGE_TIFFSCOPE});
    // "Show Mask..." without a mask asks for a file; "Load..." for an image.
    answers = {ID_SHOW_MASK, ID_LOAD};
    presenter.ScriptFilePick({maskPath});
    rightClick(h);
    EXPECT_TRUE(h.control->MasksShown());
    // The file dialog is cancelled, and the image shown before must still be there.
    presenter.ScriptFileDialog({orvex::IDCANCEL, {}, false});
    rightClick(h);
    EXPECT_TRUE(h.control->ImageShown());
    // The runner holds references to shown and answers, so it must be replaced before they go out
    // of scope.
    orvex::fw::SetPopupMenuRunner(previous);
}

TEST_F(PageTest, TheAboutBoxIsDialogOneWithOk)
{
    CTiffscopeCtrl control;
    modals.Add(IDD_ABOUTBOX_TIFFSCOPE, [](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "About Tiffscope Control");
        EXPECT_NE(d.GetDlgItem(IDOK), nullptr);
        d.OnNotify(BN_CLICKED, IDOK);
    });
    // -552 is the standard dispatch id of a control's About box. The script above presses OK, so
    // the dialog closes and Invoke can return 0.
    orvex::fw::DispValue result;
    EXPECT_EQ(control.Invoke(-552, orvex::fw::DISPATCH_METHOD, {}, &result), 0);
}

} // namespace
