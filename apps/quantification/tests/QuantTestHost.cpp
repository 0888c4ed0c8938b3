/*
 * Answers the requests that the quantification code sends to its document, from plain members that
 * tests can change. The constructor registers the handlers; they hold the host's address and read
 * the members when they run, so a plate, result or flag edited after construction shows in the
 * next answer. The helpers at the end fill that same plate, the results and the file manager.
 * Cycles takes its detector names from the well, so the well's slots have to be filled first.
 */
#include "QuantTestHost.h"

#include "RequestIds.h"

#include <algorithm>
#include <cstring>

namespace qutest {

// The body reads m_Names because the parameter has been moved from. Rows are offset by detector
// index, so a value tells where it came from: detector 1 at cycle index 5 holds 1005.
FakeReporter::FakeReporter(short cycles, std::vector<std::string> detectors)
    : m_Cycles(cycles), m_Names(std::move(detectors))
{
    for (size_t d = 0; d < m_Names.size(); ++d) {
        // A negative count would become a huge size_t, so it is raised to 0 here, while
        // GetCycleCount still reports the number as passed.
        std::vector<float> row(static_cast<size_t>(std::max<short>(cycles, 0)));
        for (size_t c = 0; c < row.size(); ++c)
            row[c] = float(d * 1000 + c);
        m_Values.push_back(std::move(row));
    }
}

CString FakeReporter::GetDetectorName(short i) const
{
    return i >= 0 && size_t(i) < m_Names.size() ? m_Names[size_t(i)] : CString();
}

// Case is ignored, and a null or unknown name gives null. The pointer leads into m_Values, whose
// rows do not change after construction.
float* FakeReporter::GetClippedValuesByProbeName(const char* name)
{
    for (size_t d = 0; d < m_Names.size(); ++d)
        if (name && AnsiCompareNoCase(m_Names[d], name) == 0)
            return m_Values[d].data();
    return nullptr;
}

QuantHost::QuantHost(int plateSize) : plate(plateSize, ""), m_Doc(plateSize)
{
    fileManager = &m_Doc.Manager();
    On(SH_CMD_GETFILEMANAGER, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *reinterpret_cast<KVR2FileManager**>(data) = fileManager;
        return CXErr(0);
    });
    On(SH_CMD_GETPLATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        // As the document answers: the wells both plates have.
        auto* out = reinterpret_cast<TAGPLATE*>(data);
        // Wells count from 1 and the smaller plate bounds the copy: a 384-well caller on a 96-well
        // host gets wells 1 to 96 and keeps its others.
        if (out && out->wells)
            for (int w = 1; w <= std::min(out->wellCount, plate.wellCount); ++w)
                out->wells[size_t(w)] = plate.wells[size_t(w)];
        return CXErr(0);
    });
    On(SH_CMD_LOOKUPRESULTS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        // param is the address of a name pointer, unlike SH_CMD_GETDETECTORBYNAME, where it is the
        // name itself.
        const char* name = param ? *reinterpret_cast<const char* const*>(param) : nullptr;
        auto it = name && answerResults ? results.find(name) : results.end();
        // The answer points into the results map, not to a copy. Map nodes stay put when other
        // detectors are added, so it remains valid until its entry is erased.
        if (data)
            *reinterpret_cast<CAnalysisSettings**>(data) = it == results.end() ? nullptr : &it->second;
        return CXErr(0);
    });
    // Lambdas rather than values, so that the member is read when the lambda runs and not while
    // the constructor does.
    AnswerDataFrom(SH_CMD_GETKX, [this] { return reinterpret_cast<intptr_t>(kx); });
    AnswerDataFrom(SH_CMD_GETQZ, [this] { return reinterpret_cast<intptr_t>(qz); });
    AnswerDataFrom(SH_CMD_GETDC, [this] { return reinterpret_cast<intptr_t>(dc); });
    AnswerDataFrom(SH_CMD_ISRUNFINISHED, [this] { return runFinished; });
    AnswerDataFrom(SH_CMD_GETDATAFLAG, [this] { return dataFlag; });
    AnswerDataFrom(SH_CMD_GETDATAFLAG2, [this] { return dataFlag2; });
    AnswerDataFrom(SH_CMD_GETPLATEGRIDMODE, [this] { return gridMode; });
    AnswerDataFrom(SH_CMD_HASPLATEINFO, [this] { return hasPlateInfo; });
    AnswerDataFrom(SH_CMD_GETCYCLECOUNT, [this] { return cycleCount; });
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
    On(SH_CMD_SETTHERMALPROTOCO, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            protocols.push_back(*reinterpret_cast<const TAGTPROTOCOL*>(data));
        return CXErr(0);
    });
    On(SH_CMD_GETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (param < 1 || param > plate.wellCount || !data)
            return CXErr(-1);
        *reinterpret_cast<TAGWELL*>(data) = plate.wells[size_t(param)];
        return CXErr(0);
    });
    On(SH_CMD_GETWELLSELECTION, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *reinterpret_cast<ONSELECTWELL*>(data) = selection;
        return CXErr(0);
    });
    On(SH_CMD_GETDETECTORBYNAME, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        const char* name = reinterpret_cast<const char*>(param);
        auto it = name ? probes.find(name) : probes.end();
        if (it == probes.end())
            return CXErr(-1);
        // A known name without a destination still succeeds; only an unknown or null name fails.
        if (data)
            *reinterpret_cast<TAGPROBE*>(data) = it->second;
        return CXErr(0);
    });
    ClearWellSelection(selection, plateSize);
    On(SH_CMD_GETPLATEDETECTORS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        if (auto* list = reinterpret_cast<CStringList*>(param))
            for (int w = 1; w <= plate.wellCount; ++w)
                for (int s = 0; s < TAGWELL::kSlots; ++s) {
                    const CString name(ArrayText(plate.wells[size_t(w)].detectorName[s]));
                    // Names already in the caller's list count as duplicates too; new ones follow
                    // in well order, then slot order.
                    if (!name.empty() && std::find(list->begin(), list->end(), name) == list->end())
                        list->push_back(name);
                }
        return CXErr(0);
    });
}

TAGWELL& QuantHost::Slot(int well, int slot, const char* detector, const char* task, float quantity, float ct)
{
    TAGWELL& w = Well(well);
    w.SetDetector(slot, detector);
    w.SetTask(slot, task);
    w.quantity[slot] = quantity;
    SetCt(detector, well, ct);
    return w;
}

void QuantHost::Sample(int well, const char* name) { Well(well).SetSampleName(name); }

// The plate counts wells from 1 but the results from 0, so well 1 is stored under key 0. The first
// Ct of a detector creates its entry.
void QuantHost::SetCt(const char* detector, int well, float ct) { results[detector].SetCt(well - 1, ct); }

void QuantHost::Cycles(int well, short cycles)
{
    std::vector<std::string> names;
    for (int s = 0; s < TAGWELL::kSlots; ++s)
        if (Well(well).detectorName[s][0])
            names.emplace_back(ArrayText(Well(well).detectorName[s]));
    Manager().RemoveReporterAt(well, true);
    auto* matrix = new FakeReporter(cycles, names);
    // The matrix is left to the manager only when it is accepted; a refused one still belongs to
    // this method.
    if (!Manager().SetReporterAt(matrix, well, true))
        delete matrix;
}

void QuantHost::Melting(int well)
{
    Manager().RemoveMeltingDataAt(well);
    auto* points = new FakeMelting;
    if (!Manager().SetMeltingDataAt(points, well))
        delete points;
}

} // namespace qutest
