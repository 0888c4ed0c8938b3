// The document as the plate setup code sees it. The setup classes reach the
// document two ways: through numbered requests on its CXDispatch, and through
// the few members below, which the document hub's CSHDoc implements. Every
// setup class takes this where it needs the document, so the setup code
// builds and is tested without the hub.
#pragma once

#include "CXDispatch.h"
#include "Collections.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct TAGPROBE;
struct ONSELECTWELL;
class CSHDetectorsBlob;
class CSHMarkersBlob;
class CSHMarkerManagerDlg;
struct TAGMARKER;
class CAnalysisSettings;
using CAnalysisSettingsMap = std::map<CString, std::unique_ptr<CAnalysisSettings>>;

class CSHSetupDoc : public CXDispatch {
public:
    // Redraws the plate grid's cells from (top, left) to (bottom, right),
    // 0-based; nothing when the document shows no grid.
    virtual void RedrawWellRange(int top, int left, int bottom, int right) = 0;

    // The passive reference dye of the document's own file.
    virtual void GetPassiveReference(CString& name) = 0;
    virtual void SetPassiveReference(const CString& name) = 0;

    // Whether the detector library knows the text as a task name (exact
    // compare), and the library's first task name ("Unknown" without any).
    virtual bool IsKnownTask(const CString& task) = 0;
    virtual void GetDefaultTask(CString& task) = 0;

    // The document's file name: the part of its path after the last
    // separator; empty before the document has a path.
    virtual CString GetFileName() = 0;
    // The document plate's well count (0 without a file).
    virtual int GetPlateSize() = 0;

    // The well inspector's modes (false when the document has no inspector):
    // marker mode (allelic discrimination) and the alternative plus/minus mode.
    virtual bool IsInspectorMarkerMode() = 0;
    virtual bool IsInspectorAltPosNegMode() = 0;

    // Hands detectors read from a setup file to the document's detector
    // manager, which replaces the plate's detector list with them; its answer.
    virtual bool SetPlateDetectors(std::vector<TAGPROBE>& detectors) = 0;

    // The document's current well selection (a copy), and a new one: the
    // document stores it, tells the application and updates its inspector.
    virtual void GetWellSelection(ONSELECTWELL& selection) = 0;
    virtual void SetWellSelection(const ONSELECTWELL& selection) = 0;
    // An event to the document's application: its answer, 0 without one.
    virtual long SendEventToApplication(int32_t event, intptr_t param, intptr_t data) = 0;
    // Drops a detector's analysis settings (plate null: the document's own).
    virtual bool RemoveDetectorFromAnalysisSettingsMap(const char* detector, const char* plate) = 0;
    // Every well's marker slots again from its detectors.
    virtual void UpdateWellMarkers() = 0;
    // Pure dye and background calibration documents.
    virtual bool IsDyecal() const = 0;
    virtual bool IsBackground() const = 0;
    // The application object's "show the well inspector" flag, shared by
    // every document; null when the application is not the program's own.
    virtual bool* showWellInspector() = 0;
    // The document's Detector and Marker Managers, run modally over the
    // main window.
    virtual void OpenDetectorManager() = 0;
    virtual void OpenMarkerManager() = 0;

    // ---- what the detector and dye libraries ask of the document ----
    // Puts a detector on the plate's detector list (0 added, 1 full, 2 the
    // name is there), with its analysis settings, and repaints.
    virtual int AddDetector(const TAGPROBE& detector) = 0;
    virtual bool AddDetectorToAnalysisSettingsMap(const TAGPROBE& detector, const char* plate) = 0;
    // The plate's detectors changed: repopulate, results changed, the
    // application told.
    virtual void NotifyDetectorsChanged() = 0;
    // Pairs detectors of one marker name into markers of the document's
    // store; without a marker store nothing is imported.
    virtual bool ImportMarkersFromDetectors(std::vector<TAGPROBE>& detectors, int& count)
    {
        (void)detectors;
        (void)count;
        return false;
    }
    // Registers a task name with the plate's detector list (at most 8).
    virtual int AddTask(const CString& task) = 0;
    // Offers a dye name to the system dye list (valid names only).
    virtual void AddDye(const CString& name) = 0;
    // The plate's detector list (null without one) and the analysis
    // settings by detector name (plate null: the document's own plate).
    virtual CSHDetectorsBlob* GetDetectorsBlob(int plate) const = 0;
    virtual CAnalysisSettingsMap* GetAnalysisSettingsMap(const char* plate) const = 0;
    // The well inspector's passive reference choice again from the dye list.
    virtual void RefreshWellInspectorDyes() = 0;

    // ---- what the marker library asks of the document ----
    // The document's marker store and its embedded Marker Manager (null
    // without them).
    virtual CSHMarkersBlob* GetMarkerStore() { return nullptr; }
    virtual CSHMarkerManagerDlg* GetMarkerManager() { return nullptr; }
    // 2 unless an allelic (plate read) document; 1 when a detector of the
    // marker is on the plate already (conflict names it); else 0.
    virtual int CanAddMarker(const TAGMARKER& marker, CString& conflict)
    {
        (void)marker;
        (void)conflict;
        return 2;
    }
    // The marker into the document's store, its two library detectors onto
    // the plate; false when the store refuses it.
    virtual bool AddMarker(const TAGMARKER& marker)
    {
        (void)marker;
        return false;
    }
    // While a run of the document is in progress.
    virtual bool IsRunning() const { return false; }
};
