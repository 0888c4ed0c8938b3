// The run document: the file it was read from or is written to, and the
// document in memory (header record and the ordered top-level chunks).
#pragma once

#include "CFile.h"
#include "Collections.h"
#include "AcqData.h"
#include "CalibrationChunks.h"
#include "Component.h"
#include "KVR2HeaderData.h"
#include "AnalysisSettings.h"
#include "AnalysisStorage.h"
// Plate setup, detectors, global record, thermal program.
#include "GlobalChunks.h"
#include "PlateSetup.h"

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TAGPROBE;
class KVR2FileManagerComponent;
class CMultiPlateComp;
class MartenSpectrum;

class KVR2FILE_API KVR2FileManager : public CFile {
public:
    using ComponentList = std::list<std::unique_ptr<CComponent>>;

    KVR2FileManager();
    ~KVR2FileManager() override;
    KVR2FileManager(const KVR2FileManager& other);
    KVR2FileManager& operator=(const KVR2FileManager& other);

    std::string GetFilePath() const override { return m_Path; }

    // In this order after those of the file.
    virtual int WriteComponentFile(CFile* file);
    virtual int ReadComponentFile(CFile* file);
    virtual void UpdateHeaderOffsets(CComponent* component);
    virtual int ReadHeaderData(CFile* file);
    virtual int ReadHeaderData(KVR2HeaderData* header, CFile* file);
    virtual int WriteHeaderData(CFile* file);

    // 1 when the file opened, 0 otherwise; the path is stored either way.
    int SafeOpen(const char* path, int write, int append);

    int GetAllComponentCount() const { return static_cast<int>(m_Components.size()); }
    bool GetComponentTagList(CStringList& tags) const;
    int Reset();
    void ResetAnalysisSettingsPlateMap();

    int ReadFromFile(const char* path, bool showDialog);
    int SaveToFile(const char* path, bool showDialog);
    int SaveHeader(const char* path, KVR2HeaderData* header);
    int SaveSetupInfo(const char* path);
    // The last ReadComponentFile met the end of the file inside a chunk (a
    // file cut short: a copy broken off, a run stopped while writing); the
    // chunks before the cut are in the document, and a data block cut
    // inside its frames keeps its whole frames.
    bool WasCutShort() const { return m_CutShort; }
    // Why the last save of the whole document, the header or the setup
    // failed, in the system's words ("Permission denied", "No space left on
    // device"); empty after a save that succeeded.
    const std::string& GetLastSaveFailure() const { return m_LastSaveFailure; }

    // Header.
    int ReadHeaderDataHelper(KVR2HeaderData* header, CFile* file);
    int WriteHeaderDataHelper(int& written, CFile* file);
    int GetHeaderRows() const { return m_Header.m_Rows; }
    int GetHeaderCols() const { return m_Header.m_Cols; }
    int GetHeaderBytes() const { return KVR2HeaderData::kHeaderBytes; }
    int GetPlateSize() const;
    CString GetAcquisitionStatus() const { return CString(m_Header.m_Status, 4); }
    int SetAcquisitionStatus(const char* status);
    bool IsKVR2Format();
    bool IsMartenFile();
    bool IsBlueLightSpecialFile();
    bool IsAcquisitionDataAvailable() const;

