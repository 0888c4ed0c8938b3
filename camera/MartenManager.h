// The camera subsystem manager: the one object through which the system
// runs the camera, filter wheel, shutter, lamp and digital I/O board, with
// its reading thread and its camera command worker; and the library's
// start-up.
#pragma once

#include "MartenMessages.h"
#include "MartenUtility.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CKTC_Image;
class CameraCommandWorker;
struct CMNRect;
class PlateMask;
namespace orvex::camera {
class AutoEvent;
class SimulatedCamera;
}

enum RunType { RT_REALTIME = 1, RT_PLATEREAD = 2, RT_BACKGROUND = 3, RT_PUREDYE = 4 };
enum LampState { LAMP_OFF = 0, LAMP_IDLE = 1, LAMP_MAX = 2 };

// Joins the library's dialog templates and texts to the framework's lookup.
// The program calls it once at start-up; a second call changes nothing.
void InitMartenManagerEXTDLL();

// A message box of the library, owned by window (none when null).
int ShowMessageBox(HWND window, const char* text, const char* caption, unsigned style);

class MartenManager {
public:
    // Exit codes of the reading thread.
    static constexpr int kReadingThreadStopped = 2001;
    static constexpr int kReadingThreadEnded = 0;
    static constexpr int kSlots = 15;

    explicit MartenManager(int nWells);
    virtual ~MartenManager();
    MartenManager(const MartenManager&) = delete;
    MartenManager& operator=(const MartenManager&) = delete;

    // ---- the virtual slots, in their order ----
    virtual bool Create();
    virtual bool Init();
    virtual bool Destroy();
    virtual bool AcquireSingleRawImageWithExtraction(int filter, int exposure, bool dark);
    virtual bool AcquireSingleRawImageWithExtractionEx(int filter, int exposure, bool dark, double* values, int count);
    virtual long EndRun();
    virtual long Initialize();
    virtual long Terminate();
    virtual bool ExtractObjectsEx(int filter, bool subtractDark, short lineNumber, int exposure, bool append);
    virtual bool AsyncRunHelper(int filter, int exposureIndex, int frames);

    // ---- life cycle and readiness ----
    bool IsInitialized();
    bool IsDigitalIOReady(bool warn);
    bool IsNewerFWAvailable();
    int CompareFWFileVersion(const CString& path);
    // Starts the board's firmware download on the worker; the outcome
    // reaches progressWindow as WM_FIRMWARE_PROGRESS. Always false.
    bool DownloadDigitalIOFirmware(const CString& path, HWND progressWindow);
    // The Service dialog, run modally with this manager.
    void ShowServiceDLG();
    // The ROI Inspector (the plate masks' calibration), run modally.
    void ShowCustomerCalibrationDLG();
    // No linearity dialog is built; nothing happens.
    void ShowLinearityDLG();
    static unsigned PCRWorker_AfxBeginThreadCallback(void* manager);
    unsigned PCRWorkerThreadFunction();

