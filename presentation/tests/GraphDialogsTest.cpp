/*
 * Drives the graph's scale and type dialogs as a user would and checks what the graph keeps
 * afterwards. A test first registers a script under the dialog's id, then has the graph open that
 * dialog; the script looks at the controls, clicks and types, and closes it with OK or Cancel. The
 * dialog's answer, the axis settings and the message boxes are then compared with what is
 * expected. The real-time values take another path: they live in the profile, so those tests write
 * or read its RealTime section, and one of them loads the values without opening a dialog.
 */
#include "DialogGraphScale.h"
#include "DialogGraphType.h"
#include "GraphFixture.h"
#include "Profile.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QImage>
#include <QLabel>

#include <optional>

using namespace qztest;

namespace {

// Gives null for an id the dialog lacks; Click and Enabled do not check for that, so they need an
// id that exists.
QWidget* W(CDialog& d, int id)
{
    CWnd* c = d.GetDlgItem(id);
    return c ? c->GetWidget() : nullptr;
}
// On the indicator end: a radio button or check box answers only over its
// mark and text.
void Click(CDialog& d, int id)
{
    QWidget* w = W(d, id);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
}
bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
bool Checked(CDialog& d, int id) { return d.IsDlgButtonChecked(id) != 0; }

// The -1 defaults are no normal setting, so a value the graph did not fill in stands out in a
// comparison.
struct Axis {
    int log = -1, type = -1;
    double min = -1, max = -1;
};
// Axis 0 is X and axis 1 is Y.
Axis AxisOf(CQZGraph& g, int axis)
{
    Axis a;
    g.GetAxisLog(axis, a.log);
    g.GetAxisScaleType(axis, a.type);
    g.GetAxisScaleManualRange(axis, a.min, a.max);
    return a;
}

class ScaleDialogTest : public GraphTest {
protected:
    // The base set-up comes first because it provides the graph. The 40 columns are the cycles
    // that the X boxes later show as 1 to 40.
    void SetUp() override
    {
        GraphTest::SetUp();
        Fill(3, 40, [](int r, int c) { return 1 + r + c * 0.1; });
    }
    // Runs the scale dialog with one script: the graph's answer.
    int Run(std::function<void(CDialogGraphScale&)> script)
    {
        // The script has to be registered before the dialog opens, and it must close the dialog
        // itself. The answer is 1 after OK and 0 after Cancel. A failed ASSERT in here ends only
        // the script, not the test.
        scripts.Add(IDD_QZ_GRAPH_SCALE, [script](CDialog& d) {
            auto* scale = dynamic_cast<CDialogGraphScale*>(&d);
            ASSERT_NE(scale, nullptr);
            script(*scale);
        });
        return graph->DoDialogGraphScale();
    }
    // Type 1 is a manual range and type 0 an automatic one.
    void ManualY(double lo, double hi)
    {
        graph->SetAxisScaleType(1, 1);
        graph->SetAxisScaleManualRange(1, lo, hi);
    }
};

// The axis is set to logarithmic beforehand, so the dialog's linear display differs from what the
// graph stores. The flag still being 1 after Cancel shows that merely displaying it as linear does
// not write it back.
TEST_F(ScaleDialogTest, TheCtPlotKeepsItsValueAxisLinear)
{
    graph->SetScaleProperty(0x1100);
    graph->SetAxisLog(1, 1);
    EXPECT_EQ(Run([](CDialogGraphScale& d) {
                  EXPECT_FALSE(Enabled(d, IDC_QZ_Y_LINEAR));
                  EXPECT_FALSE(Enabled(d, IDC_QZ_Y_LOG));
                  EXPECT_TRUE(Checked(d, IDC_QZ_Y_LINEAR)) << "shown linear";
                  EXPECT_FALSE(Checked(d, IDC_QZ_Y_LOG));
                  EXPECT_FALSE(Enabled(d, IDC_QZ_X_LINEAR));
                  EXPECT_FALSE(Enabled(d, IDC_QZ_X_MIN)) << "a plain line graph has no X settings";
                  for (int id : {IDC_QZ_RT_Y_LINEAR, IDC_QZ_RT_Y_LOG, IDC_QZ_RT_Y_MIN, IDC_QZ_RT_Y_MAX})
                      EXPECT_FALSE(Enabled(d, id)) << "no real-time plot here";
                  Click(d, IDCANCEL);
              }),
              0);
    EXPECT_EQ(AxisOf(*graph, 1).log, 1) << "Cancel applies nothing";
}

// On a logarithmic axis the upper end typed as 100 is cut to 10, while the lower end of 0.001 is
// kept.
TEST_F(ScaleDialogTest, AManualLogValueAxisEndsAtTen)
{
    ManualY(1, 5);
    EXPECT_EQ(Run([](CDialogGraphScale& d) {
                  EXPECT_FALSE(Checked(d, IDC_QZ_Y_AUTOSCALE));
                  EXPECT_TRUE(Enabled(d, IDC_QZ_Y_MIN));
                  Click(d, IDC_QZ_Y_LOG);
                  d.SetDlgItemText(IDC_QZ_Y_MIN, "0.001");
                  d.SetDlgItemText(IDC_QZ_Y_MAX, "100");
                  Click(d, IDOK);
              }),
              1);
    const Axis y = AxisOf(*graph, 1);
    EXPECT_EQ(y.log, 1);
    EXPECT_EQ(y.type, 1);
    EXPECT_DOUBLE_EQ(y.min, 0.001);
    EXPECT_DOUBLE_EQ(y.max, 10);
}

struct Entry {
    const char* what;
    const char* yMin;
    const char* yMax;
    bool log;
    bool message;                  // the number exchange complains
    std::optional<Axis> afterwards; // none: nothing applied
};

// There are three outcomes. Usable numbers are applied, adjusted if need be: 8 and 3 become 8 and
// 8, the upper end being raised and not exchanged, and a logarithmic axis lifts a lower end of 0
// or -4 to 1e-7. Text that is no number brings a message and leaves the dialog open. Text such as
// 1e400 or nan passes without a message and OK closes the dialog, but the old range stays.
TEST_F(ScaleDialogTest, EntriesAreAppliedClampedOrRefused)
{
    // The table keeps only a pointer to this text, so the string has to outlive it.
    const std::string ones(2000, '1');
    const std::vector<Entry> cases = {
        {"plain", "2", "7", false, false, Axis{0, 1, 2, 7}},
        {"swapped", "8", "3", false, false, Axis{0, 1, 8, 8}},
        {"log from zero", "0", "5", true, false, Axis{1, 1, 1e-7, 5}},
        {"log from below zero", "-4", "5", true, false, Axis{1, 1, 1e-7, 5}},
        {"no number", "abc", "5", false, true, std::nullopt},
        {"empty", "", "5", false, true, std::nullopt},
        {"a dash", "-", "5", false, true, std::nullopt},
        {"beyond a float", "1e400", "5", false, false, std::nullopt},
        {"not a number", "nan", "5", false, false, std::nullopt},
        {"very long", ones.c_str(), "5", false, false, std::nullopt},
    };
    for (const Entry& e : cases) {
        SCOPED_TRACE(e.what);
        // The graph is shared by all rounds, so each one starts again from a linear axis with a
        // manual range of 1 to 9.
        ManualY(1, 9);
        graph->SetAxisLog(1, 0);
        // The answer must be waiting before the box appears, since the box opens while the script
        // is clicking OK.
        if (e.message)
            presenter.ScriptAnswer(orvex::IDOK);
        // The list of boxes grows over the rounds, so only the difference tells what this round
        // showed.
        const size_t boxes = presenter.MessageBoxes().size();
        const int answer = Run([&](CDialogGraphScale& d) {
            if (e.log)
                Click(d, IDC_QZ_Y_LOG);
            d.SetDlgItemText(IDC_QZ_Y_MIN, e.yMin);
            d.SetDlgItemText(IDC_QZ_Y_MAX, e.yMax);
            Click(d, IDOK);
            if (e.message) {
                // The dialog is still open: the user gives up.
                EXPECT_TRUE(d.IsWindowVisible());
                Click(d, IDCANCEL);
            }
        });
        EXPECT_EQ(answer, e.message ? 0 : 1);
        const auto& shown = presenter.MessageBoxes();
        ASSERT_EQ(shown.size(), boxes + (e.message ? 1 : 0));
        if (e.message) {
            EXPECT_EQ(shown.back().text, orvex::fw::kParseFailureText);
        }
        const Axis y = AxisOf(*graph, 1);
        // Where nothing is applied, the expected values are the ones this round started with.
        const Axis expected = e.afterwards.value_or(Axis{0, 1, 1, 9});
        EXPECT_EQ(y.log, expected.log);
        EXPECT_EQ(y.type, expected.type);
        EXPECT_DOUBLE_EQ(y.min, expected.min);
        EXPECT_DOUBLE_EQ(y.max, expected.max);
    }
}

TEST_F(ScaleDialogTest, ApplyKeepsTheDialogOpenAndCancelUndoesNothing)
{
    ManualY(1, 9);
    EXPECT_EQ(Run([this](CDialogGraphScale& d) {
                  d.SetDlgItemText(IDC_QZ_Y_MIN, "2");
                  d.SetDlgItemText(IDC_QZ_Y_MAX, "6");
                  Click(d, IDC_QZ_APPLY);
                  EXPECT_TRUE(d.IsWindowVisible());
                  const Axis y = AxisOf(*graph, 1);
                  EXPECT_EQ(y.min, 2);
                  EXPECT_EQ(y.max, 6);
                  d.SetDlgItemText(IDC_QZ_Y_MAX, "8");
                  Click(d, IDCANCEL);
              }),
              0);
    EXPECT_EQ(AxisOf(*graph, 1).max, 6) << "what Apply did stays, what followed is dropped";
}

TEST_F(ScaleDialogTest, AutomaticValuesDisableTheirBoxes)
{
    graph->SetAxisScaleType(1, 0);
    Run([](CDialogGraphScale& d) {
        EXPECT_TRUE(Checked(d, IDC_QZ_Y_AUTOSCALE));
        EXPECT_FALSE(Enabled(d, IDC_QZ_Y_MIN));
        Click(d, IDC_QZ_Y_AUTOSCALE);
        EXPECT_TRUE(Enabled(d, IDC_QZ_Y_MIN)) << "unticking frees the boxes";
        // Ticks the box again, so that OK stores the automatic type checked at the end.
        Click(d, IDC_QZ_Y_AUTOSCALE);
        EXPECT_FALSE(Enabled(d, IDC_QZ_Y_MAX));
        Click(d, IDOK);
    });
    EXPECT_EQ(AxisOf(*graph, 1).type, 0);
}

// With this property the X boxes choose the range of selectable columns. Each dialog starts from
// what the last one left: first 5 to 30 is set, then 0 to 50 is cut to the existing columns 1 to
// 40, and finally ticking automatic brings back the full range and type 0.
TEST_F(ScaleDialogTest, AColumnWindowOfCycles)
{
    graph->SetScaleProperty(0x1001100);
    Run([](CDialogGraphScale& d) {
        EXPECT_TRUE(Checked(d, IDC_QZ_X_AUTOSCALE));
        EXPECT_TRUE(Enabled(d, IDC_QZ_X_AUTOSCALE));
        EXPECT_EQ(d.GetDlgItemText(IDC_QZ_X_MIN), "1");
        EXPECT_EQ(d.GetDlgItemText(IDC_QZ_X_MAX), "40");
        EXPECT_FALSE(Enabled(d, IDC_QZ_X_MIN));
        EXPECT_FALSE(Enabled(d, IDC_QZ_X_MAX));
        EXPECT_FALSE(Enabled(d, IDC_QZ_X_LOG)) << "cycles stay linear";
        Click(d, IDC_QZ_X_AUTOSCALE);
        d.SetDlgItemText(IDC_QZ_X_MIN, "5");
        d.SetDlgItemText(IDC_QZ_X_MAX, "30");
        Click(d, IDOK);
    });
    EXPECT_EQ(graph->GetFirstSelectableColumn(), 5);
    EXPECT_EQ(graph->GetLastSelectableColumn(), 30);
    EXPECT_EQ(AxisOf(*graph, 0).type, 1);

    Run([](CDialogGraphScale& d) {
        EXPECT_FALSE(Checked(d, IDC_QZ_X_AUTOSCALE));
        EXPECT_EQ(d.GetDlgItemText(IDC_QZ_X_MIN), "5");
        EXPECT_EQ(d.GetDlgItemText(IDC_QZ_X_MAX), "30");
        d.SetDlgItemText(IDC_QZ_X_MIN, "0");
        d.SetDlgItemText(IDC_QZ_X_MAX, "50");
        Click(d, IDOK);
    });
    EXPECT_EQ(graph->GetFirstSelectableColumn(), 1);
    EXPECT_EQ(graph->GetLastSelectableColumn(), 40) << "within the column limit";

    Run([](CDialogGraphScale& d) {
        Click(d, IDC_QZ_X_AUTOSCALE);
        Click(d, IDOK);
    });
    EXPECT_EQ(graph->GetFirstSelectableColumn(), 1);
    EXPECT_EQ(graph->GetLastSelectableColumn(), 40);
    EXPECT_EQ(AxisOf(*graph, 0).type, 0);
}

// ---- the real-time values in the profile ------------------------------------------------

class ProfileDialog : public CDialogGraphScale {
public:
    using CDialogGraphScale::LoadRealTimeParams;
};

struct ProfileCase {
    const char* what;
    const char* yMin; // null: not stored
    const char* yMax;
    std::optional<int> mode;
    int log;
    double min, max;
};

// Range and mode fail differently. A bad range, such as text, infinity, 5 to 5, or one across zero
// on a logarithmic axis, is replaced by 0.0001 to 1.0 and the mode becomes logarithmic, even where
// linear was stored. A mode other than 0 or 1 only becomes logarithmic, and the range 0.1 to 2
// stays.
TEST_F(ScaleDialogTest, RealTimeValuesLoadWhenValidElseTheFallback)
{
    const std::vector<ProfileCase> cases = {
        {"nothing stored", nullptr, nullptr, std::nullopt, 1, 0.01, 10},
        {"linear across zero", "-5", "5", 0, 0, -5, 5},
        {"log across zero", "-5", "5", 1, 1, 0.0001, 1.0},
        {"no number", "abc", "5", 0, 1, 0.0001, 1.0},
        {"infinite", "1", "inf", 0, 1, 0.0001, 1.0},
        {"empty range", "5", "5", 0, 1, 0.0001, 1.0},
        {"mode 7", "0.1", "2", 7, 1, 0.1, 2},
        {"mode -1", "0.1", "2", -1, 1, 0.1, 2},
        {"mode 2^31", "0.1", "2", static_cast<int>(0x80000000u), 1, 0.1, 2},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh section every time.
        orvex::WriteProfileString("RealTime", "Y Min", c.yMin ? c.yMin : "0.010");
        // A null is written as a standard text and a missing mode as 1, so no value of the round
        // before is left over.
        orvex::WriteProfileString("RealTime", "Y Max", c.yMax ? c.yMax : "10.0");
        orvex::WriteProfileInt("RealTime", "Linear Mode", c.mode.value_or(1));
        ProfileDialog d;
        d.LoadRealTimeParams();
        EXPECT_EQ(d.m_nRealTimeYLog, c.log);
        EXPECT_DOUBLE_EQ(d.m_dRealTimeYMin, c.min);
        EXPECT_DOUBLE_EQ(d.m_dRealTimeYMax, c.max);
    }
}

// The dialog's two groups have to stay apart: OK writes the real-time values to the profile, while
// the graph's own axis keeps its 9. Numbers are stored with six decimals, so 0.5 is read back as
// 0.500000.
TEST_F(ScaleDialogTest, RealTimeSettingsAreKeptInTheProfile)
{
    graph->EnableRealTimeSupport(true);
    ManualY(1, 9);
    Run([](CDialogGraphScale& d) {
        for (int id : {IDC_QZ_RT_Y_LINEAR, IDC_QZ_RT_Y_LOG, IDC_QZ_RT_Y_MIN, IDC_QZ_RT_Y_MAX})
            EXPECT_TRUE(Enabled(d, id));
        EXPECT_TRUE(Checked(d, IDC_QZ_RT_Y_LOG)) << "the default mode";
        Click(d, IDC_QZ_RT_Y_LINEAR);
        d.SetDlgItemText(IDC_QZ_RT_Y_MIN, "0.5");
        d.SetDlgItemText(IDC_QZ_RT_Y_MAX, "20");
        Click(d, IDOK);
    });
    EXPECT_EQ(orvex::GetProfileString("RealTime", "Y Min", ""), "0.500000");
    EXPECT_EQ(orvex::GetProfileString("RealTime", "Y Max", ""), "20.000000");
    // The fallback of 9 is never stored, so reading 0 proves that linear was written.
    EXPECT_EQ(orvex::GetProfileInt("RealTime", "Linear Mode", 9), 0);
    CRegistryKey key;
    // Reads the same value through the registry class, which shows where the profile functions
    // keep it.
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, "Software\\Tarvell\\TVQ Orvex K4Q\\RealTime", false, true));
    EXPECT_STREQ(key.QueryString("Y Max", ""), "20.000000");
    EXPECT_EQ(AxisOf(*graph, 1).max, 9) << "the post-run axis is the other group's";
}

