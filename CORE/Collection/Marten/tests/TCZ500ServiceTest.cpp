// The thermal cycler diagnostics dialog on the cycler at the far end of the
// in-memory pair: connection, status display, the cycle and hold tests.
#include "ServiceDialogBench.h"

#include "ModuleScope.h"
#include "ServiceDialogs.h"
#include "TCZ500ServiceDLG.h"


#include <QWidget>

#include <cmath>

#include <gtest/gtest.h>

using marten2::TCZ500ServiceDLG;

namespace {

// Control ids used to read texts and press buttons. The tests write other labels (2055 to 2062,
// 2067) as bare numbers; which texts they hold depends on the selected test.
constexpr int kState = 2045, kStatus = 2046, kRep = 2047, kHoldTime = 2048, kStage = 2049, kStep = 2050,
              kVersion = 2051, kCombo = 2053, kRun = 2054, kStop = 2001;

// Each test hands Run a script that drives the open dialog against the bench's simulated device.
// The clock moves by explicit ticks, so the dialog's timers fire at exact, repeatable times.
class TCZ500ServiceTest : public martentest::CyclerBench {
protected:
    // Runs the dialog with a script; the dialog ends with OK when the
    // script leaves it open.
    void Run(std::function<void(TCZ500ServiceDLG&)> script)
    {
        // The handler is found by the dialog's resource id, which is what makes the downcast
        // valid. The script is captured by reference and must finish before Run returns; the count
        // check below shows that the dialog ran by then.
        modals.Add(marten2::IDD_TCZ500_SERVICE, [&](CDialog& d) {
            auto& dlg = static_cast<TCZ500ServiceDLG&>(d);
            script(dlg);
            // A script may press OK itself, as the stop-and-OK test does. The dialog is then no
            // longer visible and must not get a second OK.
            if (d.GetWidget()->isVisible())
                d.OnNotify(BN_CLICKED, IDOK);
        });
        // Some tests call Run twice, so the number of dialogs is compared with the count before
        // this call and not with 1.
        const size_t ran = modals.Ran().size();
        marten2::RunTCZ500ServiceDialog(&Cycler(), nullptr);
        // A failed ASSERT leaves Run but not the test that called it. It also guards back()
        // against an empty list.
        ASSERT_EQ(modals.Ran().size(), ran + 1);
        EXPECT_EQ(modals.Ran().back(), marten2::IDD_TCZ500_SERVICE);
    }
    // The dialog connected: 1000 ms on the clock.
    void Connected(TCZ500ServiceDLG&) { clock.Tick(1000); }
    // The choice is made first because pressing Run acts on the combo's current selection. Index 1
    // is the cycle test and index 2 the hold test.
    void Select(TCZ500ServiceDLG& d, int test)
    {
        static_cast<CComboBox*>(d.GetDlgItem(kCombo))->SetCurSel(test);
        d.OnNotify(BN_CLICKED, kRun);
    }
    // Polls every 500 ms while the dialog asks; answers how many.
    int PollToTheEnd(TCZ500ServiceDLG& d, int limit = 20000)
    {
        // The limit stops a dialog that never ceases polling: 20000 polls of 500 ms are 10000 s on
        // the simulated clock. Reaching it raises no failure here, so the caller has to check the
        // end state.
        int polls = 0;
        while (d.StatusPolling() && polls < limit) {
            clock.Tick(500);
            ++polls;
        }
        return polls;
    }
    // The count grows over the whole test, connection included. Callers take it beforehand, either
    // as the index of the first status of their own phase or to show that no more were served.
    size_t Served() { return Device().ServedStatuses().size(); }
};

// A cycler in the middle of a hold. Temperatures are in tenths of a degree, so 951 is listed as
// 95.1. Tests copy this status and change the fields they are about.
TCZ500Status Scripted()
{
    TCZ500Status s;
    s.state = 4;
    s.sequencer = 2;
    s.blockTemp = 951;
    s.coverTemp = 1052;
    s.sinkTemp = 287;
    s.sampleTemp = 949;
    s.methodSeconds = 1234;
    s.holdLeft = 7;
    s.stage = 1;
    s.step = 0;
    s.cycle = 3;
    // The list shows bytes 0 to 2 and 4 to 6 of a stamp and leaves out byte 3: the start stamp
    // reads 26:12:15:18:5:9, without the 1. Numbers are not padded with zeros.
    const uint8_t start[9] = {26, 12, 15, 1, 18, 5, 9, 0, 0}, finish[9] = {26, 12, 15, 1, 19, 0, 59, 0, 0};
    std::copy(start, start + 9, s.startStamp);
    std::copy(finish, finish + 9, s.finishStamp);
    return s;
}

TEST_F(TCZ500ServiceTest, OpensWithItsTextsAndConnectsAfterASecond)
{
    // Set before the dialog opens, so the device reports a running method at first. The idle texts
    // after connecting therefore show a real change and not the device's initial state.
    Device().SetStatus(Scripted());
    Run([&](TCZ500ServiceDLG& d) {
        EXPECT_EQ(orvex::fw::CurrentResourceModule(), marten2::kModuleName);
        EXPECT_EQ(d.GetWindowText(), "Z500 Diagnostics");
        EXPECT_EQ(d.GetDlgItemText(kState), "Connecting to Z500, please wait ...");
        EXPECT_EQ(d.GetDlgItemText(kStatus), "Initializing");
        for (int id : {kRep, kHoldTime, kStage, kStep, kVersion, 2055, 2056, 2061, 2062, 2067})
            EXPECT_EQ(d.GetDlgItemText(id), "") << id;
        auto* combo = static_cast<CComboBox*>(d.GetDlgItem(kCombo));
        ASSERT_EQ(combo->GetCount(), 4);
        EXPECT_EQ(combo->GetLBText(2), "Hold Temperature Stability");
        EXPECT_EQ(combo->GetCurSel(), -1);
        // Starting from -1 makes the check fail if GetRange writes nothing.
        int lower = -1, upper = -1;
        d.Progress().GetRange(lower, upper);
        EXPECT_EQ(std::make_pair(lower, upper), std::make_pair(0, 40));
        // The two ticks pin the connect timer to exactly 1000 ms: at 999 ms the device has
        // received no request, and one millisecond later the connection is complete.
        clock.Tick(999);
        EXPECT_TRUE(Device().RequestIds().empty());
        clock.Tick(1);
        EXPECT_TRUE(Cycler().IsConnected());
        EXPECT_EQ(d.GetDlgItemText(kVersion), "2.27.00B1");
        // The wrapper's and the dialog's initialisations stopped the method.
        EXPECT_EQ(d.GetDlgItemText(kState), "No method running");
        EXPECT_EQ(d.GetDlgItemText(kStatus), "Idle, ready to receive method");
        EXPECT_FALSE(d.StatusPolling());
        EXPECT_EQ(d.ProgressPos(), 0);
        // The status of a holding cycler, line by line.
        Device().SetStatus(Scripted());
        // Called directly because the idle status has ended the polling and no timer would fetch
        // this one. Showing a running state switches polling on again, as the last check of the
        // script confirms.
        d.ShowStatus();
        EXPECT_EQ(d.ListLines(), (std::vector<std::string>{
                                     "Temperatures :", "  Block = 95.1 ", "  Cover = 105.2 ", "  Heat Sink = 28.7",
                                     "  Sample = 94.9", "Method Time (seconds) = 1234",
                                     "Start Time [Y:M:D:H:M:S] = 26:12:15:18:5:9",
                                     "Finish Time [Y:M:D:H:M:S] = 26:12:15:19:0:59"}));
        EXPECT_EQ(d.GetDlgItemText(kHoldTime), "7");
        EXPECT_EQ(d.GetDlgItemText(kStep), "1") << "the stage number";
        EXPECT_EQ(d.GetDlgItemText(kStage), "0") << "the step number";
        EXPECT_EQ(d.GetDlgItemText(kRep), "3");
        EXPECT_TRUE(d.StatusPolling());
    });
}

TEST_F(TCZ500ServiceTest, StateTexts)
{
    struct Case {
        int sequencer, state, holdLeft;
        const char *stateText, *statusText;
        bool polls;
    };
    // The sequencer value picks the state text and the state value the status text. States 9 and 0
    // have no status text of their own and repeat the sequencer's; sequencer 3 gives an empty
    // text. Polling ends for states 1 and 2. A hold time of 0 is shown, while a negative one
    // leaves the field blank.
    const Case cases[] = {
        {1, 4, 0, "Ramping to setpoint ...", "Running ...", true},
        {2, 3, 5, "Holding at setpoint ...", "Waiting for heated cover ...", true},
        {4, 5, 5, "Paused", "Forever hold", true},
        {8, 6, 5, "Modified method", "End of run or infinite hold", true},
        {3, 7, 5, "", "Running diagnostics", true},
        {2, 8, 5, "Holding at setpoint ...", "Under local control", true},
        {1, 9, 5, "Ramping to setpoint ...", "Ramping to setpoint ...", true},
        {4, 0, 5, "Paused", "Paused", true},
        {0, 1, 5, "No method running", "Idle, ready to receive method", false},
        {2, 2, -1, "Holding at setpoint ...", "Ready to run method", false},
    };
    Run([&](TCZ500ServiceDLG& d) {
        Connected(d);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.statusText);
            TCZ500Status s = Scripted();
            s.sequencer = static_cast<uint8_t>(c.sequencer);
            s.state = static_cast<uint8_t>(c.state);
            s.holdLeft = c.holdLeft;
            Device().SetStatus(s);
            // A known position makes the bar's movement visible: a status moves it one step, 17 to
            // 18, and state 2 sets it back to 0. State 1 ends the polling too, yet still moves the
            // bar.
            d.Progress().SetPos(17);
            d.ShowStatus();
            EXPECT_EQ(d.GetDlgItemText(kState), c.stateText);
            EXPECT_EQ(d.GetDlgItemText(kStatus), c.statusText);
            EXPECT_EQ(d.StatusPolling(), c.polls);
            EXPECT_EQ(d.GetDlgItemText(kHoldTime), c.holdLeft < 0 ? "" : std::to_string(c.holdLeft));
            EXPECT_EQ(d.ProgressPos(), c.state == 2 ? 0 : 18);
        }
    });
}

