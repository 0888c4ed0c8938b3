// The analysis settings of a document's detectors and the Ct each well got.
// Kept in memory only: the detector chunks carry the six values they start
// from.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The Ct the engine writes and every reader asks for when a well has none.
// A float: a float held against the double -999.1 never matches.
inline constexpr float kNoCt = -999.1f;

class CWellCt : public CObject {
public:
    // wellKey is the 0-based well index (well number - 1).
    CWellCt(int wellKey, float ct) : m_Well(wellKey), m_Ct(ct) {}
    CWellCt(const CWellCt&) = default;
    CWellCt& operator=(const CWellCt&) = default;

    int m_Well;
    float m_Ct;
    uint16_t m_BaselineStart = 0;
    uint16_t m_BaselineEnd = 0;
};

class CAnalysisSettings : public CObject {
public:
    CAnalysisSettings() = default;
    CAnalysisSettings(const CAnalysisSettings& other) = default;
    // Appends the source's Ct entries to this one's: the system assigns
    // only to freshly made settings, and copy-constructs where it can.
    CAnalysisSettings& operator=(const CAnalysisSettings& other);

    // The six values and both flags back to their defaults; the Cts stay.
    void Reset();
    void SetSpareFlag(bool flag) { m_bSpare = flag; }

    // The first entry of the key whose Ct is set, else kNoCt.
    float GetCt(int wellKey) const;
    // Replaces the key's entry's Ct, or appends an entry with window 0, 0.
    void SetCt(int wellKey, float ct);
    // False, leaving start and end as they were, when the key has no entry.
    bool GetWellBaseline(int wellKey, uint16_t& start, uint16_t& end) const;
    // Sets the key's entry's window, or appends an entry without a Ct.
    void SetWellBaseline(int wellKey, uint16_t start, uint16_t end);
    // Every Ct becomes kNoCt; the entries and their windows stay.
    void ClearCts();

    bool m_bSpare = false;
    // The six analysis values of the detector record, in its order.
    int m_BaselineStart = 6;
    int m_BaselineEnd = 15;
    float m_Threshold = 0.2f;
    int m_AutoBaseline = 0;
    int m_AutoCt = 0;
    int m_DAQF = 0;
    // At most one entry per well key, scanned from the head.
    std::vector<CWellCt> m_CtList;
    // The detector is part of the study's current query.
    bool m_bQuery = false;

private:
    CWellCt* FindEntry(int wellKey);
    void CopyValues(const CAnalysisSettings& other);
};

// Detector name (exact text) to its settings; the map owns them.
using CAnalysisSettingsMap = std::map<CString, std::unique_ptr<CAnalysisSettings>>;

// Holds one settings map: the one it made, which it owns, or one it was
// pointed at. The settings dialogs point a temporary holder at the
// document's map and destroy the holder without touching that map.
class CAnalysisSettingsDetectorMap : public CObject {
public:
    CAnalysisSettingsDetectorMap();
    ~CAnalysisSettingsDetectorMap() override = default;
    CAnalysisSettingsDetectorMap(const CAnalysisSettingsDetectorMap&) = delete;
    CAnalysisSettingsDetectorMap& operator=(const CAnalysisSettingsDetectorMap&) = delete;

    // Releases the current map (deleting it with its settings when owned)
    // and refers to map without owning it.
    void SetSettingsMap(CAnalysisSettingsMap* map);
    // The same, taking map over: it is deleted with its settings when this
    // holder releases it or is destroyed.
    void SetSettingsMap(std::unique_ptr<CAnalysisSettingsMap> map);

    CAnalysisSettingsMap* GetSettingsMap() const { return m_pMap; }
    bool OwnsMap() const { return m_pOwned != nullptr; }

    // settings becomes the detector's settings or null; false when it is
    // null, as it is without a map.
    bool LookupSettings(const CString& detector, CAnalysisSettings*& settings) const;
    // Deletes every settings object of the map and empties it.
    void DeleteAllSettings();

private:
    std::unique_ptr<CAnalysisSettingsMap> m_pOwned;
    CAnalysisSettingsMap* m_pMap = nullptr;
};
