// The report settings dialog driven offscreen through the modal seam.
#include "ModuleScope.h"
#include "RptSettings.h"
#include "TestSupport.h"

#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

const int kColumnChecks[] = {1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1076};
const int kGraphChecks[] = {1056, 1060, 1064, 1068};
const int kAdditionalChecks[] = {1069, 1070, 1071, 1072};

class RptSettingsTest : public ::testing::Test {
protected:
    RptSettingsTest()
    {
        static const bool registered = [] {
            orvex::ap::RegisterReportSettingsTemplate("apps_tests");
            return true;
        }();
        (void)registered;
        m_modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }

    // Runs the dialog with one script; the script's dialog is an RptSettings.
    int Run(RptSettings& dlg, std::function<void(RptSettings&)> script)
    {
        m_modals.Add(RptSettings::IDD, [script](CDialog& d) { script(static_cast<RptSettings&>(d)); });
        // Our own template: other tests' plug-ins register theirs under the
        // same id in this process.
        orvex::fw::ResourceModuleScope scope("apps_tests");
        return static_cast<int>(dlg.DoModal());
    }

    static void SetupAll(RptSettings& dlg)
    {
        dlg.SetupUIColumns(FALSE, 3, 5, "Well", "Sample Name", "Detector", "Task", "Ct", "StdDev Ct", "Qty",
                           "Mean Qty", "StdDev Qty");
        dlg.SetupUIGraphs("Amplification Plot", nullptr, "Standard Curve", "");
        dlg.SetupUIAdditional("Comments", "Thermal Profile", nullptr, "");
    }

    static QWidget* W(CDialog& d, int id) { return d.GetDlgItem(id)->GetWidget(); }
    static bool Visible(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowVisible() != 0; }
    static bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled() != 0; }
    // On the indicator: a check box or radio button takes clicks on its
    // indicator and text only, not on the rest of its rectangle.
    static void Click(CDialog& d, int id)
    {
        QWidget* w = W(d, id);
        const bool button = id == IDOK || id == IDCANCEL;
        QTest::mouseClick(w, Qt::LeftButton, {}, button ? w->rect().center() : QPoint(6, w->height() / 2));
    }

    orvex::testing::StrictPresenter m_presenter;
    orvex::fw::ScriptedModals m_modals;
};