TEST_F(TCZ500ServiceTest, InitialisationRetriedOrCancelled)
{
    // Every status read silent: the initialisations fail.
    Device().SetFault(Z500Device::Fault::Silence, 1000, TC_GET_STATUS);
    // Counts across both dialogs of this test, since the callback stays installed for the second
    // one. There the count goes to 3, so the fault is not lifted again.
    int boxes = 0;
    presenter.onMessageBox = [&](const orvex::RecordingPresenter::Call& call) {
        EXPECT_EQ(call.text, "Cannot Initialize Z500 Thermocycler.\n(1) Make sure cable(s) are connected.\n(2) Turn "
                             "power on.\n\nIntialize the Z500 (retry/cancel)");
        EXPECT_EQ(call.caption, "K4Q KVR");
        EXPECT_EQ(call.flags, orvex::mb::RETRYCANCEL | orvex::mb::ICONEXCLAMATION);
        // The first attempt and the first retry fail, giving two boxes. The fault is lifted during
        // the second box, so the retry that answers it succeeds. Each box needs its own scripted
        // answer.
        if (++boxes == 2)
            Device().SetFault(Z500Device::Fault::None, 0);
    };
    presenter.ScriptAnswer(orvex::IDRETRY);
    presenter.ScriptAnswer(orvex::IDRETRY);
    Run([&](TCZ500ServiceDLG& d) {
        Connected(d);
        EXPECT_EQ(boxes, 2);
        EXPECT_EQ(d.GetDlgItemText(kVersion), "2.27.00B1");
        EXPECT_EQ(d.GetDlgItemText(kStatus), "Idle, ready to receive method");
    });

    Device().SetFault(Z500Device::Fault::Silence, 1000, TC_GET_STATUS);
    presenter.ScriptAnswer(orvex::IDCANCEL);
    Run([&](TCZ500ServiceDLG& d) {
        // Sending the message connects at once, with the clock still at the opening time, so the
        // box has been answered before the next line. The 1000 ms tick at the end then passes the
        // moment the opening timer was due; another attempt would bring a fourth box.
        d.SendMessage(TCZ500ServiceDLG::WM_CONNECT_Z500);
        EXPECT_EQ(boxes, 3);
        // Left unconnected to the dialog: the opening texts stay.
        EXPECT_EQ(d.GetDlgItemText(kState), "Connecting to Z500, please wait ...");
        EXPECT_EQ(d.GetDlgItemText(kStatus), "Initializing");
        EXPECT_EQ(d.ProgressPos(), 0);
        clock.Tick(1000);
        EXPECT_EQ(boxes, 3) << "the connect timer ran once";
    });
}

