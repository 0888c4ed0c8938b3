/*
 * Runs the instrument code against a simulated instrument, in time that the test moves by hand.
 * The setup functions attach the simulation and write the settings; LeaveHardwareFreeInstrument
 * clears the shared links again. HeadlessPanel takes the place of the instrument's panel and
 * passes a run's messages on to the instrument and to its host, a part DocumentHost can play with
 * a real document file. DriveRun alternates message delivery and timers with steps of RunClock,
 * whose counts of sleeping threads tell it when the worker has finished a pass.
 */
#include "RunBench.h"

#include "AOIList.h"
#include "AcqData.h"
#include "CameraLink.h"
#include "CcdLink.h"
#include "CcdLinkTesting.h"
#include "MartenManager.h"
#include "MartenMessages.h"
#include "MartenUtility.h"
#include "PlateRecord.h"
#include "RequestIds.h"
#include "Registry.h"
#include "SimulatedInstrument.h"
#include "TestEnvironment.h"
#include "Util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace martentest {

// A null result means the settings could not be written; the failure is already recorded, but the
// simulation stays attached. LeaveHardwareFreeInstrument accepts that null and clears it.
std::shared_ptr<orvex::sim::SimulatedInstrument> UseHardwareFreeInstrument()
{
    auto simulated = AttachSimulatedInstrument();
    return WriteHardwareFreeSettings() ? simulated : nullptr;
}

// The caller gets the same object as the camera code, so a test can change or inspect what the
// program is driving.
std::shared_ptr<orvex::sim::SimulatedInstrument> AttachSimulatedInstrument()
{
    orvex::ccdlink::ResetForTest();
    auto simulated = std::make_shared<orvex::sim::SimulatedInstrument>();
    orvex::camera::SetSimulatedInstrument(simulated);
    return simulated;
}

// The counterpart of WriteHardwareFreeSettings, which stores 0 in the same Simulation Mode value:
// whichever is called last decides.
bool UseSimulationMode(const std::string& folder)
{
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false)) {
        ADD_FAILURE() << "the machine key cannot be opened for the simulation files";
        return false;
    }
    key.SetString("Simulation Path", folder.c_str());
    return true;
}

// The factory is replaced for the life of this object. It holds a reference to the caller's
// pointer, so that variable must outlive this object; each new panel overwrites it. The optional
// fit runs on the finished panel before the instrument receives it, the place to install hooks
// that must not miss a message.
HeadlessPanels::HeadlessPanels(HeadlessPanel*& panel, Fit fit)
    : m_previous(SetInstrumentPanelFactory(
          [&panel, fit = std::move(fit)](CWnd*, CXDispatch* host, CInstrumentKTC* instrument, int runType) {
              panel = new HeadlessPanel(host, instrument, runType);
              if (fit)
                  fit(*panel, *instrument);
              return panel;
          }))
{
}

// Puts back the factory found at construction, so nested objects must end in reverse order, as
// scopes do.
HeadlessPanels::~HeadlessPanels() { SetInstrumentPanelFactory(m_previous); }

bool WriteHardwareFreeSettings()
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Camera Controller").c_str(), true, false)) {
        ADD_FAILURE() << "the camera controller's settings cannot be written";
        return false;
    }
    key.SetString("Transport", "simulated");
    WriteRegistryDWORD(false, "Simulation Mode", 0);
    // One default mask file per filter, MK_96R0.aoi to MK_96R3.aoi. CalibrateMasks can later
    // replace their contents with masks worked out from an image.
    for (int f = 0; f < 4; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "MK_96R%d.aoi", f);
        PlateMask mask;
        if (!WriteMaskFile(std::filesystem::path(std::string(GetMaskFolder())) / name, mask)) {
            ADD_FAILURE() << "mask " << name << " cannot be written";
            return false;
        }
    }
    return true;
}

