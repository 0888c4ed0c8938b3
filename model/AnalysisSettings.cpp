/*
 * Keeps the analysis values and well Ct entries of detectors, and finds them by plate and detector
 * name. CAnalysisSettings looks a well key up through an index of entry positions, and scans its
 * entries when the index cannot be used; the setters first rebuild an index made stale from
 * outside. KVR2FileManager goes from a plate to its holder, from there to the map and then to the
 * detector's settings, a null plate meaning the global ones. Installing a map also copies
 * detectors that the global map lacks into it.
 */
#include "AnalysisSettings.h"

#include "KVR2FileManager.h"
#include "RQSQueryEntry.h"
#include "ProbeRecord.h"

#include <cstring>

// ---------------------------------------------------------------- settings

CAnalysisSettings& CAnalysisSettings::operator=(const CAnalysisSettings& other)
{
    // Past this test the list would be inserted into itself, which a vector does not allow for a
    // range of its own elements.
    if (this == &other)
        return *this;
    CopyValues(other);
    auto& entries = m_CtList.m_entries;
    // Target keys 0, 1 and source keys 1, 2 give 0, 1, 1, 2. The repeated 1 makes Reindex give up
    // the index, and lookups scan from then on.
    entries.insert(entries.end(), other.m_CtList.m_entries.begin(), other.m_CtList.m_entries.end());
    Reindex();
    return *this;
}

// Shared by assignment and Reset, and silent about entries and index. A value field added to the
// class has to be added here too, or both would pass it over.
void CAnalysisSettings::CopyValues(const CAnalysisSettings& other)
{
    m_bSpare = other.m_bSpare;
    m_BaselineStart = other.m_BaselineStart;
    m_BaselineEnd = other.m_BaselineEnd;
    m_Threshold = other.m_Threshold;
    m_AutoBaseline = other.m_AutoBaseline;
    m_AutoCt = other.m_AutoCt;
    m_DAQF = other.m_DAQF;
    m_bQuery = other.m_bQuery;
}

void CAnalysisSettings::Reset()
{
    // The defaults are read from a fresh object, so the initialisers in the class remain their one
    // source.
    const CAnalysisSettings defaults;
    CopyValues(defaults);
}

namespace {

// Keys from 0 up to this many are indexed: well keys, with room to spare.
constexpr int kIndexedKeys = 1 << 16;

} // namespace

// kNoEntry is a definite "no such key", while kUnindexed says nothing about the key, so callers
// test for kUnindexed first. Being const, this does not repair a stale index; that waits for
// FindEntry or an assignment.
int CAnalysisSettings::Position(int wellKey) const
{
    if (!m_bIndexed || m_CtList.m_touched)
        return kUnindexed;
    // The index reaches only to the largest key recorded. With keys 3 and 7 it has 8 cells, so key
    // 9 is known to be absent without a scan.
    return wellKey >= 0 && static_cast<size_t>(wellKey) < m_CtIndex.size() ? m_CtIndex[static_cast<size_t>(wellKey)]
                                                                             : kNoEntry;
}

void CAnalysisSettings::Refresh()
{
    if (m_CtList.m_touched)
        Reindex();
}

// A refusal leaves the index unchanged but no longer complete, so both callers then drop it whole.
bool CAnalysisSettings::Index(int wellKey, size_t position)
{
    // The limit bounds the memory one stray key can claim: 65535 is accepted and grows the index
    // to 65536 cells, 65536 is refused.
    if (wellKey < 0 || wellKey >= kIndexedKeys)
        return false;
    const auto key = static_cast<size_t>(wellKey);
    if (key >= m_CtIndex.size())
        m_CtIndex.resize(key + 1, kNoEntry);
    if (m_CtIndex[key] != kNoEntry)
        return false;
    m_CtIndex[key] = static_cast<int>(position);
    return true;
}

void CAnalysisSettings::Reindex()
{
    m_CtList.m_touched = false;
    m_CtIndex.clear();
    m_bIndexed = true;
    const auto& entries = m_CtList.m_entries;
    // Keys 4, 2 in that order give the cells -1, -1, 1, -1, 0. The loop ends at the first key
    // refused, since a partial index would report later keys as absent.
    for (size_t i = 0; i < entries.size() && m_bIndexed; ++i)
        m_bIndexed = Index(entries[i].m_Well, i);
    // Keys out of range or twice (assignment appends) leave the list to be
    // scanned, which finds the first Ct that is set.
    if (!m_bIndexed)
        m_CtIndex.clear();
}