TEST_F(TCZ500ServiceTest, CycleTestTimesMatchTheDevicesTimeline)
{
    Run([&](TCZ500ServiceDLG& d) {
        Connected(d);
        // Taken after connecting, so the statuses read during initialisation stay out of the
        // reference.
        const size_t before = Served();
        Select(d, 1);
        EXPECT_EQ(d.GetDlgItemText(2055), "Cycle Test");
        EXPECT_EQ(d.GetDlgItemText(2056), "Average Cycle Time (sec)");
        EXPECT_EQ(d.GetDlgItemText(2057), "Cycle Time STD (sec)");
        EXPECT_FALSE(d.GetDlgItem(kRun)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(kCombo)->IsWindowEnabled());
        EXPECT_EQ(Device().Method().size(), 78u);
        // Seven cycles with 75 s of holds each last at least 525 s, which is 1050 polls of 500 ms.
        // A test that broke off early would stay below the bound.
        EXPECT_GT(PollToTheEnd(d), 1000);
        EXPECT_EQ(d.GetDlgItemText(kStatus), "Ready to run method");

        // The reference: hold starts (ramp to hold) and ramp starts (hold to
        // ramp) in the device's own answers; a cycle runs from a high hold's
        // start to the second ramp start after it.
        const auto served = Device().ServedStatuses();
        // Hold-to-ramp changes are ignored until a first hold start is stored, so edges[0] is a
        // hold start and the two kinds alternate from there.
        std::vector<int64_t> edges;
        int previous = -1;
        for (size_t i = before; i < served.size(); ++i) {
            const int q = served[i].status.sequencer;
            if (previous == 1 && q == 2)
                edges.push_back(served[i].ms);
            else if (previous == 2 && q == 1 && !edges.empty())
                edges.push_back(served[i].ms);
            // Other sequencer values leave the previous one as it was, so a ramp and a hold with
            // something else between them still count as one change.
            if (q == 1 || q == 2)
                previous = q;
        }
        // A cycle takes four edges: hold start, ramp start, hold start, ramp start. Cycle k runs
        // from edge 4k to edge 4k + 3, so the seventh (k = 6) needs edges 24 to 27, hence 28 in
        // all.
        ASSERT_GE(edges.size(), 28u);
        std::vector<double> times;
        for (size_t k = 0; k < 7; ++k)
            times.push_back(static_cast<double>(edges[4 * k + 3] - edges[4 * k]));
        // The first cycle is left out of both figures. Six remain, so the mean divides by 6 and
        // the sample variance by 5. Times are in milliseconds until the division by 1000 when
        // printing.
        double mean = 0;
        for (size_t k = 1; k < 7; ++k)
            mean += times[k] / 6;
        double var = 0;
        for (size_t k = 1; k < 7; ++k)
            var += (times[k] - mean) * (times[k] - mean) / 5;
        char average[64], variation[64];
        std::snprintf(average, sizeof average, "Average Cycle Time (sec) = %.1f", mean / 1000);
        std::snprintf(variation, sizeof variation, "Cycle-to-cycle variation = %.3f", std::sqrt(var) / 1000);
        EXPECT_EQ(d.ListLines(), (std::vector<std::string>{"Cycle Test Summary", average, variation}));
        EXPECT_GE(mean, 75000) << "15 s + 60 s of holds and the ramps";
        // Stop lets another test run.
        d.OnNotify(BN_CLICKED, kStop);
        EXPECT_TRUE(d.GetDlgItem(kRun)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(kCombo)->IsWindowEnabled());
    });
}

