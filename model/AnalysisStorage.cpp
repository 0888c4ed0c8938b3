/*
 * Keeps analysis results as one object pointer per well, and gets, sets and removes them by
 * 1-based well number. The plate overloads find a storage and pass it on to the storage overloads,
 * which work through GetSlot, SetSlot and RemoveSlot; a null plate means the document's own
 * storage. A storage owns what its slots point at and deletes it on removal or with itself. The
 * named storage found last is remembered, so it must be forgotten before the named storages are
 * destroyed.
 */
#include "AnalysisStorage.h"

#include "KVR2FileManager.h"

#include <algorithm>

namespace {

template <class T>
void DeleteAll(std::vector<T*>& slots)
{
    // Taken by reference so that the null lands in the slot itself. Empty slots need no test, as
    // deleting null does nothing.
    for (T*& object : slots) {
        delete object;
        object = nullptr;
    }
}

// The slot of a 1-based well, or null outside the storage.
template <class T>
T** Slot(std::vector<T*>& slots, int well)
{
    // With 96 slots, well 1 is slot 0 and well 96 is slot 95; wells 0 and 97 give null.
    if (well < 1 || well > static_cast<int>(slots.size()))
        return nullptr;
    return &slots[static_cast<size_t>(well - 1)];
}

// The array comes as a pointer to member, so one template serves all the arrays of a storage.
// False covers a missing storage, a well outside it and an empty slot alike, with out null each
// time.
template <class T>
bool GetSlot(KVRAnalysis* storage, std::vector<T*> KVRAnalysis::*array, T*& out, int well)
{
    out = nullptr;
    if (!storage)
        return false;
    if (T** slot = Slot(storage->*array, well))
        out = *slot;
    return out != nullptr;
}

// Set and remove share one rule: a slot is written only for a well of this
// document's plate that the storage has. The storage of a study plate is
// sized to the study's plate, so both agree unless the header changed after
// the storage was made; then the write is refused rather than reported done.
template <class T>
bool SetSlot(KVRAnalysis* storage, std::vector<T*> KVRAnalysis::*array, T* object, int well, int plateSize)
{
    // Passing this test is not enough: with a header now at 384 wells and a storage made for 96,
    // well 100 gets through here and is stopped by Slot. On false the object was not taken over
    // and is still the caller's to delete.
    if (!storage || well < 1 || well > plateSize)
        return false;
    T** slot = Slot(storage->*array, well);
    if (!slot)
        return false;
    *slot = object;
    return true;
}

template <class T>
bool RemoveSlot(KVRAnalysis* storage, std::vector<T*> KVRAnalysis::*array, int well)
{
    if (!storage)
        return false;
    T** slot = Slot(storage->*array, well);
    // An empty slot answers false, so a second removal of the same well is harmless and reports
    // that nothing was there.
    if (!slot || !*slot)
        return false;
    delete *slot;
    // Cleared here rather than through the Set rule, so that no slot is
    // left pointing at a deleted object when the header's plate changed.
    *slot = nullptr;
    return true;
}

} // namespace

KVRAnalysis::KVRAnalysis(int plateSize)
{
    // Clamped before the cast, since a negative int would become a huge size_t. A size of 0 gives
    // a storage without slots, in which every well is refused.
    const size_t n = static_cast<size_t>(std::max(plateSize, 0));
    m_MCData.assign(n, nullptr);
    m_Reporter.assign(n, nullptr);
    m_SecondReporter.assign(n, nullptr);
    m_MeltingData.assign(n, nullptr);
}

// Each slot is deleted on its own, so an object must come from new and sit in one slot only.
KVRAnalysis::~KVRAnalysis()
{
    DeleteAll(m_MCData);
    DeleteAll(m_Reporter);
    DeleteAll(m_SecondReporter);
    DeleteAll(m_MeltingData);
}

// ---------------------------------------------------------------- storages

