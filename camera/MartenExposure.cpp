// The exposure table and its switches, the automatic exposure search, the
// dark table, the read-time estimates and the settings the dialogs change.
#include "MartenManager.h"

#include "CameraCommandWorker.h"
#include "Clock.h"

#include <algorithm>
#include <chrono>

namespace {

// The controller takes 16 bits of milliseconds; a longer slot would wrap
// while the record claimed the whole time.
constexpr int kLongestExposure = 65535;

// Camera type 1 has its own key and other types share the second, so the switches are kept apart
// by camera type.
CString SwitchKey(int cameraType) { return GetCompanyKey() + '\\' + (cameraType == 1 ? "ExposureTime" : "ExposureTime2"); }

// If the key cannot be opened the value is dropped without notice to the caller.
void WriteSwitch(int cameraType, const char* name, DWORD value)
{
    CRegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, SwitchKey(cameraType).c_str(), true, false))
        key.SetDWORD(name, value);
}

// The fallback covers both a key that does not open and a value that is not there.
DWORD ReadSwitch(int cameraType, const char* name, DWORD fallback)
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, SwitchKey(cameraType).c_str(), false, true))
        return fallback;
    return key.QueryDWORD(name, fallback);
}

// The two readers differ for values other than 0 and 1: a stored 2 counts as on for ReadUserFlag
// and as off for ReadUserOne. The first argument of ReadRegistryDWORD picks the store, and a
// setter must pass the same one as its getter.
bool ReadUserFlag(const char* name) { return ReadRegistryDWORD(false, name, 0) != 0; }
bool ReadUserOne(const char* name) { return ReadRegistryDWORD(false, name, 0) == 1; }
bool ReadMachineOne(const char* name) { return ReadRegistryDWORD(true, name, 0) == 1; }

} // namespace

// ---- the table ----

void MartenManager::ReloadExposureTimes()
{
    if (!m_pWorker || m_nRunType == RT_PUREDYE)
        return; // a pure dye run keeps the table the search made
    // The table is rebuilt from the stored settings, so changes made through SetExposureTime and
    // SetExposureTimeOptions take effect here and not before.
    _resetExposureTimes();
    m_bExtraExposure1 = IsExtraExposure1();
    m_bExtraExposure2 = IsExtraExposure2();
    m_nOptionalFilterIndex = GetOptionalFilterIndex();
    for (int f = 0; f < 5; ++f)
        for (int i = 0; i < 3; ++i) {
            // Three neighbouring slots per filter: filter 2, exposure 1 is slot 2 * 3 + 1 = 7.
            const int slot = f * 3 + i;
            m_nSlotMaxIntensity[slot] = -1;
            m_nExposureTable[slot] = std::min(GetExposureTime(f, i), kLongestExposure);
            WriteAnalysisLog(false, "Exposure Times: filter(%d), exposure index(%d), exposure in milliSeconds(%d)", f,
                             i, m_nExposureTable[slot]);
        }
    // Collects each distinct exposure above 0 once, in slot order, so that slots with equal times
    // share one dark. Slots of 100, 200, 100 and 0 give the list 100, 200, and the unused rest
    // stays 0.
    std::fill(std::begin(m_nDarkExposures), std::end(m_nDarkExposures), 0);
    int keys = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        const int exposure = m_nExposureTable[slot];
        if (exposure > 0 && std::find(m_nDarkExposures, m_nDarkExposures + keys, exposure) == m_nDarkExposures + keys)
            m_nDarkExposures[keys++] = exposure;
    }
}

void MartenManager::_resetExposureTimes() { std::fill(std::begin(m_nExposureTable), std::end(m_nExposureTable), 0); }

int MartenManager::GetExposureTime(int filter, int exposureIndex)
{
    return RegistryGetExposureTime(m_nCameraType, filter, exposureIndex);
}

void MartenManager::SetExposureTime(int filter, int exposureIndex, int milliseconds)
{
    RegistrySetExposureTime(m_nCameraType, filter, exposureIndex, DWORD(milliseconds));
}

