/*
 * Exercises dialogs built from registered templates by driving the Qt widgets beneath them and
 * checking what the dialog classes report. ValuesDlg carries most of the tests: creating it passes
 * its members to the controls through DoDataExchange, UpdateData(TRUE) brings them back, and
 * mapped notifications append to an event list which the tests clear before the step they examine.
 * Modal tests queue a script under a template id before DoModal, since that call blocks, and queue
 * message box answers in the presenter. The last two parts cover notifications a control handles
 * itself and the scroll messages of a slider.
 */
#include "Dialog.h"
#include "FrameworkTesting.h"
#include "TestEnvironment.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvex::fw;

namespace {

// A window activated by the platform (late on a busy machine).
bool Activated(QWidget* w)
{
    // The long limit costs nothing when all is well, as the wait returns as soon as the window is
    // active.
    return QTest::qWaitForWindowActive(w, orvex::testing::RealTimeMs(std::chrono::seconds(60)));
}

constexpr int IDD_VALUES = 500;
constexpr int IDD_NESTED = 501;
constexpr int IDD_NOSCRIPT = 502;
constexpr int IDD_LISTBOX = 503;
constexpr int IDC_COUNT = 1001, IDC_FACTOR = 1002, IDC_NAME = 1003, IDC_MIXED = 1004;
// The tests name a radio group by its first and last id, so the buttons of one group are numbered
// consecutively: 1005 to 1007 here, 1011 to 1012 for the second group.
constexpr int IDC_RADIO_A = 1005, IDC_RADIO_B = 1006, IDC_RADIO_C = 1007, IDC_LIST = 1008;
constexpr int IDC_APPLY = 1009, IDC_TABS = 1010, IDC_OTHER_A = 1011, IDC_OTHER_B = 1012;
constexpr int IDC_LABEL = 1013;

// The bool exists only so that its initialiser runs: the templates are registered before main
// starts, and a test can then create a dialog by its id alone.
const bool g_registered = [] {
    DialogTemplate t;
    t.id = IDD_VALUES;
    t.caption = "Values";
    t.size = CSize(200, 170);
    // Each entry is kind, id, text, rectangle in dialog units and style. GROUP starts a new radio
    // group that runs until the next GROUP, so A, B and C belong together, as do X and Y. The grab
    // test repeats the dialog's size and the OK button's rectangle as numbers, so change them
    // together.
    t.controls = {
        {ControlKind::Static, IDC_LABEL, "&Count:", CRect(7, 7, 50, 15), 0},
        {ControlKind::Edit, IDC_COUNT, "", CRect(55, 7, 120, 19), 0},
        {ControlKind::Edit, IDC_FACTOR, "", CRect(55, 22, 120, 34), 0},
        {ControlKind::Edit, IDC_NAME, "", CRect(55, 37, 190, 49), 0},
        {ControlKind::CheckBox, IDC_MIXED, "&Mixed", CRect(7, 52, 90, 62), ctl::TRISTATE},
        {ControlKind::RadioButton, IDC_RADIO_A, "A", CRect(7, 65, 40, 75), ctl::GROUP},
        {ControlKind::RadioButton, IDC_RADIO_B, "B", CRect(45, 65, 80, 75), 0},
        {ControlKind::RadioButton, IDC_RADIO_C, "C", CRect(85, 65, 120, 75), 0},
        {ControlKind::RadioButton, IDC_OTHER_A, "X", CRect(7, 78, 40, 88), ctl::GROUP},
        {ControlKind::RadioButton, IDC_OTHER_B, "Y", CRect(45, 78, 80, 88), 0},
        {ControlKind::ComboBox, IDC_LIST, "", CRect(7, 92, 120, 104), ctl::SORT},
        {ControlKind::TabControl, IDC_TABS, "", CRect(7, 108, 190, 140), 0},
        {ControlKind::Button, IDC_APPLY, "&Apply", CRect(7, 148, 57, 162), 0},
        {ControlKind::Button, IDOK, "OK", CRect(80, 148, 130, 162), ctl::DEFAULT},
        {ControlKind::Button, IDCANCEL, "Cancel", CRect(140, 148, 190, 162), 0},
    };
    RegisterDialogTemplate("framework_tests", t);
    DialogTemplate nested;
    nested.id = IDD_NESTED;
    nested.caption = "Nested";
    // The rectangles stay empty because no test looks at this dialog's layout. DEFAULT on OK
    // matters: the nested script ends the dialog with the Return key.
    nested.controls = {{ControlKind::Edit, IDC_NAME, "", {}, 0}, {ControlKind::Button, IDOK, "OK", {}, ctl::DEFAULT}};
    RegisterDialogTemplate("framework_tests", nested);
    DialogTemplate lone;
    lone.id = IDD_NOSCRIPT;
    lone.caption = "Lone";
    lone.controls = {{ControlKind::Button, IDOK, "OK", {}, 0}};
    RegisterDialogTemplate("framework_tests", lone);
    DialogTemplate listBox;
    listBox.id = IDD_LISTBOX;
    listBox.caption = "List";
    listBox.size = CSize(120, 80);
    // There is no SORT style here, so the entries stay in the order they are added and the test
    // can count on row 2 being "three".
    listBox.controls = {{ControlKind::ListBox, IDC_LIST, "", CRect(7, 7, 113, 73), 0}};
    RegisterDialogTemplate("framework_tests", listBox);
    return true;
}();

class ValuesDlg : public CDialog {
public:
    ValuesDlg() : CDialog(IDD_VALUES)
    {
        // The text is read back while the notification is handled, so the event also proves that
        // the new text was in place by then.
        MapNotify(EN_CHANGE, IDC_NAME, [this] { events.push_back("change " + GetDlgItemText(IDC_NAME)); });
        MapNotify(EN_KILLFOCUS, IDC_COUNT, [this] { events.push_back("killfocus count"); });
        // This reads the selection from inside the handler, so the combo must have its new index
        // before it sends the notification.
        MapNotify(CBN_SELENDOK, IDC_LIST, [this] { events.push_back("selendok " + m_list.GetLBText(m_list.GetCurSel())); });
        MapNotify(CBN_SELENDCANCEL, IDC_LIST, [this] { events.push_back("selendcancel"); });
        MapNotify(CBN_CLOSEUP, IDC_LIST, [this] { events.push_back("closeup"); });
        MapNotify(TCN_SELCHANGE, IDC_TABS, [this] { events.push_back("tab " + std::to_string(m_tabs.GetCurSel())); });
        // The event is logged before onApply runs, so it is in the list even while onApply is
        // still busy in a modal dialog.
        MapNotify(BN_CLICKED, IDC_APPLY, [this] {
            events.push_back("apply");
            if (onApply)
                onApply();
        });
    }
    BOOL OnInitDialog() override
    {
        // The base call has to come first: it runs the exchange that binds m_list and m_tabs to
        // their controls, and the lines below use both.
        CDialog::OnInitDialog();
        for (const char* s : {"pear", "apple", "quince"})
            m_list.AddString(s);
        // The exchange in the base call saw a list that was still empty, so the selection is set
        // again now that the entries exist. The index counts sorted entries: 0 apple, 1 pear, 2
        // quince, and -1 selects nothing.
        m_list.SetCurSel(combo);
        m_tabs.InsertItem(0, "First");
        m_tabs.InsertItem(1, "Second");
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        // One list serves both directions, and dx carries which one is running. The two controls
        // are bound ahead of the values, so DDX_CBIndex comes after the binding of the same combo.
        DDX_Control(dx, IDC_LIST, m_list);
        DDX_Control(dx, IDC_TABS, m_tabs);
        DDX_Text(dx, IDC_COUNT, count);
        DDX_Text(dx, IDC_FACTOR, factor);
        DDX_Text(dx, IDC_NAME, name);
        DDX_Check(dx, IDC_MIXED, mixed);
        // Only the first button of the group is named. The value is the position within the group:
        // 0 for A, 1 for B, 2 for C and -1 when none is checked.
        DDX_Radio(dx, IDC_RADIO_A, radio);
        DDX_CBIndex(dx, IDC_LIST, combo);
    }