// ---- the layout ---------------------------------------------------------------------------

TEST_F(ScaleDialogTest, GroupsSideBySideAndNothingOverlaps)
{
    Run([](CDialogGraphScale& d) {
        QWidget* dialog = d.GetWidget();
        const QImage image = dialog->grab().toImage();
        // The picture is only for looking at; whether it was saved is not checked.
        image.save(QString(QZ_TEST_OUT) + "/graph_scale_dialog.png");
        QRect realTime, postRun;
        std::vector<QWidget*> controls;
        // Group boxes and controls are all direct children of the dialog, so their rectangles
        // share one coordinate system and can be compared without mapping. A title that is not
        // found leaves its rectangle empty, which fails below.
        for (QObject* o : dialog->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || !w->isVisibleTo(dialog))
                continue;
            if (auto* g = qobject_cast<QGroupBox*>(w)) {
                if (g->title() == "Real Time Settings")
                    realTime = g->geometry();
                else if (g->title() == "Post Run Settings")
                    postRun = g->geometry();
                continue;
            }
            controls.push_back(w);
        }
        ASSERT_FALSE(realTime.isEmpty());
        ASSERT_FALSE(postRun.isEmpty());
        EXPECT_LE(realTime.right(), postRun.left()) << "real time on the left";
        for (QWidget* w : controls) {
            const int id = w->property("orvexId").toInt();
            const bool button = id == IDOK || id == IDCANCEL || id == IDC_QZ_APPLY;
            // OK, Cancel and Apply may stand outside both groups; any other control must lie
            // wholly inside one.
            if (!button) {
                EXPECT_TRUE(realTime.contains(w->geometry()) || postRun.contains(w->geometry())) << id;
            }
            for (QWidget* other : controls) {
                if (other != w) {
                    EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                        << id << " and " << other->property("orvexId").toInt();
                }
            }
        }
        // Every caption left some ink.
        const QRgb background = image.pixel(2, 2);
        // A label counts as drawn if one pixel in its rectangle differs from the dialog's corner
        // colour. This catches a caption that exists but is hidden or painted empty.
        for (QWidget* w : controls)
            if (auto* label = qobject_cast<QLabel*>(w)) {
                bool ink = false;
                const QRect r = label->geometry();
                for (int y = r.top(); y <= r.bottom() && !ink; ++y)
                    for (int x = r.left(); x <= r.right() && !ink; ++x)
                        ink = image.pixel(x, y) != background;
                EXPECT_TRUE(ink) << label->text().toStdString();
            }
        Click(d, IDCANCEL);
    });
}

