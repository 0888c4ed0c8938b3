// A second start of the program, from a shell, while the first runs the
// instrument: the document named on its command line opens in the first,
// the second ends at once, and the run goes on undisturbed.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "Framework.h"
#include "AcqData.h"
#include "CSHDoc.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "MainFrm.h"
#include "Panel.h"
#include "SHView.h"
#include "Util.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>

namespace {

using namespace endtoend;

class HandoverTest : public EndToEndTest {
protected:
    // `OrvexK4Q args...` started in folder as from a shell of the same
    // user; the first program answers from its event loop meanwhile.
    // Answers the second's exit code (-1 when it did not end normally).
    int SecondStart(const QStringList& args, const fs::path& folder)
    {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(QString::fromStdString(folder.string()));
        second.start(QString::fromStdString(Built("OrvexK4Q").string()), args);
        if (!second.waitForStarted(orvex::testing::RealTimeMs(std::chrono::seconds(10))))
            return -1;
        orvex::testing::WaitUntil([&] { return second.state() == QProcess::NotRunning || second.waitForFinished(10); },
                                  [] { QCoreApplication::processEvents(); });
        Drain();
        const std::string err = second.readAllStandardError().toStdString();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        return second.state() == QProcess::NotRunning && second.exitStatus() == QProcess::NormalExit
                   ? second.exitCode()
                   : -1;
    }
    // The document the program works on is the one whose window shows as
    // active.
    void ExpectActive(CSHDoc* document)
    {
        EXPECT_EQ(ActiveDocument(), document);
        CSHView* view = View(document);
        ASSERT_TRUE(view && view->GetParentFrame());
        EXPECT_EQ(Frame()->GetMdiArea()->activeSubWindow(), view->GetParentFrame()->GetSubWindow());
    }
};

TEST_F(HandoverTest, ASecondStartOpensItsDocumentInTheRunningProgram)
{
    CString runs;
    ASSERT_TRUE(GetSystemFolder(8, runs, true));
    const fs::path running = fs::path(runs) / "Running.kvr";
    const fs::path other = HomeDir() / "some.kvr";
    WriteRunDocument(running, 4);
    WriteRunDocument(other, 4, 3);
    const std::string otherBytes = orvex::testing::ReadAll(other);

    ASSERT_TRUE(StartProgram({running.string()}));
    ASSERT_EQ(Documents().size(), 1u);
    CSHDoc* first = Documents().front();
    IPanel* panel = ClickTab(first, {"Instrument"});
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(ClickButton(panel->GetWidget(), "Start"));
    CInstrumentKTC* instrument = Instrument(first);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->RunPhase(), kPhaseRunning);
    const auto frames = [&] { return first->GetFileManager()->GetDataFrameCount(kRawDataType); };
    ASSERT_TRUE(RunUntil(*instrument, [&] { return frames() >= 1; }));

    // `OrvexK4Q some.kvr` in the folder that holds it.
    EXPECT_EQ(SecondStart({"some.kvr"}, HomeDir()), 0);
    ASSERT_EQ(Documents().size(), 2u) << ::testing::PrintToString(Boxes());
    CSHDoc* handed = Documents().back();
    EXPECT_EQ(fs::path(handed->GetPathName()), other);
    ExpectActive(handed);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(instrument->RunPhase(), kPhaseRunning);
    Grab(MainWindow(), "handed-over");

    // The running document named again: it is brought forward, never
    // opened a second time over the file the run writes.
    EXPECT_EQ(SecondStart({QString::fromStdString(running.string())}, Base()), 0);
    EXPECT_EQ(Documents().size(), 2u);
    ExpectActive(first);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    // The run was not disturbed: it ends and saves as ever.
    ASSERT_TRUE(RunToEnd(*instrument));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(running.c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    EXPECT_EQ(back.GetDataFrameCount(kRawDataType), 4);
    EXPECT_TRUE(orvex::testing::ReadAll(other) == otherBytes);
    CloseProgram();
}

} // namespace
