/*
 * Drives real Qt message boxes, file dialogs and progress windows through the presenter and checks
 * what they show and what they answer. A modal call blocks in its own event loop, so a test first
 * arms a timer that will inspect and close the window, and only then makes the call. Findings come
 * back through locals that the timer's lambda captures by reference; they are still alive because
 * the test is waiting inside the blocking call. Later tests call from worker threads and then run
 * the main thread's events to see what was queued for it.
 */
#include "QtPresenter.h"
#include "MainThreadCalls.h"
#include "Util.h"

#include "HangWatchdog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using orvex::testing::TempRootTest;

namespace {

// Acts on the next modal window as soon as it shows.
void WhenModal(std::function<void(QWidget*)> act)
{
    // Has no parent because it must outlive this function; it frees itself once it has acted. Each
    // use therefore has to be followed by something that opens a modal window, or the timer goes
    // on ticking.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Captured by value: the parameter is gone by the time the first tick comes.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before act runs, because act may run an event loop of its own and a second
            // tick would act on the same window again. It is deleted later, not here, since the
            // lambda now running belongs to the timer's connection.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// A copy of what a box showed, taken while it is up, so that the checks after the call need not
// touch the box.
struct SeenBox {
    QString text, caption;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Strips the '&' that marks a shortcut key and sorts the captions, because the order of buttons
// differs between platforms. A box with Yes and No gives {"No", "Yes"} everywhere.
SeenBox Look(QMessageBox* box)
{
    SeenBox seen;
    seen.text = box->text();
    seen.caption = box->windowTitle();
    for (QAbstractButton* b : box->buttons())
        seen.buttons << b->text().remove('&');
    seen.buttons.sort();
    // A box may have no default button; the caption then stays empty.
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text().remove('&');
    seen.icon = box->icon();
    return seen;
}

// The scope is declared after the presenter it refers to, so it starts once the presenter exists
// and ends before the presenter is destroyed. Swapping the two members would break that.
class QtPresenterTest : public TempRootTest {
protected:
    orvex::QtPresenter m_presenter;
    orvex::ScopedPresenter m_scope{m_presenter};
};

TEST_F(QtPresenterTest, BoxShowsTextCaptionAndButtonsAndNoAnswersSeven)
{
    SeenBox seen;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = Look(box);
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    // Blocks until the timer's lambda has clicked No. The flags name no default button, so the
    // first one, Yes, is expected to be it.
    int answer = orvex::Presenter().MessageBox(nullptr, "/data/x.csv exists\ndo you want to replace ?", "K4Q KVR",
                                               orvex::mb::YESNO | orvex::mb::ICONWARNING);
    EXPECT_EQ(answer, orvex::IDNO);
    // Pins the number as well as the name, so that a changed constant is noticed.
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(seen.text, "/data/x.csv exists\ndo you want to replace ?");
    EXPECT_EQ(seen.caption, "K4Q KVR");
    EXPECT_EQ(seen.buttons, (QStringList{"No", "Yes"}));
    EXPECT_EQ(seen.defaultButton, "Yes");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

// Line breaks that end a text are no line of the box; those inside it and
// the rest of the text stay as they are.
TEST_F(QtPresenterTest, ABoxDropsTheLineBreaksThatEndItsText)
{
    // The rows fix the limits of the trimming: "\r\n" goes as a whole and several breaks go
    // together, but breaks at the start stay, and so does the space that ends "Possible Cause : ".
    // A general trim of white space would fail the last two rows.
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"File not found.\n", "File not found."},
        {"Pure Spectra Extraction Could not proceed\nToo many wells are corrupt\n\n",
         "Pure Spectra Extraction Could not proceed\nToo many wells are corrupt"},
        {"Run ended\r\n", "Run ended"},
        {"\n\nWas selected as a template file", "\n\nWas selected as a template file"},
        {"Possible Cause : ", "Possible Cause : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        QString seen;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            seen = box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        EXPECT_EQ(orvex::Presenter().MessageBox(nullptr, c.given, "K4Q KVR", orvex::mb::OK), orvex::IDOK);
        EXPECT_EQ(seen, QString::fromUtf8(c.shown));
    }
}

// A box that lists hundreds of names (what an import left out) keeps its
// buttons on the screen: the list scrolls, whole, inside the box.
TEST_F(QtPresenterTest, ALongListScrollsInsideTheBox)
{
    std::string text = "400 detectors were not imported:\n\n";
    for (int i = 0; i < 400; ++i)
        text += "Detector " + std::to_string(i) + "\n";
    // Set as the last step of the lambda, so it stays false if an ASSERT left the lambda early.
    bool seen = false;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QAbstractButton* ok = box ? box->button(QMessageBox::Ok) : nullptr;
        // Closed whatever the checks find, so that a failure cannot hang.
        const auto close = qScopeGuard([&] {
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                w->close();
        });
        // A failed ASSERT returns from this lambda only, not from the test; the guard above still
        // closes the window on that way out.
        ASSERT_NE(ok, nullptr);
        // The list is found by its object name, so this string and the name the presenter gives
        // must change together.
        auto* list = box->findChild<QPlainTextEdit*>("orvex_msgbox_scroll");
        ASSERT_NE(list, nullptr);
        // Every name, without the line break that ends the text.
        EXPECT_EQ(list->toPlainText().toStdString() + "\n", text);
        EXPECT_TRUE(list->isReadOnly());
        // The available geometry leaves out what the desktop reserves, such as panels and task
        // bars.
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LT(box->height(), screen.height());
        // A visible bar shows that the list is longer than its view and was not simply cut to fit.
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        // The widest name shows whole.
        const int widest = list->fontMetrics().horizontalAdvance("Detector 399");
        EXPECT_GE(list->viewport()->width(), widest);
        // Takes the lower edge of the OK button in the box's own coordinates; beyond the box's
        // height the button would be cut off.
        EXPECT_LE(ok->mapTo(box, QPoint(0, ok->height())).y(), box->height());
        // A picture for a person to look at; no check depends on it.
        box->grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/long-box.png"));
        seen = true;
    });
    EXPECT_EQ(orvex::Presenter().MessageBox(nullptr, text, "K4Q KVR", orvex::mb::OK | orvex::mb::ICONWARNING),
              orvex::IDOK);
    EXPECT_TRUE(seen);

    // A short text stays a plain box.
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        EXPECT_EQ(box ? box->findChild<QPlainTextEdit*>("orvex_msgbox_scroll") : nullptr, nullptr);
        // Closing is enough here: a QMessageBox with a single button takes that button as its
        // escape button. The answer is not looked at.
        w->close();
    });
    orvex::Presenter().MessageBox(nullptr, "1 detector was not imported:\n\nA\n", "K4Q KVR", orvex::mb::OK);
}

