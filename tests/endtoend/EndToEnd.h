// The whole program as a lab user meets it, in this process: a temporary
// install of the build (the real application and instrument plug-ins, the
// chart renderer, the recorded simulation files), fresh data, settings and
// runtime roots, the simulated instrument on a manual clock, and the
// program's main window offscreen. The helpers click what a user clicks:
// menus by their captions, tab labels, buttons by their text; modal dialogs
// and message boxes are answered through the program's own seams.
#pragma once

#include "RunBench.h"

#include "DC.h"
#include "Dialog.h"
#include "Menu.h"
#include "TestSupport.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

class CInstrumentKTC;
class CMainFrame;
class CSHDoc;
class CSHProgramApp;
class CSHView;
class CQZTabPanel;
class IPanel;

namespace endtoend {

namespace fs = std::filesystem;

// The first widget under root of class T whose text() is text (null: none).
template <class T>
T* FindByText(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    for (T* w : root->findChildren<T*>())
        if (w->text() == text)
            return w;
    return nullptr;
}

// A menu or item caption as compared: without the mnemonic's "&", the
// shortcut after a tab and a trailing "...".
QString PlainCaption(const QString& caption);

// A 96-well plate's well by its index from 0: "A1" to "H12".
std::string WellName(int well);

// Posted events, Qt's and the framework's, delivered until none is left.
void Drain();

// Rows of a comma- or tab-separated file as Python's csv module reads them
// (the file's delimiter sniffed when delimiter is 0). Empty on failure,
// with a test failure saying why.
std::vector<std::vector<std::string>> ReadCsv(const fs::path& file, char delimiter = 0);
// A results export read back by ReadCsv: its rows, the row of its "Well"
// heading (rows.size() when it has none) and the column of each heading.
struct ResultsTable {
    std::vector<std::vector<std::string>> rows;
    size_t header = 0;
    std::map<std::string, size_t> column;
};
ResultsTable ReadResultsCsv(const fs::path& file);

class EndToEndTest : public orvex::testing::TempRootTest {
protected:
    EndToEndTest();
    ~EndToEndTest() override;
    void SetUp() override;
    void TearDown() override;

    // ---- where things are ----
    fs::path Install() const { return Base() / "install"; }
    fs::path Runtime() const { return Base() / "run"; }
    // This test's output folder in the build tree: pictures and PDFs are
    // kept there after the test.
    fs::path OutDir() const;
    // A built plug-in module or support file by its target's file name.
    static fs::path Built(const std::string& file);

    // ---- the program ----
    // Starts the program with a command line (no program name); false
    // when it did not come up.
    bool StartProgram(std::vector<std::string> args = {});
    // File > Exit as the user chooses it, then the program's exit and its
    // release, checked: no document, no window, no worker, no plug-in left.
    void CloseProgram();
    CSHProgramApp* App() const { return m_app.get(); }
    CMainFrame* Frame() const;
    QWidget* MainWindow() const;
    std::vector<CSHDoc*> Documents() const;
    CSHDoc* ActiveDocument() const;
    CSHView* View(CSHDoc* document) const;
    CQZTabPanel* Tabs(CSHDoc* document) const;

    // ---- what a user clicks ----
    // Chooses a menu item by its captions from the menu bar down, e.g.
    // {"File", "New"}; the menu's update handlers run first, as when it
    // opens. False (and a test failure) when missing or disabled.
    bool ClickMenu(const std::vector<QString>& path);
    // The captions of the menu at this path (the menu bar's for none), as
    // shown after its update handlers ran.
    std::vector<std::string> MenuCaptions(const std::vector<QString>& path = {});
    // Whether the menu item is there and enabled after its update handler.
    bool MenuEnabled(const std::vector<QString>& path);
    // Clicks the document's tabs with these labels from the top down (e.g.
    // {"Results", "Report"}); answers the last one's panel (null, and a
    // test failure, when there is none).
    IPanel* ClickTab(CSHDoc* document, const std::vector<std::string>& labels);
    IPanel* ClickTab(CQZTabPanel* tabs, const std::string& label);
    // Clicks the button with this text under root (a test failure when
    // there is none or it is disabled).
    bool ClickButton(QWidget* root, const QString& text);
    // File > New through its dialog: the assay and container chosen by
    // their listed names, the template by its entry ("Blank Document" for
    // none). Answers the new document (null when none was made).
    CSHDoc* NewDocument(const QString& assay, const QString& container = "96-Well Clear",
                        const QString& templateEntry = "Blank Document");

    // The next popup menu (a drop button's, a context menu; the framework's
    // or a plain Qt one) chooses the item with this caption; none there
    // fails the test and chooses nothing.
    void ChooseInNextPopup(const QString& caption);