void MartenManager::SetExposureTimeOptions(int optionalFilterIndex, bool extra1, bool extra2)
{
    WriteSwitch(m_nCameraType, "OptionalFilterIndex", DWORD(optionalFilterIndex));
    WriteSwitch(m_nCameraType, "Extra Exposure 1", extra1 ? 1 : 0);
    // The second extra exposure is stored as on only together with the first, so the stored pair
    // cannot say "third but not second".
    WriteSwitch(m_nCameraType, "Extra Exposure 2", extra1 && extra2 ? 1 : 0);
}

bool MartenManager::IsExtraExposure1() { return ReadSwitch(m_nCameraType, "Extra Exposure 1", 0) != 0; }
bool MartenManager::IsExtraExposure2() { return ReadSwitch(m_nCameraType, "Extra Exposure 2", 0) != 0; }
// Filter index 3 is the answer when nothing is stored.
int MartenManager::GetOptionalFilterIndex() { return int(ReadSwitch(m_nCameraType, "OptionalFilterIndex", 3)); }

short MartenManager::GetNumSnapshots() { return short(ReadRegistryDWORD(true, "Snapshots", 1)); }

void MartenManager::SetNumSnapshotsService(short n)
{
    // A count outside 1 to 63 is ignored: neither the stored value nor the current one changes.
    if (n < 1 || n > 63)
        return;
    WriteRegistryDWORD(true, "Snapshots", DWORD(n));
    m_nSnapshots = n;
}

bool MartenManager::IsDarkNeededEveryCycle() { return ReadRegistryDWORD(true, "Dark Update Every Cycle", 0) != 0; }
void MartenManager::SetDarkNeededEveryCycle(bool on) { WriteRegistryDWORD(true, "Dark Update Every Cycle", on ? 1 : 0); }

// ---- the automatic exposure search ----

double MartenManager::OptimizeExpHelper(int filter, int exposure)
{
    // Of filters 3 and 4 just the selected one is measured; the other answers 0 without an
    // acquisition.
    if (filter < 0 || filter > 4 || (filter >= 3 && filter != m_nOptionalFilterIndex))
        return 0.0;
    if (!AcquireSingleRawImageWithExtraction(filter, exposure, false))
        return 0.0;
    // The result is the largest value over the wells in use, and 0 when none is above 0.
    double largest = 0.0;
    for (int w = 0; w < m_nWells; ++w)
        largest = std::max(largest, m_pWellValues[size_t(w)]);
    return largest;
}

void MartenManager::OptimizeExposureTable(int mode)
{
    // In simulation or before initialization the exposure table is left as it is.
    if (m_bSimulation || !m_bInitialized)
        return;
    OpenShutter(true);
    _zeroRunTable();
    _resetExposureTimes();
    const int minimum = GetMinimumExposure(), maximum = GetMaximumExposure();
    for (int f = 0; f < 5; ++f) {
        if (f == 0) {
            MoveToFWPos(0, true);
        } else {
            MoveToFWPos(f, false);
            // The wheel still steps to the filter that is not selected. Its three slots keep the 0
            // from the reset above.
            if (f >= 3 && f != m_nOptionalFilterIndex)
                continue;
        }
        // Bisects for the longest exposure that does not saturate. low is the floor, ceiling the
        // shortest time seen to saturate, high the next to try. With limits 0 and 1000 and
        // saturation above 800: 1000 saturates, 500 and 750 do not, 875 does, and high becomes 812
        // with a step of 62, which ends the loop. If the maximum does not saturate, low and high
        // meet at once and the maximum is taken.
        int high = maximum, ceiling = high, low = minimum, step = high - low;
        while (step > 100 && high > minimum) {
            // The returned maximum is not used here; the decision rests on m_pSatValues, where one
            // well above 6.0 is enough to count as saturated.
            OptimizeExpHelper(f, high);
            const bool saturated =
                std::any_of(m_pSatValues.begin(), m_pSatValues.begin() + m_nWells, [](double v) { return v > 6.0; });
            if (saturated) {
                ceiling = high;
                high = low + step / 2;
            } else {
                low = high;
                high = high + (ceiling - high) / 2;
            }
            WriteInfoLog("Optimization Routine: Ceiling=%d, Floor=%d, Exposure=%d\n", ceiling, low, high);
            step = high - low;
        }
        high = std::clamp(high, minimum, maximum);
        // Rounds down to a multiple of 25, so 812 becomes 800. Rounding up could go back into
        // saturation.
        high -= high % 25;
        WriteInfoLog("Pure Dye exp: filter=%d, exp index=0, exposure=%d\n", f, high);
        m_nExposureTable[f * 3] = high;
        int& second = m_nExposureTable[f * 3 + 1];
        int& third = m_nExposureTable[f * 3 + 2];
        second = third = 0;
        // Mode 2 adds half the exposure and mode 3 adds a quarter as well. A time below the
        // minimum becomes 0, an unused slot: with a minimum of 100, an exposure of 300 gives 150
        // and then 0, since 75 is too short.
        if (mode == 2 || mode == 3)
            second = high / 2 >= minimum ? high / 2 : 0;
        if (mode == 3)
            third = high / 4 >= minimum ? high / 4 : 0;
    }
    OpenShutter(false);
}