// An import that left out tens of thousands of names: the box counts them
// and names the first, and the rest are in its details, a scrolling text
// the person opens with the box's details button.
TEST_F(QtPresenterTest, TheRestOfALongListIsInTheBoxsDetails)
{
    // The count adds up over both texts: names 0 to 9 stand in the box and 10 to 99622 in the
    // details, which makes 10 + 99613 = 99623.
    std::string text = "The maximum number of detectors has been reached.\n\n99623 detectors were not imported:\n\n";
    for (int i = 0; i < 10; ++i)
        text += "Detector " + std::to_string(i) + "\n";
    text += "...\n";
    std::string details;
    for (int i = 10; i < 99623; ++i)
        details += "Detector " + std::to_string(i) + "\n";
    bool seen = false;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QAbstractButton* ok = box ? box->button(QMessageBox::Ok) : nullptr;
        const auto close = qScopeGuard([&] {
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                w->close();
        });
        ASSERT_NE(ok, nullptr);
        // The line break that ends the text is dropped, as in every box.
        EXPECT_EQ(box->text().toStdString(), text.substr(0, text.size() - 1));
        EXPECT_EQ(box->detailedText().toStdString(), details);
        // The short text stands in the box itself, not in a scrolling list.
        EXPECT_EQ(box->findChild<QPlainTextEdit*>("orvex_msgbox_scroll"), nullptr);
        QAbstractButton* more = nullptr;
        // QMessageBox adds the details button itself once there is a detailed text, and gives it
        // the action role. Looking for the role avoids relying on its caption, which changes when
        // the details open.
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::ActionRole)
                more = b;
        ASSERT_NE(more, nullptr);
        // The details are hidden until this click, so the checks on visibility and size have to
        // come after it, when the box has grown.
        QTest::mouseClick(more, Qt::LeftButton);
        // Cannot pick up the scrolling list of the other kind of box by mistake, since
        // QPlainTextEdit does not derive from QTextEdit.
        QTextEdit* list = box->findChild<QTextEdit*>();
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->isVisible());
        EXPECT_TRUE(list->isReadOnly());
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_LT(box->height(), box->screen()->availableGeometry().height());
        EXPECT_LE(ok->mapTo(box, QPoint(0, ok->height())).y(), box->height());
        box->grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/details-box.png"));
        seen = true;
    });
    EXPECT_EQ(orvex::Presenter().MessageBoxWithDetails(nullptr, text, details, "K4Q KVR",
                                                       orvex::mb::OK | orvex::mb::ICONWARNING),
              orvex::IDOK);
    EXPECT_TRUE(seen);
}

