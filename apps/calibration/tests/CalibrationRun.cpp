/*
 * Drives the whole program in process, through its own windows and menus, against the simulated
 * instrument. SetUp lays out an installation under the test's temporary root, and StartProgram
 * must then succeed before a document can be made, saved, run and extracted. The steps share app,
 * the manual clock and the presenter that collects message boxes. Work that the program posts to
 * itself is carried out by Drain, which is why nearly every step ends with it.
 */
#include "CalibrationRun.h"

#include "CSHDoc.h"
#include "Framework.h"
#include "InstrumentKTC.h"
#include "MainFrm.h"
#include "NewPlateAppDlg.h"
#include "QZTabPanel.h"
#include "RequestIds.h"
#include "SHView.h"
#include "SimulationDefaults.h"
#include "Util.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace caltest {

namespace fs = std::filesystem;

namespace {

// Returns the first descendant of type T whose text matches exactly, or null when there is none.
template <class T>
T* FindByText(QWidget* root, const QString& text)
{
    for (T* w : root->findChildren<T*>())
        if (w->text() == text)
            return w;
    return nullptr;
}

} // namespace

void CalibrationProgram::SetUp()
{
    orvex::util::SetProgramPathForTesting((Install() / "OrvexK4Q").string());
    fs::create_directories(Install() / "Plug-ins" / "Applications");
    fs::create_directories(Install() / "Plug-ins" / "Instruments");
    for (const char* module : {BACKGROUND_MODULE, DYECAL_MODULE, QUANT_MODULE})
        fs::copy_file(module, Install() / "Plug-ins" / "Applications" / fs::path(module).filename());
    // The module is copied under a fixed name, whatever its build file is called; the applications
    // above keep theirs.
    fs::copy_file(MARTEN2_MODULE, Install() / "Plug-ins" / "Instruments" / "Marten2.so");
    for (const char* file : {"pgsdk32.so", "default.3tf"})
        fs::copy_file(fs::path(CAL_TEST_BIN) / file, Install() / file);
    // The program's start script on a machine without an instrument; no
    // calibration shipped, so the plate's own runs make it.
    ApplySimulationDefaults();
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    // Written after the simulation defaults, so that this path is the one that stands.
    key.SetString("Simulation Path", CAL_SIMULATION_DIR);
    fs::create_directories(Runtime());
    fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
}

void CalibrationProgram::TearDown()
{
    // The program is absent when a test never started it. Otherwise the frame is closed first,
    // then the instance ends, and the object is released last.
    if (app) {
        app->GetMainFrame()->HandleCloseEvent();
        app->ExitInstance();
        app.reset();
    }
    Drain();
    orvex::util::SetProgramPathForTesting({});
}

fs::path CalibrationProgram::CalibrationFolder() const
{
    CString folder;
    GetSystemFolder(11, folder, true);
    return fs::path(folder);
}

void CalibrationProgram::Drain()
{
    // Handling one event can post another, and Qt and the framework keep separate queues, so both
    // are emptied several times over.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        orvex::fw::ProcessPosted();
    }
}

bool CalibrationProgram::StartProgram()
{
    app = std::make_unique<CSHProgramApp>(std::vector<std::string>{});
    // These two settings go in before InitInstance, so that they already hold while it runs.
    app->m_bRegisterAutomation = false;
    app->m_instancePath = (Runtime() / "OrvexK4QKVR").string();
    if (!app->InitInstance())
        return false;
    Drain();
    app->GetMainFrame()->GetMainWindow()->resize(1200, 800);
    Drain();
    return true;
}

CSHDoc* CalibrationProgram::NewDocument(const std::string& assay)
{
    bool listed = false;
    // The dialog is modal and runs inside the menu command, so the script that answers it must be
    // in place first. If the assay is not listed, the dialog is cancelled, no document appears and
    // the caller gets null.
    scripts.Add(orvex::shell::IDD_NEWPLATEAPP, [&](CDialog& d) {
        auto* box = qobject_cast<QComboBox*>(d.GetDlgItem(orvex::shell::IDC_NEW_ASSAY)->GetWidget());
        const int at = box->findText(QString::fromStdString(assay));
        listed = at >= 0;
        if (!listed) {
            d.OnCancel();
            return;
        }
        box->setCurrentIndex(at);
        d.OnOK();
    });
    const size_t before = app->GetDocuments().size();
    app->GetMainFrame()->RouteFrameCommand(ID_FILE_NEW);
    Drain();
    EXPECT_TRUE(listed) << assay << " is not offered";
    // Exactly one document more than before is accepted, and the newest is taken from the end of
    // the list.
    if (app->GetDocuments().size() != before + 1)
        return nullptr;
    return app->GetDocuments().back();
}

