// What a whole run needs without the instrument dialogs: a headless status
// panel on a framework window that answers the run messages as the status
// dialog does, a host over a real document on disk, and a manual clock the
// test moves on only while the run worker sleeps and no reading is open.
#pragma once

#include "Clock.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "TestSupport.h"
#include "Wnd.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class MartenManager;

namespace orvex::sim {
class SimulatedInstrument;
}

namespace martentest {

// The camera controller on the simulated transport outside "Simulation
// Mode", over a fresh simulated instrument, with an empty mask of each
// filter: enough for the camera to come up before it finds the real masks
// on the renderer's calibration plate. Nothing (and the reason among the
// test's failures) when a setting or a mask cannot be written.
std::shared_ptr<orvex::sim::SimulatedInstrument> UseHardwareFreeInstrument();
// Its two halves: the settings and empty masks written into the roots (a
// process started on the same roots finds them), and a fresh simulated
// instrument behind this process's camera link.
bool WriteHardwareFreeSettings();
std::shared_ptr<orvex::sim::SimulatedInstrument> AttachSimulatedInstrument();
// The camera's own calibration of each filter's mask on the rendered
// calibration plate, as the service dialog does it: the masks are saved into
// the roots' mask folder. False (and the reason among the test's failures)
// when an image or a mask fails.
bool CalibrateMasks(orvex::sim::SimulatedInstrument& simulated, MartenManager& camera);
// A reading of the hardware-free instrument takes longer than the run bench's
// short profiles hold their reading step: hold it this long.
constexpr uint16_t kHardwareFreeReadingHoldSeconds = 20;
// Takes that controller away again and leaves the link as it loads.
void LeaveHardwareFreeInstrument(const std::shared_ptr<orvex::sim::SimulatedInstrument>& simulated);

// "Simulation Mode" on, its replay files found in folder. False (and the
// reason among the test's failures) when the setting cannot be written.
bool UseSimulationMode(const std::string& folder);

// Sleeps of the user-interface thread pass at once (and move the time on);
// every other thread sleeps until the test advances the clock.
class RunClock : public orvex::ManualClock {
public:
    void SleepFor(Duration d) override;
    // With readingStepMs above 0, each look at the time from the
    // user-interface thread moves the clock on a millisecond, so that its
    // polls with a timeout (the cycler's serial link) end as in real time.
    TimePoint SteadyNow() override;
    // Counted like a sleep off the user-interface thread, unless pred
    // already holds. On that thread see readingStepMs.
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& pred) override;
    int Asleep() const { return m_asleep.load(); }
    // From now on every thread's sleeps pass at once, moving the time on:
    // for tearing down a run that did not end.
    void Release();
    // Above 0: while a reading is open the clock moves on this many
    // milliseconds whenever a thread waits, for camera paths that wait on
    // the clock themselves (exposures of the simulated controller). A wait
    // of the user-interface thread then moves it on by as much whenever
    // another thread sleeps too (a camera command it waits for).
    int readingStepMs = 0;
    // Above 0: each look at the time from any other thread moves the clock
    // on this many milliseconds, so that a busy poll with a timeout there
    // (the cycler's serial link over a controller that is gone) ends as in
    // real time.
    std::atomic<int> offThreadLookStepMs{0};
    long Entries() const { return m_entries.load(); }

    // With readingStepMs above 0, the time the test moves on never runs out
    // another thread's wait of kGuardWait or more: such a wait guards a
    // device's answer (a camera readout, a frame to be processed), and the
    // simulated devices answer in real time, not clock time. Jumping past it
    // while they work would fail a reading no device failed.
    static constexpr Duration kGuardWait = std::chrono::seconds(5);
    // Moves the clock on by d, or less so that no guarding wait runs out;
    // answers by how much it moved.
    Duration Step(Duration d);

private:
    std::mutex m_guardLock;
    std::multiset<TimePoint> m_guards;
    std::atomic<int> m_asleep{0};
    std::atomic<long> m_entries{0};
    std::atomic<bool> m_released{false};
};