// ---- the dark table ----

int MartenManager::_getDarkLUTIndex(int exposure)
{
    for (int i = 0; i < kSlots; ++i)
        if (m_nDarkExposures[i] == exposure)
            return i;
    // Callers test for a negative index, so a missing exposure must stay below 0.
    return -9999;
}

bool MartenManager::_asyncDarkHelper(int filter, int exposureIndex)
{
    if (filter < 0 || filter > 4 || exposureIndex < 0 || exposureIndex > 2)
        return false;
    const int exposure = m_nExposureTable[filter * 3 + exposureIndex];
    // Darks are looked up by exposure time, not by filter. Once one filter has collected a time,
    // another filter with the same time gets false here and takes no new dark.
    const int index = _getDarkLUTIndex(exposure);
    if (index < 0 || m_bDarkCollected[index])
        return false;
    _zeroAquireDarkBuffer();
    std::vector<double>& row = m_DarkRows[index];
    for (int i = 0; i < m_nSnapshots; ++i) {
        if (!AcquireSingleRawImageWithExtraction(filter, exposure, true))
            break;
        // The row holds a sum over the snapshots, not an average. It adds to what is there, so
        // _zeroDarkTable has to clear the rows before a new collection.
        for (int w = 0; w < m_nWells; ++w)
            row[size_t(w)] += m_pDarkWellValues[size_t(w)];
    }
    m_bDarkCollected[index] = true;
    return true;
}

void MartenManager::_zeroDarkTable()
{
    for (int s = 0; s < kSlots; ++s) {
        // The flag and the sums are cleared together; with the flag alone cleared, the next dark
        // would be added to the old sums.
        m_bDarkCollected[s] = false;
        std::fill(m_DarkRows[s].begin(), m_DarkRows[s].end(), 0.0);
    }
}

void MartenManager::_zeroAquireDarkBuffer() { std::fill(m_pDarkWellValues.begin(), m_pDarkWellValues.end(), 0.0); }

// ---- read-time estimates ----

unsigned long MartenManager::EstimateReadTime_PCR()
{
    // This estimate is a real reading under a stopwatch: it opens the shutter, acquires and fills
    // the records, and blocks until done. In simulation or before initialization nothing is
    // acquired and the time is close to 0.
    const auto start = orvex::Clock().SteadyNow();
    if (!m_bSimulation && m_bInitialized) {
        std::fill(m_pSlotIntensities.begin(), m_pSlotIntensities.end(), 0ul);
        // Reads the stored count afresh and limits it to 1 to 63. The member keeps this count
        // after the estimate.
        m_nSnapshots = short(std::clamp<int>(GetNumSnapshots(), 1, 63));
        OpenShutter(true);
        _zeroRunTable();
        const int exposures = _exposuresPerFilter(false);
        if (_acquireReadingSlots(exposures, false))
            _fillRecords(exposures, false);
        OpenShutter(false);
    }
    return static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(orvex::Clock().SteadyNow() - start).count());
}

unsigned long MartenManager::EstimateReadTime_PlateRead()
{
    m_nRunType = RT_PLATEREAD;
    return EstimateReadTime_PCR();
}