bool CalibrationProgram::SaveAs(CSHDoc* doc, const fs::path& path)
{
    // As the Pure Spectra manager saves the documents it makes.
    const bool saved = doc->DoSave(path.c_str(), true, false) == 1;
    Drain();
    return saved && fs::exists(path) && !doc->IsModified();
}

bool CalibrationProgram::RunFromInstrumentTab(CSHDoc* doc, int pollMs)
{
    auto* view = dynamic_cast<CSHView*>(doc->GetFirstView());
    auto* tabs = view ? dynamic_cast<CQZTabPanel*>(view->GetMainPanel()) : nullptr;
    if (!tabs)
        return false;
    int instrumentTab = -1;
    for (int i = 0; i < tabs->GetTabBeam().GetCount(); ++i)
        if (tabs->GetTabBeam().GetTabLabel(i) == "Instrument")
            instrumentTab = i;
    if (instrumentTab < 0)
        return false;
    CRgn label;
    tabs->GetTabBeam().GetTabRgn(instrumentTab, &label);
    if (label.Points().empty())
        return false;
    // The click goes to the mean of the label's corner points, which falls inside its outline.
    // Corners (10, 0), (50, 0), (50, 20) and (10, 20) give (30, 10).
    long sx = 0, sy = 0;
    for (const POINT& p : label.Points())
        sx += p.x, sy += p.y;
    const long n = static_cast<long>(label.Points().size());
    QTest::mouseClick(tabs->GetTabBeam().GetWidget(), Qt::LeftButton, {},
                      QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n)));
    Drain();
    IPanel* panel = tabs->GetTabPanel(instrumentTab);
    // Confirms that the click really switched tabs before the Start button is looked for on the
    // panel.
    if (tabs->GetCurrentTab() != instrumentTab || !panel)
        return false;
    auto* start = FindByText<QAbstractButton>(panel->GetWidget(), "Start");
    if (!start || !start->isEnabled())
        return false;
    QTest::mouseClick(start, Qt::LeftButton);

    IDC* idc = nullptr;
    doc->DoCommand(doc, SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&idc));
    if (!idc)
        return false;
    // The program's instrument, in this program's own view of its class.
    auto& instrument = static_cast<CInstrumentKTC&>(*idc);
    // The run must be under way as soon as the click returns; a start that was refused ends here
    // instead of using up the time limit of DriveRun.
    if (instrument.RunPhase() != kPhaseRunning)
        return false;
    // The run counts as ended when the instrument is ready again and its worker has also finished;
    // the phase alone is not enough.
    const auto ended = [&] { return instrument.RunPhase() == kPhaseReady && !instrument.IsWorkerAlive(); };
    const bool done = pollMs > 0 ? martentest::DriveRun(clock, instrument, ended, 20000, pollMs)
                                 : martentest::DriveRun(clock, instrument, ended, 20000);
    Drain();
    return done;
}

bool CalibrationProgram::ApplicationCommand(UINT id)
{
    // What the application's menu item sends: the frame routes it to the
    // active document's application.
    app->GetMainFrame()->UpdateCommandUI();
    const bool routed = app->GetMainFrame()->RouteFrameCommand(id);
    Drain();
    return routed;
}

int CalibrationProgram::CheckBackground(CSHDoc* doc)
{
    // A start value unlike the answers the tests expect, 0 and -2, so a request that wrote nothing
    // is noticed.
    int answer = 12345;
    doc->DoCommand(doc, SH_CMD_CHECKBACKGROUNDFILE, 0, reinterpret_cast<intptr_t>(&answer));
    return answer;
}

std::vector<std::string> CalibrationProgram::Boxes() const
{
    std::vector<std::string> b;
    for (const auto& c : presenter.MessageBoxes())
        b.push_back(c.text);
    return b;
}

} // namespace caltest