int KVR2FileManager::CreateAnalysisStorage(int mode)
{
    const int plateSize = GetPlateSize();
    // A plate size below 1 is handed back to the caller before anything is dropped, so the
    // existing storages survive the failed call.
    if (plateSize < 1)
        return plateSize;
    // The document's own storage goes in either mode, with its objects; pointers got from it
    // earlier end here. Mode 1 makes a new one and leaves the named storages alone. Other modes
    // delete the named storages and leave the own one null, so calls without a plate return false.
    m_pAnalysis.reset();
    if (mode == 1)
        m_pAnalysis = std::make_unique<KVRAnalysis>(plateSize);
    else
        ResetAnalysisMap();
    return plateSize;
}

KVRAnalysis* KVR2FileManager::LookupAnalysisPtr(const CString& name) const
{
    return FindAnalysis(name);
}

KVRAnalysis* KVR2FileManager::FindAnalysis(std::string_view name) const
{
    // Repeated calls for one plate are answered here without building a CString or searching the
    // map. The name is compared each time, so a remembered storage is not returned for another
    // plate.
    if (const auto* last = m_pLastAnalysis.load(std::memory_order_relaxed); last && last->first == name)
        return last->second.get();
    const auto it = m_AnalysisMap.find(CString(name));
    if (it == m_AnalysisMap.end())
        return nullptr;
    // Remembers the address of the map's element, not a copy, so it is good only while that
    // element exists. The atomic lets this const lookup store it while others read it. A failed
    // search leaves the earlier one in place.
    m_pLastAnalysis.store(&*it, std::memory_order_relaxed);
    return it->second.get();
}

void KVR2FileManager::ResetAnalysisMap()
{
    // Comes before the clear, so that FindAnalysis is not left with a pointer to a destroyed
    // element.
    ForgetLastAnalysis();
    m_AnalysisMap.clear();
}

// ---------------------------------------------------------------- multicomponent

bool KVR2FileManager::GetMCDataAt(KVRAnalysis* storage, IKXMCMatrix*& out, int well) const
{
    return GetSlot(storage, &KVRAnalysis::m_MCData, out, well);
}

bool KVR2FileManager::GetMCDataAt(IKXMCMatrix*& out, int well) const
{
    return GetMCDataAt(m_pAnalysis.get(), out, well);
}

bool KVR2FileManager::GetMCDataAt(const char* plate, IKXMCMatrix*& out, int well)
{
    // Tested before the name is used, because a string_view cannot be made from a null pointer.
    if (!plate)
        return GetMCDataAt(out, well);
    KVRAnalysis* storage = FindAnalysis(plate);
    // An unknown plate ends the call before GetSlot runs, so out keeps its earlier value; read it
    // only when the result is true.
    return storage && GetMCDataAt(storage, out, well);
}

bool KVR2FileManager::GetMCDataAt(const CString& plate, IKXMCMatrix*& out, int well)
{
    KVRAnalysis* storage = LookupAnalysisPtr(plate);
    return storage && GetMCDataAt(storage, out, well);
}

bool KVR2FileManager::SetMCDataAt(KVRAnalysis* storage, IKXMCMatrix* data, int well)
{
    // The limit is the plate size of this document's header, for named storages too, whatever size
    // they were made with.
    return SetSlot(storage, &KVRAnalysis::m_MCData, data, well, GetPlateSize());
}

bool KVR2FileManager::SetMCDataAt(IKXMCMatrix* data, int well) { return SetMCDataAt(m_pAnalysis.get(), data, well); }

bool KVR2FileManager::SetMCDataAt(const char* plate, IKXMCMatrix* data, int well)
{
    if (!plate)
        return SetMCDataAt(data, well);
    KVRAnalysis* storage = FindAnalysis(plate);
    return storage && SetMCDataAt(storage, data, well);
}

bool KVR2FileManager::SetMCDataAt(const CString& plate, IKXMCMatrix* data, int well)
{
    KVRAnalysis* storage = LookupAnalysisPtr(plate);
    return storage && SetMCDataAt(storage, data, well);
}

// ---------------------------------------------------------------- reporters