// An owner arrives as an opaque handle. It becomes the box's parent if it is the address of a live
// widget or if the installed resolver knows it; otherwise the box has no parent.
TEST_F(QtPresenterTest, OwnerHandlesBecomeParents)
{
    QWidget frame;
    frame.show();
    // A number that is no widget's address, so the presenter has to recognise it without
    // dereferencing it.
    const auto handle = reinterpret_cast<orvex::WindowHandle>(uintptr_t(0x2001));
    // Starts as a pointer that none of the checks expects, so the first check cannot pass unless
    // the lambda ran. It is only compared, never followed.
    QWidget* parent = reinterpret_cast<QWidget*>(uintptr_t(1));
    auto ask = [&](orvex::WindowHandle owner) {
        WhenModal([&](QWidget* w) {
            parent = w->parentWidget();
            QTest::keyClick(w, Qt::Key_Return);
        });
        orvex::Presenter().MessageBox(owner, "text", "K4Q KVR", orvex::mb::OK);
    };
    ask(&frame);
    EXPECT_EQ(parent, &frame) << "a live widget's address";
    ask(handle);
    EXPECT_EQ(parent, nullptr) << "an unknown handle is no pointer to trust";
    orvex::QtPresenter::SetOwnerResolver([&](orvex::WindowHandle h) { return h == handle ? &frame : nullptr; });
    ask(handle);
    // The resolver is shared by the whole class and its lambda refers to locals of this test, so
    // it is taken out before they go, and before a check.
    orvex::QtPresenter::SetOwnerResolver(nullptr);
    EXPECT_EQ(parent, &frame) << "the framework's lookup";
}

TEST_F(QtPresenterTest, ButtonSetsDefaultsAndKeys)
{
    struct Case {
        unsigned flags;
        int key;
        int answer;
        QStringList buttons;
    };
    // Return takes the default button and Escape the cancelling one. DEFBUTTON counts in the order
    // of the flag's name: the second of YESNO is No, and the third of ABORTRETRYIGNORE is Ignore.
    // The captions are listed alphabetically because Look sorts them.
    const std::vector<Case> cases = {
        {orvex::mb::OK | orvex::mb::ICONINFORMATION, Qt::Key_Return, orvex::IDOK, {"OK"}},
        {orvex::mb::OKCANCEL, Qt::Key_Escape, orvex::IDCANCEL, {"Cancel", "OK"}},
        {orvex::mb::YESNO | orvex::mb::DEFBUTTON2, Qt::Key_Return, orvex::IDNO, {"No", "Yes"}},
        {orvex::mb::YESNOCANCEL | orvex::mb::DEFBUTTON3, Qt::Key_Return, orvex::IDCANCEL, {"Cancel", "No", "Yes"}},
        {orvex::mb::RETRYCANCEL, Qt::Key_Return, orvex::IDRETRY, {"Cancel", "Retry"}},
        {orvex::mb::ABORTRETRYIGNORE | orvex::mb::DEFBUTTON3, Qt::Key_Return, orvex::IDIGNORE, {"Abort", "Ignore", "Retry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SeenBox seen;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            seen = Look(box);
            QTest::keyClick(box, Qt::Key(c.key));
        });
        EXPECT_EQ(orvex::Presenter().MessageBox(nullptr, "text", "K4Q KVR", c.flags), c.answer);
        EXPECT_EQ(seen.buttons, c.buttons);
    }
}

