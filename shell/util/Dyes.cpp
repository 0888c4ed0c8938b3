// The dye records of the system calibration file.
#include "Util.h"

#include "CalibrationFile.h"

#include <mutex>

namespace {

// Guards g_reader, which one thread may replace while another loads.
std::mutex g_readerMutex;
CalibrationDyeListReader g_reader;

} // namespace

void SetCalibrationDyeListReader(CalibrationDyeListReader reader)
{
    std::lock_guard<std::mutex> lock(g_readerMutex);
    g_reader = std::move(reader);
}

bool LoadCalibrationDyes(CObList& list)
{
    CalibrationDyeListReader reader;
    {
        std::lock_guard<std::mutex> lock(g_readerMutex);
        // A copy is called after the lock is released, so a slow reader holds nobody up and one
        // that sets a new reader does not deadlock.
        reader = g_reader;
    }
    if (!reader)
        reader = [](const CString& path, CObList& out) {
            CDyeList owned;
            const bool any = LoadCalibrationDyeList(path, owned);
            for (auto& e : owned)
                out.push_back(e.release());
            return any;
        };
    CString path;
    GetSystemFolder(11, path, false);
    AppendPath(path, path, GetCalibrationFileName());
    return reader(path, list);
}

// Takes out and deletes the first record of index 0, so repeated calls yield every such name in
// list order. Records of another index stay in the list.
bool TakeDyeListEntry(CObList& list, CString& name)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        auto* entry = dynamic_cast<CDyeListEntry*>(*it);
        if (entry && entry->m_Index == 0) {
            name = entry->m_Name;
            delete entry;
            list.erase(it);
            return true;
        }
    }
    return false;
}

void FreeDyeList(CObList& list) { FreeObList(list); }

void GetCalibratedDyeNames(CStringList& names)
{
    CObList records;
    LoadCalibrationDyes(records);
    CString name;
    while (TakeDyeListEntry(records, name))
        if (IsValidName(name))
            names.push_back(name);
    FreeDyeList(records);
}

// The name must match exactly, case included. Null values only asks whether the record exists; at
// most four are copied, and a larger count leaves the rest of the array as it was.
bool FindDyeListEntry(const CObList& list, const char* name, int index, float* values, int count)
{
    if (!name)
        return false;
    for (CObject* o : list) {
        auto* entry = dynamic_cast<CDyeListEntry*>(o);
        if (!entry || entry->m_Name != name || entry->m_Index != index)
            continue;
        if (values)
            for (int i = 0; i < count && i < 4; ++i)
                values[i] = entry->m_Values[i];
        return true;
    }
    return false;
}
