// The table of up to 384 allelic markers: the marker library the Marker
// Manager keeps in "markers.xxx", and every document's marker store. Names
// are unique without regard to letter case; entries stay in insertion order.
#pragma once

#include "CSHInspectorLists.h"
#include "MarkerRecord.h"

class CSHMarkersBlob {
public:
    static constexpr int kMaxMarkers = 384;

    CSHMarkersBlob();
    virtual ~CSHMarkersBlob() = default;

    int GetCount() const { return m_count; }
    void RemoveAll();
    int IndexOf(const CString& name) const;
    bool Contains(const CString& name) const { return IndexOf(name) != -1; }
    // True without a change when the name is stored; false when full.
    bool AddMarker(const TAGMARKER& marker);
    // Replaces the marker of that name or appends it; a full table ignores it.
    void SetMarker(const TAGMARKER& marker);
    // A copy of the removed marker, an empty record when there was none.
    TAGMARKER RemoveMarker(const CString& name);
    bool GetMarkerAt(int index, TAGMARKER& out) const;
    bool SetMarkerAt(int index, const TAGMARKER& marker);
    bool FindMarker(const CString& name, TAGMARKER& out) const;
    // Removes every marker lacking one of its two detectors.
    void PurgeIncomplete();

    // A null or empty path means "markers.xxx" in the data root's
    // temporary folder. Writing is atomic: a failed write keeps the old file.
    bool WriteFile(bool purgeFirst, const char* path);
    // False when the file cannot be read (the table is empty then). A file
    // that is not a marker list gets the version message, an empty table and
    // true; the next WriteFile to it first keeps it aside as ".damaged".
    bool ReadFile(const char* path);

private:
    CString DefaultPath(const char* path) const;

    int m_count = 0;
    TAGMARKER m_markers[kMaxMarkers];
    CString m_refusedPath;
};

// The store as the well inspector reads it (what SH_CMD_GETMARKERSTORE
// hands out): a view that reads and removes through the store itself.
class CSHMarkerStoreList : public CSHMarkerList {
public:
    explicit CSHMarkerStoreList(CSHMarkersBlob& store) : m_store(store) {}
    int GetCount() const override { return m_store.GetCount(); }
    bool GetMarkerAt(int index, CSHInspectorMarker& out) const override;
    bool FindMarker(const CString& name, CSHInspectorMarker& out) const override;
    bool RemoveMarker(const CString& name) override;

private:
    CSHMarkersBlob& m_store;
};
