// The Service dialog on the simulated instrument and without a manager,
// run through the scripted modal seam.
#include "CameraFixture.h"
#include "DialogTesting.h"

#include "CMNTiffImage.h"
#include "Dialog.h"
#include "ModuleScope.h"
#include "MartenManager.h"
#include "MartenResources.h"
#include "Menu.h"
#include "ServiceDlg.h"
#include "FrameRenderer.h"
#include "SimulatedInstrument.h"
#include "TiffscopeCtrl.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

using namespace orvex::camera;

namespace {

// Plays the user inside the Service dialog's modal run: a test queues a lambda for IDD_SERVICE,
// opens the dialog, and the lambda sets controls, sends notifications and finally clicks IDCANCEL.
// Hardware tests set up the simulated instrument and masks, then initialise a manager before
// opening the dialog and terminate it last. The other dialog runs pass a null manager and enable
// by hand the buttons they need. Images arrive as posted messages, so a test must call
// ProcessPosted to see them, while the loop's timer follows the fixture's clock and comes due when
// a test advances it.
class ServiceDlgTest : public cameratest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        InitMartenManagerEXTDLL();
    }
    // An ASSERT inside a queued lambda leaves the lambda, not the test body, so the closing click
    // after it is skipped and the body carries on.
    orvex::fw::ScriptedModals modals;
};


// Compares the template alone, without an instrument or a modal run. The ids are plain numbers, so
// a renumbered control shows up too; 2 is the standard IDCANCEL, which the other tests click to
// close.
TEST_F(ServiceDlgTest, TheTemplateHoldsEveryControlWithItsKindAndText)
{
    using K = ControlKind;
    cameratest::ExpectTemplate(
        IDD_SERVICE, "TVQ Orvex K4Q Service",
        {{3039, K::OleControl, CTiffscope::ClassId()}, {3199, K::Static, ""}, {3200, K::Static, ""},
         {3201, K::Static, ""}, {3045, K::RadioButton, "Filter D"}, {3048, K::RadioButton, "Filter C"},
         {3047, K::RadioButton, "Filter B"}, {3046, K::RadioButton, "Filter A"}, {3050, K::RadioButton, "Filter E"},
         {3043, K::CheckBox, "Shutter Open"}, {3040, K::Edit, ""}, {3063, K::Custom, ""},
         {3038, K::Button, "Snapshot"}, {3060, K::Button, "Loop"}, {3062, K::Edit, ""},
         {3069, K::CheckBox, "Extract Raw Data"}, {3078, K::CheckBox, "Append to CSV Files"}, {3105, K::Edit, ""},
         {3106, K::CheckBox, "Reset Count"}, {3107, K::CheckBox, "Rotate All Filters"}, {3156, K::ComboBox, ""},
         {3157, K::Button, "Run Service Function"}, {3218, K::ComboBox, ""}, {2, K::Button, "Close"}});
}