// Of entries sharing a key this gives the first, with or without a Ct. GetCt differs there: it
// passes over those without one.
const CWellCt* CAnalysisSettings::Entry(int wellKey) const
{
    const auto& entries = m_CtList.m_entries;
    if (const int at = Position(wellKey); at != kUnindexed)
        return at == kNoEntry ? nullptr : &entries[static_cast<size_t>(at)];
    for (const CWellCt& entry : entries)
        if (entry.m_Well == wellKey)
            return &entry;
    return nullptr;
}

// Refreshing first matters to Append as well, which extends the index and so needs it to match the
// list. The cast only takes off the const that Entry put on. The pointer holds until the list next
// grows.
CWellCt* CAnalysisSettings::FindEntry(int wellKey)
{
    Refresh();
    return const_cast<CWellCt*>(Entry(wellKey));
}

CWellCt& CAnalysisSettings::Append(int wellKey, float ct)
{
    auto& entries = m_CtList.m_entries;
    // Goes to m_entries directly, as the list's own emplace_back would mark it touched and cost a
    // full rebuild at the next change.
    CWellCt& entry = entries.emplace_back(wellKey, ct);
    // Called only for a key without an entry: only a key out of range ends
    // the index.
    if (m_bIndexed && !Index(wellKey, entries.size() - 1)) {
        m_bIndexed = false;
        m_CtIndex.clear();
    }
    return entry;
}

float CAnalysisSettings::GetCt(int wellKey) const
{
    const auto& entries = m_CtList.m_entries;
    if (const int at = Position(wellKey); at != kUnindexed)
        return at == kNoEntry ? kNoCt : entries[static_cast<size_t>(at)].m_Ct;
    float ct = kNoCt;
    for (const CWellCt& entry : entries) {
        if (entry.m_Well != wellKey)
            continue;
        ct = entry.m_Ct;
        // Entries of one key holding kNoCt and then 24.5 give 24.5. The exact comparison works
        // because an unset Ct is a stored copy of the same float.
        if (ct != kNoCt)
            break;
    }
    return ct;
}

void CAnalysisSettings::SetCt(int wellKey, float ct)
{
    if (CWellCt* entry = FindEntry(wellKey))
        entry->m_Ct = ct;
    else
        Append(wellKey, ct);
}

// True means only that an entry exists: one made by SetCt answers with the window 0, 0.
bool CAnalysisSettings::GetWellBaseline(int wellKey, uint16_t& start, uint16_t& end) const
{
    const CWellCt* found = Entry(wellKey);
    if (!found)
        return false;
    start = found->m_BaselineStart;
    end = found->m_BaselineEnd;
    return true;
}

void CAnalysisSettings::SetWellBaseline(int wellKey, uint16_t start, uint16_t end)
{
    CWellCt* entry = FindEntry(wellKey);
    // A window may come before the Ct. The entry then waits with kNoCt, and a later SetCt fills it
    // in instead of adding another.
    if (!entry)
        entry = &Append(wellKey, kNoCt);
    entry->m_BaselineStart = start;
    entry->m_BaselineEnd = end;
}

// Loops over m_entries and not the list's begin(), which would mark the list touched.
void CAnalysisSettings::ClearCts()
{
    // The keys stay where they are, and so does the index.
    for (CWellCt& entry : m_CtList.m_entries)
        entry.m_Ct = kNoCt;
}

// ---------------------------------------------------------------- holder

CAnalysisSettingsDetectorMap::CAnalysisSettingsDetectorMap()
    : m_pOwned(std::make_unique<CAnalysisSettingsMap>()), m_pMap(m_pOwned.get())
{
}

void CAnalysisSettingsDetectorMap::SetSettingsMap(CAnalysisSettingsMap* map)
{
    // Releasing the map the holder is pointed at again would free it under
    // the holder.
    if (map == m_pMap)
        return;
    m_pOwned.reset();
    m_pMap = map;
}

