/*
 * Steps the time the dialogs under test see, and builds and takes down the cycler they talk to.
 * DialogClock keeps one time point behind its own mutex. A wait for a condition steps it on in
 * this thread, while Tick also fires the window timers that came due. CyclerBench puts the device
 * on one end of the memory pair and the port on the other, and hands the wrapper over to the
 * instrument when one is first asked for. Teardown order matters, since the wrapper's control is
 * built on a plain pointer to the port.
 */
#include "ServiceDialogBench.h"

#include "ServiceDialogs.h"
#include "Wnd.h"
#include "TestEnvironment.h"

#include <thread>

namespace martentest {

orvex::IClock::TimePoint DialogClock::SteadyNow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With realWaits the stored time is an offset: after Tick(500) the clock reads 500 ms ahead of
    // the real one.
    return realWaits ? std::chrono::steady_clock::now() + m_now.time_since_epoch() : m_now;
}

bool DialogClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                          const std::function<bool()>& pred)
{
    if (realWaits)
        return cv.wait_for(lock, timeout, pred);
    // The condition is asked before any time passes, so a zero timeout still asks it once. A 250
    // ms timeout that never holds steps 100, 100 and 50 ms. The caller's lock stays held
    // throughout.
    const TimePoint deadline = SteadyNow() + timeout;
    bool result = pred();
    for (TimePoint now = SteadyNow(); !result && now < deadline; now = SteadyNow()) {
        Advance(std::min<Duration>(std::chrono::milliseconds(100), deadline - now));
        result = pred();
    }
    return result;
}

void DialogClock::Advance(Duration d)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now += d;
}

void DialogClock::Tick(int ms)
{
    Advance(std::chrono::milliseconds(ms));
    orvex::fw::FireDueTimers();
}

CyclerBench::CyclerBench()
    : m_pair(std::make_unique<orvex::serial::MemorySerialPair>()),
      m_port(std::make_unique<TCSerialPort>(false, "COM1", 9600, &m_pair->Host(), "/dev/ttyS0")),
      m_device(std::make_unique<Z500Device>(m_pair->Device()))
{
    m_wrapper = std::make_unique<TCWrapper>(false, std::make_unique<TCZ500Control>(m_port.get()));
    m_cycler = m_wrapper.get();
    marten2::RegisterServiceDialogTemplates();
    modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
}

CInstrumentKTC& CyclerBench::Instrument()
{
    if (!m_instrument)
        m_instrument = std::make_unique<CInstrumentKTC>(&host, std::move(m_wrapper));
    return *m_instrument;
}

bool CyclerBench::PumpUntil(const std::function<bool()>& done, int seconds)
{
    const bool ok = orvex::testing::WaitUntil(done, orvex::fw::ProcessPosted, std::chrono::seconds(seconds));
    // One more delivery after the wait, so that something posted at the last moment still counts
    // when done() is asked again.
    orvex::fw::ProcessPosted();
    return ok || done();
}

CyclerBench::~CyclerBench()
{
    // The instrument has to go here: host is declared after it and would otherwise be destroyed
    // first, while the instrument still holds its address.
    m_instrument.reset();
    m_wrapper.reset();
    m_device.reset();
}

} // namespace martentest