namespace {

// Turns the flag into the array to work on, so the reporter methods below need no branch of their
// own and both arrays follow the same rules.
constexpr std::vector<IKXClippedMatrix*> KVRAnalysis::*ReporterArray(bool second)
{
    return second ? &KVRAnalysis::m_SecondReporter : &KVRAnalysis::m_Reporter;
}

} // namespace

bool KVR2FileManager::GetReporterAt(KVRAnalysis* storage, IKXClippedMatrix*& out, int well, bool second) const
{
    return GetSlot(storage, ReporterArray(second), out, well);
}

bool KVR2FileManager::GetReporterAt(IKXClippedMatrix*& out, int well, bool second) const
{
    return GetReporterAt(m_pAnalysis.get(), out, well, second);
}

bool KVR2FileManager::GetReporterAt(const char* plate, IKXClippedMatrix*& out, int well, bool second)
{
    if (!plate)
        return GetReporterAt(out, well, second);
    KVRAnalysis* storage = FindAnalysis(plate);
    return storage && GetReporterAt(storage, out, well, second);
}

bool KVR2FileManager::GetReporterAt(const CString& plate, IKXClippedMatrix*& out, int well, bool second)
{
    KVRAnalysis* storage = LookupAnalysisPtr(plate);
    return storage && GetReporterAt(storage, out, well, second);
}

bool KVR2FileManager::SetReporterAt(KVRAnalysis* storage, IKXClippedMatrix* data, int well, bool second)
{
    return SetSlot(storage, ReporterArray(second), data, well, GetPlateSize());
}

bool KVR2FileManager::SetReporterAt(IKXClippedMatrix* data, int well, bool second)
{
    return SetReporterAt(m_pAnalysis.get(), data, well, second);
}

bool KVR2FileManager::SetReporterAt(const char* plate, IKXClippedMatrix* data, int well, bool second)
{
    // Null selects the document's own storage, while a name that is not found is refused and does
    // not fall back to it.
    if (!plate)
        return SetReporterAt(data, well, second);
    KVRAnalysis* storage = FindAnalysis(plate);
    return storage && SetReporterAt(storage, data, well, second);
}

bool KVR2FileManager::SetReporterAt(const CString& plate, IKXClippedMatrix* data, int well, bool second)
{
    KVRAnalysis* storage = LookupAnalysisPtr(plate);
    return storage && SetReporterAt(storage, data, well, second);
}

bool KVR2FileManager::RemoveReporterAt(KVRAnalysis* storage, int well, bool second)
{
    // Deletes the matrix, so a pointer got from GetReporterAt for this well and flag must not be
    // used afterwards.
    return RemoveSlot(storage, ReporterArray(second), well);
}

bool KVR2FileManager::RemoveReporterAt(int well, bool second) { return RemoveReporterAt(m_pAnalysis.get(), well, second); }

bool KVR2FileManager::RemoveReporterAt(const char* plate, int well, bool second)
{
    if (!plate)
        return RemoveReporterAt(well, second);
    KVRAnalysis* storage = FindAnalysis(plate);
    return storage && RemoveReporterAt(storage, well, second);
}

bool KVR2FileManager::RemoveReporterAt(const CString& plate, int well, bool second)
{
    KVRAnalysis* storage = LookupAnalysisPtr(plate);
    return storage && RemoveReporterAt(storage, well, second);
}

// ---------------------------------------------------------------- melting points

bool KVR2FileManager::GetMeltingDataAt(IKXMeltingPoints*& out, int well) const
{
    // Melting points are reached only in the document's own storage, without a plate overload.
    // After CreateAnalysisStorage in a mode other than 1 that storage is null, and these three
    // methods return false.
    return GetSlot(m_pAnalysis.get(), &KVRAnalysis::m_MeltingData, out, well);
}

bool KVR2FileManager::SetMeltingDataAt(IKXMeltingPoints* data, int well)
{
    return SetSlot(m_pAnalysis.get(), &KVRAnalysis::m_MeltingData, data, well, GetPlateSize());
}

bool KVR2FileManager::RemoveMeltingDataAt(int well)
{
    return RemoveSlot(m_pAnalysis.get(), &KVRAnalysis::m_MeltingData, well);
}