// Lamp and wheel are checked in opposite directions. The wheel is put at 2 beforehand and the
// dialog must show filter B, while the lamp is driven by the opening itself to 2, the last of the
// choices 0 to 2.
TEST_F(ServiceDlgTest, OpeningSetsTheLampToMaximumAndReadsTheHardwareBack)
{
    UseSimulatedInstrument();
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    ASSERT_EQ(manager.MoveToFWPos(2, false), 0);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        EXPECT_EQ(Board().Lamp(), 2);
        auto* lamp = static_cast<CComboBox*>(d.GetDlgItem(IDC_SVC_LAMP));
        EXPECT_EQ(lamp->GetCount(), 3);
        EXPECT_EQ(lamp->GetCurSel(), 2);
        auto* functions = static_cast<CComboBox*>(d.GetDlgItem(IDC_SVC_FUNCTIONS));
        EXPECT_EQ(functions->GetCount(), 6);
        EXPECT_EQ(functions->GetLBText(functions->GetCurSel()), "CCD Diagnostics");
        EXPECT_EQ(d.GetDlgItemText(IDC_SVC_LOOP), "Start Loop");
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_SVC_FILTER_B));
        EXPECT_EQ(d.GetDlgItemText(IDC_SVC_EXPOSURE), "64");
        // The null check has to stop the lambda before the pointer is used. 4095 is 2^12 - 1, the
        // top of a 12-bit grey scale.
        auto* viewer = dynamic_cast<CTiffscopeCtrl*>(d.GetDlgItem(IDC_SVC_VIEWER)->GetWidget());
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->GetMaxImageIntensity(), 4095);
        EXPECT_TRUE(d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(IDC_SVC_EXTRACT)->IsWindowEnabled());
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowServiceDLG();
    // The expectations above sit in the lambda, so without this check a dialog that never opened
    // would pass.
    EXPECT_EQ(modals.Ran(), std::vector<int>{IDD_SERVICE});
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(ServiceDlgTest, WithoutAManagerTheControlsStayOffAndTheLampFails)
{
    CServiceDlg dlg(nullptr);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        EXPECT_FALSE(d.GetDlgItem(IDC_SVC_LAMP)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_SVC_LOOP)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_SVC_SHUTTER)->IsWindowEnabled());
        // A lamp choice without a manager is a failed completion.
        m_presenter.ScriptAnswer(IDOK);
        // As in MFC, SetCurSel only moves the selection, so the notification is sent by hand. The
        // answer is scripted before that because the box comes up inside OnNotify.
        static_cast<CComboBox*>(d.GetDlgItem(IDC_SVC_LAMP))->SetCurSel(0);
        d.OnNotify(CBN_SELENDOK, IDC_SVC_LAMP);
        ASSERT_EQ(m_presenter.MessageBoxes().size(), 1u);
        EXPECT_EQ(m_presenter.MessageBoxes()[0].text, "N_DIGITALIO_CMD_FAILED_COMPLETION");
        EXPECT_EQ(m_presenter.MessageBoxes()[0].caption, "Digital I/O Test");
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Up doubles, and 0 and -5 become 1. The upper limit looks at the start value, not the result:
// 64535 still gives 129070, while 64536 stays. Down halves in whole numbers and stops at 1, so 3
// gives 1, and 1 stays where 1 / 2 would give 0.
TEST_F(ServiceDlgTest, TheSpinDoublesAndHalvesTheExposureItself)
{
    struct Case {
        const char* start;
        bool up;
        const char* after;
    };
    const Case cases[] = {{"64", true, "128"}, {"0", true, "1"},  {"-5", true, "1"},    {"64536", true, "64536"},
                          {"64535", true, "129070"}, {"3", false, "1"}, {"1", false, "1"}, {"100", false, "50"}};
    CServiceDlg dlg(nullptr);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        for (const Case& c : cases) {
            d.SetDlgItemText(IDC_SVC_EXPOSURE, c.start);
            cameratest::ClickSpin(d, IDC_SVC_SPIN, c.up);
            EXPECT_EQ(d.GetDlgItemText(IDC_SVC_EXPOSURE), c.after) << c.start << (c.up ? " up" : " down");
        }
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    dlg.DoModal();
}