TEST_F(QtPresenterTest, ABoxFromAWorkerRunsOnTheMainThread)
{
    QThread* shownOn = nullptr;
    WhenModal([&](QWidget* w) {
        shownOn = QThread::currentThread();
        QTest::mouseClick(qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes), Qt::LeftButton);
    });
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = orvex::Presenter().MessageBox(nullptr, "from a worker", "K4Q KVR", orvex::mb::YESNO); });
    // Zero means no answer yet. The main thread has to keep running events, because the worker's
    // box is shown from inside one of these calls, in a nested loop; joining the worker at this
    // point would leave the box unserved.
    while (answer == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(answer, orvex::IDYES);
    EXPECT_EQ(shownOn, qApp->thread());
}

TEST_F(QtPresenterTest, VerifySavePathThroughARealBox)
{
    const fs::path file = Base() / "old.csv";
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the path is verified.
    std::ofstream(file) << "x";
    QString text;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        text = box->text();
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    // The file exists, so the question comes up, and answering No must refuse the path.
    EXPECT_FALSE(VerifySavePath(file.string()));
    EXPECT_EQ(text.toStdString(), file.string() + " exists\ndo you want to replace ?");
}

TEST_F(QtPresenterTest, AFileIsPickedInTheRealDialog)
{
    const fs::path file = Base() / "plate 1.kvr";
    std::ofstream(file) << "x";
    std::ofstream(Base() / "other.txt") << "x";
    QStringList filters;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // This is the object name of the edit inside Qt's own dialog; a native platform dialog
        // would have no such child to find.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, "plate 1.kvr");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    CString path, folder, name;
    // The filter is a list of name and pattern pairs separated by zeros and closed by an empty
    // entry. The zero that ends the literal provides that last entry.
    ASSERT_TRUE(ShowFileDialogEx(nullptr, path, folder, name, "KVR Files\0*.kvr\0All Files\0*.*\0", nullptr, "kvr",
                                 true, "Open", Base().c_str(), false, nullptr));
    EXPECT_EQ(path, file.string());
    EXPECT_EQ(name, "plate 1.kvr");
    // Each pair becomes one Qt filter, with the pattern in brackets. "*.*" turns into "*", which
    // in Qt also matches names without a dot.
    EXPECT_EQ(filters, (QStringList{"KVR Files (*.kvr)", "All Files (*)"}));
}

