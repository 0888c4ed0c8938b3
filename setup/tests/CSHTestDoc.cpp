/*
 * Stands in for the application's document in the plate setup tests. The constructor sizes a real
 * CSHWellSetup and registers a handler on the recording host for each request the setup code
 * sends; DoCommand passes requests on to that host. Direct member calls are answered from public
 * fields that a test sets, and many are also written to a text log. The handlers read those fields
 * when a request arrives, so a test may set or replace a manager after construction.
 */
#include "CSHTestDoc.h"

#include "CSHDetectorManagerDlg.h"
#include "CSHDyeManagerDlg.h"
#include "CSHMarkerManagerDlg.h"
#include "MarkerPairing.h"
#include "KVR2FileManager.h"
#include "PlateGeometry.h"
#include "RequestIds.h"

#include <algorithm>

CSHTestDoc::CSHTestDoc(int size) : plateSize(size)
{
    int rows = 0, columns = 0;
    GetPlateGeometry(plateSize, rows, columns);
    // The setup must have its rows and columns before a request arrives, because the handlers
    // below read wells and counts straight from it.
    setup.NewPlate(nullptr, this, rows, columns);

    // The hub's answers: 0 whatever the setup answered.
    ClearWellSelection(selection, plateSize);
    // Requests number wells from 1 and the setup from 0, so well 1 of a request is index 0 here.
    // The data argument carries the address of the caller's TAGWELL.
    host.On(SH_CMD_GETWELL, [this](CXDispatch*, int32_t, intptr_t n, intptr_t d) {
        setup.GetWell(static_cast<int>(n) - 1, reinterpret_cast<TAGWELL*>(d));
        return CXErr(0);
    });
    host.On(SH_CMD_SETWELL, [this](CXDispatch*, int32_t, intptr_t n, intptr_t d) {
        setup.SetWell(static_cast<int>(n) - 1, reinterpret_cast<const TAGWELL*>(d));
        return CXErr(0);
    });
    auto count = [this](int (CSHWellSetup::*get)() const) {
        // Both the getter and this are captured by value. The stored handler outlives the
        // constructor, so a reference to the parameter would dangle.
        return [this, get](CXDispatch*, int32_t, intptr_t, intptr_t d) {
            if (d)
                *reinterpret_cast<int*>(d) = (setup.*get)();
            return CXErr(0);
        };
    };
    host.On(SH_CMD_GETWELLCOUNT, count(&CSHWellSetup::GetWellCount));
    host.On(SH_CMD_GETPLATEROWS, count(&CSHWellSetup::GetRowCount));
    host.On(SH_CMD_GETPLATECOLUMNS, count(&CSHWellSetup::GetColumnCount));
    host.On(SH_CMD_GETDETECTORBYNAME, [this](CXDispatch*, int32_t, intptr_t name, intptr_t d) {
        // For an unknown name, or a null argument, the caller's record stays as it was. The answer
        // is 0 in each case, so only the record tells a hit from a miss.
        if (const TAGPROBE* p = name && d ? FindDetector(reinterpret_cast<const char*>(name)) : nullptr)
            *reinterpret_cast<TAGPROBE*>(d) = *p;
        return CXErr(0);
    });
    host.On(SH_CMD_GETPLATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t d) {
        auto* out = reinterpret_cast<TAGPLATE*>(d);
        TAGPLATE* own = nullptr;
        setup.GetPlate(own);
        if (out && own && out->wells)
            for (int n = 1; n <= std::min(out->wellCount, own->wellCount); ++n)
                out->wells[n] = own->wells[n];
        return CXErr(0);
    });
    host.On(SH_CMD_SETMODIFIED, [](CXDispatch*, int32_t, intptr_t, intptr_t) { return CXErr(0); });
    host.On(SH_CMD_RESULTSCHANGED, [](CXDispatch*, int32_t, intptr_t, intptr_t) { return CXErr(0); });
    host.On(SH_CMD_GETFILEMANAGER, [this](CXDispatch*, int32_t, intptr_t, intptr_t d) {
        if (d)
            *reinterpret_cast<KVR2FileManager**>(d) = fileManager;
        return CXErr(0);
    });
    host.On(SH_CMD_GETPLATEDETECTORS, [this](CXDispatch*, int32_t, intptr_t list, intptr_t) {
        auto* out = reinterpret_cast<CStringList*>(list);
        TAGPLATE* own = nullptr;
        setup.GetPlate(own);
        if (!out || !own || !own->wells)
            return CXErr(0);
        // The list is replaced, not extended. Names are gathered in well and slot order, and a
        // name seen before is skipped by exact comparison, so "FAM" and "fam" would both be
        // listed.
        out->clear();
        for (int n = 1; n <= own->wellCount; ++n)
            for (int s = 0; s < TAGWELL::kSlots; ++s) {
                const std::string_view name = ArrayText(own->wells[n].detectorName[s]);
                if (!name.empty() && std::find(out->begin(), out->end(), name) == out->end())
                    out->emplace_back(name);
            }
        return CXErr(0);
    });
    // Makes a handler that writes whatever pointer get() returns. The type written is the return
    // type of get(), so each lambda given to it has to return exactly the pointer type that the
    // requester reads.
    auto pointer = [](auto get) {
        return [get](CXDispatch*, int32_t, intptr_t, intptr_t d) {
            if (d)
                *reinterpret_cast<decltype(get())*>(d) = get();
            return CXErr(0);
        };
    };
    // The cast to CSHDyeList* comes before the pointer is stored as raw memory, since no
    // conversion from the dialog type to its base can happen after that.
    host.On(SH_CMD_GETDYELIST, pointer([this] { return static_cast<CSHDyeList*>(dyeManager); }));
    host.On(SH_CMD_GETDETECTORMANAGER, pointer([this] { return detectorManager; }));
    host.On(SH_CMD_GETWELLINSPECTOR, pointer([this] { return inspector; }));
    for (int32_t id : {SH_CMD_ADDLIBRARYMARKER, SH_CMD_GETLIBRARYMARKER, SH_CMD_GETLIBRARYMARKERCOUNT})
        host.On(id, [this](CXDispatch*, int32_t request, intptr_t param, intptr_t data) {
            if (markerManager)
                markerManager->ServeRequest(request, param, data);
            return CXErr(0);
        });
    host.On(SH_CMD_GETMARKERSTORE, [this](CXDispatch*, int32_t, intptr_t, intptr_t d) {
        if (d)
            *reinterpret_cast<CSHMarkerList**>(d) = &markerList;
        return CXErr(0);
    });
    host.On(SH_CMD_GETDETECTORSTORE,
            pointer([this] { return plateList ? plateList->AsDetectorList() : static_cast<CSHDetectorList*>(nullptr); }));
}