// Works filter by filter: turn the wheel, take an image, find the wells in it, save the mask.
// Calibrate depends on the image just taken, so the order within a filter is fixed. The first
// failure ends the loop, yet the shutter is still closed and the calibration plate removed. The
// lamp stays at LAMP_MAX.
bool CalibrateMasks(orvex::sim::SimulatedInstrument& simulated, MartenManager& camera)
{
    simulated.Renderer().SetCalibrationPlate(true);
    camera.SetLampState(LAMP_MAX);
    camera.OpenShutter(true);
    bool calibrated = true;
    for (int f = 0; f < 4 && calibrated; ++f) {
        camera.MoveToFWPos(f, f == 0);
        if (!camera.AcquireImage(GetCalibrationReadExposure(), 0, 1, 0)) {
            ADD_FAILURE() << "no calibration image through filter " << f;
            calibrated = false;
        } else if (const long wells = camera.Calibrate(f, false, 96, nullptr, nullptr); wells != 96) {
            ADD_FAILURE() << "filter " << f << ": " << wells << " wells found on the calibration plate";
            calibrated = false;
        } else if (const long updated = camera.UpdateMask(f); updated != 0) {
            ADD_FAILURE() << "filter " << f << ": the mask was not saved (" << updated << ")";
            calibrated = false;
        }
    }
    camera.OpenShutter(false);
    simulated.Renderer().SetCalibrationPlate(false);
    return calibrated;
}

// Unplugs the simulated controller before the link is reset and the transport and camera let go of
// it. A null instrument skips only the unplugging.
void LeaveHardwareFreeInstrument(const std::shared_ptr<orvex::sim::SimulatedInstrument>& simulated)
{
    if (simulated)
        simulated->Controller()->Unplug();
    orvex::ccdlink::ResetForTest();
    orvex::ccdlink::SetTransport(nullptr);
    orvex::camera::SetSimulatedInstrument(nullptr);
}

// The flag is set before time moves, because the sleepers' condition in WaitFor tests it when the
// advance wakes them.
void RunClock::Release()
{
    m_released.store(true);
    // Sleepers now past their end see it on their next look.
    Advance(std::chrono::hours(1));
}

// The main thread is the one that moves time, so if it slept here nobody would wake it; it
// advances the clock instead. Another thread sleeps through WaitFor on a condition nobody signals,
// so only time or Release ends it, and the sleep is counted for DriveRun.
void RunClock::SleepFor(Duration d)
{
    if (orvex::fw::IsMainThread() || m_released.load()) {
        Advance(d);
        return;
    }
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    WaitFor(lock, never, d, [] { return false; });
}

// Moves time by at most d and stops one tick before the earliest guarded end, returning the
// distance covered. With a guard 10 ms away, a step of 50 ms covers 10 ms less one tick; at that
// point further steps return zero. After Release the guards no longer count.
RunClock::Duration RunClock::Step(Duration d)
{
    if (!m_released.load()) {
        // The lock is dropped before Advance, since a sleeper woken by it needs the same lock to
        // take out its guard.
        std::lock_guard<std::mutex> guard(m_guardLock);
        if (!m_guards.empty())
            d = std::clamp<Duration>(*m_guards.begin() - ManualClock::SteadyNow() - Duration(1), Duration::zero(), d);
    }
    if (d > Duration::zero())
        Advance(d);
    return d;
}

// With reading steps on, each look from the main thread moves time by up to a millisecond, so a
// loop that polls the clock there comes to its end. Looks from other threads move it only if
// offThreadLookStepMs is set, and then without regard to guards. Code that must not disturb time
// calls ManualClock::SteadyNow instead.
RunClock::TimePoint RunClock::SteadyNow()
{
    if (readingStepMs > 0 && orvex::fw::IsMainThread())
        Step(std::chrono::milliseconds(1));
    else if (const int step = offThreadLookStepMs.load(); step > 0 && !orvex::fw::IsMainThread())
        Advance(std::chrono::milliseconds(step));
    return ManualClock::SteadyNow();
}

