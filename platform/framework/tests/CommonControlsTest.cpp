#include "CommonControls.h"
#include "FrameworkTesting.h"
#include "TestSupport.h"

#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvex::fw;

namespace {

constexpr int IDD_COMMON = 520;
constexpr int IDC_EXPOSURE = 1101, IDC_SPIN = 1102, IDC_BAR = 1103, IDC_PLAIN = 1104, IDC_PLAIN_SPIN = 1105;

// The exposure dialog of the tests: the spin beside the exposure edit
// doubles and halves the exposure itself and refuses the control's own
// step; a second spin moves on its own beside its buddy.
class CommonDlg : public CDialog {
public:
    CommonDlg() : CDialog(IDD_COMMON)
    {
        DialogTemplate t;
        t.id = IDD_COMMON;
        t.caption = "Common";
        t.size = CSize(200, 90);
        t.controls = {
            {ControlKind::Edit, IDC_EXPOSURE, "", CRect(7, 7, 60, 19), 0},
            {ControlKind::Custom, IDC_SPIN, "", CRect(60, 7, 70, 19), 0},
            {ControlKind::Edit, IDC_PLAIN, "", CRect(80, 7, 130, 19), 0},
            {ControlKind::Custom, IDC_PLAIN_SPIN, "", CRect(130, 7, 140, 19), 0},
            {ControlKind::Custom, IDC_BAR, "", CRect(7, 30, 190, 40), 0},
            {ControlKind::Button, IDOK, "OK", CRect(80, 70, 130, 84), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(140, 70, 190, 84), 0},
        };
        SetTemplate(t);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        spin.CreateInPlaceOf(0, this, IDC_SPIN);
        spin.SetBuddy(GetDlgItem(IDC_EXPOSURE));
        spin.SetRange32(0, 20480);
        plain.CreateInPlaceOf(updown::SETBUDDYINT, this, IDC_PLAIN_SPIN);
        plain.SetBuddy(GetDlgItem(IDC_PLAIN));
        plain.SetRange32(0, 3);
        bar.CreateInPlaceOf(progress::SMOOTH, this, IDC_BAR);
        return TRUE;
    }
    bool OnNotify(int code, int id, NMHDR* header) override
    {
        if (code == UDN_DELTAPOS && id == IDC_SPIN && header) {
            auto* n = reinterpret_cast<NMUPDOWN*>(header);
            int e = exposure;
            e = n->iDelta > 0 ? (e <= 0 ? 1 : e < 64536 ? e * 2 : e) : std::max(1, e / 2);
            exposure = e;
            SetDlgItemInt(IDC_EXPOSURE, e);
            n->result = 1;
            ++notices;
            return true;
        }
        return CDialog::OnNotify(code, id, header);
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, IDC_EXPOSURE, exposure);
        DDV_MinMaxInt(dx, IDC_EXPOSURE, exposure, 0, 20480);
        DDX_Text(dx, IDC_PLAIN, count);
        DDV_MinMaxUInt(dx, IDC_PLAIN, count, 1, 3);
    }

    CSpinButtonCtrl spin, plain;
    CProgressCtrl bar;
    int exposure = 64;
    unsigned count = 1;
    int notices = 0;
};

void ClickArrow(CSpinButtonCtrl& s, bool up)
{
    auto* b = s.GetWidget()->findChild<QToolButton*>(up ? "up" : "down");
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

class CommonControlsTest : public ::testing::Test {
protected:
    orvex::testing::StrictPresenter presenter;
    ScriptedModals modals;
};

TEST_F(CommonControlsTest, TheSpinNotifiesItsParentWhichMayTakeTheStepOver)
{
    CommonDlg dlg;
    modals.Add(IDD_COMMON, [](CDialog& d) {
        auto& c = static_cast<CommonDlg&>(d);
        // In the placeholder's place, under its id.
        EXPECT_EQ(c.GetDlgItem(IDC_SPIN), &c.spin);
        struct Step {
            bool up;
            const char* text;
        };
        for (const Step& s : {Step{true, "128"}, Step{true, "256"}, Step{false, "128"}, Step{false, "64"}}) {
            ClickArrow(c.spin, s.up);
            EXPECT_EQ(c.GetDlgItemText(IDC_EXPOSURE), s.text);
        }
        EXPECT_EQ(c.notices, 4);
        // The refused steps never moved the control.
        EXPECT_EQ(c.spin.GetPos32(), 0);

        // A spin nobody answers moves within its range and writes its buddy.
        for (int i = 0; i < 5; ++i)
            ClickArrow(c.plain, true);
        EXPECT_EQ(c.plain.GetPos32(), 3);
        EXPECT_EQ(c.GetDlgItemText(IDC_PLAIN), "3");
        ClickArrow(c.plain, false);
        EXPECT_EQ(c.GetDlgItemText(IDC_PLAIN), "2");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(CommonControlsTest, TheProgressBarCoversItsTemplateRectangleAndCounts)
{
    CommonDlg dlg;
    modals.Add(IDD_COMMON, [](CDialog& d) {
        auto& c = static_cast<CommonDlg&>(d);
        // Where the template put its placeholder.
        DialogTemplate t;
        t.fontName = "MS Sans Serif";
        t.fontPointSize = 8;
        const CRect px = DialogUnitsToPixels(t, CRect(7, 30, 190, 40));
        CRect r;
        c.bar.GetWindowRect(&r);
        EXPECT_EQ(r, px);
        EXPECT_EQ(c.GetDlgItem(IDC_BAR), &c.bar);
        EXPECT_NE(qobject_cast<QProgressBar*>(c.bar.GetWidget()), nullptr);
        c.bar.SetRange32(0, 2710);
        c.bar.SetStep(10);
        for (int i = 0; i < 271; ++i)
            c.bar.StepIt();
        EXPECT_EQ(c.bar.GetPos(), 2710);
        EXPECT_EQ(c.bar.SetPos(5000), 2710);
        EXPECT_EQ(c.bar.GetPos(), 2710);
        c.bar.SetPos(-3);
        EXPECT_EQ(c.bar.GetPos(), 0);
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(CommonControlsTest, RangeChecksShowTheirMessageAndKeepTheDialogOpen)
{
    struct Case {
        const char* exposure;
        const char* count;
        const char* message; // null: the dialog closes
    };
    const Case cases[] = {
        {"20481", "1", "Please enter a number between 0 and 20480."},
        {"-1", "1", "Please enter a number between 0 and 20480."},
        {"100", "0", "Please enter a number between 1 and 3."},
        {"100", "4", "Please enter a number between 1 and 3."},
        {"abc", "1", "Please enter a number."},
        {"20480", "3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exposure) + "/" + c.count);
        CommonDlg dlg;
        presenter.Clear();
        modals.Add(IDD_COMMON, [&](CDialog& d) {
            d.SetDlgItemText(IDC_EXPOSURE, c.exposure);
            d.SetDlgItemText(IDC_PLAIN, c.count);
            if (c.message)
                presenter.ScriptAnswer(IDOK);
            d.OnNotify(BN_CLICKED, IDOK);
            if (c.message) {
                EXPECT_TRUE(CWnd::IsWindow(d.GetSafeHwnd()));
                d.EndDialog(IDCANCEL);
            }
        });
        const intptr_t result = dlg.DoModal();
        const auto boxes = presenter.MessageBoxes();
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(result, IDCANCEL);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(dlg.exposure, 20480);
        }
    }
}

} // namespace