// A filter whose name shows its patterns already shows them once in the
// dialog's type list ("KVR Documents (*.kvr) (*.kvr)" was shown).
TEST_F(QtPresenterTest, EachTypeShowsItsPatternsOnce)
{
    using namespace std::string_literals;
    // The s suffix keeps the zeros inside each literal; built from a plain char pointer, the
    // string would end at the first of them.
    struct Case {
        std::string filter; // as the callers give it: zero-separated pairs
        QStringList shown;
    } cases[] = {
        {"KVR Documents (*.kvr)\0*.kvr\0"s, {"KVR Documents (*.kvr)"}},
        {"Sample Setup Files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0"s, {"Sample Setup Files (*.txt)", "All Files (*)"}},
        {"Detector Files\0*.txt;*.csv\0"s, {"Detector Files (*.txt *.csv)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.front().toStdString());
        QStringList filters;
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            filters = dialog->nameFilters();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        // Each row ends with the zero of its last pattern; one more closes the list.
        const std::string filter = c.filter + '\0';
        CString path, folder, name;
        // The dialog is left with Escape, so the call answers false; only the type list matters
        // here.
        EXPECT_FALSE(ShowFileDialogEx(nullptr, path, folder, name, filter.c_str(), nullptr, "", true, "Open",
                                      Base().c_str(), false, nullptr));
        EXPECT_EQ(filters, c.shown);
    }
}

TEST_F(QtPresenterTest, SaveTakesTheDefaultExtensionAndNeverAsksItself)
{
    // The typed name "export" plus the default "csv" leads to this file. It has to exist, or there
    // would be nothing to ask about.
    const fs::path existing = Base() / "export.csv";
    std::ofstream(existing) << "x";
    // Acts on one window only, so an overwrite question would stay open and the call below would
    // not return.
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QTest::keyClicks(edit, "export");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // No second modal window (an overwrite question) may come up.
    CString path, folder, name;
    // The false after the default extension makes this a save dialog; the calls that open a file
    // pass true.
    ASSERT_TRUE(ShowFileDialogEx(nullptr, path, folder, name, "CT Export File\0*.csv\0", nullptr, "csv", false,
                                 "Export", Base().c_str(), false, nullptr));
    EXPECT_EQ(path, existing.string());
}

// A bare name is saved with the extension of the type the person picked
// in the dialog's type list, not with the one the caller gave for default.
TEST_F(QtPresenterTest, SaveCompletesABareNameByTheTypeChosenInTheList)
{
    static const char kPlateTypes[] = "KVR Documents (*.kvr)\0*.kvr\0KVR Templates (*.kvt)\0*.kvt\0"
                                      "All KVR Files (*.kvr;*.kvt)\0*.kvr;*.kvt\0\0";
    // Typed "plate" with one Down gives plate.kvt although the caller's default is "kvr". Two
    // Downs reach the type with both patterns, where .kvr is the first pattern and also the
    // default. A name typed with an extension keeps it, even against the chosen type.
    struct Case {
        int downs; // Down presses in the type list from its first entry
        const char* typed;
        const char* written;
    } cases[] = {
        {0, "plate", "plate.kvr"},
        {1, "plate", "plate.kvt"},
        {2, "plate", "plate.kvr"},
        {1, "plate.kvr", "plate.kvr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.downs) + " " + c.typed);
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            // The type has to be chosen before the name is entered, since Return in the edit
            // accepts the dialog.
            for (int i = 0; i < c.downs; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, c.typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        CString path, folder, name;
        ASSERT_TRUE(ShowFileDialogEx(nullptr, path, folder, name, kPlateTypes, nullptr, "kvr", false, "Save As",
                                     Base().c_str(), false, nullptr));
        EXPECT_EQ(path, (Base() / c.written).string());
        EXPECT_EQ(name, c.written);
    }
}

TEST_F(QtPresenterTest, CancelAnswersFalse)
{
    WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    CString path;
    EXPECT_FALSE(BrowseForFile(path, "Open", "All Files\0*.*\0", "", true));
}

TEST_F(QtPresenterTest, ProgressAndBusy)
{
    m_presenter.ProgressRange(0, 30);
    m_presenter.ProgressStep(10);
    m_presenter.ProgressShow();
    m_presenter.ProgressStatus("Reading wells");
    QProgressDialog* dialog = nullptr;
    // The dialog is looked up among the application's top-level windows, because the test is given
    // no pointer to it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w))
            dialog = p;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), "Reading wells");
    // Each step adds 10 in the range 0 to 30: 10, 20, 30. The fourth would reach 40 and starts
    // again at 0 instead of staying at the top.
    for (int expected : {10, 20, 30, 0}) {
        m_presenter.ProgressStepIt();
        EXPECT_EQ(dialog->value(), expected);
    }
    m_presenter.ProgressClose();
    {
        orvex::BusyScope busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // A null cursor shows that the scope took back exactly what it had set; an override left over
    // would still be found here.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- a worker's calls while the main thread waits for that worker ----

// Closes every box and file dialog that shows until it goes; records each
// box's caption and text, and how many boxes were up at once.
class BoxCloser {
public:
    BoxCloser()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { CloseWhatShows(); });
        m_timer.start();
    }
    std::vector<std::string> seen;
    int mostAtOnce = 0;

private:
    void CloseWhatShows()
    {
        // With no modal window this is null, both casts give null and the tick does nothing.
        QWidget* w = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            seen.push_back("file dialog");
            dialog->reject();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            // The active modal window is only the topmost one, so boxes underneath it are found by
            // going through all top-level windows.
            int up = 0;
            for (QWidget* t : QApplication::topLevelWidgets())
                up += qobject_cast<QMessageBox*>(t) && t->isVisible();
            mostAtOnce = std::max(mostAtOnce, up);
            seen.push_back("[" + box->windowTitle().toStdString() + "] " + box->text().toStdString());
            // Ends the box whatever buttons it has; close() is ignored by a QMessageBox that has
            // no escape button, such as one with Yes and No.
            box->done(0);
        }
    }
    // Declared last and so destroyed first: no tick can reach the lists above once they are gone.
    QTimer m_timer;
};

// Runs what workers queued to the main thread, every box shown closed.
std::vector<std::string> DeliverWhatWasQueued(int* mostAtOnce = nullptr)
{
    // Must exist before the events run, because a queued box opens its own loop inside the calls
    // below and only this timer closes it.
    BoxCloser closer;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (mostAtOnce)
        *mostAtOnce = closer.mostAtOnce;
    return closer.seen;
}

struct WorkerCall {
    const char* name;
    std::function<int()> ask; // on the worker; what it answers (0: nothing)
    int answer;               // while the main thread waits for the worker
    std::vector<std::string> shownAfter;
};

// The comma operator makes a call for its effect and then gives 0, for rows without an answer. A
// box with only OK is answered IDOK at once and shown later, so its text is in shownAfter.
// Questions and the file dialog get No or Cancel and leave that list empty.
const WorkerCall kWorkerCalls[] = {
    {"a beep", [] { return orvex::Presenter().Beep(orvex::mb::ICONWARNING), 0; }, 0, {}},
    {"the cycler's tone", [] { return Beep(100, 100), 0; }, 0, {}},
    {"the wait cursor", [] { return orvex::Presenter().BeginBusy(), orvex::Presenter().EndBusy(), 0; }, 0, {}},
    {"an OK box",
     [] { return orvex::Presenter().MessageBox(nullptr, "Cannot open the FW file", "Marten", orvex::mb::ICONWARNING); },
     orvex::IDOK,
     {"[Marten] Cannot open the FW file"}},
    {"two OK boxes, shown one after the other",
     [] {
         // This answer is dropped; the row is about order. The second box may not come up until
         // the first is closed, which mostAtOnce checks.
         orvex::Presenter().MessageBox(nullptr, "first", "K4Q KVR", orvex::mb::OK);
         return orvex::Presenter().MessageBox(nullptr, "second", "K4Q KVR", orvex::mb::OK | orvex::mb::ICONHAND);
     },
     orvex::IDOK,
     {"[K4Q KVR] first", "[K4Q KVR] second"}},
    {"a yes/no question",
     [] { return orvex::Presenter().MessageBox(nullptr, "Download now ?", "K4Q KVR", orvex::mb::YESNO); },
     orvex::IDNO,
     {}},
    {"retry or cancel",
     [] { return orvex::Presenter().MessageBox(nullptr, "Cannot detect", "Check", orvex::mb::RETRYCANCEL); },
     orvex::IDCANCEL,
     {}},
    {"a file dialog", [] { return orvex::Presenter().FileDialog(orvex::FileDialogRequest{}).answer; }, orvex::IDCANCEL,
     {}},
};

// A worker asks while the main thread joins it (a run, the camera or the
// instrument stopping): the join returns. What needs no answer still
// reaches the user afterwards; a question the worker was given up on is
// answered as a box closed without a choice, and never shows.
TEST_F(QtPresenterTest, AWorkersCallNeverHoldsAMainThreadThatJoinsIt)
{
    orvex::testing::HangWatchdog watchdog;
    for (const WorkerCall& row : kWorkerCalls) {
        SCOPED_TRACE(row.name);
        // The worker's call may come before or after the main thread starts to wait, and the
        // result must be the same. Repeating gives both orders a chance to occur.
        for (int trial = 0; trial < 20; ++trial) {
            watchdog.Guard(std::string(row.name) + ", trial " + std::to_string(trial));
            // No row expects -1, so a call that stored nothing is noticed; 0 would not do, as some
            // rows answer it.
            std::atomic<int> answer{-1};
            std::thread worker([&] { answer = row.ask(); });
            {
                // Covers the join alone. It has ended by the time the queued boxes are delivered,
                // which needs the main thread to run events as usual.
                orvex::MainThreadWaits waits;
                worker.join();
            }
            EXPECT_EQ(answer, row.answer);
            int mostAtOnce = 0;
            EXPECT_EQ(DeliverWhatWasQueued(&mostAtOnce), row.shownAfter);
            EXPECT_LE(mostAtOnce, 1);
        }
    }
    // The wait cursor was begun and ended from a worker in every trial of its row; the two must
    // balance after delivery.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The main thread, inside a worker's question box, comes to join that
// worker: the worker goes on with the closed box's answer, and the box
// stays until the user closes it.
TEST_F(QtPresenterTest, AQuestionShowingWhenTheMainThreadJoinsItsWorkerStaysUntilClosed)
{
    orvex::testing::HangWatchdog watchdog;
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = orvex::Presenter().MessageBox(nullptr, "Retry ?", "K4Q KVR", orvex::mb::RETRYCANCEL);
    });
    bool stillShown = false;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        {
            // This runs on the main thread inside the box's own event loop. The worker still waits
            // for that box, so a bare join would have each waiting for the other.
            orvex::MainThreadWaits waits;
            worker.join();
        }
        // Read after the join and before the click, so it tells whether giving the worker its
        // answer closed the box.
        stillShown = box->isVisible();
        QTest::mouseClick(box->button(QMessageBox::Retry), Qt::LeftButton);
    });
    watchdog.Guard("the join inside the worker's box");
    // The lambda joins the worker, after which joinable() is false and the loop ends. Until then
    // the calls sleep between events, and the timer's ticks wake them.
    while (worker.joinable())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(stillShown);
    // The worker was answered Cancel during the join; the later click on Retry no longer changes
    // that.
    EXPECT_EQ(answer, orvex::IDCANCEL);
}

