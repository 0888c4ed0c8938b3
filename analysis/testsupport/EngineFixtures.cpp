/*
 * Builds a run document in memory and a host that answers the engine's requests from ordinary
 * fields. Readings go from SetReading through SetSpectrum into the file manager, which gets its
 * list of wells before the first record. The host's constructor registers one handler per request;
 * each takes its arguments as pointers packed into integer words and reads the host's fields when
 * the request arrives, so a test may change them after construction. The handlers hold the host's
 * address, so the host must stay where it was built.
 */
#include "EngineFixtures.h"

#include "RequestIds.h"
#include "Util.h"

#include <algorithm>
#include <cstring>

namespace kxtest {

namespace {

// Keeps the order of first appearance and drops empty names, so an empty quencher or passive
// reference never shows up as a dye.
void AppendOnce(CStringList& list, const CString& name)
{
    if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end())
        list.push_back(name);
}

// A zero word becomes a null pointer, which the handlers test before they write.
template <class T>
T* Out(intptr_t word)
{
    return reinterpret_cast<T*>(word);
}

} // namespace

// ---------------------------------------------------------------- document

TestDocument::TestDocument(int plateSize) : m_PlateSize(plateSize)
{
    // The plate type is four characters without a terminator, hence the fixed count. Any size but
    // 384 gets the 96-well code.
    std::memcpy(m_Manager.GetHeader().m_PlateType, plateSize == 384 ? "p3C " : "p9C ", 4);
    m_Manager.CreateAnalysisStorage(1);
}

// Setting the flag keeps EnsureBlock from replacing this list, so a test that wants only some
// wells calls this before its first reading.
void TestDocument::SetWells(const std::vector<uint16_t>& wells)
{
    m_Manager.InitAcqDataWellNumberArray(wells.data(), static_cast<uint16_t>(wells.size()), kRawDataType);
    m_HasBlock = true;
}

void TestDocument::EnsureBlock()
{
    if (m_HasBlock)
        return;
    // Well numbers run from 1 to the plate size.
    std::vector<uint16_t> all(static_cast<size_t>(m_PlateSize));
    for (int w = 0; w < m_PlateSize; ++w)
        all[static_cast<size_t>(w)] = static_cast<uint16_t>(w + 1);
    SetWells(all);
}

// The assertion leaves only this function when a record is refused: the test is marked failed, but
// the caller's loop goes on unless it checks for that.
void TestDocument::SetSpectrum(int frame, int well, const std::array<uint16_t, 32>& values, uint16_t temperature,
                               bool pcr)
{
    EnsureBlock();
    KVR2WellRecord record{};
    record.header[0] = static_cast<uint16_t>(well);
    record.header[3] = temperature;
    record.header[4] = pcr ? 1 : 0;
    std::copy(values.begin(), values.end(), record.data);
    ASSERT_TRUE(m_Manager.SetAcqDataWellRecord(&record, frame, well, kRawDataType))
        << "frame " << frame << " well " << well;
}

void TestDocument::SetReading(int frame, int well, const std::array<uint16_t, 4>& filters, uint16_t temperature,
                              bool pcr)
{
    // Filters {10, 20, 30, 40} end up in values[24] to values[27]; the other 28 values stay 0.
    std::array<uint16_t, 32> values{};
    std::copy(filters.begin(), filters.end(), values.begin() + 24);
    SetSpectrum(frame, well, values, temperature, pcr);
}

// ---------------------------------------------------------------- host

namespace {

// A record of the plate's size is filled in place, as the document fills
// it; any other takes the plate whole.
void CopyPlate(const TAGPLATE& from, TAGPLATE& to)
{
    if (&from == &to)
        return;
    if (to.wells && from.wells && to.wellCount == from.wellCount) {
        // Wells count from 1 and element 0 is a spare, so a plate of 96 wells has 97 records to
        // copy. Filling them in place keeps the target's array where it is, and pointers into it
        // stay valid.
        std::copy_n(from.wells.get(), from.wellCount + 1, to.wells.get());
        to.name = from.name;
    } else {
        to = from;
    }
}

} // namespace