// Each pixel holds its own row number, i / 640, so index 1279 holds 1 and the last row holds 239.
// One mouse position can then check the readouts against each other: shown row 478 must read
// intensity 239.
TEST_F(ServiceDlgTest, TheReadoutShowsIntensityRowAndColumn)
{
    CServiceDlg dlg(nullptr);
    CKTC_Image frame;
    ASSERT_TRUE(frame.Allocate(640, 240, 2));
    for (size_t i = 0; i < frame.Pixels16().size(); ++i)
        frame.Pixels16()[i] = uint16_t(i / 640);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        auto& s = static_cast<CServiceDlg&>(d);
        ASSERT_TRUE(s.Viewer().CopyImage(reinterpret_cast<intptr_t>(&frame)));
        QWidget* viewer = s.Viewer().GetWidget();
        viewer->grab();
        // The middle of the bottom edge, near the last of 480 shown rows and past column 300.
        // Ranges are checked because the exact pixel depends on the widget's size.
        const QPointF at(viewer->width() / 2.0, viewer->height() - 1.0);
        QMouseEvent move(QEvent::MouseMove, at, viewer->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer, &move);
        const int row = std::stoi(d.GetDlgItemText(IDC_SVC_ROW));
        const int col = std::stoi(d.GetDlgItemText(IDC_SVC_COL));
        // Rows are counted in shown rows, twice the image's.
        EXPECT_GE(row, 470);
        EXPECT_EQ(d.GetDlgItemText(IDC_SVC_INTENSITY), std::to_string(row / 2));
        EXPECT_GT(col, 300);
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    dlg.DoModal();
}

// Asks the same dialog for its menu twice, idle and looping. The replacement runner records the
// items, so a record that still holds one menu proves the second request was refused.
TEST_F(ServiceDlgTest, TheContextMenuIsRefusedWhileLooping)
{
    std::vector<std::vector<MenuItem>> shown;
    // The runner keeps a reference to shown, so the previous runner is put back before shown goes
    // out of scope. Returning 0 means that no item was chosen.
    auto previous = orvex::fw::SetPopupMenuRunner([&](HMENU popup, int, int, QWidget*) -> UINT {
        shown.push_back(CMenu::FromHandle(popup)->Items());
        return 0;
    });
    CServiceDlg dlg(nullptr);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        auto& s = static_cast<CServiceDlg&>(d);
        s.ContextMenu(CPoint(10, 10));
        ASSERT_EQ(shown.size(), 1u);
        const std::vector<std::string> texts = {"Engineering Configuration", "CCD Properties", "Digital I/O Test Panel",
                                                "", "View User Data", "Convert CSV to LBV", "", "Simulation Mode ..."};
        ASSERT_EQ(shown[0].size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(shown[0][i].text, texts[i]);
        // A loop: the menu is refused with the library's caption.
        d.GetDlgItem(IDC_SVC_LOOP)->EnableWindow(TRUE);
        // 251 is just above the limit of 250, so the loop waits for a timer that this test never
        // fires, and no image interferes with the menu check.
        d.SetDlgItemText(IDC_SVC_DELAY, "251");
        d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
        EXPECT_TRUE(s.IsLooping());
        EXPECT_EQ(d.GetDlgItemText(IDC_SVC_LOOP), "Stop Loop");
        EXPECT_FALSE(d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled());
        m_presenter.ScriptAnswer(IDOK);
        s.ContextMenu(CPoint(10, 10));
        ASSERT_EQ(m_presenter.MessageBoxes().size(), 1u);
        EXPECT_EQ(m_presenter.MessageBoxes()[0].text,
                  "Menu not available while looping,\nplease stop the loop and try again");
        EXPECT_EQ(m_presenter.MessageBoxes()[0].caption, "K4Q KVR Sub-System");
        EXPECT_EQ(shown.size(), 1u);
        d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
        EXPECT_FALSE(s.IsLooping());
        EXPECT_EQ(d.GetDlgItemText(IDC_SVC_LOOP), "Start Loop");
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    dlg.DoModal();
    orvex::fw::SetPopupMenuRunner(previous);
}

TEST_F(ServiceDlgTest, ANegativeExposureIsRefusedBeforeAnyImage)
{
    CServiceDlg dlg(nullptr);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        // Without a manager the button is off, so it is enabled by hand to reach the exposure
        // check.
        d.GetDlgItem(IDC_SVC_SNAPSHOT)->EnableWindow(TRUE);
        d.SetDlgItemText(IDC_SVC_EXPOSURE, "-1");
        m_presenter.ScriptAnswer(IDOK);
        d.OnNotify(BN_CLICKED, IDC_SVC_SNAPSHOT);
        ASSERT_EQ(m_presenter.MessageBoxes().size(), 1u);
        EXPECT_EQ(m_presenter.MessageBoxes()[0].text, "Change Exposure time: ExpTime >= 0 .");
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    dlg.DoModal();
}

// Three snapshots at one filter and exposure share a file named from both: position 2 and 128 give
// Filter2_128.csv. Their lines carry a running number in the first column, which is read back at
// the end.
TEST_F(ServiceDlgTest, SnapshotsAtAFilterWriteTaggedLinesToItsCsvFile)
{
    UseSimulatedInstrument();
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        QTest::mouseClick(d.GetDlgItem(IDC_SVC_FILTER_B)->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 5));
        EXPECT_EQ(Board().Wheel(), 2);
        d.SetDlgItemText(IDC_SVC_EXPOSURE, "128");
        d.CheckDlgButton(IDC_SVC_EXTRACT, 1);
        d.CheckDlgButton(IDC_SVC_APPEND, 1);
        for (int shot = 0; shot < 3; ++shot) {
            d.OnNotify(BN_CLICKED, IDC_SVC_SNAPSHOT);
            // The button is already off when OnNotify returns, which keeps a second shot from
            // overlapping the first. The assertion after the wait turns a timeout into a failure.
            EXPECT_FALSE(d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled());
            // The worker's image-ready message enables the controls again.
            orvex::testing::WaitUntil([&] { return d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled(); },
                                      orvex::fw::ProcessPosted);
            ASSERT_TRUE(d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled()) << "shot " << shot;
        }
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowServiceDLG();
    const std::string csv = manager.GenerateServiceCSVFilePath(2, 128);
    EXPECT_NE(csv.find("Filter2_128.csv"), std::string::npos) << csv;
    // A separate CSV reader drops blank rows and prints the row count and then each row's first
    // field. Searching for the run 1 2 3, not comparing the whole output, leaves room for other
    // rows around the tagged ones.
    const auto check = orvex::testing::RunCommand(
        "/usr/bin/python3 -c \"import csv,sys; rows=[r for r in csv.reader(open(sys.argv[1])) if r]; "
        "print(len(rows)); print(' '.join(r[0].strip() for r in rows))\" '" + csv + "'");
    ASSERT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("1 2 3"), std::string::npos) << check.output << orvex::testing::ReadAll(csv);
    EXPECT_EQ(manager.Terminate(), 0);
}