    CComboBox m_list;
    CTabCtrl m_tabs;
    // Tests expect these defaults in the controls right after creation: 7 as "7", 2.5f as "2.5",
    // radio 1 as button B checked. A changed default breaks those checks.
    int count = 7;
    float factor = 2.5f;
    std::string name = "alpha";
    int mixed = BST_INDETERMINATE;
    int radio = 1;
    int combo = -1;
    std::vector<std::string> events;
    // May stay empty. It is called from within the click, so whatever it opens is finished before
    // the click returns.
    std::function<void()> onApply;
};

// The id must be one the dialog has, because GetDlgItem answers null for an unknown id.
QWidget* Widget(CWnd& dlg, int id) { return dlg.GetDlgItem(id)->GetWidget(); }

class DialogTest : public ::testing::Test {
protected:
    // Makes a test fail when a modal dialog opens without a script, is left open by its script or
    // runs into the watchdog.
    void SetUp() override { scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; }; }
    // The dialog made as a window of its own, shown and active.
    static bool Showing(ValuesDlg& dlg)
    {
        if (!dlg.Create(IDD_VALUES))
            return false;
        QWidget* top = dlg.GetWidget();
        top->show();
        // Qt delivers focus changes only inside an active window, so the focus and Alt key tests
        // depend on this and on the wait that follows.
        QApplication::setActiveWindow(top);
        return Activated(top);
    }
    orvex::testing::StrictPresenter presenter;
    ScriptedModals scripts;
};

