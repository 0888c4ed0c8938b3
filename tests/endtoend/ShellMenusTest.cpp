// The program's menus as a lab user opens them, over the real
// applications and the simulated instrument: the application's say in a
// pop-up about to show (exports greyed without readings, the display
// mode's check mark), the Analyze command's state in the amplification
// viewer, File > Page Setup over the program's printer, the pure dye plate
// whose sample names are no dyes, and the message a pure dye document run
// without extraction leaves when the program closes.
#include "AmpPlot.h"
#include "EndToEnd.h"
#include "RunDocument.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "CalibrationFile.h"
#include "EndToEndPlate.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "MainFrm.h"
#include "Panel.h"
#include "QZAmpGraph.h"
#include "QZAmpViewer.h"
#include "QZAmpViewerControl.h"
#include "RequestIds.h"
#include "SHProgramApp.h"
#include "Util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QKeySequence>
#include <QToolBar>

#include <cstring>
#include <map>

namespace {

using namespace endtoend;

const char kIncompleteDocument[] =
    "This KVR2 Document contains incomplete data.\nThe data analysis is potentially limited as a result of missing "
    "run data.\nDo you want to continue opening this document for off-line analysis ? ";

class ShellMenusTest : public EndToEndTest {
protected:
    // The menu at the path opened the way a click opens it, each pop-up
    // shown in turn; its items' captions as then shown, with "(disabled)"
    // and "(checked)" where they are. Every menu opened is closed again.
    std::vector<std::string> Opened(const std::vector<QString>& path)
    {
        std::vector<std::string> captions;
        std::vector<QMenu*> opened;
        QList<QAction*> actions = Frame()->GetMainWindow()->menuBar()->actions();
        for (const QString& caption : path) {
            QAction* action = nullptr;
            for (QAction* a : actions)
                if (!a->isSeparator() && PlainCaption(a->text()) == caption)
                    action = a;
            if (!action || !action->menu()) {
                ADD_FAILURE() << "no menu " << caption.toStdString();
                break;
            }
            QMenu* menu = action->menu();
            menu->popup(MainWindow()->mapToGlobal(QPoint(40 * static_cast<int>(opened.size()), 30)));
            opened.push_back(menu);
            actions = menu->actions();
        }
        if (opened.size() == path.size())
            for (QAction* a : actions)
                if (!a->isSeparator())
                    captions.push_back(PlainCaption(a->text()).toStdString() + (a->isEnabled() ? "" : " (disabled)") +
                                       (a->isChecked() ? " (checked)" : ""));
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            (*it)->hide();
        Drain();
        return captions;
    }

    // A background calibration of no offsets and no slopes, so that runs
    // get past the check of the calibration file.
    static void WriteBackgroundCalibration()
    {
        CString calibration;
        ASSERT_TRUE(GetSystemFolder(11, calibration, true));
        const std::vector<float> none(96, 0.0f);
        ASSERT_TRUE(SaveBackgroundCalibration(calibration, 96, none.data(), none.data(), none.data(), none.data(),
                                              none.data(), none.data(), none.data(), none.data()));
    }

