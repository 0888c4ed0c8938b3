// marten2_runchild INSTRUMENT REPORTS DOCUMENT: runs a real-time run into
// DOCUMENT with the settings of the parent's roots and prints a number a
// line as the run goes on. The tests kill it midway.
//   INSTRUMENT "replay": the "Simulation Mode" replay, 40 cycles.
//   INSTRUMENT "hardware-free": the simulated controller on the simulated
//     transport (the parent wrote those settings and empty masks): the
//     masks calibrated on the rendered plate, then 3 cycles and a melt.
//   REPORTS "frames": each stored frame's number once it is committed;
//     "readings": each reading's number as the camera starts it.
// Anything else the child prints goes to standard error, so the numbers
// are all the parent reads.
#include "RunBench.h"

#include "MartenManager.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

FILE* g_reports = nullptr;

void Report(int number)
{
    std::fprintf(g_reports, "%d\n", number);
    std::fflush(g_reports);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const bool hardwareFree = std::strcmp(argv[1], "hardware-free") == 0;
    const bool readings = std::strcmp(argv[2], "readings") == 0;
    if ((!hardwareFree && std::strcmp(argv[1], "replay") != 0) || (!readings && std::strcmp(argv[2], "frames") != 0))
        return 2;
    g_reports = ::fdopen(::dup(1), "w");
    if (!g_reports || ::dup2(2, 1) < 0)
        return 2;

    QApplication app(argc, argv);
    martentest::RunClock clock;
    if (hardwareFree)
        clock.readingStepMs = 20;
    orvex::ScopedClock scopedClock(clock);
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scopedPresenter(presenter);
    const auto simulated = hardwareFree ? martentest::AttachSimulatedInstrument() : nullptr;
    martentest::DocumentHost host(argv[3], kRunKindPCR);
    martentest::HeadlessPanel* panel = nullptr;
    SetInstrumentPanelFactory([&panel, hardwareFree](CWnd*, CXDispatch* h, CInstrumentKTC* i, int runType) {
        panel = new martentest::HeadlessPanel(h, i, runType);
        if (hardwareFree) {
            panel->profile = martentest::ShortProfile(3, true);
            panel->profile.stages[0].steps[1].holdTime = martentest::kHardwareFreeReadingHoldSeconds;
        } else {
            panel->profile = martentest::ShortProfile(40, false);
        }
        return panel;
    });
    int result = 1;
    {
        CInstrumentKTC instrument = hardwareFree ? CInstrumentKTC(&host)
                                                 : CInstrumentKTC(&host, std::make_unique<TCWrapper>(nullptr, false));
        instrument.SetOnline(true);
        instrument.CreatePanel(nullptr, &host);
        if (hardwareFree) {
            // Only the parent's settings make the camera come up on the
            // simulated controller rather than replay recorded files.
            if (!instrument.IsCameraInitialized() || instrument.Camera()->IsSimulationMode()) {
                std::fprintf(stderr, "marten2_runchild: the camera is not on the simulated controller\n");
                std::_Exit(3);
            }
            if (!martentest::CalibrateMasks(*simulated, *instrument.Camera()))
                std::_Exit(3);
        }
        int frames = 0, opened = 0;
        bool open = false;
        if (panel && instrument.ConnectThermalCycler().GetID() == 0) {
            if (!readings)
                panel->frameStored = [&frames] { Report(frames++); };
            const auto ended = [&] {
                const bool nowOpen = instrument.m_readingProcessed.load() == 0;
                if (readings && nowOpen && !open)
                    Report(++opened);
                open = nowOpen;
                return panel->ended;
            };
            const int pollMs = hardwareFree ? static_cast<int>(instrument.Camera()->GetZ500PollInterval()) : 500;
            if (instrument.DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID() == 0)
                result = martentest::DriveRun(clock, instrument, ended, 100000, pollMs) ? 0 : 1;
            // A run that did not end leaves its worker asleep on a clock
            // nobody moves: leave without joining it.
            if (result != 0)
                std::_Exit(1);
            martentest::WaitForWorker(instrument);
        }
    }
    delete panel;
    if (simulated)
        martentest::LeaveHardwareFreeInstrument(simulated);
    return result;
}