int CSHTestDoc::AddDetector(const TAGPROBE& detector)
{
    log.push_back("AddDetector " + std::string(ArrayText(detector.name)));
    // The call is logged even when the document has no plate list, and then the answer is 0.
    return plateList ? plateList->AddDetector(detector) : 0;
}

bool CSHTestDoc::AddDetectorToAnalysisSettingsMap(const TAGPROBE& detector, const char* plate)
{
    log.push_back("AddDetectorToAnalysisSettingsMap " + std::string(ArrayText(detector.name)));
    return fileManager && fileManager->AddDetectorToAnalysisSettingsMap(detector, plate);
}

int CSHTestDoc::CanAddMarker(const TAGMARKER& marker, CString& conflict)
{
    // The leading :: picks the free function. Without it the name would resolve to this member. A
    // document with no plate list answers 2.
    return plateList ? ::CanAddMarker(marker, *plateList, plateRead, conflict) : 2;
}

bool CSHTestDoc::AddMarker(const TAGMARKER& marker)
{
    log.push_back("AddMarker " + marker.name);
    // A marker the store refuses ends here: the call is in the log but no detector reaches the
    // plate list.
    if (!markerStore.AddMarker(marker))
        return false;
    for (const CString* name : {&marker.detector1, &marker.detector2}) {
        TAGPROBE d;
        if (detectorManager && detectorManager->FindDetector(*name, d)) {
            // The library's copy gets the marker's name as its locus before it goes on the plate
            // list. A detector name missing from the library is passed over.
            d.locus = marker.name;
            AddDetector(d);
        }
    }
    return true;
}