void CAnalysisSettingsDetectorMap::SetSettingsMap(std::unique_ptr<CAnalysisSettingsMap> map)
{
    // Two owners would delete the same map twice, so the incoming one lets go.
    // AddAnalysisSettingsMap leads here when it is given the map a plate already owns.
    if (map && map.get() == m_pOwned.get()) {
        (void)map.release(); // already ours
        return;
    }
    m_pOwned = std::move(map);
    m_pMap = m_pOwned.get();
}

bool CAnalysisSettingsDetectorMap::LookupSettings(const CString& detector, CAnalysisSettings*& settings) const
{
    settings = nullptr;
    if (!m_pMap)
        return false;
    const auto it = m_pMap->find(detector);
    if (it != m_pMap->end())
        settings = it->second.get();
    return settings != nullptr;
}

void CAnalysisSettingsDetectorMap::DeleteAllSettings()
{
    // The map object survives, so pointers to it stay good, but pointers to its settings do not.
    if (m_pMap)
        m_pMap->clear();
}

// ---------------------------------------------------------------- document

CAnalysisSettingsDetectorMap* KVR2FileManager::LookupAnalysisDetectorMapPtr(const char* plate) const
{
    if (!plate)
        return m_pGlobalSettings.get();
    // The engine asks for one plate's settings well after well: the plate
    // found last is looked at first.
    const size_t last = m_nLastPlateSettings.load(std::memory_order_relaxed);
    // The remembered position is only a hint. The size test covers a list cleared since, the name
    // test a position now held by another plate, so clearing the list need not reset it.
    if (last < m_PlateSettings.size() && m_PlateSettings[last].first == plate)
        return m_PlateSettings[last].second.get();
    for (size_t i = 0; i < m_PlateSettings.size(); ++i)
        if (m_PlateSettings[i].first == plate) {
            m_nLastPlateSettings.store(i, std::memory_order_relaxed);
            return m_PlateSettings[i].second.get();
        }
    // An unknown plate does not fall back to the global settings.
    return nullptr;
}

CAnalysisSettingsDetectorMap* KVR2FileManager::GetAnalysisSettingsDetectorMap(const char* plate) const
{
    return LookupAnalysisDetectorMapPtr(plate);
}

CAnalysisSettingsMap* KVR2FileManager::GetAnalysisSettingsMap(const char* plate) const
{
    const CAnalysisSettingsDetectorMap* holder = LookupAnalysisDetectorMapPtr(plate);
    return holder ? holder->GetSettingsMap() : nullptr;
}

CAnalysisSettings* KVR2FileManager::GetAnalysisSettingsByDetector(CAnalysisSettingsMap* map,
                                                                  const CString& detector) const
{
    if (!map)
        return nullptr;
    // Uses find because operator[] would insert a null entry for an unknown detector.
    const auto it = map->find(detector);
    return it == map->end() ? nullptr : it->second.get();
}

CAnalysisSettings* KVR2FileManager::GetAnalysisSettings(const char* plate, const char* detector) const
{
    if (!detector)
        return nullptr;
    return GetAnalysisSettingsByDetector(GetAnalysisSettingsMap(plate), detector);
}

bool KVR2FileManager::IsAnalysisAvailableFor(const char* plate, const char* detector) const
{
    return GetAnalysisSettings(plate, detector) != nullptr;
}

bool KVR2FileManager::AddDetectorToAnalysisSettingsMap(const TAGPROBE& probe, const char* plate)
{
    // A name that fills its whole array has no ending zero; the length is therefore bounded by the
    // array.
    const CString name(probe.name, strnlen(probe.name, sizeof probe.name));
    CAnalysisSettingsMap* map = GetAnalysisSettingsMap(plate);
    // A detector already in the map keeps its settings and Cts; the probe's values do not replace
    // them.
    if (name.empty() || !map || map->count(name) != 0)
        return false;
    auto settings = std::make_unique<CAnalysisSettings>();
    settings->m_BaselineStart = probe.baselineStart;
    settings->m_BaselineEnd = probe.baselineEnd;
    settings->m_Threshold = probe.threshold;
    settings->m_AutoBaseline = probe.autoBaseline;
    settings->m_AutoCt = probe.autoThreshold;
    settings->m_DAQF = probe.extraValue;
    map->emplace(name, std::move(settings));
    return true;
}