    // File > Save As answered with this path.
    bool SaveAs(const fs::path& path)
    {
        presenter.ScriptFilePick({path.string()});
        return ClickMenu({"File", "Save As"}) && fs::exists(path);
    }
};

// ---------------------------------------------------------------- exports and display

// Fly-by help: the mouse on View > Well Inspector shows its prompt in the
// status bar's message pane; its tool button's tip is the prompt's title.
TEST_F(ShellMenusTest, MenuItemsShowTheirPromptsInTheStatusBar)
{
    ASSERT_TRUE(StartProgram());
    ASSERT_NE(NewDocument("Absolute Quantification (Standard Curve)"), nullptr);
    QMainWindow* main = Frame()->GetMainWindow();
    // The menu opened as a click on the menu bar opens it.
    QAction* viewItem = nullptr;
    for (QAction* a : main->menuBar()->actions())
        if (PlainCaption(a->text()) == "View")
            viewItem = a;
    ASSERT_NE(viewItem, nullptr);
    QMenu* view = viewItem->menu();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(main->menuBar(), Qt::LeftButton, Qt::NoModifier,
                      main->menuBar()->actionGeometry(viewItem).center());
    Drain();
    ASSERT_TRUE(view->isVisible());
    QAction* inspector = nullptr;
    for (QAction* a : view->actions())
        if (PlainCaption(a->text()) == "Well Inspector")
            inspector = a;
    ASSERT_NE(inspector, nullptr);
    QTest::mouseMove(view, view->actionGeometry(inspector).center());
    Drain();
    EXPECT_EQ(main->statusBar()->currentMessage().toStdString(), "Shows or hides the Well Inspector.");
    view->hide();
    Drain();
    for (QToolBar* bar : main->findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->property("orvexButtonId").toUInt() == 6012) {
                EXPECT_EQ(a->toolTip().toStdString(), "Hide/Show Well Inspector");
                EXPECT_EQ(a->statusTip().toStdString(), "Shows or hides the Well Inspector.");
            }
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

// Every item of the document's File menu, its Export submenu and the
// Tools menu has an underlined letter, none shared with a sibling, so that
// each is reached by keys (the recent files are numbered instead).
TEST_F(ShellMenusTest, EveryFileExportAndToolsItemHasALetterOfItsOwn)
{
    ASSERT_TRUE(StartProgram());
    ASSERT_NE(NewDocument("Absolute Quantification (Standard Curve)"), nullptr);
    for (const std::vector<QString>& path :
         {std::vector<QString>{"File"}, std::vector<QString>{"File", "Export"}, std::vector<QString>{"Tools"}}) {
        SCOPED_TRACE(QStringList(path.begin(), path.end()).join(" > ").toStdString());
        QList<QAction*> actions = Frame()->GetMainWindow()->menuBar()->actions();
        QMenu* menu = nullptr;
        for (const QString& caption : path) {
            menu = nullptr;
            for (QAction* a : actions)
                if (!a->isSeparator() && PlainCaption(a->text()) == caption)
                    menu = a->menu();
            ASSERT_NE(menu, nullptr) << caption.toStdString();
            emit menu->aboutToShow();
            actions = menu->actions();
        }
        std::map<QKeySequence, QString> letters;
        int items = 0;
        for (QAction* a : actions) {
            const QString text = a->text();
            if (a->isSeparator() || text.startsWith("Recent File") ||
                (text.size() > 1 && text[0] == '&' && text[1].isDigit()))
                continue;
            ++items;
            const QKeySequence letter = QKeySequence::mnemonic(text);
            EXPECT_FALSE(letter.isEmpty()) << text.toStdString() << " has no letter";
            if (!letter.isEmpty()) {
                const auto [at, added] = letters.emplace(letter, text);
                EXPECT_TRUE(added) << text.toStdString() << " shares its letter with " << at->second.toStdString();
            }
        }
        EXPECT_GE(items, 5);
    }
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

// Files dropped (or handed over by a second start) while File > Print
// Preview is open: the preview closes first, the files open after it.
TEST_F(ShellMenusTest, DroppedFilesCloseThePrintPreviewFirst)
{
    CString runs;
    ASSERT_TRUE(GetSystemFolder(8, runs, true));
    const fs::path dropped = fs::path(std::string(runs)) / "Dropped Run.kvr";
    WriteRunDocument(dropped, 3, 12);
    ASSERT_TRUE(StartProgram());
    ASSERT_NE(NewDocument("Absolute Quantification (Standard Curve)"), nullptr);
    const orvex::fw::PrintRunner previous = orvex::fw::SetPrintRunner(nullptr); // the real preview window
    bool previewShown = false;
    size_t openUnderThePreview = 0;
    QTimer::singleShot(0, qApp, [&] {
        const QWidget* preview = QApplication::activeModalWidget();
        previewShown = preview && preview->windowTitle() == "Print Preview";
        Frame()->OnDropFiles({dropped.string()});
        openUnderThePreview = Documents().size();
        if (QWidget* still = QApplication::activeModalWidget(); still && still->windowTitle() == "Print Preview")
            QTimer::singleShot(0, qApp, [] {
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
            });
    });
    ASSERT_TRUE(ClickMenu({"File", "Print Preview"}));
    orvex::fw::SetPrintRunner(previous);
    Drain();
    EXPECT_TRUE(previewShown);
    EXPECT_EQ(openUnderThePreview, 1u) << "opened under the preview";
    EXPECT_EQ(Documents().size(), 2u) << ::testing::PrintToString(Boxes());
    for (size_t i = 0; i < Documents().size(); ++i)
        presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

TEST_F(ShellMenusTest, ExportsAreGreyUntilTheDocumentHoldsReadings)
{
    CString runs;
    ASSERT_TRUE(GetSystemFolder(8, runs, true));
    const fs::path document = fs::path(std::string(runs)) / "Exports Run.kvr";
    WriteRunDocument(document, 3, 12);
    ASSERT_TRUE(StartProgram({document.string()}));
    CSHDoc* doc = ActiveDocument();
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(AddDetectorsToPlate({{"FAM", "FAM", "(none)"}}));
    ASSERT_TRUE(ClickMenu({"File", "Save"}));

    const std::vector<std::string> greyed = {"Sample Setup",       "Calibration Data (disabled)", "Spectra (disabled)",
                                             "Component (disabled)", "Delta Rn (disabled)",         "Ct (disabled)",
                                             "Dissociation (disabled)", "Results (disabled)"};
    EXPECT_EQ(Opened({"File", "Export"}), greyed);
    // Opened once more, the application's word still holds.
    EXPECT_EQ(Opened({"File", "Export"}), greyed);

    IPanel* instrumentTab = ClickTab(doc, {"Instrument"});
    ASSERT_NE(instrumentTab, nullptr);
    ASSERT_TRUE(ClickButton(instrumentTab->GetWidget(), "Start"));
    CInstrumentKTC* instrument = Instrument(doc);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->RunPhase(), kPhaseRunning) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(RunToEnd(*instrument));
    Drain();
    EXPECT_EQ(Opened({"File", "Export"}),
              (std::vector<std::string>{"Sample Setup", "Calibration Data", "Spectra", "Component", "Delta Rn", "Ct",
                                        "Dissociation", "Results"}));
    CloseProgram();
}

class ShellAnalysisTest : public ShellMenusTest {
protected:
    void SetUp() override
    {
        ShellMenusTest::SetUp();
        document = HomeDir() / "Standards.kvr";
        ASSERT_TRUE(run.WriteDocument(document.string()));
    }
    kxtest::EndToEndPlate run{kxtest::E2EOptions::QuantificationPlate()};
    fs::path document;
};

TEST_F(ShellAnalysisTest, TheDisplayMenuChecksTheModeShown)
{
    ASSERT_TRUE(StartProgram({document.string()}));
    ASSERT_NE(ActiveDocument(), nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_NE(ClickTab(ActiveDocument(), {"Results", "Plate"}), nullptr);
    const struct {
        QString mode;
        std::vector<std::string> items;
    } cases[] = {
        {"Ct", {"Quantity", "Delta Rn", "Ct (checked)"}},
        {"Delta Rn", {"Quantity", "Delta Rn (checked)", "Ct"}},
        {"Quantity", {"Quantity (checked)", "Delta Rn", "Ct"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        ASSERT_TRUE(ClickMenu({"Analysis", "Display", c.mode}));
        EXPECT_EQ(Opened({"Analysis", "Display"}), c.items);
    }
    CloseProgram();
}

// The threshold bar as drawn: how many of the graph's pixels are the
// pending analysis's red.
int PendingRedPixels(CQZAmpViewer& viewer)
{
    const AmpPlot plot = GrabAmpPlot(viewer);
    int red = 0;
    for (int y = 0; y < plot.image.height(); ++y)
        for (int x = 0; x < plot.image.width(); ++x)
            red += plot.image.pixel(x, y) == qRgb(0xFF, 0x80, 0x80) ? 1 : 0;
    return red;
}

TEST_F(ShellAnalysisTest, TheThresholdBarShowsAPendingAnalysisAndTheViewersAnalyzeFollowsTheCommand)
{
    ASSERT_TRUE(StartProgram({document.string()}));
    CSHDoc* doc = ActiveDocument();
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    auto* viewer = dynamic_cast<CQZAmpViewer*>(ClickTab(doc, {"Results", "Amplification Plot"}));
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(SelectWells(doc, "A1", "H12"));
    CDialog* control = viewer->GetViewerControlPtr();
    ASSERT_NE(control, nullptr);
    auto widget = [&](int id) {
        CWnd* item = control->GetDlgItem(id);
        return item ? qobject_cast<QAbstractButton*>(item->GetWidget()) : nullptr;
    };
    QAbstractButton* analyze = widget(IDC_QZ_AMP_ANALYZE);
    QAbstractButton* manualCt = widget(IDC_AS_MANUAL_CT);
    ASSERT_NE(analyze, nullptr);
    ASSERT_NE(manualCt, nullptr);
    auto* graph = viewer->GetAmpGraph();
    ASSERT_NE(graph, nullptr);

    struct Step {
        const char* name;
        std::function<void()> act;
        bool pending;
    };
    const Step steps[] = {
        {"analysed on opening", [] {}, false},
        {"a setting changed in the viewer's control",
         [&] {
             QTest::mouseClick(manualCt, Qt::LeftButton);
             Drain();
         },
         true},
        {"analysed with the viewer's Analyze",
         [&] {
             QTest::mouseClick(analyze, Qt::LeftButton);
             Drain();
         },
         false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // Opening the Analysis menu runs the Analyze command's update.
        const std::vector<std::string> items = Opened({"Analysis"});
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front(), s.pending ? "Analyze" : "Analyze (disabled)");
        Drain();
        EXPECT_EQ(analyze->isEnabled(), s.pending);
        EXPECT_EQ(graph->IsThresholdDirty(), s.pending);
        const int red = PendingRedPixels(*viewer);
        if (s.pending) {
            EXPECT_GT(red, 100) << "no red threshold bar";
            Grab(MainWindow(), "amplification-analysis-pending");
        } else {
            EXPECT_EQ(red, 0) << "a red threshold bar with nothing pending";
        }
    }
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    // The manual Ct is not kept.
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

// Whichever Analyze the user takes, the plot's own button or Analysis >
// Analyze, the Cts are called at the threshold the page names. The bar
// goes into the detector's settings as it is dragged; a value typed into the
// Threshold box after the drag is in the box alone until the box loses the
// focus, which the button's click takes and a menu command does not.
TEST_F(ShellAnalysisTest, BothAnalyzeCommandsCallTheCtsAtTheThresholdThePageNames)
{
    ASSERT_TRUE(StartProgram({document.string()}));
    CSHDoc* doc = ActiveDocument();
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    auto* viewer = dynamic_cast<CQZAmpViewer*>(ClickTab(doc, {"Results", "Amplification Plot"}));
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(SelectWells(doc, "A1", "H12"));
    CDialog* control = viewer->GetViewerControlPtr();
    CQZAmpGraph* graph = viewer->GetAmpGraph();
    ASSERT_NE(control, nullptr);
    ASSERT_NE(graph, nullptr);
    auto widget = [&](int id) {
        CWnd* item = control->GetDlgItem(id);
        return item ? item->GetWidget() : nullptr;
    };
    auto* detectors = qobject_cast<QComboBox*>(widget(IDC_QZ_AMP_DETECTOR));
    auto* box = qobject_cast<QLineEdit*>(widget(IDC_AS_THRESHOLD));
    auto* analyze = qobject_cast<QAbstractButton*>(widget(IDC_QZ_AMP_ANALYZE));
    auto* manualCt = qobject_cast<QAbstractButton*>(widget(IDC_AS_MANUAL_CT));
    ASSERT_TRUE(detectors && box && analyze && manualCt);

    // What the report, the exports and the printed page read: the
    // detector's threshold and its Ct in every well.
    const std::string detector = kxtest::EndToEndPlate::Detector(0);
    struct Called {
        float threshold = 0;
        std::vector<float> cts;
    };
    auto called = [&] {
        Called c;
        const CAnalysisSettings* settings = nullptr;
        if (CAnalysisSettingsMap* map = doc->GetAnalysisSettingsMap(nullptr))
            if (const auto found = map->find(detector); found != map->end())
                settings = found->second.get();
        if (!settings) {
            ADD_FAILURE() << "no settings for " << detector;
            return c;
        }
        c.threshold = settings->m_Threshold;
        for (int well = 0; well < run.Options().plateSize; ++well)
            c.cts.push_back(settings->GetCt(well));
        return c;
    };
    // The box as the control writes a threshold into it.
    auto shown = [](float threshold) { return QString::asprintf("%f", static_cast<double>(threshold)).toStdString(); };
    auto typeThreshold = [&](float threshold) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromStdString(shown(threshold)));
        Drain();
    };
    auto leaveBox = [&] {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Tab);
        Drain();
    };
    // The bar taken 40 rows towards the middle of the plot.
    auto dragBar = [&] {
        const AmpPlot plot = GrabAmpPlot(*viewer);
        int row = 0;
        ASSERT_TRUE(graph->ThresholdRow(row));
        const int x = plot.frame.CenterPoint().x;
        const int to = row < plot.frame.CenterPoint().y ? row + 40 : row - 40;
        QWidget* w = graph->GetWidget();
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, row));
        QTest::mouseMove(w, QPoint(x, to));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, to));
        Drain();
    };
    auto analyseWithTheButton = [&] {
        // The Analyze command's update is what turns the button on.
        ASSERT_TRUE(MenuEnabled({"Analysis", "Analyze"}));
        ASSERT_TRUE(analyze->isEnabled());
        QTest::mouseClick(analyze, Qt::LeftButton);
        Drain();
    };