TEST_F(DialogTest, ControlsAreReachedByTheirId)
{
    ValuesDlg dlg;
    // The window is created but not shown; reaching controls and moving their values does not need
    // it visible.
    ASSERT_TRUE(dlg.Create(IDD_VALUES));
    ASSERT_NE(dlg.GetDlgItem(IDC_COUNT), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);
    EXPECT_NE(dynamic_cast<CEdit*>(dlg.GetDlgItem(IDC_FACTOR)), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_LIST), &dlg.m_list) << "a bound member answers for its control";
    EXPECT_EQ(dlg.GetDlgItem(IDC_COUNT)->GetDlgCtrlID(), IDC_COUNT);

    EXPECT_EQ(dlg.GetDlgItemText(IDC_COUNT), "7") << "OnInitDialog shows the members";
    dlg.SetDlgItemText(IDC_COUNT, "42");
    EXPECT_EQ(qobject_cast<QLineEdit*>(Widget(dlg, IDC_COUNT))->text(), "42");
    bool ok = false;
    // The flag tells whether the whole text is a number: "42" gives 42 and true, while "4x"
    // further down gives false although it starts with a digit.
    EXPECT_EQ(dlg.GetDlgItemInt(IDC_COUNT, &ok), 42);
    EXPECT_TRUE(ok);
    dlg.SetDlgItemText(IDC_COUNT, "4x");
    dlg.GetDlgItemInt(IDC_COUNT, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_APPLY), "&Apply");
    // In a caption "&&" stands for a plain ampersand and a single "&" marks the underlined letter.
    // The dialog gives the text back as it was set, while the label shows it with the marks
    // resolved.
    dlg.SetDlgItemText(IDC_LABEL, "Fish && &Chips");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_LABEL), "Fish && &Chips");
    EXPECT_EQ(qobject_cast<QLabel*>(Widget(dlg, IDC_LABEL))->text(), "Fish & Chips");

    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_MIXED), BST_INDETERMINATE);
    dlg.CheckDlgButton(IDC_MIXED, BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_MIXED), BST_CHECKED);
    // B was checked at creation because radio is 1, so this also shows that checking C clears the
    // rest of the range.
    dlg.CheckRadioButton(IDC_RADIO_A, IDC_RADIO_C, IDC_RADIO_C);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_RADIO_B), 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_RADIO_C), 1);

    CWnd* apply = dlg.GetDlgItem(IDC_APPLY);
    apply->EnableWindow(FALSE);
    EXPECT_FALSE(apply->IsWindowEnabled());
    EXPECT_FALSE(Widget(dlg, IDC_APPLY)->isEnabled());
    apply->ShowWindow(SW_HIDE);
    EXPECT_FALSE(apply->IsWindowVisible());
}

