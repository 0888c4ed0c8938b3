// The document as the plate setup code sees it. The setup classes reach the
// document two ways: through numbered requests on its CXDispatch, and through
// the few members below, which the document hub's CSHDoc implements. Every
// setup class takes this where it needs the document, so the setup code
// builds and is tested without the hub.
#pragma once

#include "CXDispatch.h"
#include "Collections.h"

#include <vector>

struct TAGPROBE;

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
};
