// The figures the service dialog's tests measure: cycle times and the
// spread of the sample temperature while holding, gathered by the status
// reads while the test method runs.
#include "TCZ500Control.h"

#include "Clock.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// A 48-byte head plus two 10-byte entries, one for the stage and one for its single step.
constexpr int kHoldTestRecord = 68;

// Milliseconds of the steady clock. Only differences between two calls mean anything, and unsigned
// subtraction keeps such a difference right even if the value wraps in between.
unsigned long TickCount()
{
    const auto now = orvex::Clock().SteadyNow().time_since_epoch();
    return static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

int TCZ500Control::StartCycleTest()
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    std::memset(m_cycleTimes, 0, sizeof m_cycleTimes);
    m_cycleCount = 0;
    m_cycleState = 0;
    m_testMode = 1;
    _beginMethod("Msmall", "martn", CSHThermalProtocol::kFirstStamp.data(), CSHThermalProtocol::kSecondStamp.data());
    // Temperatures go in as tenths of a degree, so 940 is 94.0. The chain stops at the first entry
    // that can't be added, and then nothing is sent.
    if (!_addStage(8) || !_addStep(15, 940, 0, 0, 100) || !_addStep(60, 550, 0, 0, 100))
        return -1;
    if (_sendMethod() != 0)
        return -1;
    StartMethod(50, 1);
    return 0;
}

// setPoint is in tenths of a degree, like the step temperatures of the cycle test. Both groups are
// emptied first, so figures of an earlier hold never mix with this one.
int TCZ500Control::StartHoldTest(int setPoint)
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    m_testMode = 2;
    m_hold[0] = HoldGroup{};
    m_hold[1] = HoldGroup{};

    // Its own record: the object's method stays as the last download left it.
    uint8_t r[kHoldTestRecord] = {};
    static const uint8_t kStamp1[9] = {99, 5, 6, 1, 2, 3, 4, 0, 0};
    static const uint8_t kStamp2[9] = {98, 11, 12, 2, 13, 14, 15, 0, 0};
    r[0] = 1;
    std::memcpy(&r[1], "Msmall", 7);
    std::memcpy(&r[18], "martn", 6);
    std::memcpy(&r[25], kStamp1, sizeof kStamp1);
    std::memcpy(&r[34], kStamp2, sizeof kStamp2);
    r[43] = 50;
    z500::PutU16(&r[44], static_cast<uint16_t>(m_statusWord));
    r[46] = 1;
    uint8_t* stage = r + CSHThermalProtocol::kMethodHeadSize;
    // Type 2 marks a stage entry; it runs once and has one step, whose entry must follow directly.
    stage[0] = 2;
    stage[2] = 1;
    stage[3] = 1;
    CSHThermalProtocol::WriteStepEntry(stage + CSHThermalProtocol::kMethodEntrySize, 180,
                                       static_cast<uint16_t>(setPoint), 0, 0, 100, CSHThermalProtocol::ByteOrder::Big);

    const int frame = _buildCommand(TC_SEND_METHOD, r, kHoldTestRecord);
    const int read = _sendCommand(frame, z500::kFrameOverhead);
    Wait(500);
    // A good answer carries no payload, so its length is exactly the frame overhead. Any other
    // length counts as a failed send, and the method is not started.
    if (read != z500::kFrameOverhead)
        return -1;
    StartMethod(50, 1);
    return 0;
}

void TCZ500Control::GetCycleTimes(unsigned long* times, int count) const
{
    if (!times)
        return;
    for (int i = 0; i < std::min(count, kCycleTimes); ++i)
        times[i] = m_cycleTimes[i];
}

// An unknown group leaves every output untouched. A group without samples leaves mean as the
// caller set it, so give it a value beforehand.
void TCZ500Control::GetHoldStatistics(int group, double& mean, double& stdDev, int& count, double& maximum,
                                      double& minimum) const
{
    if (group < 0 || group > 1)
        return;
    const HoldGroup& g = m_hold[group];
    if (g.count > 0)
        mean = g.sum / g.count;
    stdDev = 0;
    if (g.count > 1) {
        // Sample variance from running sums, so no readings need storing. For 94.0 and 94.2 the
        // sum is 188.2 and the squares add to 17709.64; the spread is 0.02 and the deviation about
        // 0.14. Rounding can push the spread of equal readings below zero, which the next test
        // keeps away from sqrt.
        const double spread = g.sumSquares - g.sum * g.sum / g.count;
        if (spread > 0)
            stdDev = std::sqrt(spread / (g.count - 1));
    }
    count = g.count;
    maximum = g.maximum;
    minimum = g.minimum;
}

// Both tests see only what a status read catches, so a cycle time is no finer than the polling
// interval. Sequencer 1 is a ramp and 2 a hold.
void TCZ500Control::_updateTestStatistics(const TCZ500Status& status)
{
    const int q = status.sequencer;
    if (m_testMode == 1) {
        // A time runs from the start of the 94.0 degC hold through the ramp
        // and the 55.0 degC hold to the start of the next ramp.
        if (m_cycleState == 0 && q == 1)
            m_cycleState = 5;
        // States run 0, 5, 2, 3, 4 and back to 5. Neighbouring steps wait for different sequencer
        // values, so one status moves the state at most once.
        if (m_cycleState == 5 && q == 2) {
            m_cycleState = 2;
            if (m_cycleCount < kCycleTimes)
                m_cycleTimes[m_cycleCount] = TickCount();
        }
        if (m_cycleState == 2 && q == 1)
            m_cycleState = 3;
        if (m_cycleState == 3 && q == 2)
            m_cycleState = 4;
        if (m_cycleState == 4 && q == 1) {
            m_cycleState = 5;
            if (m_cycleCount < kCycleTimes) {
                // Until now this slot held the start tick; it becomes a duration here, and only
                // then does the count include it.
                m_cycleTimes[m_cycleCount] = TickCount() - m_cycleTimes[m_cycleCount];
                ++m_cycleCount;
            }
        }
    } else if (m_testMode == 2 && q == 2) {
        const int left = status.holdLeft;
        // Of the 180 hold, 180 to 151 left belongs to no group, 150 to 61 to the first and 60 to 1
        // to the second.
        HoldGroup* g = left >= 61 && left <= 150 ? &m_hold[0] : left >= 1 && left <= 60 ? &m_hold[1] : nullptr;
        if (!g)
            return;
        const double t = status.sampleTemp * 0.1;
        g->sum += t;
        g->sumSquares += t * t;
        ++g->count;
        if (t > g->maximum)
            g->maximum = t;
        // -999.9 marks a minimum not yet set.
        if (g->minimum == -999.9 || t < g->minimum)
            g->minimum = t;
    }
}