// The status dialog's side of a run: the reading-done message to the
// instrument, the idle and failure stops of its status display, the run
// status, frame and end messages to the host.
class HeadlessPanel : public CWnd, public IInstrumentPanel {
public:
    HeadlessPanel(CXDispatch* host, CInstrumentKTC* instrument, int mode);

    IPanel* AsPanel() override { return reinterpret_cast<IPanel*>(static_cast<IInstrumentPanel*>(this)); }
    HWND StatusWindow() override { return GetSafeHwnd(); }
    void ProcessStatus(const TCStatusRecord& status, int pollCount, bool busy) override;
    void SetGeneralStatus(const char* text) override { statusLines.push_back(text ? text : ""); }
    void SetStateText(const char* text) override { stateText = text ? text : ""; }
    bool GetThermalProtocol(TAGTPROTOCOL& profile) override;
    void EnableTCControls(bool) override {}
    void EnableEditor(bool enable) override { editorEnabled = enable; }
    void ClearDissociationControls() override {}
    bool IsReady() override { return ready; }
    void SetReady(bool r) override { ready = r; }
    bool Start() override { return true; }
    bool Stop() override { return StopRun(true); }
    bool PostRead() override { return true; }
    void DisableDialog() override {}

    bool StopRun(bool user);
    bool HasLine(const std::string& text) const;

    TAGTPROTOCOL profile{};
    bool ready = false, editorEnabled = true, ended = false;
    int polls = 0, idlePosts = 0, optimizingPosts = 0, stopsSent = 0, lastFailures = 0;
    std::vector<std::string> statusLines;
    std::string stateText;
    // After each frame the reading processing stored.
    std::function<void()> frameStored;
    // When a reading has come in, before the instrument takes it: the
    // camera still holds what it returned for that reading.
    std::function<void()> readingArrived;

private:
    bool InstrumentAlive() const;

    CXDispatch* m_host;
    CInstrumentKTC* m_instrument;
    int m_mode;
};

// While it lives every instrument made gets a headless status panel, kept
// in `panel` (the test's to delete) and fitted by fit; the factory before
// comes back when it goes.
class HeadlessPanels {
public:
    using Fit = std::function<void(HeadlessPanel&, CInstrumentKTC&)>;
    HeadlessPanels(HeadlessPanel*& panel, Fit fit);
    ~HeadlessPanels();
    HeadlessPanels(const HeadlessPanels&) = delete;
    HeadlessPanels& operator=(const HeadlessPanels&) = delete;

private:
    InstrumentPanelFactory m_previous;
};

// A host over one document saved in the test's folder: it hands out the
// file manager, the plate and the run type, and keeps the run status.
class DocumentHost : public orvex::testing::RecordingHost {
public:
    DocumentHost(const std::string& path, int runType, int wells = 96);
    KVR2FileManager& Document() { return m_doc; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    KVR2FileManager m_doc;
};

// 5 cycles of 95.0 degC for 3 s and 60.0 degC for 5 s, with or without the
// melting segment from meltStart.
TAGTPROTOCOL ShortProfile(int cycles, bool melt, int meltStart = 600);

// Moves the clock on one poll interval at a time while the worker sleeps
// and no reading is open, delivering what is posted, until the run has
// ended or maxPolls intervals have passed. Answers whether it ended. A run
// that makes no progress for a long while of real time (see
// orvex::testing::ProgressWatch) fails the test and answers false.
bool DriveRun(RunClock& clock, CInstrumentKTC& instrument, HeadlessPanel& panel, int maxPolls,
              int intervalMs = 500);
// The same until ended() holds, the window timers fired as the clock moves.
bool DriveRun(RunClock& clock, CInstrumentKTC& instrument, const std::function<bool()>& ended, int maxPolls,
              int intervalMs = 500);

// Lets the worker finish (it exits right after the run's end).
void WaitForWorker(CInstrumentKTC& instrument);

} // namespace martentest