TEST_F(DialogTest, ControlsNotifyTheirDialog)
{
    ValuesDlg dlg;
    ASSERT_TRUE(Showing(dlg));
    // Creation fills the edit boxes, and text set by code is notified too, so the list has to
    // start empty here.
    dlg.events.clear();

    // Text set by code tells the dialog too, even when it stays the same.
    dlg.SetDlgItemText(IDC_NAME, "beta");
    dlg.SetDlgItemText(IDC_NAME, "beta");
    // Setting the text leaves the cursor at its end and no Shift is held, so the key turns "beta"
    // into "betaa".
    QTest::keyClick(Widget(dlg, IDC_NAME), Qt::Key_A);
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"change beta", "change beta", "change betaa"}));

    dlg.events.clear();
    // The count box takes the focus and loses it again, which must give one event. The factor box
    // has no handler, so its part in this stays silent.
    Widget(dlg, IDC_COUNT)->setFocus();
    Widget(dlg, IDC_FACTOR)->setFocus();
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"killfocus count"}));

    // A click on a disabled button does nothing; a posted command runs
    // whatever state its control is in.
    dlg.events.clear();
    dlg.GetDlgItem(IDC_APPLY)->EnableWindow(FALSE);
    QTest::mouseClick(Widget(dlg, IDC_APPLY), Qt::LeftButton);
    EXPECT_TRUE(dlg.events.empty());
    dlg.GetDlgItem(IDC_APPLY)->ShowWindow(SW_HIDE);
    // The low word carries the control id and the high word the notification code. Posting only
    // queues the command, which is why the list is still empty until ProcessPosted runs.
    dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED), 0);
    EXPECT_TRUE(dlg.events.empty());
    ProcessPosted();
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"apply"}));
    dlg.GetDlgItem(IDC_APPLY)->EnableWindow(TRUE);
    dlg.GetDlgItem(IDC_APPLY)->ShowWindow(SW_SHOW);
    dlg.events.clear();
    QTest::mouseClick(Widget(dlg, IDC_APPLY), Qt::LeftButton);
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"apply"}));

    // Tabs: a user's change notifies, the code's does not.
    dlg.events.clear();
    // Moves to the second tab first, so that the click on the first one is a real change; a click
    // on the current tab would change nothing.
    dlg.m_tabs.SetCurSel(1);
    auto* bar = Widget(dlg, IDC_TABS)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"tab 0"}));
    EXPECT_EQ(dlg.m_tabs.GetCurSel(), 0);
}

// A list box tells its dialog of every selection the user makes, by keys
// as by the mouse, and of none the program makes.
TEST_F(DialogTest, AListBoxTellsTheUsersSelectionsByKeysAndMouse)
{
    class ListDlg : public CDialog {
    public:
        ListDlg() : CDialog(IDD_LISTBOX)
        {
            // Logs the text of the selected row, so an event shows both that the dialog was told
            // and that the selection had already moved.
            MapNotify(LBN_SELCHANGE, IDC_LIST, [this] { events.push_back(m_list.GetText(m_list.GetCurSel())); });
        }
        void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_LIST, m_list); }
        CListBox m_list;
        std::vector<std::string> events;
    } dlg;
    ASSERT_TRUE(dlg.Create(IDD_LISTBOX));
    QWidget* top = dlg.GetWidget();
    top->show();
    QApplication::setActiveWindow(top);
    ASSERT_TRUE(Activated(top));
    auto* list = qobject_cast<QListWidget*>(Widget(dlg, IDC_LIST));
    ASSERT_NE(list, nullptr);

    for (const char* s : {"one", "two", "three", "four"})
        dlg.m_list.AddString(s);
    dlg.m_list.SetCurSel(1);
    // Clearing a list that has a selected row changes the current row in the widget as well, and
    // that must stay as silent as the calls around it.
    dlg.m_list.ResetContent();
    for (const char* s : {"one", "two", "three", "four"})
        dlg.m_list.AddString(s);
    dlg.m_list.SetCurSel(0);
    EXPECT_TRUE(dlg.events.empty()) << "the program's own changes were told";

    list->setFocus();
    // From row 0 the keys go Down to two, Down to three, End to four, Up to three and Home to one.
    // The click on row 2 then adds the last three.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_Home})
        QTest::keyClick(list, key);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"two", "three", "four", "three", "one", "three"}));
    EXPECT_EQ(dlg.m_list.GetCurSel(), 2);
    dlg.DestroyWindow();
}