TEST_F(TCZ500ServiceTest, CycleTestEndingAtOnceSummarisesNothing)
{
    Run([&](TCZ500ServiceDLG& d) {
        Connected(d);
        Select(d, 1);
        TCZ500Status ready = Scripted();
        ready.state = 2;
        ready.sequencer = 0;
        Device().SetStatus(ready);
        // The first poll already finds the method over, so no cycle was timed. The summary must
        // still appear, with zeros in place of an average over nothing.
        clock.Tick(500);
        EXPECT_EQ(d.ListLines(), (std::vector<std::string>{"Cycle Test Summary", "Average Cycle Time (sec) = 0.0",
                                                           "Cycle-to-cycle variation = 0.000"}));
        EXPECT_FALSE(d.StatusPolling());
    });
}

TEST_F(TCZ500ServiceTest, HoldTestRunsThreeSetPointsAndReports)
{
    Run([&](TCZ500ServiceDLG& d) {
        Connected(d);
        const size_t before = Served();
        Select(d, 2);
        EXPECT_EQ(d.GetDlgItemText(2056), "95C @ 30-120 sec");
        EXPECT_EQ(d.GetDlgItemText(2059), "37C @ 120-180 sec");
        EXPECT_EQ(d.GetDlgItemText(2060), "");
        std::vector<std::vector<uint8_t>> records;
        std::vector<int> setPoints;
        int polls = 0;
        while (d.StatusPolling() && polls++ < 20000) {
            // Looked at before each tick, so the first method is recorded right after Run is
            // pressed and each later one before the clock moves on. Comparing with the last
            // set-point stores one record per change.
            if (setPoints.empty() || setPoints.back() != d.HoldSetPoint()) {
                setPoints.push_back(d.HoldSetPoint());
                records.push_back(Device().Method());
            }
            clock.Tick(500);
        }
        EXPECT_EQ(setPoints, (std::vector<int>{940, 370, 100}));
        ASSERT_EQ(records.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            // The expected record is 68 bytes: the name is padded with zeros up to byte 18 and the
            // next text up to byte 25, followed by fixed bytes up to 62. The three records differ
            // in the set-point alone.
            std::vector<uint8_t> expected = {1, 'M', 's', 'm', 'a', 'l', 'l'};
            expected.resize(18);
            for (char c : std::string("martn"))
                expected.push_back(static_cast<uint8_t>(c));
            expected.resize(25);
            for (int b : {99, 5, 6, 1, 2, 3, 4, 0, 0, 98, 11, 12, 2, 13, 14, 15, 0, 0, 50, 0, 0, 1, 0})
                expected.push_back(static_cast<uint8_t>(b));
            for (int b : {2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 180})
                expected.push_back(static_cast<uint8_t>(b));
            // The set-point takes two bytes, high byte first: 940 becomes 3 and 172, since 3 * 256
            // + 172 = 940.
            expected.push_back(static_cast<uint8_t>(setPoints[k] >> 8));
            expected.push_back(static_cast<uint8_t>(setPoints[k]));
            for (int b : {0, 0, 0, 100})
                expected.push_back(static_cast<uint8_t>(b));
            EXPECT_EQ(records[k], expected) << setPoints[k];
        }

        // The reference from the device's answers: holding reads by the
        // seconds left, per set-point in turn.
        const auto served = Device().ServedStatuses();
        struct Window {
            int count = 0;
            double sum = 0;
        } windows[6];
        for (size_t i = before; i < served.size(); ++i) {
            const TCZ500Status& s = served[i].status;
            if (s.sequencer != 2)
                continue;
            const int t = s.sampleTemp;
            // A reading belongs to 94.0 or 37.0 when it lies within 6 degrees of it, and to 10.0
            // otherwise.
            const int which = std::abs(t - 940) < 60 ? 0 : std::abs(t - 370) < 60 ? 1 : 2;
            const int left = s.holdLeft;
            // The labels count seconds gone, the device seconds left of a 180 s hold: 150 left is
            // 30 gone, and 60 left is 120 gone. Readings from the first 30 s, or with 0 left,
            // belong to neither window.
            const int group = left >= 61 && left <= 150 ? 0 : left >= 1 && left <= 60 ? 1 : -1;
            if (group < 0)
                continue;
            // Two windows per set-point, stored side by side: the second window of 37.0 is index 2
            // * 1 + 1 = 3.
            windows[2 * which + group].count++;
            windows[2 * which + group].sum += t * 0.1;
        }
        std::vector<std::string> expected;
        const char* names[] = {"94.0", "37.0", "10.0"};
        for (int k = 0; k < 3; ++k) {
            expected.push_back(std::string("Stats for ") + names[k] + " degree :");
            for (int g = 0; g < 2; ++g) {
                const Window& w = windows[2 * k + g];
                // Must come before the divisions by the count below.
                ASSERT_GT(w.count, 0);
                char line[96];
                expected.push_back(g == 0 ? "30-120 hold" : "120-180 hold");
                // The deviation is written as 0.0, and the range below uses the mean for both
                // ends. This holds as long as the simulated device reports one constant
                // temperature throughout a window; a device with drift or noise would need real
                // figures here.
                std::snprintf(line, sizeof line, "Mean Temp = %.3f +/- %.3f (1 std. dev.)", w.sum / w.count, 0.0);
                expected.push_back(line);
                expected.push_back("Number of readings = " + std::to_string(w.count));
                std::snprintf(line, sizeof line, "Range [ %.1f, %.1f ]", w.sum / w.count, w.sum / w.count);
                expected.push_back(line);
            }
        }
        EXPECT_EQ(d.ListLines(), expected);
    });
}