    bool IsCameraCreated() const { return m_bCameraCreated; }
    bool IsAcquisitionAvailable() const { return m_bAcquisitionAvailable; }
    bool IsSimulationMode() const { return m_bSimulation; }
    // In simulation, a plate drawn at each reading in place of the recorded
    // files (none: the files are replayed). It fills every well's record
    // (wellCount records of stride words) and answers false for a failed
    // reading. Set and taken under the reading lock, so once this returns
    // no reading still uses the one before.
    using SimulatedReadingSource = std::function<bool(uint32_t* records, int wellCount, int stride)>;
    void SetSimulatedReadingSource(SimulatedReadingSource source);
    bool AreMasksLoaded() const { return m_bMasksLoaded; }
    bool IsMask0Loaded() const { return m_bMaskLoaded[0]; }
    bool IsMask1Loaded() const { return m_bMaskLoaded[1]; }
    bool IsMask2Loaded() const { return m_bMaskLoaded[2]; }
    bool IsMask3Loaded() const { return m_bMaskLoaded[3]; }
    int GetWellCount() const { return m_nWells; }
    int GetPlateSize() const { return m_nWells; }
    int GetReadingNumber() const { return m_nReadingNumber; }
    CKTC_Image* GetImagePtr() const { return m_pImage.get(); }
    int GetSpectralBinCount() const { return 32; }
    bool IsPCRLoggingEnabled() const { return m_bPCRLogging; }
    int GetPlateRows() const;
    int GetPlateCols() const;
    int GetImageRows() const;
    int GetImageCols() const;
    bool IsISACamera() const { return true; }
    int GetCameraType() const { return m_nCameraType; }
    void SetUpdateImage(int update) { m_nUpdateImage = update; }
    // The reading thread runs (tests and the dialogs ask).
    bool IsReadingThreadRunning() const;
    int GetReadingThreadExitCode() const { return m_nReadingThreadExitCode; }

    // ---- pass-throughs to the camera and the board ----
    int OpenShutter(int open);
    int OpenShutter(bool open);
    int MoveToFWPos(int position, bool flag);
    int SetFilterWheelPosition(int position, bool flag);
    int HomeFW();
    int SetLampState(LampState state);
    LampState GetLampState();
    bool IsLampOn();
    bool IsShutterOpen();
    int GetFilterWheelPosition();
    bool IsShutterLampControlAvailable();
    bool IsFilterWheelControlAvailable();
    int GetDigitalIOVersion(unsigned char& version);
    void DigitalIO_WriteByte(unsigned char value);
    unsigned char DigitalIO_ReadByte();
    int SetGain(int gain);
    int SetBias(int bias);
    void GetCaptureParams(int& gain, int& bias);
    void SetCaptureParams(int gain, int bias);
    void GetCCDTemperature(double& t);
    void SetCCDTemperature(int t);

    // ---- run control ----
    // The well mask is the plug-in's list; every well is read all the same.
    long StartRun(const char* wellMask);
    long StartPlateReadRun(const char* wellMask, short frames, int simulationLine);
    long StartBackgroundRun(const char* wellMask, short frames);
    long StartPureDyeRun(const char* wellMask, short frames);
    int GetRunType() const { return m_nRunType; }
    bool IsRunActive() const { return m_bRunActive; }

    // ---- readings and single images ----
    long Read(HWND window, bool fast);
    // One reading on the reading thread: 1 keeps the thread going.
    long ReadAsync();
    void EnableFastMode() { m_bFastMode = true; }
    void AbortRead()
    {
        m_bAbortRead = true;
        m_bRunActive = false;
    }
    bool IsResultsReady() const { return m_lResultsBusy == 0 && !m_pResults.empty(); }
    // The 32 words of a well's record; 0 unless out is given, the results
    // are ready and count is 32.
    int GetResults(int well, unsigned long* out, int count) const;
    bool AcquireImage(int exposure, int unused, short frames, short tag);
    int AsyncAcquireImage(int exposure, int unused, short frames, short tag);
    int ImageAcquireDirect(int exposure, int unused, short frames);
    int AcquireSingleRawImage(int exposure);
    bool ExtractObjects(int filter);
    bool ExtractDark(int filter);
    bool TransferCCDBuffer(bool flip);
    int IsLastImageValid();
    void EnableMsgWindow(HWND window);
    void DisableMsgWindow();
    bool SaveImage(CString& path);
    bool LoadImageA(CString& path);
    // Folder empty or null: the user CSV folder.
    CString GenerateCSVFilePath(int filter, int exposureIndex, const char* folder = nullptr);
    CString GenerateServiceCSVFilePath(int filter, int index, const char* folder = nullptr);
    CString GenerateTiffFilePath(int filter, int exposureNumber, int readingNumber, int frameNumber);