// A request without an output pointer is still answered with 0 and simply writes nothing. The one
// error answer is -1, for a detector name that is null or not in probes.
EngineTestHost::EngineTestHost(KVR2FileManager* manager, int wells) : fileManager(manager), plate(wells, "")
{
    On(SH_CMD_GETFILEMANAGER, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<KVR2FileManager*>(data) = fileManager;
        return CXErr(0);
    });
    // Hands out the live plate, so changes through the pointer change the host's own;
    // SH_CMD_GETPLATE below fills a copy instead. With answerPlate off the answer is a null plate
    // and still code 0.
    On(SH_CMD_GETPLATEWELLS, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<TAGPLATE*>(data) = answerPlate ? &plate : nullptr;
        return CXErr(0);
    });
    On(SH_CMD_GETPLATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (auto* out = Out<TAGPLATE>(data))
            CopyPlate(plate, *out);
        return CXErr(0);
    });
    // The stored plate is kept apart from plate, so later plate requests still answer what the
    // test set up.
    On(SH_CMD_SETPLATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data) {
            if (!storedPlate)
                storedPlate.emplace();
            CopyPlate(*Out<TAGPLATE>(data), *storedPlate);
        }
        return CXErr(0);
    });
    On(SH_CMD_ISRUNFINISHED, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = runFinished;
        return CXErr(0);
    });
    On(SH_CMD_GETCYCLECOUNT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = cycleCount;
        return CXErr(0);
    });
    On(SH_CMD_GETMAXDYESPERWELL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = maxDyes;
        return CXErr(0);
    });
    On(SH_CMD_GETMELTPARAMS, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = meltingStart;
        return CXErr(0);
    });
    On(SH_CMD_GETPLATEDETECTORS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        auto* list = Out<CStringList>(param);
        if (!list)
            return CXErr(0);
        if (detectorList) {
            *list = *detectorList;
            return CXErr(0);
        }
        // Without an override the names come in well order, then slot order, each once, and are
        // added to whatever the caller's list already holds.
        for (int w = 1; w <= plate.wellCount; ++w)
            for (int s = 0; s < TAGWELL::kSlots; ++s)
                AppendOnce(*list, plate.wells[w].detectorName[s]);
        return CXErr(0);
    });
    // The settingsHolder override wins, then the document's map for that plate name; with neither
    // the answer is null.
    On(SH_CMD_GETANALYSISSETTINGS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        const char* name = Out<const char>(param);
        if (data)
            *Out<CAnalysisSettingsDetectorMap*>(data) =
                settingsHolder ? settingsHolder(name)
                               : (fileManager ? fileManager->GetAnalysisSettingsDetectorMap(name) : nullptr);
        return CXErr(0);
    });
    // Uses the built-in rule even when the wellDyes override is set. The passive reference follows
    // the first named well's dyes: FAM in well 1 and VIC in well 2 over ROX give FAM, ROX, VIC.
    On(SH_CMD_GETPLATEDYES, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        if (auto* list = Out<CStringList>(param))
            for (int w = 1; w <= plate.wellCount; ++w) {
                CStringList dyes;
                WellDyes(plate.wells[w], dyes);
                for (const CString& d : dyes)
                    AppendOnce(*list, d);
            }
        return CXErr(0);
    });
    On(SH_CMD_GETWELLDYES, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        auto* list = Out<CStringList>(param);
        const auto* well = Out<const TAGWELL>(data);
        if (list && well) {
            // Cleared first, unlike the plate-wide lists above, so a caller can reuse one list
            // from well to well.
            list->clear();
            if (wellDyes)
                wellDyes(*well, *list);
            else
                WellDyes(*well, *list);
        }
        return CXErr(0);
    });
    On(SH_CMD_LOADDYELIST, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        if (auto* list = Out<CObList>(param))
            for (const CDyeListEntry& e : dyeList)
                list->push_back(new CDyeListEntry(e));
        return CXErr(0);
    });
    On(SH_CMD_GETDETECTORBYNAME, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        const char* name = Out<const char>(param);
        auto it = name ? probes.find(name) : probes.end();
        // The caller's record is left untouched here, so it must be cleared beforehand if it is
        // reused between lookups.
        if (it == probes.end())
            return CXErr(-1);
        if (data)
            *Out<TAGPROBE>(data) = it->second;
        return CXErr(0);
    });
}

TAGPROBE& EngineTestHost::AddDetector(const char* name, const char* reporter, const char* quencher)
{
    // Adding a name again overwrites its dyes instead of making a second entry. The returned
    // reference stays valid as more detectors are added, because map nodes do not move.
    TAGPROBE& probe = probes[name];
    std::snprintf(probe.name, sizeof probe.name, "%s", name);
    probe.reporter = reporter;
    probe.quencher = quencher;
    if (fileManager)
        fileManager->AddDetectorToAnalysisSettingsMap(probe, nullptr);
    return probe;
}

// The well is 1-based. The name need not be known to probes: such a slot still counts as named in
// WellDyes but brings no dyes of its own.
void EngineTestHost::Assign(int well, int slot, const char* detector)
{
    std::snprintf(plate.wells[well].detectorName[slot], sizeof plate.wells[well].detectorName[slot], "%s", detector);
}

void EngineTestHost::AddPureDye(const char* dye, int wellIndex, const std::array<float, 4>& values)
{
    CDyeListEntry entry;
    entry.m_Name = dye;
    entry.m_Index = wellIndex;
    std::copy(values.begin(), values.end(), entry.m_Values);
    dyeList.push_back(entry);
}

void EngineTestHost::AddPureDyeAllWells(const char* dye, const std::array<float, 4>& values)
{
    // Dye entries use 0-based well indexes, so index 0 belongs to well 1 of the plate. Calling
    // this twice for a dye appends a second set of entries; nothing is replaced.
    for (int w = 0; w < plate.wellCount; ++w)
        AddPureDye(dye, w, values);
}

// Per slot the reporter comes before the quencher, and the passive reference comes last.
void EngineTestHost::WellDyes(const TAGWELL& well, CStringList& out) const
{
    bool named = false;
    for (int s = 0; s < TAGWELL::kSlots; ++s) {
        if (well.detectorName[s][0] == 0)
            continue;
        // Set before the lookup, so a well whose only detector is unknown still reports the
        // passive reference, while an empty well reports nothing.
        named = true;
        auto it = probes.find(well.detectorName[s]);
        if (it == probes.end())
            continue;
        AppendOnce(out, it->second.reporter);
        AppendOnce(out, it->second.quencher);
    }
    if (named)
        AppendOnce(out, passive);
}

void SetMachineDWORD(const char* name, DWORD value)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    ASSERT_TRUE(key.SetDWORD(name, value));
}

} // namespace kxtest