TEST_F(TCZ500ServiceTest, EmptyWindowsReportTheirStartingValues)
{
    Run([&](TCZ500ServiceDLG& d) {
        Connected(d);
        Select(d, 2);
        // Each set-point ends at once: no reading counted anywhere.
        for (int k = 0; k < 3; ++k) {
            // One poll that finds the method ended moves the test on to its next set-point, so
            // three polls finish it.
            TCZ500Status ready = Scripted();
            ready.state = 2;
            ready.sequencer = 0;
            Device().SetStatus(ready);
            clock.Tick(500);
        }
        EXPECT_FALSE(d.StatusPolling());
        const auto lines = d.ListLines();
        ASSERT_EQ(lines.size(), 27u);
        EXPECT_EQ(lines[0], "Stats for 94.0 degree :");
        EXPECT_EQ(lines[2], "Mean Temp = 0.000 +/- 0.000 (1 std. dev.)");
        EXPECT_EQ(lines[3], "Number of readings = 0");
        // With no reading, the lowest and highest values keep what they started from, so the upper
        // end lies below the lower one.
        EXPECT_EQ(lines[4], "Range [ 0.0, -999.9 ]");
        EXPECT_EQ(lines[18], "Stats for 10.0 degree :");
        EXPECT_EQ(lines[23], "120-180 hold");
    });
}