unsigned long MartenManager::EstimateReadTime_Bkgd()
{
    // The calibration estimate picks its formula by run type, so this must be set before the call.
    // It stays set afterwards.
    m_nRunType = RT_BACKGROUND;
    return EstimateReadTime_Calibration();
}

unsigned long MartenManager::EstimateReadTime_PureDye()
{
    m_nRunType = RT_PUREDYE;
    return EstimateReadTime_Calibration();
}

// Calculates the time without touching the hardware. Two snapshots at a read exposure of 500 give
// (2 * 1500 + 2000) * 5 = 25000 ms.
unsigned long MartenManager::EstimateReadTime_Calibration()
{
    if (m_bSimulation || !m_bInitialized)
        return 0;
    const long n = short(m_nCalSnapshots);
    long total = 0;
    switch (int(m_nRunType)) {
    case RT_PLATEREAD:
    case RT_PUREDYE:
        total = (n * (GetCalibrationReadExposure() + 1000) + 2000) * 5;
        break;
    case RT_BACKGROUND:
        // The background sums three default exposures before multiplying. Two snapshots at 100,
        // 200 and 300 give 2000 + 2200 + 2400 + 2600 = 9200, times 5 = 46000 ms.
        total = 2000;
        for (int i = 0; i < 3; ++i)
            total += n * (GetDefaultExposureTime(i) + 1000);
        total *= 5;
        break;
    default:
        break;
    }
    return static_cast<unsigned long>(total);
}

unsigned long MartenManager::GetZ500PollInterval()
{
    if (!IsSimulationModeOn())
        return RegistryGetPollInterval();
    // In simulation the stored interval is not used: a scalar of 1 gives 500 and other values give
    // 0.
    return RegistryGetSimulationModeScalar() == 1 ? 500 : 0;
}

unsigned long MartenManager::GetSimulationScalar() { return RegistryGetSimulationModeScalar(); }

// ---- settings of the dialogs ----

int MartenManager::GetROIStat() { return int(ReadRegistryDWORD(true, "ROI Extraction Type", 0)); }
void MartenManager::SetROIStat(int stat) { WriteRegistryDWORD(true, "ROI Extraction Type", DWORD(stat)); }
bool MartenManager::IsTrueOtsuROI() { return RegistryIsTrueOtsuROI(); }
void MartenManager::SetTrueOtsuROI(bool on) { RegistrySetTrueOtsuROI(on); }
bool MartenManager::IsTiffLoggingEnabled() { return ReadUserFlag("TIFF Logging"); }
void MartenManager::EnableTiffLogging(bool on) { WriteRegistryDWORD(false, "TIFF Logging", on ? 1 : 0); }
bool MartenManager::IsRawImageCSVLoggingEnabled() { return ReadUserFlag("Raw Image CSV Logging"); }
// The second argument is accepted but ignored.
void MartenManager::EnableRawImageLoggingAsCSV(bool on, const char*)
{
    WriteRegistryDWORD(false, "Raw Image CSV Logging", on ? 1 : 0);
}
bool MartenManager::IsAutoExposureLogging() { return ReadUserOne("Auto Exposure Logging"); }
void MartenManager::EnableAutoExposureLogging(bool on) { WriteRegistryDWORD(false, "Auto Exposure Logging", on ? 1 : 0); }
void MartenManager::EnableAutoExposureSelection(bool on)
{
    WriteRegistryDWORD(true, "Auto Exposure Selection", on ? 1 : 0);
}
bool MartenManager::IsExposureSpliceEnabled() { return ReadMachineOne("Exposure Splice"); }
void MartenManager::EnableExposureSplice(bool on) { WriteRegistryDWORD(true, "Exposure Splice", on ? 1 : 0); }
bool MartenManager::IsRunBkgdCorrectionEnabled() { return ReadMachineOne("BKGD Correct Run Data"); }
void MartenManager::EnableBKGDCorrectRunData(bool on) { WriteRegistryDWORD(true, "BKGD Correct Run Data", on ? 1 : 0); }
// Changes the stored setting; m_bSimulation, which the search and the estimates test, is not
// assigned here.
void MartenManager::SetSimulationMode(bool on) { RegistrySetSimulationMode(on); }