    // The detector on a manual Ct, analysed at the threshold it keeps.
    const int index = detectors->findText(QString::fromStdString(detector));
    ASSERT_GE(index, 0);
    detectors->setCurrentIndex(index);
    emit detectors->activated(index);
    Drain();
    QTest::mouseClick(manualCt, Qt::LeftButton);
    Drain();
    analyseWithTheButton();
    const Called stored = called();
    ASSERT_FALSE(HasFatalFailure());
    auto backToTheStoredThreshold = [&] {
        typeThreshold(stored.threshold);
        leaveBox();
        analyseWithTheButton();
        ASSERT_EQ(called().cts, stored.cts);
    };

    const float typed = stored.threshold * 1.5f;
    const struct {
        const char* name;
        std::function<void()> set;
    } ways[] = {
        {"the bar dragged", [&] { dragBar(); }},
        {"the bar dragged, then a value typed into the box",
         [&] {
             dragBar();
             typeThreshold(typed);
             ASSERT_TRUE(box->hasFocus());
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The threshold the change names, left for the settings, and the
        // Cts the plot's own button calls at it.
        way.set();
        leaveBox();
        analyseWithTheButton();
        const Called reference = called();
        ASSERT_NE(reference.threshold, stored.threshold);
        ASSERT_NE(reference.cts, stored.cts) << "no Ct moved with the threshold";
        backToTheStoredThreshold();
        ASSERT_FALSE(HasFatalFailure());

        // The same change, analysed from the menu bar.
        way.set();
        ASSERT_TRUE(ClickMenu({"Analysis", "Analyze"}));
        const Called fromTheMenu = called();
        EXPECT_EQ(box->text().toStdString(), shown(fromTheMenu.threshold)) << "the page and the report differ";
        EXPECT_EQ(fromTheMenu.threshold, reference.threshold);
        EXPECT_EQ(fromTheMenu.cts, reference.cts);
        backToTheStoredThreshold();
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    // The changed settings are not kept.
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

// ---------------------------------------------------------------- page setup

TEST_F(ShellAnalysisTest, PageSetupSetsUpTheProgramsPrinter)
{
    ASSERT_TRUE(StartProgram({document.string()}));
    ASSERT_NE(ActiveDocument(), nullptr) << ::testing::PrintToString(Boxes());
    QPrinter& printer = App()->GetPrinter();
    ASSERT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    const struct {
        const char* name;
        const char* choice;
        bool accept;
        QPageLayout::Orientation after;
    } cases[] = {{"landscape chosen", "landscape", true, QPageLayout::Landscape},
                 {"portrait chosen, then Cancel", "portrait", false, QPageLayout::Landscape},
                 {"portrait chosen", "portrait", true, QPageLayout::Portrait}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no page setup dialog";
                return;
            }
            shown = true;
            EXPECT_EQ(dialog->printer(), &printer);
            Grab(dialog, std::string("page-setup-") + c.choice);
            if (auto* button = dialog->findChild<QRadioButton*>(c.choice))
                button->click();
            else
                ADD_FAILURE() << "no " << c.choice << " choice";
            if (c.accept)
                dialog->accept();
            else
                dialog->reject();
        });
        ASSERT_TRUE(ClickMenu({"File", "Page Setup"}));
        EXPECT_TRUE(shown);
        EXPECT_EQ(printer.pageLayout().orientation(), c.after);
    }
    CloseProgram();
}

// ---------------------------------------------------------------- pure dye plates

class PureDyePlateTest : public ShellMenusTest {
protected:
    void SetUp() override
    {
        ShellMenusTest::SetUp();
        if (HasFatalFailure())
            return;
        // The pure dye plates' recorded files lie in a folder per dye.
        for (const auto& entry : fs::directory_iterator(Built("Simulation")))
            if (entry.is_directory() && entry.path().filename().string()[0] != '.')
                fs::create_directory_symlink(entry.path(), Install() / "Simulation" / entry.path().filename());
        WriteBackgroundCalibration();
    }

