// The plate setups and detector lists of a document kept in step with its
// file: one setup and one detector list for a single plate; for a relative
// quantification study one setup and one list per plate, the study-wide
// list that is the union of the plates' lists, and the per-plate analysis
// settings maps. It also runs the plate setup check the applications ask
// for before an analysis and decides whether a plate may join a study.
//
// The study's plates are walked in the study's own order (not a hash
// order), so exports, queries and checks repeat from run to run.
#pragma once

#include "CSHWellSetup.h"

#include <memory>
#include <utility>
#include <vector>

class CSHDoc;
class CSHDetectorsBlob;
class KVR2FileManager;
class TAGPLATE;
struct TAGPROBE;

// Plate setup check codes, in the order they are tested.
constexpr int kCheckTooManyDyes = -9;
constexpr int kCheckRepeatedReporter = -4;
constexpr int kCheckNoUsedDetector = -5;
constexpr int kCheckDyesNotCalibrated = -3;
constexpr int kCheckReporterIsPassive = -10;
constexpr int kCheckApplicationRefuses = -1;

class PlateDirector {
public:
    PlateDirector();
    ~PlateDirector();
    PlateDirector(const PlateDirector&) = delete;
    PlateDirector& operator=(const PlateDirector&) = delete;

    // ---- lifecycle and storage ----
    // Remembers the document, gives it a setup of its plate's geometry and
    // an empty detector list.
    void Attach(CSHDoc* document);
    // A new plate of rows x columns in the setup GetPlateSetup() answers
    // (for a study the "." entry, made when missing).
    void InitPlate(int rows, int columns);
    // Before a document is opened or created: no setups, no plates, a fresh
    // plate of the document's well count and the analysis storage (10 plate
    // slots for a study, else 1).
    void Reset();
    // Moves the setup and the detector list into (store) or out of the
    // file; for a study every plate too. False when a part failed.
    bool ExchangeWithDocument(bool store, CSHDoc* document, KVR2FileManager* fileManager);
    // The plates of the study from their embedded documents, in the
    // study's order.
    void LoadStudyPlates();
    // False without document, file manager or wells, or when the name is
    // taken; a missing setup is made with the document's geometry.
    bool RegisterPlateSetup(const CString& name, std::unique_ptr<CSHWellSetup> setup = nullptr);
    // False when the name is taken or the list conflicts with the study
    // list (the list is then dropped); a missing list is made empty.
    bool RegisterPlateDetectors(const CString& name, std::unique_ptr<CSHDetectorsBlob> list = nullptr);
    void ClearPlates();
    // The study list becomes the union of the plates' lists (the first
    // plate that has a name gives its record).
    void RebuildStudyDetectors();
    // The document's global settings map: one entry per study detector.
    void FillGlobalSettingsMap();
    // One settings map per plate with the plate's detectors.
    void RebuildPlateSettingsMaps();

    // ---- plates and wells ----
    // A study: the named plate (null when unknown), for no name the study's
    // own "." plate (made when missing). A single plate: its own setup.
    CSHWellSetup* GetPlateSetup(const char* plate = nullptr);
    void GetPlatePtr(const char* plate, TAGPLATE*& out);
    // Every well of the setup named by the plate's name into plate / from
    // plate into that setup (whose plate name it then takes).
    void GetPlate(TAGPLATE& plate);
    void SetPlate(TAGPLATE& plate);
    // In a study plate: the use flag of the well's slot holding the
    // detector (0 when omit is set, else 1), written back to the plate's
    // embedded document.
    void SetStudyDetectorUse(const CString& plate, const CString& detector, int wellNumber, bool omit);
    // A well of the own setup with a sample name and a detector.
    bool HasSamples();
    // The study's plate names in the study's order.
    std::vector<CString> GetStudyPlateNames() const;
    // The plates' names and setups (CSHWellSetup, still the director's).
    void GetStudyPlates(CStringList& names, CObList& setups) const;

    // ---- detectors and samples ----
    // For a study with a name that plate's list, otherwise the document's.
    CSHDetectorsBlob* GetDetectorStore(const char* plate = nullptr) const;
    bool FindDetector(TAGPROBE& out, const CString& name) const;
    bool FindPlateDetector(const CString& plate, const CString& name, TAGPROBE& out) const;
    // 0 added, 1 list full, 2 name exists.
    int AddDetector(const TAGPROBE& detector);
    bool AddTask(const CString& task);
    // The detector names of the plate's wells' four slots, each once, in
    // well and slot order.
    void GetPlateDetectors(const char* plate, CStringList& names);
    // Over all study plates: the samples of the wells using the detector.
    void GetDetectorSamples(const CString& detector, CStringList& samples, bool usedOnly);
    // The document's detector list in order; optionally only those with
    // samples, and only those used with the task on some plate (in the
    // order the plates yield them).
    void GetStudyDetectors(CStringList& names, const CString* task, bool onlyWithSamples, bool usedOnly);
    // One entry per distinct detector and sample of a used slot over all
    // plates: detector + sample into texts and, when given, a query entry
    // (CRQSQueryEntry) into pairs.
    void GetDetectorSamplePairs(CStringList& texts, CObList* pairs);

    // ---- checks ----
    // The plate setup check (codes above); system: against the system
    // calibration instead of the document's.
    int CheckPlateSetup(bool systemCalibration);
    int CheckStudyPlateSetups(bool systemCalibration);
    // The plate's dyes; rewrites every well's valid flag.
    void CollectPlateDyes(CStringList& dyes, const char* plate, bool& reporterIsPassive, int& repeatedWells,
                          bool& tooManyDyes);
    // False (after the warning) when a dye of the list is not calibrated.
    bool CheckDyesCalibrated(const CStringList& dyes, const char* plate, int& usedSlots, bool systemCalibration);
    // Whether a plate may join the study: 0, -5 (no file manager or no
    // samples) or -1 (conflicting detectors, named in conflicts).
    int CheckStudyPlate(const CString& plate, KVR2FileManager* fileManager, CStringList& conflicts);
    // The names of list whose records conflict with the study list's.
    bool FindDetectorConflicts(const CSHDetectorsBlob& list, CStringList& conflicts) const;
    // The conflict box; true when it was shown.
    bool ShowStudyConflicts(const CString& plate, KVR2FileManager* fileManager, const CStringList& conflicts);

private:
    using PlateSetup = std::pair<CString, std::unique_ptr<CSHWellSetup>>;
    using PlateDetectors = std::pair<CString, std::unique_ptr<CSHDetectorsBlob>>;

    void Geometry(int& rows, int& columns) const;
    bool IsStudy() const;
    KVR2FileManager* FileManager() const;
    KVR2FileManager* EmbeddedPlate(const CString& name) const;
    std::unique_ptr<CSHWellSetup> MakeSetup(const char* name) const;
    CSHWellSetup* FindSetup(const CString& name) const;
    CSHDetectorsBlob* FindDetectors(const CString& name) const;
    int CheckOnePlate(const char* plate, bool systemCalibration, bool single);

    CSHDoc* m_pDocument = nullptr;
    std::unique_ptr<CSHWellSetup> m_pSetup;
    // The study's own (empty) plate, named ".": kept apart from the plates
    // so that a plate whose file title is "." never replaces it.
    std::unique_ptr<CSHWellSetup> m_pStudyOwn;
    std::vector<PlateSetup> m_PlateSetups;
    std::unique_ptr<CSHDetectorsBlob> m_pDetectors;
    std::vector<PlateDetectors> m_PlateDetectors;
};