    // ---- exposure and dark tables, estimates, settings ----
    void ReloadExposureTimes();
    void LoadExposureTimes() { ReloadExposureTimes(); }
    int GetExposureTime(int filter, int exposureIndex);
    void SetExposureTime(int filter, int exposureIndex, int milliseconds);
    void SetExposureTimeOptions(int optionalFilterIndex, bool extra1, bool extra2);
    bool IsExtraExposure1();
    bool IsExtraExposure2();
    int GetOptionalFilterIndex();
    short GetNumSnapshots();
    void SetNumSnapshotsService(short n);
    bool IsDarkNeededEveryCycle();
    void SetDarkNeededEveryCycle(bool on);
    void OptimizeExposureTable(int mode);
    double OptimizeExpHelper(int filter, int exposure);
    unsigned long EstimateReadTime_PCR();
    unsigned long EstimateReadTime_PlateRead();
    unsigned long EstimateReadTime_Bkgd();
    unsigned long EstimateReadTime_PureDye();
    unsigned long EstimateReadTime_Calibration();
    unsigned long GetZ500PollInterval();
    unsigned long GetSimulationScalar();
    int GetROIStat();
    void SetROIStat(int stat);
    bool IsTrueOtsuROI();
    void SetTrueOtsuROI(bool on);
    bool IsTiffLoggingEnabled();
    void EnableTiffLogging(bool on);
    bool IsRawImageCSVLoggingEnabled();
    void EnableRawImageLoggingAsCSV(bool on, const char* unused = nullptr);
    bool IsAutoExposureLogging();
    void EnableAutoExposureLogging(bool on);
    void EnableAutoExposureSelection(bool on);
    bool IsExposureSpliceEnabled();
    void EnableExposureSplice(bool on);
    bool IsRunBkgdCorrectionEnabled();
    void EnableBKGDCorrectRunData(bool on);
    void SetSimulationMode(bool on);
    // The table in memory (0 outside the 15 slots).
    int GetExposureTableEntry(int slot) const { return slot >= 0 && slot < kSlots ? m_nExposureTable[slot] : 0; }
    int GetSlotMaxIntensity(int slot) const { return slot >= 0 && slot < kSlots ? m_nSlotMaxIntensity[slot] : 0; }
    int GetDarkKey(int index) const { return index >= 0 && index < kSlots ? m_nDarkExposures[index] : 0; }

    // ---- recorded files of earlier runs ----
    void RefreshExpTable(const char* folder);
    CString GenerateWaterCSVFilePath(int filter, int exposureIndex, const char* folder = nullptr);
    CString GenerateWaterCorrectedCSVFilePath(int filter, int exposureIndex, const char* folder = nullptr);
    CString GenerateResultsLBVFilePath(const char* folder, const char* name);