    // A pure dye document made with File > New for the dye the manager
    // hands it (the application names every well after it), saved under
    // name.
    CSHDoc* NewPlate(const char* dye, const std::string& name)
    {
        WritePureDye(dye);
        CSHDoc* doc = NewDocument("Pure Spectra");
        WritePureDye("");
        if (!doc)
            return nullptr;
        presenter.Clear();
        if (!SaveAs(HomeDir() / name)) {
            ADD_FAILURE() << "not saved";
            return nullptr;
        }
        return doc;
    }

    // Start on the document's Instrument tab.
    bool ClickStart(CSHDoc* doc)
    {
        IPanel* tab = ClickTab(doc, {"Instrument"});
        return tab && ClickButton(tab->GetWidget(), "Start");
    }
};

TEST_F(PureDyePlateTest, APlateWhoseSampleNamesAreNoDyesIsNotRun)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* doc = NewPlate("Water", "No Dye.kvr");
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    TAGWELL first;
    ASSERT_EQ(doc->DoCommand(doc, SH_CMD_GETWELL, 1, reinterpret_cast<intptr_t>(&first)).GetID(), 0);
    ASSERT_STREQ(first.sampleName, "WATER");

    presenter.Clear();
    presenter.ScriptAnswer(orvex::IDOK);
    ASSERT_TRUE(ClickStart(doc));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Plate setup is invalid; some wells have non-dye sample name.\n\n"
                                                "Please use only valid dye names in sample name field and try "
                                                "again\t\t\t\t"});
    CInstrumentKTC* instrument = Instrument(doc);
    ASSERT_NE(instrument, nullptr);
    EXPECT_NE(instrument->RunPhase(), kPhaseRunning);
    EXPECT_EQ(doc->GetFileManager()->GetDataFrameCount(kRawDataType), 0);
    EXPECT_FALSE(doc->m_bPureDyeNotExtracted) << "a refused run counts as run";
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile((HomeDir() / "No Dye.kvr").c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "ZERO");
    CloseProgram();
}