    // Acquisition data. type is the KVR2DataType of the block's tag (34 RAWa).
    void InitAcqDataWellNumberArray(const uint16_t* wells, uint16_t n, int type);
    bool SetAcqDataWellRecord(const KVR2WellRecord* record, int frame, int well, int type);
    bool GetAcqDataWellRecord(KVR2WellRecord* record, int frame, int well, int type) const;
    bool GetAcqDataWellRecordForWellIndex(KVR2WellRecord* record, int frame, int index, int type) const;
    // The block itself, for reading many records without a lookup each;
    // null when the document holds none of that type.
    const CAcqDataComp* GetAcqDataBlock(int type) const;
    int GetWellCount(int type) const;
    int GetDataFrameCount(int type) const;
    int GetDataFrameCountByName(const char* plateName, int type) const;
    int ReadDataFrame(int frame, KVR2FrameData* out, int type) const;
    int AppendAcquisitionDataFrame(const char* path, KVR2FrameData* frame, int type);
    int CommitAcqDataFrame(const char* path, int frame, int type);
    // The document's pre-read and post-read flags into the file at path, in
    // place where its global record keeps them (the document is saved whole
    // when the file has no place for them), so that they are as durable as
    // the frame they describe. 0, or -100/-200 as for a frame commit.
    int CommitPrePostFlags(const char* path);
    int ReplaceAcquisitionDataBlock(const char* path, KVR2AcquisitionData* data, int type);
    int GetDataFrameCount(const char* path, int& count, int type);
    int ReadDataFrame(const char* path, int frame, KVR2FrameData* out, int type);
    int SetAcquisitionStatus(const char* path, const char* status);
    bool SetAcqDataStartTime(const TimeStamp& stamp, int type);
    bool GetAcqDataStartTime(TimeStamp& stamp, int type) const;
    bool SetAcqDataEndTime(const TimeStamp& stamp, int type);
    bool GetAcqDataEndTime(TimeStamp& stamp, int type) const;
    int RemoveAcquisitionDataBlock(int type);

    // Calibration (CalibDocument.cpp).
    int ReplaceCalibComponent(KVR2PureDye* pureDye, KVR2BGC* background);
    int ReplacePureDye(KVR2PureDye* pureDye);
    int ReplaceBackground(KVR2BGC* background);
    int RemoveCalibComponents(bool pureDye, bool background);
    // A record made here (for a null pointer) belongs to the caller.
    int GetCalibrationInfo(KVR2PureDye*& pureDye, int* pureDyeCount, KVR2BGC*& background, int* backgroundCount);
    int GetPureDyeCount() const;
    bool LoadDyeList(CDyeList* list);
    int SaveCalibrationInfo(const char* path);
    int AppendBackground(const char* path, KVR2BGC* background);
    int AppendPureDye(const char* path, KVR2PureDye* pureDye);
    // Plate setup, detectors, global record, thermal program, single values.
    int ReplacePlateSetup(KVR2PlateSetup* setup);
    int GetPlateSetupInfo(KVR2PlateSetup* setup);
    CPlateSetupComp* GetPlateSetupComp() const;
    int UpdateDetectorList(KVR2Detector* detectors, int n);
    int AppendDetectorInfo(KVR2Detector* detector);
    bool RemoveDetectorInfo(const CString& name);
    int GetNumberOfDetectors(int& n);
    int GetDetectorListInfo(KVR2Detector*& detectors);
    int AppendDetectorListToFile(const char* path);
    int GetGlobalComplexInfo(KVR2GlobalComplex* record);
    int ReplaceGlobalComplexComp(KVR2GlobalComplex* record);
    int AppendGlobalComplexComp(const char* path, KVR2GlobalComplex* record);
    int ReplaceThermocycleProgram(ThermocycleProgram* program);
    int GetThermocycleProgramInfo(ThermocycleProgram* program);
    ThermocycleProgramComp* GetThermocycleProgComp() const;
    int GetConfidencePercent(float& value);
    int UpdateConfidencePercent(float value);
    int GetCalibrator(CString& name);
    int SetCalibrator(CString name);
    int GetEndoControl(CString& name);
    int SetEndoControl(CString name);
    int GetRQAnalysisType(unsigned short& type);
    int SetRQAnalysisType(unsigned short type);
    int GetMaxDyesPerWell(int& n);
    int GetPassiveReference(CString& name);
    int SetPassiveReference(const CString& name);
    int GetSampleVolume();
    int SetSampleVolume(int volume);
    int GetPrePostFlags(int& pre, int& post);
    int SetPrePostFlags(int pre, int post);

    KVR2HeaderData& GetHeader() { return m_Header; }
    const KVR2HeaderData& GetHeader() const { return m_Header; }
    const ComponentList& GetComponents() const { return m_Components; }

protected:
    // The first top-level component with the tag, or null.
    CComponent* includesComponent(const char* tag) const;
    void RemoveComponent(CComponent* component);
    // Removes the first component with the new one's tag and appends it.
    void ReplaceComponent(std::unique_ptr<CComponent> component);
    void AppendComponent(std::unique_ptr<CComponent> component);