// Returns the predicate's state at the end of the wait. The main thread in reading mode drives
// time itself, a released clock does not block, and other main-thread waits go to ManualClock
// uncounted. What remains is a worker's real sleep, which is counted.
bool RunClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                       const std::function<bool()>& pred)
{
    if (orvex::fw::IsMainThread() && readingStepMs > 0) {
        const TimePoint deadline = SteadyNow() + timeout;
        for (;;) {
            if (pred())
                return true;
            if (SteadyNow() >= deadline)
                return false;
            // A real millisecond with the lock released, so that other threads can make the
            // predicate true. The larger step follows only if it is still false and some thread
            // sleeps on the clock, and it is cut to what is left before the deadline.
            cv.wait_for(lock, std::chrono::milliseconds(1));
            if (!pred() && Sleepers() > 0)
                Step(std::min<Duration>(std::chrono::milliseconds(readingStepMs), deadline - SteadyNow()));
        }
    }
    // After Release the timeout passes at once, unless the predicate already holds, in which case
    // no time is spent.
    if (m_released.load()) {
        if (!pred())
            Advance(timeout);
        return pred();
    }
    // A predicate that is already true is not a sleep and must not raise the entry count, or
    // DriveRun would take it for the end of a pass.
    if (orvex::fw::IsMainThread() || pred())
        return ManualClock::WaitFor(lock, cv, timeout, pred);
    // The end is fixed before the driver can see this thread asleep: an
    // advance it makes then always counts, and the entry is counted first,
    // so a driver that saw the sleep also waits for the next one.
    const TimePoint until = SteadyNow() + timeout;
    // Long waits register their end, so that the small steps of an open reading cannot run time
    // past it and make the wait expire early.
    const bool guards = readingStepMs > 0 && timeout >= kGuardWait;
    if (guards) {
        std::lock_guard<std::mutex> guard(m_guardLock);
        m_guards.insert(until);
    }
    ++m_entries;
    ++m_asleep;
    // The base class starts its timeout only now. Testing against until as well catches an advance
    // made since the end was fixed, which would otherwise leave this thread sleeping too long.
    ManualClock::WaitFor(lock, cv, timeout, [&] { return pred() || SteadyNow() >= until || m_released.load(); });
    --m_asleep;
    if (guards) {
        std::lock_guard<std::mutex> guard(m_guardLock);
        // Erasing through an iterator removes a single entry, where erasing by value would remove
        // every equal end, including another sleeper's.
        m_guards.erase(m_guards.find(until));
    }
    return pred();
}

// All handlers are mapped before the window is created at the end. They keep the raw host and
// instrument pointers, so the host must outlive the panel's messages; for the instrument, the
// reading handler checks first.
HeadlessPanel::HeadlessPanel(CXDispatch* host, CInstrumentKTC* instrument, int mode)
    : m_host(host), m_instrument(instrument), m_mode(mode)
{
    MapMessage(WM_CAMERA_READING_DONE, [this](WPARAM w, LPARAM l) {
        // The camera may post its last reading while the instrument is being
        // destroyed (a run torn down mid-reading); the message then comes in
        // when the instrument is gone.
        if (!InstrumentAlive())
            return LRESULT(0);
        // The test's hook runs before the instrument learns of the reading, so it sees the state
        // the instrument is about to act on.
        if (w == 0 && readingArrived)
            readingArrived();
        m_instrument->DoCommand(nullptr, DC_CMD_READINGDONE, static_cast<intptr_t>(w), l);
        return LRESULT(0);
    });
    MapMessage(WM_STATUS_IDLE, [this](WPARAM, LPARAM) {
        ++idlePosts;
        SetGeneralStatus("Idle");
        return LRESULT(0);
    });
    MapMessage(WM_OPTIMIZING_CCD, [this](WPARAM, LPARAM) {
        ++optimizingPosts;
        return LRESULT(0);
    });
    MapMessage(WM_SET_RUN_STATUS, [this](WPARAM w, LPARAM l) {
        m_host->DoCommand(nullptr, SH_CMD_SETRUNSTATUS, static_cast<intptr_t>(w), l);
        return LRESULT(0);
    });
    // l is 1 for the last frame of a run. A PCR run is analysed after every frame, a plate read
    // only after its last. The run is reported finished after that analysis, so the host already
    // has its results.
    MapMessage(WM_FRAME_STORED, [this](WPARAM, LPARAM l) {
        if (l == 0 && frameStored)
            frameStored();
        if (m_mode == kRunKindPCR) {
            m_host->DoCommand(nullptr, SH_CMD_SETDATAFLAG2, 0, 1);
            m_host->DoCommand(nullptr, SH_CMD_ANALYZE, 0, 0);
        } else if (l == 1 && m_mode == kRunKindPlateRead) {
            m_host->DoCommand(nullptr, SH_CMD_ANALYZE, 0, 0);
        }
        if (l == 1) {
            m_host->DoCommand(nullptr, SH_CMD_SETDATAFLAG, 0, 1);
            m_host->DoCommand(nullptr, SH_CMD_RUNFINISHED, 0, 0);
        }
        return LRESULT(0);
    });
    // Sets the flag that DriveRun's panel overload waits for; the save is done within the same
    // message, before DriveRun looks again.
    MapMessage(WM_RUN_ENDED, [this](WPARAM, LPARAM) {
        ended = true;
        m_host->DoCommand(nullptr, SH_CMD_SAVEDOCUMENT, 0, 0);
        return LRESULT(0);
    });
    Create(nullptr, CRect(0, 0, 10, 10), 0, false);
}