// The program closed over a pure dye document run without extraction:
// one message, chosen by whether the run's data collection is complete.
TEST_F(PureDyePlateTest, ClosingTheProgramOverAnUnextractedRunSaysWhatToDo)
{
    const std::string head = "This pure spectra document has been run without extraction.\nThe application is being "
                             "closed and the document must be closed.\n\n";
    // ---- a run to its end ----
    ASSERT_TRUE(StartProgram());
    CSHDoc* doc = NewPlate("FAM", "Dyecal_FAM.kvr");
    ASSERT_NE(doc, nullptr) << ::testing::PrintToString(Boxes());
    presenter.Clear();
    ASSERT_TRUE(ClickStart(doc));
    CInstrumentKTC* instrument = Instrument(doc);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->RunPhase(), kPhaseRunning) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(RunToEnd(*instrument));
    Drain();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(doc->m_bPureDyeNotExtracted);
    presenter.Clear();
    // The message, and the questions of closing that follow, answered as
    // they default.
    presenter.onUnexpected = nullptr;
    CloseProgram();
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().front(), head + "Re-open the document and extract to include the pure dye in the calibration file.");

    // ---- a run broken off: some wells read, the status still "PROG" ----
    const fs::path broken = HomeDir() / "Dyecal_VIC.kvr";
    {
        KVR2FileManager fm;
        ASSERT_EQ(fm.ReadFromFile((HomeDir() / "Dyecal_FAM.kvr").c_str(), false), 0);
        fm.SetAcquisitionStatus("PROG");
        ASSERT_EQ(fm.SaveToFile(broken.c_str(), false), 0);
    }
    presenter.Clear();
    presenter.ScriptAnswer(orvex::IDYES);
    ASSERT_TRUE(StartProgram({broken.string()}));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().front(), kIncompleteDocument);
    ASSERT_NE(ActiveDocument(), nullptr);
    EXPECT_GT(ActiveDocument()->GetFileManager()->GetDataFrameCount(kRawDataType), 0);
    presenter.Clear();
    presenter.onUnexpected = nullptr;
    CloseProgram();
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().front(), head + "The data collection for this pure dye is incomplete and needs to be re-run.\n"
                                      "Re-run this pure dye, then extract to include in the calibration file.");
}

} // namespace
