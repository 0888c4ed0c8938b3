// Runs and readings: the run operations, the reading thread's work, one
// slot's frames, the record words, the run CSV files and the file names.
#include "MartenManager.h"

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "CameraCommandWorker.h"
#include "MartenEvent.h"
#include "MartenInternal.h"
#include "Presenter.h"
#include "Wnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using orvex::camera::detail::kCaption;

namespace orvex::camera::detail {

// Takes a run from its start to its result records. A start operation sets the run type and clears
// the records. Each ReadAsync then collects frames slot by slot, where slot is filter * 3 +
// exposure index, into the run and saturation rows, and _fillRecords turns those rows into 32
// words per well and CSV rows. The reading mutex is held for the whole of a reading, so a start or
// an end called from another thread waits until it is over. The path builders at the end share one
// rule: a folder argument that is null or empty means the user's folder.
CString InFolder(const char* folder, const CString& fallback, const char* name)
{
    CString path;
    AppendPath(path, folder && *folder ? CString(folder) : fallback, name);
    return path;
}

} // namespace orvex::camera::detail

namespace {

// The record carries the filters read in order: position 4, read instead
// of 3, takes the fourth place and never overlaps filter 0's words.
int RecordSlot(int filter, int exposureIndex) { return std::min(filter, 3) * 3 + exposureIndex; }

// Written as a negated comparison so that NaN goes to 0 together with zero and negative values.
// Fractions are cut (12.9 gives 12), and anything from 4294967295 up is held at the largest word,
// since converting a larger double would be undefined.
uint32_t ClippedValue(double value)
{
    if (!(value > 0.0))
        return 0;
    return value >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(value);
}

} // namespace

// ---- run control ----

long MartenManager::StartRun(const char* wellMask)
{
    // Of the four starts only this one turns fast mode off. Simulation line -1 means that
    // simulated readings follow the reading counter instead of staying on one recorded line.
    m_nRunType = RT_REALTIME;
    m_bFastMode = false;
    m_nSimulationLine = -1;
    return _startRunHelper(wellMask);
}

long MartenManager::StartPlateReadRun(const char* wellMask, short frames, int simulationLine)
{
    m_nCalSnapshots = frames;
    m_nRunType = RT_PLATEREAD;
    m_nSimulationLine = simulationLine;
    return _startRunHelper(wellMask);
}

// AsyncRunHelper takes the frame count given here instead of the snapshot setting, and for this
// run type also replaces the table's exposures with the defaults.
long MartenManager::StartBackgroundRun(const char* wellMask, short frames)
{
    m_nRunType = RT_BACKGROUND;
    m_nSimulationLine = -1;
    m_nCalSnapshots = frames;
    return _startRunHelper(wellMask);
}

// The frame count again replaces the snapshot setting, but the exposures stay those of the table,
// and only exposure index 0 of each filter is read.
long MartenManager::StartPureDyeRun(const char* wellMask, short frames)
{
    m_nRunType = RT_PUREDYE;
    m_nSimulationLine = -1;
    m_nCalSnapshots = frames;
    return _startRunHelper(wellMask);
}