TEST_F(TCZ500ServiceTest, StopAndOkEndTheMethodAndThePolls)
{
    for (int end : {kStop, IDOK}) {
        SCOPED_TRACE(end);
        Run([&](TCZ500ServiceDLG& d) {
            Connected(d);
            Select(d, 1);
            clock.Tick(500);
            // Without this the check after the button would also pass for a method that had never
            // started.
            ASSERT_TRUE(Device().Running());
            d.OnNotify(BN_CLICKED, end);
            EXPECT_FALSE(Device().Running());
            // Checked for Stop alone, because OK has closed the dialog by now. The count after Run
            // covers both buttons: five more seconds must bring no poll from a timer left behind.
            if (end == kStop) {
                EXPECT_EQ(d.ProgressPos(), 0);
                EXPECT_FALSE(d.StatusPolling());
                const size_t served = Served();
                clock.Tick(5000);
                EXPECT_EQ(Served(), served) << "no more polls";
            }
        });
        const size_t served = Served();
        clock.Tick(5000);
        EXPECT_EQ(Served(), served);
    }
}

TEST_F(TCZ500ServiceTest, FaultsWhilePollingKeepThePollsGoing)
{
    Run([&](TCZ500ServiceDLG& d) {
        Connected(d);
        Select(d, 1);
        // The silence is limited to status requests and to six of them, so the method goes on
        // running in the device meanwhile.
        Device().SetFault(Z500Device::Fault::Silence, 6, TC_GET_STATUS);
        clock.Tick(500);
        // rfind from position 0 tests for a prefix, which leaves the error number open.
        EXPECT_EQ(d.GetDlgItemText(kStatus).rfind("Z500 status not available (error ", 0), 0u)
            << d.GetDlgItemText(kStatus);
        EXPECT_TRUE(d.StatusPolling());
        // With the poll above these make seven, so the last one is answered even if each poll uses
        // up a single silence. Polling has to survive the errors for the status text to recover.
        for (int i = 0; i < 6; ++i)
            clock.Tick(500);
        EXPECT_EQ(d.GetDlgItemText(kStatus), "Running ...");
        EXPECT_TRUE(d.StatusPolling());
    });
}

} // namespace
