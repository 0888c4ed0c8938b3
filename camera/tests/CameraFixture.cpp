/*
 * Puts a camera test on a hand-driven clock and a simulated instrument, and records what the code
 * under test shows and posts. SetUp resets the link before it installs clock, instrument and
 * splash factory; TearDown unplugs the instrument before it takes the link down and gives the
 * clock back last. Sleeps on the StepClock return at once, while timed waits need the time moved
 * on, by the test or by a ClockDriver thread. Splash records are written under a mutex that the
 * fixture shares with the windows.
 */
#include "CameraFixture.h"

#include <chrono>
#include <thread>

#include "AOIList.h"
#include "CameraLink.h"
#include "CcdLink.h"
#include "CcdLinkTesting.h"
#include "MartenUtility.h"
#include "SimulatedInstrument.h"
#include "TestEnvironment.h"
#include "Tiffscope.h"

namespace cameratest {

void StepClock::SleepFor(Duration d)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    }
    // Runs after the lock is let go, so m_mutex is not held while the time moves. The clock gets
    // the full d; the list keeps whole milliseconds, so 1500 microseconds are listed as 1 ms.
    Advance(d);
}

std::vector<std::chrono::milliseconds> StepClock::Sleeps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

ClockDriver::ClockDriver(orvex::ManualClock& clock, int waiters, std::chrono::milliseconds step)
    : m_thread([this, &clock, waiters, step] {
          while (!m_stop) {
              if (clock.Sleepers() >= waiters)
                  clock.Advance(step);
              // A real pause: one on the manual clock would need this very thread to end it.
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
      })
{
}

ClockDriver::~ClockDriver()
{
    // The flag must be set before the join, or the loop would never end. The thread holds the
    // clock by reference, so the clock has to outlive the driver.
    m_stop = true;
    m_thread.join();
}

MessageLog::MessageLog(std::initializer_list<UINT> messages)
{
    for (UINT m : messages)
        MapMessage(m, [this, m](WPARAM w, LPARAM l) {
            m_received.push_back({m, w, l});
            return LRESULT(0);
        });
    Create(nullptr, CRect(0, 0, 10, 10), 0, false);
}

std::vector<MessageLog::Message> MessageLog::Take(size_t atLeast)
{
    // A worker may post its last message just after it signalled done, or
    // take a while per message on a busy machine: wait for what the test
    // knows is on its way, as long as messages keep coming.
    orvex::fw::ProcessPosted();
    orvex::testing::ProgressWatch watch(std::chrono::seconds(30));
    // Ends early once the count has stopped growing for the watch's limit, so the result can hold
    // fewer than atLeast messages.
    while (m_received.size() < atLeast && !watch.Stalled({static_cast<long long>(m_received.size())})) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        orvex::fw::ProcessPosted();
    }
    std::vector<Message> out;
    // The swap leaves m_received empty, so each message is handed out once.
    out.swap(m_received);
    return out;
}

namespace {

class RecordedSplash : public orvex::fw::ISplashWindow {
public:
    RecordedSplash(std::vector<SplashRecord>& records, std::shared_ptr<std::mutex> lock, size_t index)
        : m_records(records), m_lock(std::move(lock)), m_index(index)
    {
    }
    void Show() override
    {
        std::lock_guard<std::mutex> g(*m_lock);
        m_records[m_index].shown = true;
    }
    void Hide() override
    {
        std::lock_guard<std::mutex> g(*m_lock);
        m_records[m_index].hidden = true;
    }

private:
    std::vector<SplashRecord>& m_records;
    std::shared_ptr<std::mutex> m_lock;
    // An index rather than a pointer, because the push_back for a later splash can move the
    // records.
    size_t m_index;
};

} // namespace

void CameraTest::SetUp()
{
    orvex::ccdlink::ResetForTest();
    m_scopedClock = std::make_unique<orvex::ScopedClock>(m_clock);
    m_instrument = std::make_shared<orvex::sim::SimulatedInstrument>();
    orvex::camera::SetSimulatedInstrument(m_instrument);
    orvex::fw::SetSplashFactory([this](int bitmap, const std::string& text, uint32_t, CWnd*) {
        std::lock_guard<std::mutex> g(*m_splashLock);
        m_splashes.push_back({bitmap, text});
        return std::make_unique<RecordedSplash>(m_splashes, m_splashLock, m_splashes.size() - 1);
    });
}

void CameraTest::TearDown()
{
    // The camera library registers the image viewer control for its
    // dialogs, process-wide: it goes again, so that a later test finds the
    // control as a fresh process does.
    DllUnregisterServer();
    orvex::fw::SetSplashFactory(nullptr);
    m_instrument->Controller()->Unplug(); // a read left hanging ends
    orvex::ccdlink::ResetForTest();
    orvex::ccdlink::SetTransport(nullptr);
    orvex::camera::SetSimulatedInstrument(nullptr);
    m_scopedClock.reset();
}

void CameraTest::UseSimulatedInstrument(bool on)
{
    CRegistryKey key;
    // ASSERT_TRUE leaves only this helper; the calling test goes on unless it checks for a fatal
    // failure itself.
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Camera Controller").c_str(), true, false));
    key.SetString("Transport", on ? "simulated" : "usb");
}

orvex::usb::SimulatedController& CameraTest::Controller() { return *m_instrument->Controller(); }
orvex::sim::SimulatedDigitalIOBoard& CameraTest::Board() { return m_instrument->Board(); }

void CameraTest::WriteMasks(int wells)
{
    const CString folder = GetMaskFolder();
    for (int f = 0; f < 4; ++f) {
        PlateMask mask;
        char name[32];
        // For 96 wells the names run from MK_96R0.aoi to MK_96R3.aoi.
        std::snprintf(name, sizeof name, "MK_%dR%d.aoi", wells, f);
        ASSERT_TRUE(WriteMaskFile(std::filesystem::path(folder) / name, mask));
    }
}

std::vector<orvex::RecordingPresenter::Call> CameraTest::Beeps() const
{
    std::vector<orvex::RecordingPresenter::Call> out;
    for (const auto& c : m_presenter.Calls())
        if (c.kind == "Beep")
            out.push_back(c);
    return out;
}

} // namespace cameratest