bool KVR2FileManager::RemoveDetectorFromAnalysisSettingsMap(const char* detector, const char* plate)
{
    if (!detector)
        return false;
    CAnalysisSettingsMap* map = GetAnalysisSettingsMap(plate);
    // Erasing deletes the settings with their Cts, so pointers from GetAnalysisSettings for this
    // detector end here.
    return map && map->erase(detector) != 0;
}

void KVR2FileManager::AddAnalysisSettingsMap(const char* plate, CAnalysisSettingsMap* map)
{
    if (!plate) {
        // The map object stays the caller's; its settings are the document's
        // to delete on reset.
        m_pGlobalSettings->SetSettingsMap(map);
    } else {
        // A known plate keeps its holder and its place in the list; only the map inside is
        // exchanged, and the old one deleted if owned.
        CAnalysisSettingsDetectorMap* holder = LookupAnalysisDetectorMapPtr(plate);
        if (!holder) {
            m_PlateSettings.emplace_back(plate, std::make_unique<CAnalysisSettingsDetectorMap>());
            holder = m_PlateSettings.back().second.get();
        }
        // A plate's map becomes the document's and goes with its holder.
        holder->SetSettingsMap(std::unique_ptr<CAnalysisSettingsMap>(map));
    }
    SyncPlateDetectorsWithGlobal();
}

// Only adds, never updates. If the first plate has detectors D1 and the second D1 and D2, the
// global map gets D1 from the first and D2 from the second. Each is a separate copy, Cts included,
// so later changes on the plate do not reach it.
void KVR2FileManager::SyncPlateDetectorsWithGlobal()
{
    CAnalysisSettingsMap* global = m_pGlobalSettings->GetSettingsMap();
    if (!global)
        return;
    // Plates in the order their maps were first installed: the first plate
    // that has a detector gives the global copy.
    for (const auto& [plate, holder] : m_PlateSettings) {
        const CAnalysisSettingsMap* map = holder->GetSettingsMap();
        if (!map || map == global)
            continue;
        for (const auto& [detector, settings] : *map)
            if (settings && global->count(detector) == 0)
                global->emplace(detector, std::make_unique<CAnalysisSettings>(*settings));
    }
}

void KVR2FileManager::ResetGlobalAnalysisSettingsMap() { m_pGlobalSettings->DeleteAllSettings(); }

void KVR2FileManager::ResetAnalysisSettingsPlateMap() { m_PlateSettings.clear(); }

bool KVR2FileManager::PrepareQueryList(CObList& entries)
{
    CAnalysisSettingsMap* global = GetAnalysisSettingsMap(nullptr);
    // Flags of the previous query go first, even when the new list is empty and the result is
    // false.
    if (global)
        for (auto& [detector, settings] : *global)
            settings->m_bQuery = false;
    if (entries.empty())
        return false;
    for (CObject* object : entries) {
        // The cast gives null for a null object or one of another class, and both are skipped. The
        // final true says that the list had entries, not that one matched a detector.
        const auto* entry = dynamic_cast<const CRQSQueryEntry*>(object);
        if (!entry || entry->m_Detector.empty())
            continue;
        if (CAnalysisSettings* settings = GetAnalysisSettingsByDetector(global, entry->m_Detector))
            settings->m_bQuery = true;
    }
    return true;
}

void KVR2FileManager::SetCtAt(const char* plate, const char* detector, const float& ct, int wellKey)
{
    // An unknown plate or detector drops the Ct without notice; settings are not created here.
    if (CAnalysisSettings* settings = GetAnalysisSettings(plate, detector))
        settings->SetCt(wellKey, ct);
}

float KVR2FileManager::GetCtAt(const char* plate, const char* detector, int wellKey) const
{
    const CAnalysisSettings* settings = GetAnalysisSettings(plate, detector);
    // kNoCt stands for missing settings as well as a well without a Ct. IsAnalysisAvailableFor
    // tells the two apart.
    return settings ? settings->GetCt(wellKey) : kNoCt;
}
