// The report settings dialog driven offscreen through the modal seam.
#include "ModuleScope.h"
#include "RptSettings.h"
#include "QtTestSupport.h"
#include "TestEnvironment.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <map>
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
    // A caption as it reads on screen, its letter mark taken out.
    static std::string Shown(CDialog& d, int id)
    {
        std::string text = d.GetDlgItemText(id);
        std::erase(text, '&');
        return text;
    }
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
        EXPECT_EQ("Sample Name", Shown(d, 1038));
        EXPECT_EQ("StdDev Qty", Shown(d, 1076));
        EXPECT_EQ("Standard Curve", Shown(d, 1064));
        EXPECT_EQ("Thermal Profile", Shown(d, 1070));
        EXPECT_EQ("Report Settings", d.GetWindowText());
        d.EndDialog(IDCANCEL);
    });
}

// Every button of the dialog has a letter of its own, the captions the
// caller names included, but the graphs' orientation buttons (four of each
// name) and OK and Cancel (Enter and Escape); Alt and a letter chooses.
TEST_F(RptSettingsTest, EveryChoiceHasALetterOfItsOwn)
{
    // With the detector colour button and without it (its letter is then
    // free for the names).
    for (BOOL detectorColours : {TRUE, FALSE}) {
        SCOPED_TRACE(detectorColours);
        RptSettings dlg;
        dlg.SetupUIColumns(detectorColours, 3, 5, "Well Number", "Sample Name", "Detector", "Task", "Ct", "StdDev Ct",
                           "Qty", "Mean Qty", "StdDev Qty");
        dlg.SetupUIGraphs("Raw Spectra", "Amplification Plot", "Dissociation", "Standard Curve");
        dlg.SetupUIAdditional("Comments", "Thermal Profile", "Analysis Methods", "Detector Setup");
        const std::set<int> withoutLetter = {1054, 1055, 1058, 1059, 1062, 1063, 1066, 1067, IDOK, IDCANCEL};
        Run(dlg, [&](RptSettings& d) {
            std::map<QKeySequence, int> letters;
            std::vector<QString> unlettered;
            int lettered = 0;
            for (auto* b : d.GetWidget()->findChildren<QAbstractButton*>()) {
                const int id = b->property("orvexId").toInt();
                if (!b->isVisible() || withoutLetter.count(id))
                    continue;
                const QKeySequence letter = QKeySequence::mnemonic(b->text());
                if (letter.isEmpty()) {
                    unlettered.push_back(b->text());
                    continue;
                }
                ++lettered;
                EXPECT_TRUE(letters.emplace(letter, id).second)
                    << b->text().toStdString() << " shares its letter with " << letters[letter];
            }
            // A button goes without only when every letter of its name is another's.
            for (const QString& text : unlettered)
                for (QChar c : text) {
                    if (!c.isLetterOrNumber())
                        continue;
                    const QKeySequence taken(QKeyCombination(Qt::AltModifier, Qt::Key(c.toUpper().unicode())));
                    EXPECT_TRUE(letters.count(taken)) << text.toStdString() << " could have " << QString(c).toStdString();
                }
            EXPECT_GE(lettered, 20);
            for (const auto& [caption, id] : {std::pair<const char*, int>{"&Portrait", 1045},
                                              {"&Don't include column data on printed report", 1047},
                                              {"Show detector &results in detector color", 1048},
                                              {"Show &gray/white rows", 1049},
                                              {"&Well Number", 1037}})
                EXPECT_EQ(caption, d.GetDlgItemText(id));

            QWidget* window = d.GetWidget();
            QApplication::setActiveWindow(window);
            const auto alt = [&](Qt::Key key) {
                QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
                // Clicked once it no longer shows pressed.
                const auto buttons = window->findChildren<QAbstractButton*>();
                EXPECT_TRUE(orvex::testing::WaitUntil(
                    [&] { return std::none_of(buttons.begin(), buttons.end(), [](auto* b) { return b->isDown(); }); },
                    [] { QCoreApplication::processEvents(); }));
                orvex::testing::Drain();
            };
            W(d, 1050)->setFocus();
            alt(Qt::Key_D);
            EXPECT_TRUE(d.IsDlgButtonChecked(1047));
            EXPECT_FALSE(Enabled(d, 1050)); // the row style's rule ran
            alt(Qt::Key_W);
            EXPECT_FALSE(d.IsDlgButtonChecked(1037));
            d.EndDialog(IDCANCEL);
        });
    }
}

// A radio group is one Tab stop, its checked button; the arrows move
// within the group, round from end to start, and choose as a click does.
TEST_F(RptSettingsTest, ARadioGroupIsOneTabStopWithArrowsWithin)
{
    RptSettings dlg;
    SetupAll(dlg);
    Run(dlg, [&](RptSettings& d) {
        QApplication::setActiveWindow(d.GetWidget());
        // The Tab stops from Landscape (the checked orientation) on round to it.
        W(d, 1046)->setFocus(Qt::TabFocusReason);
        std::vector<int> stops;
        for (int i = 0; i < 40 && (stops.empty() || QApplication::focusWidget() != W(d, 1046)); ++i) {
            stops.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->property("orvexId").toInt() : 0);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const std::set<int> radios = {1045, 1046, 1047, 1048, 1049, 1054, 1055, 1062, 1063};
        std::vector<int> radioStops;
        for (int id : stops)
            if (radios.count(id))
                radioStops.push_back(id);
        // Landscape, gray/white rows, graph 1 and graph 3 Portrait: one each.
        EXPECT_EQ((std::vector<int>{1046, 1049, 1054, 1062}), radioStops) << ::testing::PrintToString(stops);

        struct Step {
            Qt::Key key;
            int checked;
        };
        // 1048 is hidden (no detector colours): the arrows pass it by.
        const Step steps[] = {{Qt::Key_Down, 1047}, {Qt::Key_Down, 1049}, {Qt::Key_Up, 1047}, {Qt::Key_Up, 1049},
                              {Qt::Key_Left, 1047}};
        W(d, 1049)->setFocus(Qt::TabFocusReason);
        for (const Step& s : steps) {
            QTest::keyClick(QApplication::focusWidget(), s.key);
            orvex::testing::Drain();
            EXPECT_EQ(W(d, s.checked), QApplication::focusWidget()) << s.checked;
            for (int id : {1047, 1049})
                EXPECT_EQ(id == s.checked, d.IsDlgButtonChecked(id) != 0) << s.checked;
            EXPECT_EQ(s.checked == 1049, Enabled(d, 1050)) << s.checked;
        }
        // The group's Tab stop is now the button the arrows chose.
        EXPECT_EQ(Qt::StrongFocus, W(d, 1047)->focusPolicy());
        EXPECT_EQ(Qt::ClickFocus, W(d, 1049)->focusPolicy());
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
