/*
 * Answers the requests of the plus/minus application from plain fields that a test fills in. The
 * constructor registers one handler per request, and each handler reads or writes the host's
 * fields when it is called, so a test can change them between requests. Detectors and slots come
 * first, since the readings look up their dyes through them. Matrices and raw readings go into the
 * embedded document, which the application reaches through its file manager.
 */
#include "PMTestHost.h"

#include "RequestIds.h"

namespace pmtest {

void FakeMC::GetDyeName(int i, CString& name) const
{
    // An index out of range yields an empty name instead of failing.
    name = i >= 0 && static_cast<size_t>(i) < m_Rows.size() ? m_Rows[static_cast<size_t>(i)].first : CString();
}

// The pointer leads into the matrix's own row, so it lasts only as long as the matrix, and writes
// through it change the stored readings. An unknown dye gives null.
float* FakeMC::GetDyeValues(const CString& name)
{
    for (auto& row : m_Rows)
        if (row.first == name)
            return row.second.data();
    return nullptr;
}

// One record more than the plate has wells, so that well numbers from 1 index directly: 96 wells
// make 97 records, and 0 is not a well. The handlers capture this, so the host must stay where it
// was built.
PMHost::PMHost(int plateSize) : wells(static_cast<size_t>(plateSize) + 1), m_Doc(plateSize)
{
    ClearWellSelection(selection, plateSize);
    Manager().SetPassiveReference("ROX");
    On(SH_CMD_GETFILEMANAGER, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *reinterpret_cast<KVR2FileManager**>(data) = &Manager();
        return CXErr(0);
    });
    // Hands out a copy of the record, so changes reach the plate only through the set request.
    On(SH_CMD_GETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (param < 1 || static_cast<size_t>(param) >= wells.size() || !data)
            return CXErr(-1);
        *reinterpret_cast<TAGWELL*>(data) = wells[static_cast<size_t>(param)];
        return CXErr(0);
    });
    // A bad well number or null data is ignored and still answered with 0, unlike in the get
    // request.
    On(SH_CMD_SETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (param >= 1 && static_cast<size_t>(param) < wells.size() && data)
            wells[static_cast<size_t>(param)] = *reinterpret_cast<const TAGWELL*>(data);
        return CXErr(0);
    });
    // The name travels as a pointer in param. For an unknown detector the caller's record is left
    // untouched and the answer is still 0.
    On(SH_CMD_GETDETECTORBYNAME, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        const char* name = reinterpret_cast<const char*>(param);
        auto it = name ? probes.find(name) : probes.end();
        if (it != probes.end() && data)
            *reinterpret_cast<TAGPROBE*>(data) = it->second;
        return CXErr(0);
    });
    // While the optional is empty the caller's own value stands; the post-read-only request works
    // the same way.
    On(SH_CMD_GETCONFIDENCE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (confidence && data)
            *reinterpret_cast<CString*>(data) = *confidence;
        return CXErr(0);
    });
    On(SH_CMD_ISPOSTREADONLY, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (postReadOnly && data)
            *reinterpret_cast<int*>(data) = *postReadOnly;
        return CXErr(0);
    });
    // The two flags come back through separate pointers, and either may be null.
    On(SH_CMD_GETPREPOSTFLAGS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (param)
            *reinterpret_cast<int*>(param) = pre;
        if (data)
            *reinterpret_cast<int*>(data) = post;
        return CXErr(0);
    });
    On(SH_CMD_CHECKPLATESETUP, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        if (param)
            *reinterpret_cast<int*>(param) = checkCode;
        return CXErr(0);
    });
    On(SH_CMD_ADDTASK, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            tasks.push_back(*reinterpret_cast<const CString*>(data));
        return CXErr(0);
    });
    AnswerDataFrom(SH_CMD_GETKX, [this] { return reinterpret_cast<intptr_t>(kx); });
    AnswerDataFrom(SH_CMD_GETQZ, [this] { return reinterpret_cast<intptr_t>(qz); });
    AnswerDataFrom(SH_CMD_GETDC, [this] { return reinterpret_cast<intptr_t>(dc); });
    AnswerDataFrom(SH_CMD_HASPREREADDATA, [this] { return hasPreRead; });
    AnswerDataFrom(SH_CMD_HASPLATEINFO, [this] { return hasPlateInfo; });
    AnswerDataFrom(SH_CMD_GETPLATEGRIDMODE, [this] { return gridMode; });
    On(SH_CMD_GETWELLSELECTION, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *reinterpret_cast<ONSELECTWELL*>(data) = selection;
        return CXErr(0);
    });
    // Names are appended in the map's sorted order, not the order in which the test added them.
    On(SH_CMD_GETPLATEDETECTORS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        if (auto* list = reinterpret_cast<CStringList*>(param))
            for (const auto& [name, probe] : probes)
                list->push_back(name);
        return CXErr(0);
    });
}

// A known name is reused, with its reporter and colour overwritten. The reference stays valid as
// more detectors are added, because map entries do not move.
TAGPROBE& PMHost::Detector(const char* name, int32_t color)
{
    TAGPROBE& p = probes[name];
    CopyBounded(p.name, name);
    p.reporter = CString(name) + "-R";
    p.color = color;
    return p;
}

TAGWELL& PMHost::Slot(int well, int slot, const char* detector, const char* task)
{
    // Only a missing detector is made, so one set up earlier keeps its colour.
    if (!probes.count(detector))
        Detector(detector);
    TAGWELL& w = Well(well);
    w.SetDetector(slot, detector);
    w.SetTask(slot, task);
    w.valid = 1;
    return w;
}

void PMHost::Sample(int well, const char* name) { Well(well).SetSampleName(name); }

void PMHost::Matrix(int well, std::vector<std::pair<std::string, std::vector<float>>> rows)
{
    auto* matrix = new FakeMC(std::move(rows));
    // A refused matrix still belongs to this method and is deleted here; an accepted one is left
    // to the document.
    if (!Manager().SetMCDataAt(matrix, well))
        delete matrix;
}

// Call Slot first: the dye names come from the well's detectors. With "T" in slot 0, the pair {0,
// 1} gives the rows ROX {1, 1} and T-R {0, 1}, with cycle 0 the pre-read and cycle 1 the
// post-read.
void PMHost::Reads(int well, const std::vector<std::pair<float, float>>& reporters, float passivePre,
                   float passivePost)
{
    std::vector<std::pair<std::string, std::vector<float>>> rows;
    rows.push_back({"ROX", {passivePre, passivePost}});
    const TAGWELL& w = Well(well);
    for (size_t s = 0; s < reporters.size() && s < TAGWELL::kSlots; ++s) {
        const CString name = w.detectorName[s];
        rows.push_back({probes[name].reporter, {reporters[s].first, reporters[s].second}});
    }
    Matrix(well, std::move(rows));
}

void PMHost::RawData(const std::vector<int>& wellNumbers)
{
    // The raw data block holds only these wells.
    m_Doc.SetWells(std::vector<uint16_t>(wellNumbers.begin(), wellNumbers.end()));
    for (int w : wellNumbers)
        m_Doc.SetReading(0, w, {100, 100, 100, 100});
}

// The flags live in two places, the fields behind the request and the file manager, and are set
// together so that both agree.
void PMHost::Reading(bool preRead, bool postRead)
{
    pre = preRead;
    post = postRead;
    Manager().SetPrePostFlags(preRead, postRead);
}

} // namespace pmtest