// A dialog's underlined letters with Alt, from an edit box of it: the
// button is clicked once, after the key; a new text brings a new letter
// and takes the old one away; the greyed check box is left alone.
TEST_F(DialogTest, AltAndAButtonsLetterClicksItOnceWhateverItsTextBecomes)
{
    ValuesDlg dlg;
    ASSERT_TRUE(Showing(dlg));
    QWidget* top = dlg.GetWidget();
    QWidget* name = Widget(dlg, IDC_NAME);
    name->setFocus();
    // Returns how many times Apply was clicked by one Alt key press. The key goes to whichever
    // widget has the focus, so callers set the focus first.
    const auto press = [&](Qt::Key key) {
        dlg.events.clear();
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        // A button clicked by its letter shows pressed until its click.
        const auto pressed = top->findChildren<QAbstractButton*>();
        EXPECT_TRUE(orvex::testing::WaitUntil(
            [&] { return std::none_of(pressed.begin(), pressed.end(), [](auto* b) { return b->isDown(); }); },
            [] { QCoreApplication::processEvents(); }));
        // Runs whatever is still queued, so that a second click from the same key would be counted
        // too.
        ProcessPosted();
        return std::count(dlg.events.begin(), dlg.events.end(), "apply");
    };
    EXPECT_EQ(press(Qt::Key_A), 1);
    EXPECT_EQ(QApplication::focusWidget(), Widget(dlg, IDC_APPLY));

    // The underlined letter moves from A to D, so from here on Alt+A must find nothing.
    dlg.SetDlgItemText(IDC_APPLY, "Re&do");
    // The first press moved the focus to the button, so it is put back into the edit box.
    name->setFocus();
    EXPECT_EQ(press(Qt::Key_A), 0) << "the old letter still clicks";
    EXPECT_EQ(press(Qt::Key_D), 1);

    auto* mixed = static_cast<QAbstractButton*>(Widget(dlg, IDC_MIXED));
    const Qt::CheckState before = static_cast<QCheckBox*>(mixed)->checkState();
    dlg.GetDlgItem(IDC_MIXED)->EnableWindow(FALSE);
    name->setFocus();
    // The count is ignored here: M belongs to the check box, and what counts is that its state
    // stays as it was.
    press(Qt::Key_M);
    EXPECT_EQ(static_cast<QCheckBox*>(mixed)->checkState(), before);
}

TEST_F(DialogTest, ComboSelectionIsConfirmedOrCancelled)
{
    ValuesDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_VALUES));
    dlg.GetWidget()->show();
    QApplication::setActiveWindow(dlg.GetWidget());
    ASSERT_TRUE(Activated(dlg.GetWidget()));
    EXPECT_EQ(dlg.m_list.GetLBText(0), "apple") << "a sorted combo keeps its entries sorted";
    EXPECT_EQ(dlg.m_list.GetLBText(2), "quince");
    dlg.events.clear();

    // Only the selection notifications matter here (the offscreen platform
    // moves the focus around popups in its own way).
    auto selections = [&] {
        // Keeps the events that begin with "sel", which are "selendok ..." and "selendcancel", and
        // drops the closeup, focus and text events.
        std::vector<std::string> out;
        for (const auto& e : dlg.events)
            if (e.rfind("sel", 0) == 0)
                out.push_back(e);
        return out;
    };
    // The list's closing is told last: what it means has been told by then.
    auto closed = [&] {
        // The closing may be told only after hidePopup has returned, so events are processed until
        // it arrives. Checking the selections before that could be too early.
        return orvex::testing::WaitUntil(
            [&] { return std::find(dlg.events.begin(), dlg.events.end(), "closeup") != dlg.events.end(); },
            [] { QCoreApplication::processEvents(); });
    };
    auto* combo = qobject_cast<QComboBox*>(Widget(dlg, IDC_LIST));
    // The list is opened and closed with no entry chosen, which counts as cancelling.
    combo->showPopup();
    combo->hidePopup();
    ASSERT_TRUE(closed());
    EXPECT_EQ(selections(), (std::vector<std::string>{"selendcancel"}));

    dlg.events.clear();
    combo->showPopup();
    combo->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the user,
    // so the test emits it itself. Index 1 is pear in the sorted list.
    emit combo->activated(1);
    combo->hidePopup();
    ASSERT_TRUE(closed());
    EXPECT_EQ(selections(), (std::vector<std::string>{"selendok pear"}));
}