// Progress a worker reports (the firmware download's) goes to the display
// without the worker waiting for it.
TEST_F(QtPresenterTest, ProgressFromAWorkerShowsWithoutHoldingIt)
{
    orvex::testing::HangWatchdog watchdog;
    std::thread worker([this] {
        m_presenter.ProgressRange(0, 30);
        m_presenter.ProgressStep(10);
        m_presenter.ProgressShow();
        m_presenter.ProgressStatus("Downloading Firmware ...");
        m_presenter.ProgressStepIt();
        m_presenter.ProgressStepIt();
        // Asked on the worker while no events run on the main thread, so the answer has to come
        // without waiting for the dialog.
        EXPECT_FALSE(m_presenter.ProgressCancelled());
    });
    // A plain join, without MainThreadWaits and with no events running: a progress call that
    // waited for the main thread would never return.
    worker.join();
    DeliverWhatWasQueued();
    QProgressDialog* dialog = nullptr;
    // Only a visible dialog counts, as one that was closed earlier can still be among the
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
            dialog = p;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), "Downloading Firmware ...");
    // Two steps of 10 from 0. The step size and range were queued before them, so this also shows
    // that the calls arrive in order.
    EXPECT_EQ(dialog->value(), 20);
    EXPECT_EQ(dialog->maximum(), 30);
    m_presenter.ProgressClose();
}

} // namespace