TEST_F(RptSettingsTest, WhatIsOfferedFollowsTheNames)
{
    const struct {
        const char* name;
        std::function<void(RptSettings&)> setup;
        std::set<int> visible, hidden;
        std::set<int> deselectedGraphs; // indexes
    } cases[] = {
        {"nine columns, graphs 1 and 3",
         [](RptSettings& d) { SetupAll(d); },
         {1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1076, 1053, 1056, 1054, 1055, 1061, 1064, 1062, 1063, 1069,
          1070, 1049, 1047},
         {1048, 1057, 1060, 1058, 1059, 1065, 1068, 1066, 1067, 1071, 1072, 1075},
         {1, 3}},
        {"no names at all, detector colours",
         [](RptSettings& d) {
             d.SetupUIColumns(TRUE, 4, 4, nullptr, "", nullptr, "", nullptr, "", nullptr, "", nullptr);
             d.SetupUIGraphs(nullptr, nullptr, "", "");
             d.SetupUIAdditional(nullptr, nullptr, nullptr, nullptr);
         },
         {1048, 1075},
         {1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1076, 1053, 1056, 1057, 1060, 1061, 1064, 1065, 1068, 1069,
          1070, 1071, 1072},
         {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RptSettings dlg;
        c.setup(dlg);
        const int result = Run(dlg, [&](RptSettings& d) {
            for (int id : c.visible)
                EXPECT_TRUE(Visible(d, id)) << id;
            for (int id : c.hidden)
                EXPECT_FALSE(Visible(d, id)) << id;
            d.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, result);
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(c.deselectedGraphs.count(g) ? FALSE : TRUE, dlg.m_bGraphSelected[g]) << g;
        // Hidden columns keep their selection.
        for (BOOL selected : dlg.m_bColumnSelected)
            EXPECT_TRUE(selected);
    }
}

TEST_F(RptSettingsTest, NamesBecomeCaptions)
{
    RptSettings dlg;
    SetupAll(dlg);
    Run(dlg, [](RptSettings& d) {
        EXPECT_EQ("Sample Name", d.GetDlgItemText(1038));
        EXPECT_EQ("StdDev Qty", d.GetDlgItemText(1076));
        EXPECT_EQ("Standard Curve", d.GetDlgItemText(1064));
        EXPECT_EQ("Thermal Profile", d.GetDlgItemText(1070));
        EXPECT_EQ("Report Settings", d.GetWindowText());
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(RptSettingsTest, EnablingRulesFollowClicks)
{
    RptSettings dlg;
    SetupAll(dlg);
    Run(dlg, [](RptSettings& d) {
        // Gray/white rows at the start: the counts are open.
        for (int id : {1050, 1051, 1073, 1074})
            EXPECT_TRUE(Enabled(d, id)) << id;
        Click(d, 1047);
        for (int id : {1050, 1051, 1073, 1074})
            EXPECT_FALSE(Enabled(d, id)) << id;
        Click(d, 1049);
        for (int id : {1050, 1051, 1073, 1074})
            EXPECT_TRUE(Enabled(d, id)) << id;

        EXPECT_TRUE(Enabled(d, 1054) && Enabled(d, 1055));
        Click(d, 1056); // graph 1 off
        EXPECT_FALSE(Enabled(d, 1054));
        EXPECT_FALSE(Enabled(d, 1055));
        EXPECT_TRUE(Enabled(d, 1062) && Enabled(d, 1063));
        Click(d, 1056);
        EXPECT_TRUE(Enabled(d, 1054) && Enabled(d, 1055));
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(RptSettingsTest, OkTransfersEverything)
{
    RptSettings dlg;
    SetupAll(dlg);
    const int result = Run(dlg, [](RptSettings& d) {
        Click(d, 1045);                       // Portrait
        d.SetDlgItemText(1050, " 7 ");        // before the style closes the counts
        d.SetDlgItemText(1051, "12");
        Click(d, 1047);                       // no column data: counts disabled, kept
        Click(d, 1039);                       // Detector off
        Click(d, 1063);                       // graph 3 Landscape
        Click(d, 1056);                       // graph 1 off, its orientation still read
        Click(d, 1069);                       // Comments off
        Click(d, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(0, dlg.m_nReportOrientation);
    EXPECT_EQ(0, dlg.m_nRowStyle);
    EXPECT_EQ(7u, dlg.m_nWhiteRows);
    EXPECT_EQ(12u, dlg.m_nGrayRows);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(i == 2 ? FALSE : TRUE, dlg.m_bColumnSelected[i]) << i;
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0}), std::vector<int>(dlg.m_bGraphSelected, dlg.m_bGraphSelected + 4));
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0}),
              std::vector<int>(dlg.m_nGraphOrientation, dlg.m_nGraphOrientation + 4));
    EXPECT_EQ(FALSE, dlg.m_bAdditionalSelected[0]);
    EXPECT_EQ(TRUE, dlg.m_bAdditionalSelected[1]);

    // The next showing starts from these values; a cancelled one changes nothing.
    Run(dlg, [](RptSettings& d) {
        EXPECT_EQ("7", d.GetDlgItemText(1050));
        EXPECT_TRUE(d.IsDlgButtonChecked(1047));
        EXPECT_FALSE(Enabled(d, 1050));
        Click(d, 1046);
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(0, dlg.m_nReportOrientation);
}

TEST_F(RptSettingsTest, AnInvalidRowCountKeepsTheDialogOpen)
{
    for (const char* bad : {"abc", "-1", "99999999999", ""}) {
        SCOPED_TRACE(bad);
        RptSettings dlg;
        SetupAll(dlg);
        m_presenter.Clear();
        m_presenter.ScriptAnswer(orvex::IDOK);
        const int result = Run(dlg, [&](RptSettings& d) {
            d.SetDlgItemText(1051, bad);
            Click(d, IDOK);
            EXPECT_TRUE(d.GetWidget()->isVisible());
            ASSERT_EQ(1u, m_presenter.MessageBoxes().size());
            Click(d, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_EQ(5u, dlg.m_nGrayRows);
        EXPECT_EQ(3u, dlg.m_nWhiteRows);
    }
}

TEST_F(RptSettingsTest, AMissingSetupCallCancels)
{
    const std::function<void(RptSettings&)> partial[] = {
        [](RptSettings&) {},
        [](RptSettings& d) {
            d.SetupUIGraphs("a", "b", "c", "d");
            d.SetupUIAdditional("a", "b", "c", "d");
        },
        [](RptSettings& d) {
            d.SetupUIColumns(TRUE, 1, 1, "a", "b", "c", "d", "e", "f", "g", "h", "i");
            d.SetupUIAdditional("a", "b", "c", "d");
        },
        [](RptSettings& d) {
            d.SetupUIColumns(TRUE, 1, 1, "a", "b", "c", "d", "e", "f", "g", "h", "i");
            d.SetupUIGraphs("a", "b", "c", "d");
        },
    };
    for (const auto& setup : partial) {
        RptSettings dlg;
        setup(dlg);
        m_presenter.Clear();
        m_presenter.ScriptAnswer(orvex::IDOK);
        EXPECT_EQ(IDCANCEL, dlg.DoModal()); // never reaches the script
        const auto boxes = m_presenter.MessageBoxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("Programming Error: Not all the SetupUI functions have been called to properly setup for the "
                  "RptSettings Dialog.",
                  boxes[0].text);
    }
    EXPECT_TRUE(m_modals.Ran().empty());
}

// The grabbed dialog: the hidden graphs' places are plain background, the
// offered ones are drawn.
TEST_F(RptSettingsTest, GrabShowsExactlyTheOfferedGraphs)
{
    RptSettings dlg;
    SetupAll(dlg);
    Run(dlg, [](RptSettings& d) {
        QWidget* top = d.GetWidget();
        const QImage image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(QString::fromStdString(std::string(APPS_TEST_OUT) + "/report_settings.png"));
        auto plain = [&](int id) {
            const QRect r = W(d, id)->geometry().adjusted(2, 2, -2, -2);
            const QRgb first = image.pixel(r.topLeft());
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (image.pixel(x, y) != first)
                        return false;
            return true;
        };
        // A graph's check box and its two orientation buttons.
        for (int g = 0; g < 4; ++g)
            for (int id : {kGraphChecks[g], kGraphChecks[g] - 2, kGraphChecks[g] - 1})
                EXPECT_EQ(g == 1 || g == 3, plain(id)) << "graph " << g + 1 << " control " << id;
        for (int i = 0; i < 9; ++i)
            EXPECT_FALSE(plain(kColumnChecks[i])) << "column " << i;
        EXPECT_FALSE(plain(kAdditionalChecks[0]));
        EXPECT_TRUE(plain(kAdditionalChecks[2]));
        d.EndDialog(IDCANCEL);
    });
}

} // namespace