bool CSHTestDoc::ImportMarkersFromDetectors(std::vector<TAGPROBE>& detectors, int& count)
{
    log.push_back("ImportMarkersFromDetectors " + std::to_string(detectors.size()) + " " + std::to_string(count));
    // Only the sizes are logged. Neither the list nor the count is changed, and the answer is
    // always false.
    return false;
}

void CSHTestDoc::AddDye(const CString& name)
{
    dyesOffered.push_back(name);
}

int CSHTestDoc::AddTask(const CString& task)
{
    log.push_back("AddTask " + task);
    return plateList && plateList->AddTask(&task) ? 1 : 0;
}

CSHDetectorsBlob* CSHTestDoc::GetDetectorsBlob(int) const { return plateList.get(); }

CAnalysisSettingsMap* CSHTestDoc::GetAnalysisSettingsMap(const char* plate) const
{
    return fileManager ? fileManager->GetAnalysisSettingsMap(plate) : nullptr;
}

CXErr CSHTestDoc::DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data)
{
    return host.DoCommand(sender, request, param, data);
}

void CSHTestDoc::RedrawWellRange(int top, int left, int bottom, int right)
{
    log.push_back("RedrawWellRange " + std::to_string(top) + " " + std::to_string(left) + " " +
                  std::to_string(bottom) + " " + std::to_string(right));
}

void CSHTestDoc::GetPassiveReference(CString& name)
{
    log.push_back("GetPassiveReference");
    name = passiveReference;
}

void CSHTestDoc::SetPassiveReference(const CString& name)
{
    log.push_back("SetPassiveReference " + name);
    passiveReference = name;
}

bool CSHTestDoc::IsKnownTask(const CString& task)
{
    return std::find(knownTasks.begin(), knownTasks.end(), task) != knownTasks.end();
}

void CSHTestDoc::GetDefaultTask(CString& task) { task = knownTasks.empty() ? CString("Unknown") : knownTasks.front(); }

bool CSHTestDoc::SetPlateDetectors(std::vector<TAGPROBE>& given)
{
    log.push_back("SetPlateDetectors " + std::to_string(given.size()));
    plateDetectors = given;
    return setPlateDetectorsAnswer;
}

void CSHTestDoc::PutWell(int n, const TAGWELL& w)
{
    TAGPLATE* own = nullptr;
    setup.GetPlate(own);
    // Writes the record directly, so no setter of the setup runs. A well number outside 1 to
    // wellCount is ignored.
    if (own && own->wells && n >= 1 && n <= own->wellCount)
        own->wells[n] = w;
}

TAGWELL CSHTestDoc::Well(int n) const
{
    TAGWELL w;
    setup.GetWell(n - 1, &w);
    return w;
}

// The result points into the detectors vector and is valid only until a test adds to or clears
// that vector.
const TAGPROBE* CSHTestDoc::FindDetector(std::string_view name) const
{
    for (const TAGPROBE& p : detectors)
        if (AnsiEqualNoCase(ArrayText(p.name), name))
            return &p;
    return nullptr;
}

void CSHTestDoc::SetWellSelection(const ONSELECTWELL& sel)
{
    selection = sel;
    selections.push_back(sel);
    log.push_back("SetWellSelection");
    // The callback runs last, when the selection is already stored and logged, so code that asks
    // the document for it from inside the callback gets the new one.
    if (onSelection)
        onSelection(selection);
}

long CSHTestDoc::SendEventToApplication(int32_t event, intptr_t param, intptr_t data)
{
    events.push_back({event, param, data});
    return application ? application(event, param, data) : 0;
}

bool CSHTestDoc::RemoveDetectorFromAnalysisSettingsMap(const char* detector, const char* plate)
{
    // A null plate is logged as "(null)" and an empty one as nothing, so a test can tell them
    // apart. A null detector looks like an empty one.
    log.push_back(std::string("RemoveDetectorFromAnalysisSettingsMap ") + (detector ? detector : "") + " " +
                  (plate ? plate : "(null)"));
    return true;
}
