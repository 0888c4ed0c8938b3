// The program's end with documents still open: ended from outside its own
// File > Exit (the session manager's quit, the event loop stopped), the
// documents and their windows must go before the instrument's library
// that made some of those windows.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "MainFrm.h"
#include "SHProgramApp.h"
#include "SingleInstance.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QTimer>

#include <signal.h>

namespace {

using namespace endtoend;

const char* const kAssay = "Absolute Quantification (Standard Curve)";

// The loop stopped while a document (with its Instrument tab) is open: the
// program's exit and its release find the instrument still there for it.
TEST_F(EndToEndTest, TheLoopEndingWithADocumentOpenClosesItBeforeTheInstrumentGoes)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* d = NewDocument(kAssay);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(Instrument(d), nullptr);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(App()->Run(), 0);
    EXPECT_TRUE(Documents().empty());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    CloseProgram();
}

// The session manager's quit closes the windows as the window manager's
// close box does: the user is asked about the changed, unsaved document;
// No ends the program, Cancel keeps it running with its document.
TEST_F(EndToEndTest, ASessionsEndAsksAboutTheUnsavedDocument)
{
    const struct {
        int answer;
        bool ends;
    } cases[] = {{orvex::IDNO, true}, {orvex::IDCANCEL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(StartProgram());
        CSHDoc* d = NewDocument(kAssay);
        ASSERT_NE(d, nullptr);
        d->SetComment("changed"); // as the Comments dialog's OK does
        const size_t asked = Boxes().size();
        presenter.ScriptAnswer(c.answer);
        bool loopEnded = false;
        QTimer::singleShot(0, qApp, [&] {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            Drain();
            if (!(loopEnded = Documents().empty()))
                QCoreApplication::exit(0);
        });
        App()->Run();
        ASSERT_EQ(Boxes().size(), asked + 1) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(Boxes().back(), "Save changes to Untitled ?");
        EXPECT_EQ(loopEnded, c.ends);
        EXPECT_EQ(MainWindow() == nullptr, c.ends);
        CloseProgram();
    }
}

// A session's end while a document is still being made (File > New with
// its start's questions up): the document is finished first, then asked
// about by its name, never as "Save changes to ?".
TEST_F(EndToEndTest, ASessionsEndWaitsForTheDocumentBeingMade)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* d = NewDocument(kAssay);
    ASSERT_NE(d, nullptr);
    d->SetComment("changed"); // as the Comments dialog's OK does
    const size_t asked = Boxes().size();
    App()->m_bCreatingDocument = true; // as while the new document's boxes are up
    presenter.ScriptAnswer(orvex::IDNO);
    bool ended = false;
    QTimer::singleShot(0, qApp, [&] {
        orvex::shell::CloseOnTermination();
        Drain();
        EXPECT_EQ(Boxes().size(), asked) << "asked while the document was being made";
        EXPECT_FALSE(Documents().empty());
        App()->m_bCreatingDocument = false;
        orvex::testing::WaitUntil([&] { return Documents().empty(); }, [] { QCoreApplication::processEvents(); });
        if (!(ended = Documents().empty()))
            QCoreApplication::exit(0);
    });
    App()->Run();
    EXPECT_TRUE(ended);
    ASSERT_EQ(Boxes().size(), asked + 1) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes().back(), "Save changes to Untitled ?");
    CloseProgram();
}

// The session's end as the system sends it to the program itself (SIGTERM)
// while a run document is open on its instrument: the program closes it as
// its File > Exit does and ends cleanly, the file untouched.
TEST_F(EndToEndTest, TheProgramEndsCleanlyOnSigtermWithARunDocumentOpen)
{
    const fs::path document = HomeDir() / "Open.kvr";
    WriteRunDocument(document, 4);
    const std::string bytes = orvex::testing::ReadAll(document);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(Built("OrvexK4Q").string()), {QString::fromStdString(document.string())});
    ASSERT_TRUE(program.waitForStarted(orvex::testing::RealTimeMs(std::chrono::seconds(10))));
    // The signal is taken from the event loop, after the start-up has
    // opened the document: any time after the program listens will do.
    const fs::path socket = Runtime() / orvex::shell::InstanceSocketName();
    orvex::testing::WaitUntil([&] { return fs::exists(socket); }, [&] { program.waitForFinished(50); });
    ASSERT_TRUE(fs::exists(socket)) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(orvex::testing::RealTimeMs(std::chrono::seconds(60))));
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_TRUE(orvex::testing::ReadAll(document) == bytes);
    // It had been open: the recent files the program keeps at its exit name it.
    EXPECT_NE(orvex::testing::ReadAll(ConfigDir() / "user.ini").find(document.string()), std::string::npos);
}

} // namespace