    // ---- masks and paths ----
    void ReloadMasks();
    bool LoadMask(CString path, int filter);
    void DeleteMask(int filter);
    void GetMaxPixelCountFromMask(int filter);
    CString GenerateMaskFilePath(int filter);
    CString GenerateIntermediateMaskFilePath(int filter);
    CString GenerateFailedMaskFilePath(int filter);
    CString GetMaskPathName(int filter) { return GenerateMaskFilePath(filter); }
    CString GetIntermediateMaskPathName(int filter) { return GenerateIntermediateMaskFilePath(filter); }
    // With mask null the filter's own mask is stored.
    void SavePlateMask(CString& path, PlateMask* mask, int filter);
    long UpdateMask(int filter);
    PlateMask* GetMask(int filter) const { return filter >= 0 && filter <= 4 ? m_pMasks[filter].get() : nullptr; }
    // The wells found, 0 when no calibration took place.
    long Calibrate(int filter, bool flip, int expectedWells, const CMNRect* inset, const char* tiffPath);
    bool PreQualifyImageForCalibrateHelper(unsigned short background, unsigned short wellLevel,
                                           unsigned short threshold);
    bool GetUniformityStats(int filter, CString& minWell, long& minValue, CString& maxWell, long& maxValue);
    bool RunCCDStats(int exposure, double* mean, double* stdDev, double* minimum, double* maximum, long* zeroCount,
                     long* notWritten, long* pixelCount, int* histogram, int histogramBins, int binWidth);
    void GetSaturationStats(int filter, std::vector<int>& flags, long& value);
    bool CalculateMedianMode(int filter, long& median, long& mode, long& minimum, long& maximum);
    CString GetFailedMaskPathName() const { return m_strFailedMaskPath; }
    CString GetCalTiffPathName() const { return m_strCalTiffPath; }
    CString GetSnapshotPathName() const { return m_strSnapshotPath; }
    CString GetDarkSnapshotPathName() const { return m_strDarkSnapshotPath; }
    CString GetUserTiffDir() const { return m_strUserTiffDir; }
    CString GetUserCSVDir() const { return m_strUserCSVDir; }
    CString GetUserLBVDir() const { return m_strUserLBVDir; }

protected:
    bool HasCamera() const;
    // In simulation the single images come from the simulated camera: one
    // is taken (and the acquisition messages posted, as the worker would,
    // when post is set).
    bool _acquireSimulated(int exposure, bool post, short tag);
    bool _createCamera();
    bool _destroyCamera();
    long _startPCRWorkerThread();
    long _stopPCRWorkerThread();
    void _loadPathsFromRegistry();
    bool _registryIsSimulationMode();
    bool _registryIsDarkCorrectionUsed();
    CString _registryGetInternalTiffDir();
    CString _generateTempSnapshotPathName();
    CString _generateTempDarkPathName();
    CString _generateTempCalPathName();
    void _loadPlateMask(CString& path, std::unique_ptr<PlateMask>& slot);
    long _calibrateHelper(int filter, int expectedWells, const CMNRect* inset);

    long _startRunHelper(const char* wellMask);
    bool _asyncRunHelper(int filter, int exposureIndex, int frames) { return AsyncRunHelper(filter, exposureIndex, frames); }
    void _zeroRunTable();
    void _zeroAquireRunBuffer();
    void _asyncWriteCSV(int filter, int exposureIndex, int exposure);
    // Exposure indexes a reading takes per filter; with the run type's
    // rules for background and pure dye runs.
    int _exposuresPerFilter(bool runTypeRules);
    // Acquires every slot a reading takes (while the run is active, when
    // asked); false at the first failure.
    bool _acquireReadingSlots(int exposures, bool whileRunActive);
    // Words 12 to 23 (and, for a reading, the exposure words, the
    // saturation bits and the run CSV rows) from the run rows.
    void _fillRecords(int exposures, bool reading);
    void _resetExposureTimes();
    int _getDarkLUTIndex(int exposure);
    bool _asyncDarkHelper(int filter, int exposureIndex);
    void _zeroDarkTable();
    void _zeroAquireDarkBuffer();
    CString _registryGetSimulationDir();
    int _getMaxIntensityFromPlate(const char* path);
    int _getReadingCount(const CString& path);
    bool _getWaterAverage(const CString& path, long* values, int count);
    CString _getOptimalCSVFilePath(int filter, int* index, const char* folder);
    CString _getMatchingWaterCSVFilePath(int filter, int exposureIndex, const char* folder);
    // A box shown on the main thread: at once there, posted from any other
    // thread (which goes on without waiting for it).
    void _showBoxFromAnyThread(const char* text, unsigned style);

