// The analysis settings of a document's detectors and the Ct each well got.
// Kept in memory only: the detector chunks carry the six values they start
// from.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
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

// A detector's Ct entries in the order they were added, as a vector reads
// them. Whatever could write to it from outside its settings (a non-const
// iterator, element or resize) marks it touched: the settings then no
// longer trust their index of its keys, and scan, until they next change it
// themselves. A reference taken this way is good until then.
class CWellCtList {
public:
    using Entries = std::vector<CWellCt>;
    using value_type = CWellCt;
    using size_type = Entries::size_type;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const_iterator cbegin() const { return m_entries.cbegin(); }
    const_iterator cend() const { return m_entries.cend(); }
    size_type size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const CWellCt& front() const { return m_entries.front(); }
    const CWellCt& back() const { return m_entries.back(); }
    const CWellCt& operator[](size_type i) const { return m_entries[i]; }

    iterator begin() { return Touch().begin(); }
    iterator end() { return Touch().end(); }
    CWellCt& front() { return Touch().front(); }
    CWellCt& back() { return Touch().back(); }
    CWellCt& operator[](size_type i) { return Touch()[i]; }
    template <class... Args>
    CWellCt& emplace_back(Args&&... args)
    {
        return Touch().emplace_back(std::forward<Args>(args)...);
    }
    void push_back(const CWellCt& entry) { Touch().push_back(entry); }
    template <class It>
    iterator insert(const_iterator at, It first, It last)
    {
        return Touch().insert(at, first, last);
    }
    iterator erase(const_iterator first, const_iterator last) { return Touch().erase(first, last); }
    iterator erase(const_iterator at) { return Touch().erase(at); }
    void clear() { Touch().clear(); }

private:
    friend class CAnalysisSettings;
    Entries& Touch()
    {
        m_touched = true;
        return m_entries;
    }

    Entries m_entries;
    bool m_touched = false;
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
    CWellCtList m_CtList;
    // The detector is part of the study's current query.
    bool m_bQuery = false;

private:
    // Every cell, viewer and export asks for each well's Ct: while the keys
    // are distinct and small, each key's entry is found by its position.
    static constexpr int kNoEntry = -1, kUnindexed = -2;
    // The key's entry's position, kNoEntry, or kUnindexed when it takes a
    // scan to tell.
    int Position(int wellKey) const;
    // The index made again from the entries, if anything outside touched them.
    void Refresh();
    void Reindex();
    // Records the key's entry at position; false for a key out of range or
    // one recorded already.
    bool Index(int wellKey, size_t position);
    // The key's first entry, by its position where the index tells it.
    const CWellCt* Entry(int wellKey) const;
    CWellCt* FindEntry(int wellKey);
    CWellCt& Append(int wellKey, float ct);
    void CopyValues(const CAnalysisSettings& other);

    std::vector<int> m_CtIndex; // by key: the entry's position or kNoEntry
    bool m_bIndexed = true;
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