// Common end of the four starts: 0 when the run is active, -1 after a message when the camera is
// not ready. The callers set the run type and frame count beforehand.
long MartenManager::_startRunHelper(const char*)
{
    if (!m_bInitialized || !m_bAcquisitionAvailable) {
        ShowMessageBox(nullptr, "MartenManager::_startRunHelper() : !m_bInitialized, nothing to do!!!", kCaption,
                       orvex::mb::ICONINFORMATION | orvex::mb::OK);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(m_csReading);
    m_bAbortRead = false;
    m_bRunActive = true;
    if (!m_bSimulation) {
        OpenShutter(false);
        SetLampState(RegistryIsForceIdleMax() ? LAMP_IDLE : LAMP_MAX);
    }
    // A background run writes default exposures into the table, so it is loaded again for every
    // run.
    ReloadExposureTimes();
    // Zero also tells _asyncWriteCSV that the next row is the first of its file, which makes it
    // replace an older file of that name.
    m_nReadingNumber = 0;
    // The saturation bits in word 31 are only ever OR-ed in by _fillRecords, so they gather over
    // the readings of a run and have to be cleared here.
    std::fill(m_pResults.begin(), m_pResults.end(), 0u);
    return 0;
}

long MartenManager::EndRun()
{
    // Waits for a reading on another thread to finish before the lamp goes idle and the shutter is
    // set, so neither changes under a frame being taken.
    std::lock_guard<std::recursive_mutex> lock(m_csReading);
    m_lResultsBusy.exchange(1);
    m_bRunActive = false;
    m_nRunType = RT_REALTIME;
    m_bFastMode = false;
    SetLampState(LAMP_IDLE);
    OpenShutter(false);
    return 0;
}

// ---- the reading ----

void MartenManager::_showBoxFromAnyThread(const char* text, unsigned style)
{
    if (orvex::fw::IsMainThread()) {
        ShowMessageBox(nullptr, text, kCaption, style);
        return;
    }
    // Posted, never waited for: the main thread may be waiting for this
    // thread's end (the manager's termination, the run worker's join).
    const std::string copy = text;
    // The text is captured by value because the caller's pointer may be gone by the time the main
    // thread runs this.
    orvex::fw::PostToMain([copy, style] { ShowMessageBox(nullptr, copy.c_str(), kCaption, style); });
}

// The two settings each add one exposure to a base of one: neither gives 1, either alone gives 2,
// both give 3. With runTypeRules the run type then overrides them, 1 for pure dye and 3 for
// background.
int MartenManager::_exposuresPerFilter(bool runTypeRules)
{
    int n = m_bExtraExposure2 ? 3 : 2;
    if (!m_bExtraExposure1)
        n -= 1;
    if (runTypeRules && m_nRunType == RT_PUREDYE)
        n = 1;
    if (runTypeRules && m_nRunType == RT_BACKGROUND)
        n = 3;
    return n;
}

// Filters 0 to 2 are read, then the optional one if it is 3 or 4. A slot that fails ends the walk
// with false. A run that is ended midway also stops the loops but still answers true, which is why
// ReadAsync looks at m_bRunActive again before it reports success.
bool MartenManager::_acquireReadingSlots(int exposures, bool whileRunActive)
{
    for (int f = 0; f < 5 && (m_bRunActive || !whileRunActive); ++f) {
        if (f >= 3 && f != m_nOptionalFilterIndex)
            continue;
        for (int e = 0; e < exposures && (m_bRunActive || !whileRunActive); ++e)
            if (!_asyncRunHelper(f, e, 0))
                return false;
    }
    return true;
}

// Writes the averaged rows into the records: words 0 to 11 hold exposures, 12 to 23 intensities,
// and word 31 one saturation bit per slot. Filter 4 at exposure index 1 is slot 13 in the rows but
// word 10 in the record, so its exposure goes to word 10, its value to word 22 and its bit is
// 0x400. With reading false only the intensities are renewed.
void MartenManager::_fillRecords(int exposures, bool reading)
{
    for (int f = 0; f < 5; ++f) {
        if (f >= 3 && f != m_nOptionalFilterIndex)
            continue;
        for (int e = 0; e < exposures; ++e) {
            const int s = f * 3 + e, word = RecordSlot(f, e);
            std::fill(m_pSlotIntensities.begin(), m_pSlotIntensities.end(), 0ul);
            const int exposure = m_nExposureTable[s];
            const int dark = m_bDarkSubtraction ? _getDarkLUTIndex(exposure) : -1;
            for (int w = 0; w < m_nWells; ++w) {
                double v = m_RunRows[s][size_t(w)];
                // Dark is subtracted while the value is still a double, so a well below its dark
                // level is clipped to 0 and does not wrap to a huge unsigned number.
                if (dark >= 0)
                    v -= m_DarkRows[dark][size_t(w)];
                const uint32_t value = ClippedValue(v);
                uint32_t* record = &m_pResults[size_t(w) * 32];
                m_pSlotIntensities[size_t(w)] = value;
                record[12 + word] = value;
                if (!reading)
                    continue;
                record[word] = uint32_t(exposure);
                if (m_SatRows[s][size_t(w)] > 6.0)
                    record[31] |= (1u << word) & 0xFFFFu;
            }
            // Must follow the well loop, as the CSV row is written from m_pSlotIntensities, which
            // the next slot overwrites.
            if (reading)
                _asyncWriteCSV(f, e, exposure);
        }
    }
}

// Taking the reading mutex keeps the source from being swapped while a reading is calling it. An
// empty source brings back the recorded files.
void MartenManager::SetSimulatedReadingSource(SimulatedReadingSource source)
{
    std::lock_guard<std::recursive_mutex> lock(m_csReading);
    m_SimulatedReadings = std::move(source);
}

// Does one reading on the calling thread and answers 1 when it was carried out, even if it failed;
// the outcome travels in wParam of the posted message. An uninitialized camera gives 0 and posts
// nothing.
long MartenManager::ReadAsync()
{
    std::unique_lock<std::recursive_mutex> lock(m_csReading);
    m_lResultsBusy.exchange(1);
    m_hReadEvent->Reset();
    if (m_bSimulation) {
        const int line = m_nSimulationLine >= 0 ? int(m_nSimulationLine) : int(m_nReadingNumber);
        const bool ok = m_SimulatedReadings ? m_SimulatedReadings(m_pResults.data(), m_nWells, 32)
                                            : ReadAsyncSimulator(this, m_pResults.data(), line, m_nWells, 32,
                                                                 RunType(int(m_nRunType)), _registryGetSimulationDir());
        ++m_nReadingNumber;
        m_lResultsBusy.exchange(0);
        // Released before the window is told, so that a receiver calling back into the manager
        // does not wait on this thread.
        lock.unlock();
        if (HWND window = m_hReadingWindow) {
            if (!ok)
                _showBoxFromAnyThread("Failed to process simulation CSV files", orvex::mb::ICONWARNING | orvex::mb::OK);
            orvex::camera::PostWindowMessage(window, WM_CAMERA_READING_DONE, ok ? 0 : 1, 0);
        }
        return 1;
    }
    if (!m_bInitialized)
        return 0;
    std::fill(m_pSlotIntensities.begin(), m_pSlotIntensities.end(), 0ul);
    const int exposures = _exposuresPerFilter(true);
    m_nSnapshots = short(std::clamp<int>(GetNumSnapshots(), 1, 63));
    // Needed before the first slot, because AsyncRunHelper adds its frames to whatever the rows
    // hold.
    _zeroRunTable();
    OpenShutter(true);
    const bool ok = _acquireReadingSlots(exposures, true);
    // In fast mode the shutter stays open for the next reading.
    if (!m_bFastMode)
        OpenShutter(false);
    MoveToFWPos(0, true);
    if (ok)
        _fillRecords(exposures, true);
    // Counted only after the records are filled, as the CSV rows use the old number, plus one, and
    // test it for the first reading. A failed reading counts too.
    ++m_nReadingNumber;
    m_lResultsBusy.exchange(0);
    const bool done = ok && m_bRunActive;
    lock.unlock();
    if (HWND window = m_hReadingWindow)
        orvex::camera::PostWindowMessage(window, WM_CAMERA_READING_DONE, done ? 0 : 1, 0);
    return 1;
}

// Averages one slot's frames into its run row. False means an index out of range or a frame that
// failed; an abort keeps the result reached so far.
bool MartenManager::AsyncRunHelper(int filter, int exposureIndex, int frames)
{
    if (filter < 0 || filter > 4 || exposureIndex < 0 || exposureIndex > 2)
        return false;
    bool result = true;
    int toTake = m_nSnapshots;
    int count = 0;
    const bool tiff = IsTiffLoggingEnabled();
    const int slot = filter * 3 + exposureIndex;
    int exposure = m_nExposureTable[slot];
    // The default exposure is stored in the table as well, so that _fillRecords reports the
    // exposure really used and picks the matching dark row.
    if (m_nRunType == RT_BACKGROUND) {
        toTake = m_nCalSnapshots;
        m_nSnapshots = short(toTake);
        exposure = GetDefaultExposureTime(exposureIndex);
        m_nExposureTable[slot] = exposure;
    } else if (m_nRunType == RT_PUREDYE) {
        toTake = m_nCalSnapshots;
        m_nSnapshots = short(toTake);
    }
    // An explicit frame count overrides the run type's, and fast mode overrides both with a single
    // frame.
    if (frames != 0)
        toTake = frames;
    if (m_bFastMode)
        toTake = 1;
    _zeroAquireRunBuffer();
    if (filter == 0) {
        MoveToFWPos(0, true);
        if (exposureIndex == 0 && m_pWorker)
            m_pWorker->AcquireImageDirect(16); // the first frame after the wheel moves is thrown away
    } else {
        MoveToFWPos(filter, false);
    }
    if (m_bAbortRead)
        return result;
    std::vector<double>& run = m_RunRows[slot];
    std::vector<double>& sat = m_SatRows[slot];
    bool ok = true;
    // An exposure of 0 or less takes no frame and is no failure: the slot keeps its zeros.
    for (int i = 0; ok && exposure > 0 && i < toTake;) {
        ok = AcquireSingleRawImageWithExtraction(filter, exposure, false);
        if (ok) {
            ++count;
            for (int w = 0; w < m_nWells; ++w) {
                // Intensities are summed for a mean, while saturation keeps the worst frame. Two
                // frames of 100 and 110 with saturation 2 and 7 end as 105 and 7.
                run[size_t(w)] += m_pWellValues[size_t(w)];
                sat[size_t(w)] = std::max(sat[size_t(w)], m_pSatValues[size_t(w)]);
            }
        } else {
            result = false;
        }
        if (tiff) {
            CString path = GenerateTiffFilePath(filter, exposureIndex + 1, m_nReadingNumber + 1, i + 1);
            SaveImage(path);
        }
        ++i;
        if (m_bAbortRead)
            break;
    }
    if (count == 0)
        return result;
    // Divides by the frames that succeeded, not by those asked for, so an aborted slot still holds
    // a true mean.
    if (count > 1)
        for (double& v : run)
            v /= count;
    double largest = 0.0;
    for (double v : run)
        largest = std::max(largest, v);
    // This maximum is taken before any dark subtraction, which comes later in _fillRecords.
    m_nSlotMaxIntensity[slot] = orvex::camera::TruncateToInt32(largest);
    return result;
}

void MartenManager::_zeroRunTable()
{
    for (int s = 0; s < kSlots; ++s) {
        std::fill(m_RunRows[s].begin(), m_RunRows[s].end(), 0.0);
        std::fill(m_SatRows[s].begin(), m_SatRows[s].end(), 0.0);
    }
}

void MartenManager::_zeroAquireRunBuffer() { std::fill(m_pWellValues.begin(), m_pWellValues.end(), 0.0); }

void MartenManager::_asyncWriteCSV(int filter, int exposureIndex, int exposure)
{
    if (!m_bPCRLogging)
        return;
    const CString path = GenerateCSVFilePath(filter, exposureIndex);
    if (path.empty())
        return;
    // Readings are numbered from 1 in the file. A false second argument, on the first reading,
    // starts the file afresh with its header.
    AppendReadingCSVRowUnsigned(path.c_str(), m_nReadingNumber != 0, GetPlateRows(), GetPlateCols(),
                                m_nReadingNumber + 1, exposure, m_pSlotIntensities.data());
}

// ---- extraction and images ----

bool MartenManager::ExtractObjectsEx(int filter, bool subtractDark, short lineNumber, int exposure, bool append)
{
    // Both conditions are reported before leaving, so two messages can appear. The well values
    // then stay as they were.
    const bool mask = filter >= 0 && filter <= 4 && m_pMasks[filter];
    if (!mask)
        ShowMessageBox(nullptr, "Attempt to extract ROI.\nMask not loaded.\nPlease collect new mask.", kCaption,
                       orvex::mb::ICONWARNING | orvex::mb::OK);
    if (!m_pImage)
        ShowMessageBox(nullptr, "Attempt to extract ROI.\nNo current image.\nPlease image first.", kCaption,
                       orvex::mb::ICONWARNING | orvex::mb::OK);
    if (!mask || !m_pImage)
        return true;
    m_pMasks[filter]->ExtractWellValues(m_dMaxMaskPixels, GetROIStat(), m_pImage.get(), m_pWellValues,
                                        size_t(m_nWells), false);
    if (subtractDark)
        for (int w = 0; w < m_nWells; ++w)
            m_pWellValues[size_t(w)] -= m_pDarkWellValues[size_t(w)];
    if (lineNumber > 0) {
        const CString path = GenerateServiceCSVFilePath(filter, exposure);
        struct stat st {};
        const bool keep = append && ::stat(path.c_str(), &st) == 0;
        // The CSV writer reads rows times columns values, so the wells are copied into a
        // zero-filled buffer of the slot row's length. That buffer must be at least as long as
        // m_pWellValues.
        std::vector<double> values(m_pSlotIntensities.size(), 0.0);
        std::copy(m_pWellValues.begin(), m_pWellValues.end(), values.begin());
        AppendReadingCSVRowFromDoubles(path.c_str(), keep, GetPlateRows(), GetPlateCols(), lineNumber, exposure,
                                       values.data());
    }
    return true;
}

bool MartenManager::SaveImage(CString& path)
{
    if (!m_pImage || path.empty())
        return false;
    return m_pImage->WriteTiff(path);
}

// Reads into the existing image object, so one must already be there; a path that does not exist
// gives false.
bool MartenManager::LoadImageA(CString& path)
{
    struct stat st {};
    if (!m_pImage || path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    return m_pImage->ReadTiff(path, true);
}

// ---- file names ----

CString MartenManager::GenerateCSVFilePath(int filter, int exposureIndex, const char* folder)
{
    // Indexed by run type minus one. With the prefix PlateRead, filter 2 and index 1 the name is
    // PlateRead2_1.csv. A run type outside the range gives an empty path, which _asyncWriteCSV
    // takes as nothing to write.
    static const char* const kPrefixes[] = {"Run", "PlateRead", "Water", "PureDye"};
    const int type = m_nRunType;
    if (type < RT_REALTIME || type > RT_PUREDYE)
        return CString();
    char name[64];
    if (filter < 0 || filter > 4)
        std::snprintf(name, sizeof name, "invalid %s.csv", kPrefixes[type - 1]);
    else
        std::snprintf(name, sizeof name, "%s%d%s%d.csv", kPrefixes[type - 1], filter, "_", exposureIndex);
    return orvex::camera::detail::InFolder(folder, m_strUserCSVDir, name);
}

CString MartenManager::GenerateServiceCSVFilePath(int filter, int index, const char* folder)
{
    // ExtractObjectsEx passes the exposure itself as the index, so filter 1 at 2000 gives
    // Filter1_2000.csv.
    char name[64];
    if (filter < 0 || filter > 4)
        std::snprintf(name, sizeof name, "invalid filter.csv");
    else
        std::snprintf(name, sizeof name, "Filter%d_%d.csv", filter, index);
    return orvex::camera::detail::InFolder(folder, m_strUserCSVDir, name);
}

CString MartenManager::GenerateTiffFilePath(int filter, int exposureNumber, int readingNumber, int frameNumber)
{
    // The reading number comes before the exposure number: filter 1, exposure 2, reading 3, frame
    // 4 gives ImgB_3_2_4.tif.
    char name[96];
    if (filter < 0 || filter > 4)
        std::snprintf(name, sizeof name, "invalid Image.tif");
    else
        std::snprintf(name, sizeof name, "%s%d%s%d%s%d%s", (CString("Img") + char('A' + filter) + "_").c_str(),
                      readingNumber, "_", exposureNumber, "_", frameNumber, ".tif");
    return orvex::camera::detail::InFolder(nullptr, m_strUserTiffDir, name);
}
