// The program itself, installed with the quantification application and
// this instrument plug-in on the simulated instrument: a run document
// opened from the command line gets its instrument tab, and a click on
// Start there runs the instrument to the saved document.
#include "RunBench.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "CSHThermalProtocol.h"
#include "KTCStatusDialog.h"
#include "MainFrm.h"
#include "QZTabPanel.h"
#include "RequestIds.h"
#include "SHProgramApp.h"
#include "SHView.h"
#include "SimulationDefaults.h"
#include "Util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace martentest;

// Qt's queue and the framework's own queue can feed each other: a Qt event may post a framework
// message whose handler posts a Qt event again. Five rounds let such a chain run out, while the
// fixed count keeps a widget that reposts forever from hanging the test.
void Drain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        orvex::fw::ProcessPosted();
    }
}

// An absolute quantification run document never run: one well with a
// sample and a detector, the rest empty, and a short profile.
void WriteRunDocument(const fs::path& path)
{
    // The helper returns void because gtest's fatal assertions need that.
    KVR2FileManager fm;
    KVR2HeaderData& h = fm.GetHeader();
    h.SetDefaults();
    // These codes are exactly four bytes, copied without the string's terminating null.
    std::memcpy(h.m_AssayType, "AbsQ", 4);
    std::memcpy(h.m_RunKind, "RtRn", 4);
    std::memcpy(h.m_Instrument, "Mart", 4);
    std::memcpy(h.m_Status, "ZERO", 4);
    KVR2GlobalComplex global;
    global.SetPassiveReference("ROX");
    fm.ReplaceGlobalComplexComp(&global);
    KVR2PlateSetup setup;
    setup.SetWellCount(96);
    for (int i = 0; i < 96; ++i) {
        // Rows of twelve: index 12 is row 1, column 0, and index 95 is row 7, column 11.
        setup.Well(i).m_Row = static_cast<uint16_t>(i / 12);
        setup.Well(i).m_Column = static_cast<uint16_t>(i % 12);
    }
    setup.Well(0).m_SampleName.Set(std::string("Sample 1"));
    KVR2WellDetector& detector = setup.Well(0).AddDetector();
    detector.m_Name.Set(std::string("FAM"));
    detector.m_Task.Set(std::string("Unknown"));
    fm.ReplacePlateSetup(&setup);
    CSHThermalProtocol profile;
    // The cast assigns only the TAGTPROTOCOL part of the profile and leaves the rest of
    // CSHThermalProtocol as constructed. The profile repeats its steps five times without a melt,
    // which is why the test later counts five frames.
    static_cast<TAGTPROTOCOL&>(profile) = ShortProfile(5, false);
    ASSERT_TRUE(profile.Transfer(true, &fm));
    ASSERT_EQ(fm.SaveToFile(path.c_str(), false), 0);
}

// Every Qt widget under root of class T whose text is text.
template <class T>
T* FindByText(QWidget* root, const QString& text)
{
    // The search goes through all levels and takes hidden widgets too. The text must match
    // exactly, and the first match wins, so a caller has to check for null and, where it matters,
    // for visibility.
    for (T* w : root->findChildren<T*>())
        if (w->text() == text)
            return w;
    return nullptr;
}

// Each test gets an installation laid out under its temporary root, with the real plug-in modules
// copied to the folders they are installed in. The program runs on the bench's clock, and its
// message boxes go to the presenter for the test to read.
class ProgramRunTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        orvex::util::SetProgramPathForTesting((Install() / "OrvexK4Q").string());
        fs::create_directories(Install() / "Plug-ins" / "Applications");
        fs::create_directories(Install() / "Plug-ins" / "Instruments");
        fs::create_directories(Install() / "Simulation");
        // copy_file throws when the source is absent or the target exists, so an incomplete
        // installation fails in SetUp and not later in the program.
        fs::copy_file(MARTEN2_QUANT_MODULE, Install() / "Plug-ins" / "Applications" / "Quantification.so");
        fs::copy_file(MARTEN2_MODULE, Install() / "Plug-ins" / "Instruments" / "Marten2.so");
        for (const char* file : {"pgsdk32.so", "default.3tf"})
            fs::copy_file(fs::path(MARTEN2_CHART_DIR) / file, Install() / file);
        fs::copy_file(fs::path(MARTEN2_SIMULATION_DIR) / "SimCalibration.bin",
                      Install() / "Simulation" / "SimCalibration.bin");
        // What the program's start script does on a machine without an
        // instrument, and where the recorded readings lie.
        ApplySimulationDefaults();
        // Written after the defaults, so this folder stands whatever they put there.
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
        key.SetString("Simulation Path", MARTEN2_SIMULATION_DIR);
        // A folder for the owner alone; the test puts the program's instance path in it.
        fs::create_directories(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override
    {
        // A test that failed early has no program to close. Otherwise the frame closes first, then
        // the program exits and is destroyed, and only then are leftover messages drained, while
        // the clock and the presenter still exist.
        if (app) {
            app->GetMainFrame()->HandleCloseEvent();
            app->ExitInstance();
            app.reset();
        }
        Drain();
        orvex::util::SetProgramPathForTesting({});
    }
    fs::path Install() const { return Base() / "install"; }
    fs::path Runtime() const { return Base() / "run"; }

    // Members are destroyed in reverse order: the program goes first, then the presenter, then the
    // scoped use of the clock, and the clock last.
    RunClock clock;
    orvex::ScopedClock useClock{clock};
    orvex::testing::StrictPresenter presenter;
    std::unique_ptr<CSHProgramApp> app;
};

