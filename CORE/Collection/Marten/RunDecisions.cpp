// What the run worker decides on each status record, and which wells a run
// reads.
#include "InstrumentKTC.h"

#include "MartenManager.h"
#include "MartenUtility.h"
#include "PlateRecord.h"
#include "TProtocol.h"

// Stage is 1-based and stays 0 when the profile has no stages. Repetitions of 1, 40 and 40 give
// stage 3 with that stage's step count.
void CInstrumentKTC::FindCyclingStage(const TAGTPROTOCOL& profile, int& stage, int& stepCount)
{
    stage = 0;
    stepCount = 0;
    const int stages = std::min<int>(profile.stageCount, kMaxThermalStages);
    // Below zero, so that even a stage with 0 repetitions is taken; IsReadingPoint turns that one
    // down.
    int most = -1;
    for (int i = 0; i < stages; ++i) {
        // ">=": a later stage with as many repetitions wins.
        if (profile.stages[i].repetitions >= most) {
            most = profile.stages[i].repetitions;
            stage = i + 1;
            stepCount = profile.stages[i].stepCount;
        }
    }
}

// True on the last step of the cycling stage once the ramp is over. It holds for every poll of
// that step, so the worker compares the cycle with the last one read to read only once.
bool CInstrumentKTC::IsReadingPoint(const TAGTPROTOCOL& profile, const TCStatusRecord& status)
{
    if (status.ramping != 0 || status.stage < 1)
        return false;
    int stage = 0, steps = 0;
    FindCyclingStage(profile, stage, steps);
    if (stage == 0 || status.stage != stage || profile.stages[stage - 1].repetitions == 0)
        return false;
    return status.step == steps;
}

bool CInstrumentKTC::IsMeltingOnlyProtocol(const TAGTPROTOCOL& profile)
{
    return profile.stages[0].repetitions == 0 && profile.appendMelting != 0;
}

// A latch: the first settled poll at step 2 past the profile's stages, at or above the melting
// start temperature, optimizes the exposures. Later calls just return true until RunWorker clears
// the flag.
bool CInstrumentKTC::CheckMeltingAutoExposure(const TAGTPROTOCOL& profile, const TCStatusRecord& status)
{
    if (m_pCamera && profile.appendMelting != 0 && !m_bMeltingAutoExposureDone &&
        status.sampleTemp >= profile.meltingStartTemp && status.step == 2 &&
        (status.stage > profile.stageCount || profile.stageCount == 0) && status.ramping == 0) {
        m_bMeltingAutoExposureDone = true;
        m_pCamera->EnableFastMode();
        PostToStatus(WM_OPTIMIZING_CCD, 0, 0);
        m_pCamera->OptimizeExposureTable(1);
    }
    return m_bMeltingAutoExposureDone;
}

bool CInstrumentKTC::IsMeltingDone(const TAGTPROTOCOL&, const TCStatusRecord& status)
{
    // Counts polls in a row without a ramp. Past step 2, the first such poll gives 1 and the
    // second gives 2, which ends the melt.
    if (status.ramping != 0)
        m_nMeltingHoldPolls = 0;
    else
        ++m_nMeltingHoldPolls;
    static const char kDone[] = "CInstrumentKTC::IsMeltingDone() : Melting Protocol Is Done";
    if (status.step > 2 && status.ramping == 0 && m_nMeltingHoldPolls > 1) {
        WriteInfoLog("%s", kDone);
        return true;
    }
    // State 4 is a running method; any other state ends the melt too.
    if (status.runState == 4)
        return false;
    WriteInfoLog("CInstrumentKTC::IsMeltingDone() abnormal condition, stat.fStatus != kZ400Running");
    WriteInfoLog("%s", kDone);
    return true;
}

// Also refills m_WellEnabled, 0-based where the plate's wells are 1-based. Three wells with the
// second off give "1,0,1,".
std::string CInstrumentKTC::WellMaskString(const TAGPLATE* plate, int plateSize)
{
    std::fill(std::begin(m_WellEnabled), std::end(m_WellEnabled), uint8_t{0});
    const int wells = std::clamp(plateSize, 0, kMaxWells);
    std::string mask;
    mask.reserve(static_cast<size_t>(wells) * 2);
    const TAGWELL none;
    for (int n = 1; n <= wells; ++n) {
        const TAGWELL& well = plate && plate->wells && n <= plate->wellCount ? plate->wells[n] : none;
        bool enabled;
        switch (m_nRunKind) {
        case kRunKindBackground:
            enabled = true;
            break;
        case kRunKindPureDye:
            enabled = well.sampleName[0] != 0;
            break;
        default:
            enabled = well.omitted == 0;
            break;
        }
        m_WellEnabled[n - 1] = enabled ? 1 : 0;
        mask += enabled ? "1," : "0,";
    }
    return mask;
}
