// The test document of the plate setup tests: a CSHSetupDoc on the recording
// host. It answers the well, plate and detector requests from a real
// CSHWellSetup and a detector table, records every request (host.Calls())
// and every direct member call (log), and lets a test change any answer
// with host.On().
#pragma once

#include "CSHDetectorsBlob.h"
#include "CSHMarkersBlob.h"
#include "CSHWellSetup.h"
#include "OnSelectWell.h"
#include "TestSupport.h"

#include <string>
#include <functional>
#include <memory>
#include <vector>

class KVR2FileManager;
class CSHDyeManagerDlg;
class CSHDetectorManagerDlg;
class CSHMarkerManagerDlg;
class CSHWellInspector;

class CSHTestDoc : public CSHSetupDoc {
public:
    // A document of that plate size (its setup sized by the geometry rule).
    explicit CSHTestDoc(int plateSize = 96);

    CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data) override;

    void RedrawWellRange(int top, int left, int bottom, int right) override;
    void GetPassiveReference(CString& name) override;
    void SetPassiveReference(const CString& name) override;
    bool IsKnownTask(const CString& task) override;
    void GetDefaultTask(CString& task) override;
    CString GetFileName() override { return fileName; }
    int GetPlateSize() override { return plateSize; }
    bool IsInspectorMarkerMode() override { return markerMode; }
    bool IsInspectorAltPosNegMode() override { return altPosNegMode; }
    bool SetPlateDetectors(std::vector<TAGPROBE>& detectors) override;
    void GetWellSelection(ONSELECTWELL& out) override { out = selection; }
    void SetWellSelection(const ONSELECTWELL& sel) override;
    long SendEventToApplication(int32_t event, intptr_t param, intptr_t data) override;
    bool RemoveDetectorFromAnalysisSettingsMap(const char* detector, const char* plate) override;
    void UpdateWellMarkers() override { log.push_back("UpdateWellMarkers"); }
    bool IsDyecal() const override { return dyecal; }
    bool IsBackground() const override { return background; }
    bool* showWellInspector() override { return ownApplication ? &showInspectorFlag : nullptr; }
    void OpenDetectorManager() override { log.push_back("OpenDetectorManager"); }
    void OpenMarkerManager() override { log.push_back("OpenMarkerManager"); }
    // The plate's detector list is plateList; "AddDetector <name>" and the
    // others are logged.
    int AddDetector(const TAGPROBE& detector) override;
    bool AddDetectorToAnalysisSettingsMap(const TAGPROBE& detector, const char* plate) override;
    void NotifyDetectorsChanged() override { log.push_back("NotifyDetectorsChanged"); }
    bool ImportMarkersFromDetectors(std::vector<TAGPROBE>& detectors, int& count) override;
    void AddDye(const CString& name) override;
    int AddTask(const CString& task) override;
    CSHDetectorsBlob* GetDetectorsBlob(int plate) const override;
    CAnalysisSettingsMap* GetAnalysisSettingsMap(const char* plate) const override;
    void RefreshWellInspectorDyes() override { log.push_back("RefreshWellInspectorDyes"); }
    CSHMarkersBlob* GetMarkerStore() override { return &markerStore; }
    CSHMarkerManagerDlg* GetMarkerManager() override { return markerManager; }
    // As the hub: 2 unless plateRead, 1 when a marker detector is on plateList.
    int CanAddMarker(const TAGMARKER& marker, CString& conflict) override;
    // As the hub: the store takes it, its library detectors go on plateList.
    bool AddMarker(const TAGMARKER& marker) override;
    bool IsRunning() const override { return running; }

    // Sets well n (from 1) without notices.
    void PutWell(int n, const TAGWELL& well);
    TAGWELL Well(int n) const;
    // The detector table's record of that name (case-insensitive), or null.
    const TAGPROBE* FindDetector(std::string_view name) const;

    orvex::testing::RecordingHost host;
    CSHWellSetup setup;
    std::vector<TAGPROBE> detectors;   // answers SH_CMD_GETDETECTORBYNAME
    KVR2FileManager* fileManager = nullptr; // answers SH_CMD_GETFILEMANAGER
    std::vector<std::string> log;      // "RedrawWellRange 1 1 1 1", "SetPassiveReference ROX", ...

    int plateSize;
    CString fileName = "plate.kvr";
    CString passiveReference = "ROX";
    std::vector<CString> knownTasks = {"Unknown", "Standard", "NTC", "IPC", "IPC+", "ENDO"};
    bool markerMode = false;
    bool altPosNegMode = false;
    bool setPlateDetectorsAnswer = true;
    std::vector<TAGPROBE> plateDetectors; // what SetPlateDetectors was handed

    // The well selection the document holds, and each one it was given.
    ONSELECTWELL selection{};
    std::vector<ONSELECTWELL> selections;
    // Runs after a selection was stored (the hub refreshes its inspector).
    std::function<void(const ONSELECTWELL&)> onSelection;
    // Events to the application: each one, and what answers them.
    struct Event {
        int32_t event;
        intptr_t param, data;
    };
    std::vector<Event> events;
    std::function<long(int32_t event, intptr_t param, intptr_t data)> application;
    bool dyecal = false;
    bool background = false;
    bool ownApplication = true;
    bool showInspectorFlag = false;

    // The plate's detector list (GetDetectorsBlob, SH_CMD_GETDETECTORSTORE);
    // null makes the document one without a plate list.
    std::unique_ptr<CSHDetectorsBlob> plateList = std::make_unique<CSHDetectorsBlob>();
    // Dye names offered through AddDye, in order.
    std::vector<CString> dyesOffered;
    // Answer SH_CMD_GETDYELIST and SH_CMD_GETDETECTORMANAGER.
    CSHDyeManagerDlg* dyeManager = nullptr;
    CSHDetectorManagerDlg* detectorManager = nullptr;
    // The marker side: the document's store, its Marker Manager (answers
    // 4050, 4051, 4053 when set), a plate-read document, a run in progress.
    CSHMarkersBlob markerStore;
    CSHMarkerStoreList markerList{markerStore};
    CSHMarkerManagerDlg* markerManager = nullptr;
    bool plateRead = true;
    bool running = false;
    // Refreshed through SH_CMD_GETWELLINSPECTOR when set.
    CSHWellInspector* inspector = nullptr;
};