    int UpdateThermocycleOffset(unsigned long offset);
    int UpdateAcqDataOffset(unsigned long offset);
    int WriteThermocycleComp();
    int WritePlateSetupComp();

    // Writes a whole file through write() into a temporary file beside
    // target and renames it over target once complete; the old file stays
    // as it was on any failure.
    int AppendAcquisitionDataBlock(const char* path, KVR2AcquisitionData* data);
    CAcqDataComp* FindAcqBlock(int type) const;

    int SaveAtomically(const char* target, const std::function<int()>& write);

    // Calibration (CalibDocument.cpp). Rewrites the background in a file:
    // a BKGD of the same size, at the top level or inside CALI, in place;
    // the whole CALI appended only to a file that has neither.
    int ReplaceBackground(const char* path, KVR2BGC* background);
    CContainerComp* FindCalibration() const;
    // With a CALI: its first child of the tag replaced by chunk (removed for
    // null); without one, a new CALI holding chunk.
    void ReplaceCalibrationChild(const char* tag, std::unique_ptr<CComponent> chunk);
    // The CALI's child, else the last top-level chunk of the tag.
    template <class Comp> Comp* FindCalibrationTable(const char* tag) const;
    // Writes one chunk at the end of the file at path; a failed write
    // leaves the file as long as it was.
    int AppendChunkToFile(const char* path, CComponent* chunk);
    CDetectorListComp* GetDetectorListComp() const;
    CRequiredDyeListComp* GetRequiredDyeListComp() const;
    // Removes the chunk of the tag and appends one holding text, if any.
    int ReplaceTextValue(const char* tag, const CString& text);

    KVR2HeaderData m_Header;
    std::string m_Path;
    ComponentList m_Components;
    bool m_CutShort = false;
    std::string m_LastSaveFailure;

    // Analysis storage and settings (memory only). Wells are 1-based,
    // Ct well keys 0-based; a null plate is the document's own.
public:
    int CreateAnalysisStorage(int mode);
    bool GetMCDataAt(IKXMCMatrix*& data, int well) const;
    bool GetMCDataAt(const char* plate, IKXMCMatrix*& data, int well);
    bool GetMCDataAt(const CString& plate, IKXMCMatrix*& data, int well);
    bool SetMCDataAt(IKXMCMatrix* data, int well);
    bool SetMCDataAt(const char* plate, IKXMCMatrix* data, int well);
    bool SetMCDataAt(const CString& plate, IKXMCMatrix* data, int well);
    bool GetReporterAt(IKXClippedMatrix*& data, int well, bool second) const;
    bool GetReporterAt(const char* plate, IKXClippedMatrix*& data, int well, bool second);
    bool GetReporterAt(const CString& plate, IKXClippedMatrix*& data, int well, bool second);
    bool SetReporterAt(IKXClippedMatrix* data, int well, bool second);
    bool SetReporterAt(const char* plate, IKXClippedMatrix* data, int well, bool second);
    bool SetReporterAt(const CString& plate, IKXClippedMatrix* data, int well, bool second);
    bool RemoveReporterAt(int well, bool second);
    bool RemoveReporterAt(const char* plate, int well, bool second);
    bool RemoveReporterAt(const CString& plate, int well, bool second);
    bool GetMeltingDataAt(IKXMeltingPoints*& data, int well) const;
    bool SetMeltingDataAt(IKXMeltingPoints* data, int well);
    bool RemoveMeltingDataAt(int well);
    // A literal nullptr for the plate names the own storage, as a null text
    // does (it would otherwise match the storage forms below as well).
    bool GetMCDataAt(std::nullptr_t, IKXMCMatrix*& data, int well) { return GetMCDataAt(data, well); }
    bool SetMCDataAt(std::nullptr_t, IKXMCMatrix* data, int well) { return SetMCDataAt(data, well); }
    bool GetReporterAt(std::nullptr_t, IKXClippedMatrix*& data, int well, bool second)
    {
        return GetReporterAt(data, well, second);
    }
    bool SetReporterAt(std::nullptr_t, IKXClippedMatrix* data, int well, bool second)
    {
        return SetReporterAt(data, well, second);
    }
    bool RemoveReporterAt(std::nullptr_t, int well, bool second) { return RemoveReporterAt(well, second); }