// A delay of 100 needs no timer, so the images follow one another. Five of them make one full
// turn, 1, 2, 3, 0, and the first step of the next, which shows where the shutter opens and that
// the rest comes once per turn.
TEST_F(ServiceDlgTest, ALoopRotatingTheFiltersVisitsEveryPositionAndRestsTheShutterBeforeTheFirst)
{
    UseSimulatedInstrument();
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    struct Seen {
        int wheel;
        bool shutter;
    };
    std::vector<Seen> seen;
    size_t pausesBefore = 0;
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        auto& s = static_cast<CServiceDlg&>(d);
        d.CheckDlgButton(IDC_SVC_ROTATE, 1);
        d.CheckDlgButton(IDC_SVC_RESET, 1);
        d.CheckDlgButton(IDC_SVC_EXTRACT, 0);
        d.SetDlgItemText(IDC_SVC_DELAY, "100");
        // Pauses made before the loop are already in the clock's list, so the later count starts
        // behind them.
        pausesBefore = m_clock.Sleeps().size();
        d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
        ASSERT_TRUE(s.IsLooping());
        EXPECT_EQ(Board().Wheel(), 0);
        // Read after the loop has started, so that resetting the count is not taken for an image.
        std::string count = d.GetDlgItemText(IDC_SVC_LOOP_COUNT);
        // The camera's worker needs real time although the clock is the test's own, hence the real
        // 1 ms sleeps, at most 20000 of them. The board is sampled when the count changes, with
        // the wheel already moved on for the next image.
        for (int i = 0; i < 20000 && seen.size() < 5; ++i) {
            orvex::fw::ProcessPosted();
            const std::string now = d.GetDlgItemText(IDC_SVC_LOOP_COUNT);
            if (now != count) {
                count = now;
                seen.push_back({Board().Wheel(), Board().ShutterOpen()});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
        EXPECT_FALSE(s.IsLooping());
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowServiceDLG();
    ASSERT_EQ(seen.size(), 5u);
    // The shutter stays as the user left it (shut) until the return to
    // position 0 opens it.
    const Seen expected[] = {{1, false}, {2, false}, {3, false}, {0, true}, {1, true}};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].wheel, expected[i].wheel) << "after image " << i + 1;
        EXPECT_EQ(seen[i].shutter, expected[i].shutter) << "after image " << i + 1;
    }
    const auto sleeps = m_clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin() + ptrdiff_t(pausesBefore), sleeps.end(), std::chrono::milliseconds(1000)), 1)
        << "one rest before the return to position 0";
    EXPECT_EQ(manager.Terminate(), 0);
}