// Compares only addresses and does not follow m_instrument, which may already point to a destroyed
// object.
bool HeadlessPanel::InstrumentAlive() const
{
    // A bench has one instrument at a time; with more, each is taken as live.
    const int live = CInstrumentKTC::InstanceCount();
    return live > 1 || (live == 1 && CInstrumentKTC::ProcessInstance() == m_instrument);
}

bool HeadlessPanel::GetThermalProtocol(TAGTPROTOCOL& out)
{
    // As the editor answers for a profile it shows: an empty one is a
    // profile too, and the start says what it lacks.
    out = profile;
    return true;
}

// The request is counted even when the instrument refuses it; the result is true only for an
// answer with id 0.
bool HeadlessPanel::StopRun(bool user)
{
    ++stopsSent;
    return m_instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, user ? 1 : 0).GetID() == 0;
}

bool HeadlessPanel::HasLine(const std::string& text) const
{
    for (const auto& line : statusLines)
        if (line == text)
            return true;
    return false;
}

// The first matching case wins, so failed exchanges outrank whatever state the record holds. Three
// to nine failures only warn; from ten on a busy run is stopped. In states 49 and 50 nothing is
// said for the first six polls, and from the seventh the method counts as finished and the stop is
// sent whether or not the instrument is busy.
void HeadlessPanel::ProcessStatus(const TCStatusRecord& status, int pollCount, bool busy)
{
    ++polls;
    lastFailures = static_cast<int>(status.failedExchanges);
    if (status.failedExchanges >= 10) {
        if (busy)
            StopRun(false);
        SetGeneralStatus("Method Stopped\nError Communicating with Thermal Cycler");
    } else if (status.failedExchanges >= 3) {
        SetGeneralStatus("Warning: Thermal Cycler Not Responding");
    } else if (status.runState == 4) {
        SetGeneralStatus("Running...");
    } else if (status.coverWait) {
        SetGeneralStatus("Waiting for the heated cover\nto reach temperature...");
    } else if (status.runState != 49 && status.runState != 50) {
        SetGeneralStatus("Warning: Unknown State");
    } else if (pollCount > 6) {
        SetGeneralStatus(busy ? "Method Finished" : "Polling Idle");
        StopRun(false);
    }
}

// The first save creates the file that later status changes are written to by path. The well
// numbers, 1 to 96 for 96 wells, are set after that save, so at first they exist only in memory.
// The host hands out the address of its own document, which is valid only as long as the host
// lives.
DocumentHost::DocumentHost(const std::string& path, int runType, int wells) : m_path(path)
{
    m_doc.GetHeader().SetDefaults();
    m_doc.SaveToFile(path.c_str(), false);
    std::vector<uint16_t> numbers(static_cast<size_t>(wells));
    for (int i = 0; i < wells; ++i)
        numbers[static_cast<size_t>(i)] = static_cast<uint16_t>(i + 1);
    m_doc.InitAcqDataWellNumberArray(numbers.data(), wells, kRawDataType);
    AnswerData<KVR2FileManager*>(SH_CMD_GETFILEMANAGER, &m_doc);
    AnswerData<int>(SH_CMD_GETRUNTYPE, runType);
    AnswerData<int>(SH_CMD_GETWELLCOUNT, wells);
    // Only a value of 1 marks the document DONE; every other value gives PROG.
    On(SH_CMD_SETRUNSTATUS, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        m_doc.SetAcquisitionStatus(m_path.c_str(), data == 1 ? "DONE" : "PROG");
        return CXErr(0);
    });
}