    // ---- the plate ----
    struct NewDetector {
        QString name, reporter, quencher;
        QString colour = {}; // "#rrggbb" chosen with its Color button; none: the default
    };
    // Tools > Detector Manager: each detector made through File > New,
    // then all of them chosen in its list and put on the plate with Add to
    // Plate, then Done (without addToPlate: only made, into the library).
    bool AddDetectorsToPlate(const std::vector<NewDetector>& detectors, bool addToPlate = true);
    // A drag over the document's plate grid from one well to another
    // ("A1", "C5"), as a user selects wells (the Setup > Plate tab shown).
    bool SelectWells(CSHDoc* document, const std::string& from, const std::string& to);
    // View > Well Inspector: its window (null, and a test failure, when
    // it did not open).
    CDialog* OpenWellInspector(CSHDoc* document);
    // In the open inspector, for the selected wells: the detector ticked
    // in its Use box, its task chosen from the Task list, its quantity
    // typed, the sample name typed, the Omit Well box clicked.
    bool UseDetector(CSHDoc* document, const std::string& detector);
    bool ChooseTask(CSHDoc* document, const std::string& detector, const QString& task);
    bool TypeQuantity(CSHDoc* document, const std::string& detector, const QString& quantity);
    bool TypeSampleName(CSHDoc* document, const QString& name);
    bool ClickOmit(CSHDoc* document);

    // Answers the next modal dialog of this resource id (the program's
    // modal-run seam); unscripted modal dialogs fail the test.
    void OnDialog(int dialogId, orvex::fw::ScriptedModals::Script script) { modals.Add(dialogId, std::move(script)); }
    // The message boxes' texts so far.
    std::vector<std::string> Boxes() const;

    // ---- the instrument and the clock ----
    // The program's instrument, in this program's view of its class (null
    // when the document has none).
    CInstrumentKTC* Instrument(CSHDoc* document) const;
    // Moves the clock on by steps of stepMs while the worker sleeps until
    // the run has ended and its worker is gone, or maxSteps steps have
    // passed (or nothing moved for a long while of real time: a hung run).
    bool RunToEnd(CInstrumentKTC& instrument, int maxSteps = 40000);
    // The same until until() holds.
    bool RunUntil(CInstrumentKTC& instrument, const std::function<bool()>& until, int maxSteps = 40000);

    // ---- what the test keeps and checks ----
    // The widget as drawn, saved as a PNG in the output folder.
    fs::path Grab(QWidget* widget, const std::string& name);
    // The next print job (File > Print or a report's print) goes into this
    // PDF in the output folder.
    fs::path PrintNextJobTo(const std::string& name);
    // Paths of the print jobs printed so far.
    const std::vector<fs::path>& PrintedJobs() const { return m_printed; }
    // The sheets of the last File > Print Preview.
    const std::vector<orvex::fw::PreviewSheet>& PreviewSheets() const { return m_previewSheets; }
    // pdftotext of a PDF: the plain layout, or with bbox its words with
    // their boxes (XHTML); ligature glyphs spelt out as their letters.
    static std::string PdfText(const fs::path& pdf, bool bbox = false);
    // The model's Python walker over a document: its exit status and output.
    static orvex::testing::CommandResult Walk(const fs::path& document);
    // The document read back without the program: its acquisition status,
    // between minFrames and maxFrames frames, each frame's records (every
    // wellStep-th well) holding their well and cycle; the walker passes it.
    static void ExpectFramesOnDisk(const fs::path& document, const char* status, int minFrames, int maxFrames,
                                   int wellStep);

    martentest::RunClock clock;
    orvex::ScopedClock useClock{clock};
    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals modals;

private:
    void CloseAfterFailure();
    // The inspector grid's row showing the detector (0: none).
    unsigned InspectorRow(CSHDoc* document, const std::string& detector);
    QWidget* InspectorViewport(CSHDoc* document);
    QPoint InspectorCell(CSHDoc* document, unsigned row, unsigned col);
    void Link(const fs::path& from, const fs::path& to);

    std::unique_ptr<CSHProgramApp> m_app;
    bool m_closed = false;
    int m_topLevelAtStart = 0;
    fs::path m_nextPdf;
    std::vector<fs::path> m_printed;
    std::vector<orvex::fw::PreviewSheet> m_previewSheets;
    orvex::fw::PrintRunner m_previousPrintRunner;
    std::vector<QString> m_popupChoices;
    std::unique_ptr<QTimer> m_popupWatch;
    orvex::fw::PopupMenuRunner m_previousPopupRunner;
};

} // namespace endtoend