// ---- the type dialog -------------------------------------------------------------------------

TEST_F(GraphTest, TheTypeDialogOffersWhatTheGraphCanShow)
{
    // Type 0 is what the bar button stands for, as the check after OK shows; adding it is what
    // makes that button available.
    graph->AddGraphType(0);
    // Changes may have been counted before this point, so the test looks at the difference.
    const int changes = graph->typeChanges;
    scripts.Add(IDD_QZ_GRAPH_TYPE, [](CDialog& d) {
        EXPECT_TRUE(Checked(d, IDC_QZ_TYPE_LINE)) << "the current type";
        EXPECT_TRUE(Enabled(d, IDC_QZ_TYPE_LINE));
        EXPECT_TRUE(Enabled(d, IDC_QZ_TYPE_BAR));
        EXPECT_FALSE(Enabled(d, IDC_QZ_TYPE_SCATTER));
        EXPECT_FALSE(Enabled(d, IDC_QZ_TYPE_3D));
        Click(d, IDC_QZ_TYPE_BAR);
        Click(d, IDOK);
    });
    EXPECT_EQ(graph->DoDialogGraphType(), 1);
    int type = -1;
    graph->GetGraphType(type);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(graph->typeChanges, changes + 1) << "told once";

    // A kind no button shows: nothing chosen, nothing changed.
    const TDG_Pair odd{7, 7};
    // Sets the kind directly to a pair that matches no button. OK with nothing chosen must then
    // leave the 7 in place and report no change.
    graph->SetAttr(1, 585, &odd);
    scripts.Add(IDD_QZ_GRAPH_TYPE, [](CDialog& d) {
        // Relies on the type buttons having consecutive ids from line to 3D.
        for (int id = IDC_QZ_TYPE_LINE; id <= IDC_QZ_TYPE_3D; ++id)
            EXPECT_FALSE(Checked(d, id));
        Click(d, IDOK);
    });
    graph->DoDialogGraphType();
    EXPECT_EQ(graph->GetGraphFamily(), 0);
    TDG_Pair kind{};
    graph->GetAttr(1, 585, &kind);
    EXPECT_EQ(kind.a, 7) << "the type stays as it was";
    EXPECT_EQ(graph->typeChanges, changes + 1);
    EXPECT_NE(graph->GetTypeDialog(), nullptr);
}

} // namespace