// Tries both sides of the limit with one manager. At 250 the count climbs while the clock stands
// still; at 251 an image needs the clock to move and the timer to fire.
TEST_F(ServiceDlgTest, ALoopDelayAbove250WaitsForItsTimerAndUpTo250TakesTheNextImageAtOnce)
{
    UseSimulatedInstrument();
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    for (int delay : {250, 251}) {
        SCOPED_TRACE(delay);
        modals.Add(IDD_SERVICE, [&](CDialog& d) {
            d.CheckDlgButton(IDC_SVC_RESET, 1);
            d.CheckDlgButton(IDC_SVC_EXTRACT, 0);
            d.SetDlgItemText(IDC_SVC_DELAY, std::to_string(delay));
            // Delivers what is posted until the loop count is at least n
            // (a while longer than the simulated camera needs for an image).
            auto countReaches = [&](int n, int tries = 10000) {
                for (int i = 0; i < tries; ++i) {
                    orvex::fw::ProcessPosted();
                    if (std::atoi(d.GetDlgItemText(IDC_SVC_LOOP_COUNT).c_str()) >= n)
                        return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return false;
            };
            if (delay > 250) {
                d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
                // Showing that nothing comes takes real waiting: 300 tries last at least 300 ms.
                EXPECT_FALSE(countReaches(1, 300)) << "the first image waits for the timer too";
                m_clock.Advance(std::chrono::milliseconds(delay));
                EXPECT_EQ(orvex::fw::FireDueTimers(), 1);
                EXPECT_TRUE(countReaches(1));
                // One firing brings one image; the second needs another 251 ms on the clock.
                EXPECT_FALSE(countReaches(2, 300));
                m_clock.Advance(std::chrono::milliseconds(delay));
                EXPECT_EQ(orvex::fw::FireDueTimers(), 1);
                EXPECT_TRUE(countReaches(2));
            } else {
                d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
                EXPECT_TRUE(countReaches(3)) << "each image asks for the next at once";
            }
            d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
            d.OnNotify(BN_CLICKED, IDCANCEL);
        });
        manager.ShowServiceDLG();
    }
    EXPECT_EQ(manager.Terminate(), 0);
}

// The failure is made by sending the acquisition message with 5 as its first parameter.
// SendMessage returns after the message box is done, so the answer No must be scripted first. Even
// with that answer the loop has to end and its timer has to go.
TEST_F(ServiceDlgTest, AFailedLoopImageAsksToReinitialiseAndEndsTheLoop)
{
    UseSimulatedInstrument();
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        auto& s = static_cast<CServiceDlg&>(d);
        d.SetDlgItemText(IDC_SVC_DELAY, "1000"); // nothing comes before the timer
        d.OnNotify(BN_CLICKED, IDC_SVC_LOOP);
        ASSERT_TRUE(s.IsLooping());
        m_presenter.ScriptAnswer(IDNO);
        d.SendMessage(WM_CAMERA_ACQUISITION, 5, 0);
        ASSERT_EQ(m_presenter.MessageBoxes().size(), 1u);
        EXPECT_EQ(m_presenter.MessageBoxes()[0].text.rfind("Failed to completely acquire CCD image", 0), 0u);
        EXPECT_FALSE(s.IsLooping()) << "the loop could never be stopped otherwise";
        EXPECT_EQ(d.GetDlgItemText(IDC_SVC_LOOP), "Start Loop");
        EXPECT_FALSE(d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled()) << "No leaves the controls off";
        // A full delay passes, so a timer left behind would be due now.
        m_clock.Advance(std::chrono::milliseconds(1000));
        EXPECT_EQ(orvex::fw::FireDueTimers(), 0) << "the loop's timer is gone";
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowServiceDLG();
    EXPECT_EQ(manager.Terminate(), 0);
}

// What the viewer shows after a snapshot is the snapshot: its grey levels
// follow the saved image's pixels.
TEST_F(ServiceDlgTest, TheViewerAfterASnapshotShowsTheSavedImage)
{
    UseSimulatedInstrument();
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    // The correlation below needs an image with contrast, so the plate is rendered for the
    // snapshot and switched off after the dialog has closed.
    m_instrument->Renderer().SetCalibrationPlate(true);
    QImage grab;
    std::string saved;
    modals.Add(IDD_SERVICE, [&](CDialog& d) {
        auto& s = static_cast<CServiceDlg&>(d);
        d.SetDlgItemText(IDC_SVC_EXPOSURE, "2000");
        d.CheckDlgButton(IDC_SVC_EXTRACT, 0);
        manager.OpenShutter(true);
        d.OnNotify(BN_CLICKED, IDC_SVC_SNAPSHOT);
        orvex::testing::WaitUntil([&] { return d.GetDlgItem(IDC_SVC_SNAPSHOT)->IsWindowEnabled(); },
                                  orvex::fw::ProcessPosted);
        saved = s.LastImagePath();
        grab = s.Viewer().GetWidget()->grab().toImage();
        d.OnNotify(BN_CLICKED, IDCANCEL);
    });
    manager.ShowServiceDLG();
    m_instrument->Renderer().SetCalibrationPlate(false);
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(grab.isNull());
    grab.save(QString::fromStdString((Base() / "snapshot-viewer.png").string()));
    CMNTiffImage image;
    ASSERT_TRUE(image.ReadTiff(saved, true));
    int32_t cols = 0, rows = 0;
    uint16_t kind = 0;
    image.GetDimensions(cols, rows, kind);
    ASSERT_EQ(cols, 640);
    ASSERT_EQ(rows, 240);
    // The fit: shown pixel (x * u, y * u) at (x, y), rows shown twice.
    const double u = std::max(640.0 / grab.width(), 480.0 / grab.height());
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    long n = 0;
    for (int y = 0; y < int(480 / u); ++y)
        for (int x = 0; x < int(640 / u); ++x) {
            const double a = qGray(grab.pixel(x, y));
            // y * u is the shown row, halved for the image row. With u = 1, the point (7, 101)
            // gives row 50 and index 50 * 640 + 7 = 32007. The truncated loop limits keep the
            // index inside the image.
            const double b = image.Pixels16()[size_t(int(y * u) / 2) * 640 + size_t(int(x * u))];
            sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b;
            ++n;
        }
    // Pearson's correlation ignores a linear change of brightness and contrast, so 8-bit greys can
    // be compared with 16-bit pixels. A wholly black grab gives 0 / 0, a NaN, which fails the
    // check.
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GE(r, 0.9);
    EXPECT_EQ(manager.Terminate(), 0);
}

} // namespace