TEST_F(DialogTest, UpdateDataExchangesEveryKindInTheCLocale)
{
    ValuesDlg dlg;
    // Must be set before Create, as the member is read while the dialog is being initialised; 2
    // selects quince.
    dlg.combo = 2;
    ASSERT_TRUE(dlg.Create(IDD_VALUES));
    EXPECT_EQ(dlg.GetDlgItemText(IDC_FACTOR), "2.5");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_NAME), "alpha");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_RADIO_B), 1);
    EXPECT_EQ(dlg.m_list.GetCurSel(), 2);

    // Blanks around a number are accepted, so this reads as -12.
    dlg.SetDlgItemText(IDC_COUNT, " -12 ");
    dlg.SetDlgItemText(IDC_FACTOR, "0.125");
    dlg.SetDlgItemText(IDC_NAME, "gamma delta");
    dlg.CheckDlgButton(IDC_MIXED, BST_UNCHECKED);
    dlg.CheckRadioButton(IDC_RADIO_A, IDC_RADIO_C, IDC_RADIO_A);
    // Checking Y must leave the first group alone; radio is still expected to come back as 0.
    dlg.CheckRadioButton(IDC_OTHER_A, IDC_OTHER_B, IDC_OTHER_B); // another group
    dlg.m_list.SetCurSel(0);
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.count, -12);
    EXPECT_FLOAT_EQ(dlg.factor, 0.125f);
    EXPECT_EQ(dlg.name, "gamma delta");
    EXPECT_EQ(dlg.mixed, BST_UNCHECKED);
    EXPECT_EQ(dlg.radio, 0);
    EXPECT_EQ(dlg.combo, 0);

    // No button in the range has id 0, so the call clears all three.
    dlg.CheckRadioButton(IDC_RADIO_A, IDC_RADIO_C, 0);
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.radio, -1) << "no button of the group checked";
}

TEST_F(DialogTest, AParseFailureShowsOneMessageAndKeepsTheDialogOpen)
{
    // Each case spoils one field: trailing text, an empty box, a comma where the C locale wants a
    // point, a number beyond the 2147483647 a 32-bit int holds, a letter, and a fraction where a
    // whole number belongs.
    struct Case {
        const char* count;
        const char* factor;
    } bad[] = {{"12a", "1"}, {"", "1"}, {"1", "1,5"}, {"99999999999", "1"}, {"1", "x"}, {"1.5", "1"}};
    for (const Case& c : bad) {
        ValuesDlg dlg;
        scripts.Add(IDD_VALUES, [&](CDialog& d) {
            d.SetDlgItemText(IDC_COUNT, c.count);
            d.SetDlgItemText(IDC_FACTOR, c.factor);
            // The answer has to be queued before the click, because the message box opens and is
            // answered inside it.
            presenter.ScriptAnswer(IDOK);
            QTest::mouseClick(Widget(d, IDOK), Qt::LeftButton);
            EXPECT_TRUE(d.GetWidget()->isVisible()) << c.count << " " << c.factor;
            // With both texts repaired the second OK closes the dialog, which is how DoModal comes
            // to return IDOK.
            d.SetDlgItemText(IDC_COUNT, "12");
            d.SetDlgItemText(IDC_FACTOR, "1.5");
            QTest::mouseClick(Widget(d, IDOK), Qt::LeftButton);
        });
        // The presenter lasts for the whole test, so the boxes of the previous case are dropped
        // before the count of one is checked.
        presenter.Clear();
        EXPECT_EQ(dlg.DoModal(), IDOK);
        ASSERT_EQ(presenter.MessageBoxes().size(), 1u) << c.count << " " << c.factor;
        EXPECT_EQ(presenter.MessageBoxes()[0].text, kParseFailureText);
        EXPECT_EQ(dlg.count, 12);
        EXPECT_FLOAT_EQ(dlg.factor, 1.5f);
    }
}

// Its name is filled from the edit box when the dialog ends with OK, so the caller can read it
// after DoModal returns.
class NestedDlg : public CDialog {
public:
    NestedDlg() : CDialog(IDD_NESTED) {}
    std::string name;
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NAME, name); }
};