// One stage of two steps, repeated cycles times. The count is narrowed to 16 bits, so it must lie
// in 0 to 65535. meltStart is stored even when no melt is appended.
TAGTPROTOCOL ShortProfile(int cycles, bool melt, int meltStart)
{
    TAGTPROTOCOL p;
    p.stageCount = 1;
    p.sampleVolume = 25;
    p.stages[0].repetitions = static_cast<uint16_t>(cycles);
    p.stages[0].stepCount = 2;
    p.stages[0].steps[0].temperature = 950;
    p.stages[0].steps[0].holdTime = 3;
    p.stages[0].steps[1].temperature = 600;
    p.stages[0].steps[1].holdTime = 5;
    p.appendMelting = melt ? 1 : 0;
    p.meltingStartTemp = meltStart;
    return p;
}

bool DriveRun(RunClock& clock, CInstrumentKTC& instrument, HeadlessPanel& panel, int maxPolls, int intervalMs)
{
    return DriveRun(clock, instrument, [&panel] { return panel.ended; }, maxPolls, intervalMs);
}

// Each pass delivers messages, fires due timers and then moves time, but only once the worker is
// asleep. The loop ends at the run's end, after maxPolls advances, or when nothing moves. Running
// out of polls records no failure here, so the caller must check the result.
bool DriveRun(RunClock& clock, CInstrumentKTC& instrument, const std::function<bool()>& ended, int maxPolls,
              int intervalMs)
{
    using namespace std::chrono_literals;
    int advanced = 0;
    long long fired = 0;
    // Real time bounds only a hung run: the drive gives up when nothing has
    // moved for a long while (no wait of a worker, no time passed, no reading
    // done, no timer fired), however slowly a busy machine does the work.
    orvex::testing::ProgressWatch watch;
    // The clock is read through ManualClock because RunClock's own SteadyNow could move time, and
    // each check would then look like progress.
    const auto stalled = [&] {
        return watch.Stalled({clock.Entries(), clock.ManualClock::SteadyNow().time_since_epoch().count(),
                              instrument.m_readingProcessed.load(), advanced, fired});
    };
    while (!ended() && advanced < maxPolls && !stalled()) {
        orvex::fw::ProcessPosted();
        fired += orvex::fw::FireDueTimers();
        // Looked at again because the messages and timers just handled may have ended the run;
        // time must not move past that point.
        if (ended())
            break;
        const bool readingOpen = instrument.m_readingProcessed.load() == 0;
        // An open reading is moved along in small steps that are not counted as polls, so a long
        // exposure does not use up maxPolls.
        if (readingOpen && clock.readingStepMs > 0 && clock.Sleepers() > 0) {
            clock.Step(std::chrono::milliseconds(clock.readingStepMs));
            std::this_thread::sleep_for(100us);
            continue;
        }
        // Either a reading is open and cannot be stepped, or the worker is still busy. Advancing
        // now could make time jump ahead of work in progress, so only real time is given.
        if (readingOpen || clock.Asleep() == 0) {
            std::this_thread::sleep_for(200us);
            continue;
        }
        // The count is taken before the advance, since the worker may wake and sleep again at
        // once. If it was 7, the wait below ends when the next sleep makes it 8.
        const long before = clock.Entries();
        clock.Advance(std::chrono::milliseconds(intervalMs));
        ++advanced;
        // The worker's pass runs to its next sleep (or its end).
        while (clock.Entries() == before && instrument.IsWorkerAlive() && !stalled())
            std::this_thread::sleep_for(50us);
    }
    // Whether the drive gave up is read before the last delivery: what that
    // delivers may undo an end that was reached (a reading asked, then done).
    const bool gaveUp = !ended() && advanced < maxPolls;
    orvex::fw::ProcessPosted();
    if (gaveUp)
        ADD_FAILURE() << "the run made no progress for "
                      << std::chrono::duration_cast<std::chrono::seconds>(orvex::testing::RealTime(60s)).count()
                      << " s of real time (after " << advanced << " polls)";
    return ended();
}

// Messages are delivered while waiting and once more after the worker has gone, so nothing it
// posted on its way out is left over. A hung worker ends the wait without a report; a caller who
// cares must ask IsWorkerAlive.
void WaitForWorker(CInstrumentKTC& instrument)
{
    // The worker exits right after the run's end; only a hung one makes no
    // progress at all.
    orvex::testing::ProgressWatch watch;
    while (instrument.IsWorkerAlive() && !watch.Stalled({})) {
        orvex::fw::ProcessPosted();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    orvex::fw::ProcessPosted();
}

} // namespace martentest
