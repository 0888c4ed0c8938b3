// What the well inspector uses of the plate's detector list and of the
// document's marker store. The document hands them out through
// SH_CMD_GETDETECTORSTORE (a CSHDetectorList*) and SH_CMD_GETMARKERSTORE
// (a CSHMarkerList*); the detector library and the marker store are the
// implementations.
#pragma once

#include "Collections.h"
#include "ProbeRecord.h"

class CSHDetectorList {
public:
    virtual ~CSHDetectorList() = default;
    virtual int GetCount() const = 0;
    // The record at an index; false past the end.
    virtual bool GetDetectorAt(int index, TAGPROBE& out) const = 0;
    // By name, without regard to case; false when the list has none.
    virtual bool FindDetector(const CString& name, TAGPROBE& out) const = 0;
    // The index of a task name (exact compare), -1 for none.
    virtual int FindTask(const CString& task) const = 0;
    virtual int GetTaskCount() const = 0;
    // The task name at an index: only the first four indexes give one.
    virtual bool GetTaskAt(int index, CString& out) const = 0;
    virtual bool RemoveDetector(const CString& name) = 0;
};

struct CSHInspectorMarker {
    CString name;
    CString detector1;
    CString detector2;
};

class CSHMarkerList {
public:
    virtual ~CSHMarkerList() = default;
    virtual int GetCount() const = 0;
    virtual bool GetMarkerAt(int index, CSHInspectorMarker& out) const = 0;
    // By name, without regard to case.
    virtual bool FindMarker(const CString& name, CSHInspectorMarker& out) const = 0;
    virtual bool RemoveMarker(const CString& name) = 0;
};

// The system dye list as the inspector reads it (SH_CMD_GETDYELIST hands
// out a CSHDyeList*).
class CSHDyeList {
public:
    virtual ~CSHDyeList() = default;
    virtual void GetDyeNames(CStringList& out) const = 0;
};