TEST_F(DialogTest, NestedDialogsRunTheirScriptsInOrder)
{
    ValuesDlg outer;
    std::string nestedName;
    // Runs inside the click on Apply in the outer script. The nested dialog and the message box
    // are therefore both over before that script reaches its Escape key.
    outer.onApply = [&] {
        NestedDlg inner;
        if (inner.DoModal() == IDOK)
            nestedName = inner.name;
        orvex::Presenter().MessageBox(outer.GetWidget(), "Applied " + nestedName, "K4Q KVR", orvex::mb::OKCANCEL);
    };
    scripts.Add(IDD_VALUES, [&](CDialog& d) {
        QTest::mouseClick(Widget(d, IDC_APPLY), Qt::LeftButton); // opens the nested one
        QTest::keyClick(d.GetWidget(), Qt::Key_Escape);
    });
    scripts.Add(IDD_NESTED, [&](CDialog& d) {
        QTest::keyClicks(Widget(d, IDC_NAME), "inner");
        QTest::keyClick(d.GetWidget(), Qt::Key_Return);
    });
    // Answers the box shown by onApply, which ignores the result; the IDCANCEL of the outer dialog
    // comes from the Escape key.
    presenter.ScriptAnswer(IDCANCEL);
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(nestedName, "inner");
    // The order is that of starting: the nested script finishes first but is listed second.
    EXPECT_EQ(scripts.Ran(), (std::vector<int>{IDD_VALUES, IDD_NESTED}));
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text, "Applied inner");
    EXPECT_EQ(scripts.Pending(), 0);
}

TEST_F(DialogTest, UnscriptedOpenOrHangingDialogsFailInsteadOfHanging)
{
    std::vector<std::string> failures;
    // A second set of scripts takes over from the fixture's, so the expected failures are
    // collected in a list instead of failing this test.
    ScriptedModals own;
    own.onFailure = [&](const std::string& what) { failures.push_back(what); };
    // Keeps the hanging case short; the last script would otherwise wait much longer for its
    // dialog to close.
    own.watchdogMs = 100;

    CDialog lone(IDD_NOSCRIPT);
    EXPECT_EQ(lone.DoModal(), IDCANCEL);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("without a script"), std::string::npos);

    // This script returns without closing anything, so the dialog has to be ended for it, again as
    // a cancel.
    own.Add(IDD_NOSCRIPT, [](CDialog&) {});
    EXPECT_EQ(lone.DoModal(), IDCANCEL);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[1].find("left it open"), std::string::npos);

    own.Add(IDD_NOSCRIPT, [](CDialog& d) {
        // Waits for something that never comes.
        QWidget* w = d.GetWidget();
        orvex::testing::WaitUntil([w] { return !w->isVisible(); }, [] { QCoreApplication::processEvents(); });
    });
    EXPECT_EQ(lone.DoModal(), IDCANCEL);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[2].find("watchdog"), std::string::npos);

    // No template is registered under this id. The result -1 differs from IDCANCEL, so a caller
    // can tell a dialog that never opened from one the user cancelled.
    CDialog missing(4711);
    EXPECT_EQ(missing.DoModal(), -1) << "no template, no dialog";
}

TEST_F(DialogTest, ADialogCanBeGrabbedToAnImage)
{
    ValuesDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_VALUES));
    // The rectangle repeats the template's size of 200 by 170 units, and the template itself is
    // passed along for the conversion to pixels.
    const CRect expected = DialogUnitsToPixels(*FindDialogTemplate(IDD_VALUES), CRect(0, 0, 200, 170));
    EXPECT_EQ(dlg.GetWidget()->width(), expected.Width());
    const QImage shot = dlg.GetWidget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString(ORVEX_FRAMEWORK_TEST_OUT) + "/values-dialog.png"));
    // The OK button sits where its dialog units put it.
    const CRect ok = DialogUnitsToPixels(*FindDialogTemplate(IDD_VALUES), CRect(80, 148, 130, 162));
    // QRect takes a width and height where CRect stores right and bottom edges, hence the
    // conversion. In dialog units the button is 50 wide and 14 high.
    EXPECT_EQ(Widget(dlg, IDOK)->geometry(), QRect(ok.left, ok.top, ok.Width(), ok.Height()));
}

} // namespace

