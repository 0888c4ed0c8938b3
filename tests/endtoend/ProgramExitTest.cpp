// The program's end with documents still open: ended from outside its own
// File > Exit (the session manager's quit, the event loop stopped), the
// documents and their windows must go before the instrument's library
// that made some of those windows.
#include "EndToEnd.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "MainFrm.h"
#include "SHProgramApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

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
// close box does: the user is asked about the unsaved document; No ends
// the program, Cancel keeps it running with its document.
TEST_F(EndToEndTest, ASessionsEndAsksAboutTheUnsavedDocument)
{
    const struct {
        int answer;
        bool ends;
    } cases[] = {{orvex::IDNO, true}, {orvex::IDCANCEL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(StartProgram());
        ASSERT_NE(NewDocument(kAssay), nullptr);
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

} // namespace