    // ---- fields ----
    std::recursive_mutex m_csReading;
    SimulatedReadingSource m_SimulatedReadings;
    std::atomic<long> m_lResultsBusy{1};
    std::unique_ptr<orvex::camera::AutoEvent> m_hWorkerCommand;
    std::unique_ptr<orvex::camera::AutoEvent> m_hWorkerDone;
    std::atomic<HWND> m_hMsgWindow{nullptr};
    std::unique_ptr<CameraCommandWorker> m_pWorker;
    std::unique_ptr<CKTC_Image> m_pImage;
    // Only in simulation: the camera, lamp, shutter and wheel the service
    // dialogs work with.
    std::unique_ptr<orvex::camera::SimulatedCamera> m_pSimCamera;
    std::unique_ptr<PlateMask> m_pMasks[5];
    std::vector<double> m_pWellValues, m_pDarkWellValues, m_pSatValues;
    std::atomic<bool> m_bDarkSubtraction{false};
    std::atomic<bool> m_bInitialized{false};
    std::atomic<bool> m_bMasksLoaded{false};
    std::atomic<bool> m_bMaskLoaded[4] = {false, false, false, false};
    std::atomic<bool> m_bRunActive{false};
    std::atomic<bool> m_bSimulation{false};
    std::atomic<bool> m_bCameraCreated{false};
    std::atomic<bool> m_bAcquisitionAvailable{false};
    std::atomic<bool> m_bPCRLogging{true};
    std::atomic<int> m_nUpdateImage{1};
    CString m_strFailedMaskPath, m_strCalTiffPath, m_strSnapshotPath, m_strDarkSnapshotPath;
    CString m_strUserTiffDir, m_strUserCSVDir, m_strUserLBVDir;
    std::atomic<int> m_nCameraType{1};
    std::atomic<short> m_nSnapshots{1};
    std::atomic<int> m_nReadingNumber{0};
    const int m_nWells;
    std::vector<uint32_t> m_pResults;
    std::vector<unsigned long> m_pSlotIntensities; // at least the plate's rows x columns
    double m_dMaxMaskPixels = 1.0;
    int m_nDarkExposures[kSlots] = {};
    bool m_bDarkCollected[kSlots] = {};
    std::vector<double> m_DarkRows[kSlots];
    std::vector<double> m_RunRows[kSlots];
    std::vector<double> m_SatRows[kSlots];
    int m_nExposureTable[kSlots] = {};
    int m_nSlotMaxIntensity[kSlots] = {};
    std::atomic<int> m_nRunType{RT_REALTIME};
    std::unique_ptr<std::thread> m_pReadingThread;
    std::unique_ptr<orvex::camera::AutoEvent> m_hReadEvent;
    std::unique_ptr<orvex::camera::AutoEvent> m_hStopEvent;
    std::atomic<HWND> m_hReadingWindow{nullptr};
    std::atomic<short> m_nCalSnapshots{1};
    std::atomic<bool> m_bAbortRead{false};
    std::atomic<bool> m_bExtraExposure1{false};
    std::atomic<bool> m_bExtraExposure2{false};
    std::atomic<int> m_nOptionalFilterIndex{3};
    std::atomic<bool> m_bFastMode{false};
    std::atomic<int> m_nSimulationLine{-1};
    std::atomic<int> m_nIsInitializedCalls{0};

    friend bool ReadAsyncSimulator(MartenManager*, uint32_t*, int, int, int, RunType, const CString&);
    friend long LoadSimData(MartenManager*, int, int, unsigned long*, int, int, RunType, const CString&);

private:
    std::atomic<bool> m_bReadingThreadRunning{false};
    std::atomic<int> m_nReadingThreadExitCode{-1};
    std::mutex m_threadLock; // guards m_pReadingThread
};

// One simulated reading from recorded files: words 0 to 11 and 12 to 23
// of each record (stride words apart); false when a slot had no exposure.
bool ReadAsyncSimulator(MartenManager* manager, uint32_t* records, int reading, int wellCount, int stride,
                        RunType runType, const CString& folder);
// One recorded file's values of a reading (1-based); the exposure of its
// reading 1, 0 when there is none.
long LoadSimData(MartenManager* manager, int filter, int exposureIndex, unsigned long* values, int wellCount,
                 int reading, RunType runType, const CString& folder);