TEST_F(ProgramRunTest, StartOnTheInstrumentTabRunsTheSimulatedInstrument)
{
    // The space in the name is deliberate work for the quoting in the walker command at the end.
    const fs::path doc = HomeDir() / "Program Run.kvr";
    WriteRunDocument(doc);
    app = std::make_unique<CSHProgramApp>(std::vector<std::string>{doc.string()});
    // Both members are set before InitInstance, and the instance path keeps this program inside
    // the test's own folder.
    app->m_bRegisterAutomation = false;
    app->m_instancePath = (Runtime() / "OrvexK4QKVR").string();
    ASSERT_TRUE(app->InitInstance());
    Drain();
    // The resize is drained before any tab region is read, so the click below uses the final
    // layout.
    app->GetMainFrame()->GetMainWindow()->resize(1200, 800);
    Drain();
    ASSERT_EQ(app->GetDocuments().size(), 1u);
    CSHDoc* d = app->GetDocuments().front();
    auto* view = dynamic_cast<CSHView*>(d->GetFirstView());
    ASSERT_NE(view, nullptr);
    auto* tabs = dynamic_cast<CQZTabPanel*>(view->GetMainPanel());
    ASSERT_NE(tabs, nullptr);

    // The instrument tab, chosen as the user does: a click on its label.
    int instrumentTab = -1;
    // The index stays -1 when no label matches, which the assertion below catches.
    for (int i = 0; i < tabs->GetTabBeam().GetCount(); ++i)
        if (tabs->GetTabBeam().GetTabLabel(i) == "Instrument")
            instrumentTab = i;
    ASSERT_GE(instrumentTab, 0);
    CRgn label;
    tabs->GetTabBeam().GetTabRgn(instrumentTab, &label);
    ASSERT_FALSE(label.Points().empty());
    // The click goes to the mean of the region's corners: (10,0), (50,0), (60,20) and (0,20) give
    // (30,10). The size is cast to long so that the division stays signed. For a concave outline
    // the mean could lie outside, hence the PtInRegion check.
    long sx = 0, sy = 0;
    for (const POINT& p : label.Points())
        sx += p.x, sy += p.y;
    const QPoint inside(static_cast<int>(sx / static_cast<long>(label.Points().size())),
                        static_cast<int>(sy / static_cast<long>(label.Points().size())));
    ASSERT_TRUE(label.PtInRegion(inside.x(), inside.y()));
    QTest::mouseClick(tabs->GetTabBeam().GetWidget(), Qt::LeftButton, {}, inside);
    Drain();
    ASSERT_EQ(tabs->GetCurrentTab(), instrumentTab);
    IPanel* instrumentPanel = tabs->GetTabPanel(instrumentTab);
    ASSERT_NE(instrumentPanel, nullptr);
    ASSERT_TRUE(instrumentPanel->IsWindowVisible());

    auto* start = FindByText<QAbstractButton>(instrumentPanel->GetWidget(), "Start");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled());
    ASSERT_TRUE(start->isVisible());
    QTest::mouseClick(start, Qt::LeftButton);
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(presenter.MessageBoxes().empty()) << presenter.MessageBoxes().front().text;

    // The program's instrument, in this program's own view of its class.
    IDC* idc = nullptr;
    // The command hands back the instrument through the pointer whose address travels as the last
    // argument.
    d->DoCommand(d, SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&idc));
    ASSERT_NE(idc, nullptr);
    auto& instrument = static_cast<CInstrumentKTC&>(*idc);
    ASSERT_EQ(instrument.RunPhase(), kPhaseRunning);
    EXPECT_FALSE(start->isEnabled());
    auto* stop = FindByText<QAbstractButton>(instrumentPanel->GetWidget(), "Stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isEnabled());

    // Ready alone is not enough: the worker thread must be gone as well before the document is
    // examined.
    const auto ended = [&] { return instrument.RunPhase() == kPhaseReady && !instrument.IsWorkerAlive(); };
    ASSERT_TRUE(DriveRun(clock, instrument, ended, 20000));
    Drain();
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    EXPECT_FALSE(d->IsModified());

    // A fresh manager reads the file from disk, so the checks see what was saved and not what the
    // program holds in memory.
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(doc.c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    // One frame for each of the profile's five cycles.
    EXPECT_EQ(back.GetDataFrameCount(kRawDataType), 5);
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + doc.string() + "'");
    EXPECT_EQ(walk.status, 0) << walk.output;
}

} // namespace