    CAnalysisSettingsDetectorMap* GetAnalysisSettingsDetectorMap(const char* plate) const;
    CAnalysisSettingsMap* GetAnalysisSettingsMap(const char* plate) const;
    CAnalysisSettings* GetAnalysisSettingsByDetector(CAnalysisSettingsMap* map, const CString& detector) const;
    bool IsAnalysisAvailableFor(const char* plate, const char* detector) const;
    bool AddDetectorToAnalysisSettingsMap(const TAGPROBE& probe, const char* plate);
    bool RemoveDetectorFromAnalysisSettingsMap(const char* detector, const char* plate);
    // A map given for a plate becomes the document's; one given for the
    // global map stays the caller's, its settings the document's.
    void AddAnalysisSettingsMap(const char* plate, CAnalysisSettingsMap* map);
    void ResetGlobalAnalysisSettingsMap();
    // Marks the global settings of the entries' detectors (CRQSQueryEntry).
    bool PrepareQueryList(CObList& entries);
    void SetCtAt(const char* plate, const char* detector, const float& ct, int wellKey);
    float GetCtAt(const char* plate, const char* detector, int wellKey) const;

protected:
    bool GetMCDataAt(KVRAnalysis* storage, IKXMCMatrix*& data, int well) const;
    bool SetMCDataAt(KVRAnalysis* storage, IKXMCMatrix* data, int well);
    bool GetReporterAt(KVRAnalysis* storage, IKXClippedMatrix*& data, int well, bool second) const;
    bool SetReporterAt(KVRAnalysis* storage, IKXClippedMatrix* data, int well, bool second);
    bool RemoveReporterAt(KVRAnalysis* storage, int well, bool second);
    KVRAnalysis* LookupAnalysisPtr(const CString& name) const;
    void ResetAnalysisMap();
    CAnalysisSettings* GetAnalysisSettings(const char* plate, const char* detector) const;
    CAnalysisSettingsDetectorMap* LookupAnalysisDetectorMapPtr(const char* plate) const;
    void SyncPlateDetectorsWithGlobal();

    std::unique_ptr<KVRAnalysis> m_pAnalysis;
    std::map<CString, std::unique_ptr<KVRAnalysis>> m_AnalysisMap;
    // The storage FindAnalysis found last: the engine asks for one
    // plate's storage well after well. Forgotten whenever an entry leaves
    // the map (the others' nodes stay where they are).
    mutable std::atomic<const std::pair<const CString, std::unique_ptr<KVRAnalysis>>*> m_pLastAnalysis{nullptr};
    KVRAnalysis* FindAnalysis(std::string_view name) const;
    void ForgetLastAnalysis() { m_pLastAnalysis.store(nullptr, std::memory_order_relaxed); }
    std::unique_ptr<CAnalysisSettingsDetectorMap> m_pGlobalSettings = std::make_unique<CAnalysisSettingsDetectorMap>();
    // In the order the plates' maps were first installed.
    std::vector<std::pair<CString, std::unique_ptr<CAnalysisSettingsDetectorMap>>> m_PlateSettings;
    // Where LookupAnalysisDetectorMapPtr found a plate last (only a hint: the
    // name there is compared).
    mutable std::atomic<size_t> m_nLastPlateSettings{0};

