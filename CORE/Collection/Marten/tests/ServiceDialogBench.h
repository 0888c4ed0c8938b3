// What the service dialog tests share: a cycler on the far end of the
// in-memory pair behind the wrapper the dialogs are given, and a clock on
// which the dialog's own waits pass at once and the test moves the timers.
#pragma once

#include "Clock.h"
#include "InstrumentKTC.h"
#include "Dialog.h"
#include "SerialLink.h"
#include "TCWrapper.h"
#include "TestSupport.h"
#include "Z500Device.h"

#include <memory>

namespace martentest {

// Sleeps pass at once; waits for a condition step the time on until it
// holds or the timeout has passed; Tick moves the time and fires the window
// timers that came due.
class DialogClock : public orvex::IClock {
public:
    TimePoint SteadyNow() override;
    orvex::LocalTime Now() override { return orvex::LocalTime{2026, 1, 1, 0, 0, 0, 0, 4}; }
    void SleepFor(Duration d) override { Advance(d); }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& pred) override;
    void Advance(Duration d);
    void Tick(int ms);
    // Time passes in real time too, and waits for other threads' signals
    // (a camera worker's frames) are real instead of stepping the time on.
    bool realWaits = false;

private:
    std::mutex m_mutex;
    TimePoint m_now{};
};

class CyclerBench : public orvex::testing::TempRootTest {
protected:
    CyclerBench();
    ~CyclerBench() override;
    TCWrapper& Cycler() { return *m_cycler; }
    Z500Device& Device() { return *m_device; }
    // The instrument object that owns the cycler from now on.
    CInstrumentKTC& Instrument();
    // The instrument goes (and its cycler with it), as when a document closes.
    void DisposeInstrument() { m_instrument.reset(); }
    // Delivers what other threads posted to the main thread until done()
    // holds (or a watchdog of real time runs out); answers done().
    bool PumpUntil(const std::function<bool()>& done, int seconds = 60);

    DialogClock clock;
    orvex::ScopedClock scopedClock{clock};
    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals modals;

private:
    std::unique_ptr<orvex::serial::MemorySerialPair> m_pair;
    std::unique_ptr<TCSerialPort> m_port;
    std::unique_ptr<Z500Device> m_device;
    std::unique_ptr<TCWrapper> m_wrapper;
    TCWrapper* m_cycler = nullptr;
    std::unique_ptr<CInstrumentKTC> m_instrument;

protected:
    orvex::testing::RecordingHost host;
};

} // namespace martentest