namespace {

// An in-place edit that commits itself when it loses the focus and hides on
// Enter, inside a plain parent window that also watches its own table.
class InPlaceEdit : public CEdit {
public:
    InPlaceEdit()
    {
        // The control listens to its own loss of focus here; Host maps the same notification for
        // the same id to show that it does not get through.
        MapReflect(EN_KILLFOCUS, [this] { ++commits; });
        // Return does not commit by itself. It hides the edit, a hidden widget loses the focus,
        // and that loss is what raises commits.
        MapMessage(WM_KEYDOWN, [this](WPARAM vk, LPARAM) {
            if (vk == VK_RETURN)
                ShowWindow(SW_HIDE);
            return 0;
        });
    }
    int commits = 0;
};

class Host : public CWnd {
public:
    Host()
    {
        MapNotify(EN_KILLFOCUS, 60, [this] { ++parentHeard; });
    }
    int parentHeard = 0;
};

TEST(Reflection, AControlHandlesItsOwnNotificationFirst)
{
    Host host;
    ASSERT_TRUE(host.Create(nullptr, CRect(0, 0, 200, 100)));
    InPlaceEdit edit;
    ASSERT_TRUE(edit.Create(0, CRect(10, 10, 60, 22), &host, 60));
    // Gives the focus another place to go when the first edit hides.
    CEdit other;
    ASSERT_TRUE(other.Create(0, CRect(10, 40, 60, 52), &host, 61));
    EXPECT_EQ(host.GetDlgItem(60), &edit);
    QApplication::setActiveWindow(host.GetWidget());
    ASSERT_TRUE(Activated(host.GetWidget()));

    edit.SetWindowText("95.0");
    edit.SetFocus();
    // The range from 0 to -1 selects the whole text.
    edit.SetSel(0, -1);
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit.GetWidget())->selectedText(), "95.0");
    ASSERT_TRUE(edit.GetWidget()->hasFocus());
    QTest::keyClick(edit.GetWidget(), Qt::Key_Return); // hides, so the focus moves on
    EXPECT_FALSE(edit.IsWindowVisible());
    EXPECT_EQ(edit.commits, 1);
    EXPECT_EQ(host.parentHeard, 0) << "a reflected notification stops at the control";

    edit.DestroyWindow();
    EXPECT_EQ(host.GetDlgItem(60), nullptr) << "a gone child is no longer found by its id";
}

} // namespace

namespace {

// A strip with a slider, counting what it is told.
class SliderStrip : public CDialog {
public:
    SliderStrip()
    {
        DialogTemplate t;
        t.id = 503;
        t.child = true;
        t.size = CSize(120, 20);
        t.controls = {{ControlKind::Slider, 1020, "", CRect(2, 2, 118, 14), 0}};
        // The template is handed to this dialog directly and not registered, so its id 503 does
        // not clash with the list box template registered under the same number.
        SetTemplate(t);
        MapMessage(WM_HSCROLL, [this](WPARAM w, LPARAM) {
            // The low word of the message is the scroll code and the high word the slider
            // position, so a step to 8 is logged as TB_THUMBPOSITION and 8.
            told.push_back({LOWORD(w), HIWORD(w)});
            return LRESULT(0);
        });
    }
    std::vector<std::pair<int, int>> told;
};

} // namespace

TEST(Slider, OnlyTheUsersMovesAreToldAsHorizontalScrolls)
{
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 300, 100), 0, true));
    SliderStrip strip;
    ASSERT_TRUE(strip.Create(503, &parent));
    auto* slider = dynamic_cast<CSliderCtrl*>(strip.GetDlgItem(1020));
    ASSERT_NE(slider, nullptr);
    slider->SetRange(1, 40);
    slider->SetPos(7);
    EXPECT_EQ(slider->GetRangeMin(), 1);
    EXPECT_EQ(slider->GetRangeMax(), 40);
    EXPECT_EQ(slider->GetPos(), 7);
    EXPECT_TRUE(strip.told.empty()) << "the code's own settings are not told";
    // Qt's own slider would keep the lower argument, 5, for a reversed range; here the upper one,
    // 2, is expected.
    slider->SetRange(5, 2);
    EXPECT_EQ(slider->GetRangeMin(), 2) << "a reversed range is the upper end alone";
    // The reversed range left 2 as the only position, so both range and position are set again
    // before the key test.
    slider->SetRange(1, 40);
    slider->SetPos(7);
    // One step to the right goes from 7 to 8. Finding a single entry afterwards also shows that
    // the settings just above were not told.
    QTest::keyClick(slider->GetWidget(), Qt::Key_Right);
    ASSERT_EQ(strip.told.size(), 1u);
    EXPECT_EQ(strip.told[0], (std::pair<int, int>{TB_THUMBPOSITION, 8}));
    EXPECT_EQ(slider->GetPos(), 8);
    slider->EnableWindow(FALSE);
    QTest::keyClick(slider->GetWidget(), Qt::Key_Right);
    EXPECT_EQ(strip.told.size(), 1u) << "a disabled slider does not move";
    strip.DestroyWindow();
    parent.DestroyWindow();
}