    // Relative quantification studies: the plates embedded in MPLC.
public:
    bool InitMultiplate();
    bool AddRQPlate(KVR2FileManager* plate, const CString& modified);
    bool RemoveRQPlate(const CString& name);
    int GetRQPlateCount() const;
    int GetNumPlates() const;
    bool GetMultiPlateList(CStringList& names, CStringList& modified) const;
    KVR2FileManagerComponent* GetSinglePlatePtrByName(const CString& name) const;
    int AppendPlateName(const CString& name);
    int AppendLastModifiedDate(const CString& text);
    int GetPlateName(CString& name) const;
    int GetLastModifiedDate(CString& text) const;
    void SyncPlatesWithAnalysisStorageMap();
    int ReadRQPFromFile(void* parent, const char* path, bool showDialog, CString& modified);
    static bool RQSOpenFile(void* parent, CString& path, CString& folder, char* filter, char* initialName,
                            char* defaultExtension, int multiple, CString title, const char* initialFolder);
    // The plate name of a plate file: its file name without the extension.
    static CString PlateNameFromPath(const CString& path);
    // A file time as the study lists show it, local, C locale.
    static CString FormatModified(time_t when);

protected:
    CMultiPlateComp* GetMultiPlate() const;

    // Document queries (DocumentQueries.cpp). type is a KVR2DataType; every
    // caller passes 34 (RAWa).
public:
    // 950 "BGND", 951 "PDye", 1000 "AbsQ", 1001 "RelQ", 1002 "RQSt",
    // 1003 "AllD", 1004 "+/- ", else 0.
    bool IsAssayType(int code) const;
    bool IsBackground() const { return IsAssayType(950); }
    bool IsDyecal() const { return IsAssayType(951); }
    bool IsAQ() const { return IsAssayType(1000); }
    bool IsRQP() const { return IsAssayType(1001); }
    bool IsRQS() const { return IsAssayType(1002); }
    bool IsAD() const { return IsAssayType(1003); }
    bool IsPM() const { return IsAssayType(1004); }
    bool IsRealTime() const { return IsAQ() || IsRQP() || IsRQS(); }
    bool IsPlateRead() const { return IsPM() || IsAD(); }
    void ConvertAQ2RQ();
    bool IsAcquisitionZero() const;
    bool IsAcquisitionProg() const;
    bool IsAcquisitionDone() const;
    int GetDataCntInWell(int well, int type) const;
    // usage: rows x cols, row by row.
    bool SetUsageArray(const bool* usage, int rows, int cols);
    bool SetUsageArray(const bool* usage, int rows, int cols, KVR2HeaderData& header);
    bool GetUsageArray(std::vector<bool>& usage) const;
    int GetNumberOfRequiredDyes(int& count) const;
    // With no dyes listed the caller's array is left alone.
    int GetRequiredDyeListInfo(std::vector<CString>& dyes) const;
    bool AppendRequiredDyenfo(const CString& dye);
    int UpdateRequiredDyeList(const CString* dyes, int count);
    bool RemoveRequiredDyeInfo(const CString& dye);
    int AppendRequiredDyeListToFile(const char* path);
    bool LoadDyeListByName(CDyeList* list, const char* plate);
    bool LoadSpectrum(MartenSpectrum* spectrum, const char* plate);
    void GetPlateDataInfo(int& wells, int& readings) const;
    long GetPlateInfo(long& plateSize) const;
    void FindPCRMeltingParams(const char* plate, int& amplificationReadings, int& firstMeltingReading) const;
    // Whether a reading of the block is a melting one (the test
    // FindPCRMeltingParams makes of each reading).
    static bool IsMeltingReading(const CAcqDataComp& block, int frame);

private:
    int PatchU32(int64_t offset, uint32_t value);
    bool CheckMagic(CFile& file, const char* code, int64_t at);
};

// The bytes from at to the end of the file are what a frame commit stopped
// midway leaves after the raw data block: neither whole chunks nor a chunk
// of a known tag.
KVR2FILE_API bool IsInterruptedCommit(CFile& file, int64_t at);

// The file dialog of the document library. filter: "name|patterns|..."
// pairs ending in "||". On true, path is the chosen file and folder its
// parent folder.
KVR2FILE_API bool ShowOpenFileDialog(void* owner, CString& path, CString& folder, const char* filter,
                                     const char* initialName, const char* defaultExtension, int unused,
                                     const CString& title, const char* initialFolder);
// The same as a save dialog.
KVR2FILE_API bool ShowSaveFileDialog(void* owner, CString& path, CString& folder, const char* filter,
                                     const char* initialName, const char* defaultExtension, int unused,
                                     const CString& title, const char* initialFolder);
