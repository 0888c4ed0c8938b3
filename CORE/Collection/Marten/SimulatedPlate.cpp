#include "SimulatedPlate.h"

#include "CXDispatch.h"
#include "MarkerRecord.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <cstring>
#include <string>
#include <string_view>

using orvex::sim::WellHint;
using orvex::sim::WellRole;

SimulatedPlate::SimulatedPlate(std::shared_ptr<const orvex::sim::PlateModel> plate)
    : m_plate(std::move(plate)), m_renderer(m_plate)
{
}

void SimulatedPlate::NoteThermalState(double cycle, double temperature)
{
    m_cycle.store(cycle);
    m_temperature.store(temperature);
}

bool SimulatedPlate::Fill(uint32_t* records, int wellCount, int stride) const
{
    if (!records || wellCount <= 0 || stride < 32)
        return false;
    orvex::sim::FrameRenderer::State state;
    state.cycle = m_cycle.load();
    state.temperature = m_temperature.load();
    const int wells = std::min(wellCount, m_plate->Wells());
    for (int f = 0; f < 4; ++f) {
        state.filter = f;
        for (int e = 0; e < 3; ++e) {
            const int slot = f * 3 + e;
            for (int w = 0; w < wellCount; ++w) {
                uint32_t* record = records + size_t(w) * size_t(stride);
                record[slot] = uint32_t(kExposures[e]);
                record[12 + slot] =
                    w < wells ? uint32_t(m_renderer.WellValue(w, uint32_t(kExposures[e]), state)) : 0u;
            }
        }
    }
    return true;
}

bool SimulationFollowsDocument()
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), false, true))
        return true;
    const char* path = key.QueryString("Simulation Path", "");
    return !path || !*path;
}

orvex::sim::PlateLayout LayoutOfAssay(const char* code)
{
    if (code && std::memcmp(code, "AllD", 4) == 0)
        return orvex::sim::PlateLayout::Genotypes;
    if (code && std::memcmp(code, "+/- ", 4) == 0)
        return orvex::sim::PlateLayout::PlusMinus;
    return orvex::sim::PlateLayout::Quantification;
}

namespace {

uint32_t NameHash(std::string_view name)
{
    uint32_t h = 2166136261u;
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h ? h : 1u;
}

// The reporter and quencher of a detector of the document.
void DetectorDyes(CXDispatch* host, const char* name, int& reporter, int& quencher)
{
    reporter = quencher = -1;
    if (!host)
        return;
    auto probe = std::make_unique<TAGPROBE>();
    host->DoCommand(nullptr, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(name),
                    reinterpret_cast<intptr_t>(probe.get()));
    reporter = orvex::sim::DyeByName(probe->reporter);
    quencher = orvex::sim::DyeByName(probe->quencher);
}

// The plate model's role of a slot's task; -1 for none of them.
int RoleOfTask(const CString& text)
{
    const char* task = TaskDisplayForm(text);
    if (task && std::strcmp(task, kTaskStandard) == 0)
        return int(WellRole::Standard);
    if (task && std::strcmp(task, kTaskUnknown) == 0)
        return int(WellRole::Unknown);
    if (task && std::strcmp(task, kTaskNTC) == 0)
        return int(WellRole::NTC);
    return -1;
}

} // namespace

std::vector<WellHint> PlateHints(CXDispatch* host, const TAGPLATE& plate, const CString& passive)
{
    std::vector<WellHint> hints;
    if (!plate.wells)
        return hints;
    const int reference = passive.empty() ? -2 : orvex::sim::DyeByName(passive);
    for (int n = 1; n <= plate.wellCount; ++n) {
        const TAGWELL& well = plate.wells[size_t(n)];
        WellHint hint;
        int target = -1, control = -1;
        for (int s = 0; s < TAGWELL::kSlots; ++s) {
            if (!well.HasDetector(s))
                continue;
            const char* task = TaskDisplayForm(well.task[s]);
            const bool isControl = task && (std::strcmp(task, kTaskIPC) == 0 || std::strcmp(task, kTaskIPCPlus) == 0);
            if (isControl && control < 0) {
                control = s;
                hint.control = std::strcmp(task, kTaskIPCPlus) == 0 ? 1 : 0;
            } else if (target < 0) {
                target = s;
            } else if (control < 0) {
                control = s; // the second allele of a marker's pair
            }
        }
        if (target < 0 && control < 0) {
            hint.empty = true;
            hints.push_back(hint);
            continue;
        }
        hint.reference = reference;
        if (target >= 0) {
            DetectorDyes(host, well.detectorName[target], hint.reporter, hint.quencher);
            hint.target = NameHash(well.detectorName[target]);
            hint.role = RoleOfTask(well.task[target]);
            if (hint.role == int(WellRole::Standard) && well.quantity[target] > 0.0f)
                hint.quantity = well.quantity[target];
        }
        if (control >= 0) {
            DetectorDyes(host, well.detectorName[control], hint.reporter2, hint.quencher2);
            if (hint.control < 0) {
                hint.role2 = RoleOfTask(well.task[control]);
                if (hint.role2 == int(WellRole::Standard) && well.quantity[control] > 0.0f)
                    hint.quantity2 = well.quantity[control];
            }
        }
        // Replicates: one sample name and task, one amount of template.
        if (well.sampleName[0] != 0) {
            const char* task = TaskDisplayForm(well.task[target >= 0 ? target : control]);
            hint.sample = NameHash(std::string(well.sampleName) + '\t' + (task ? task : ""));
        }
        // A marker's pair: allele X is its first detector, drawn as the
        // plan's second reporter, allele Y its second.
        if (host && well.markerName[0][0] != 0) {
            TAGMARKER marker;
            host->DoCommand(nullptr, SH_CMD_GETWELLMARKER, reinterpret_cast<intptr_t>(well.markerName[0]),
                            reinterpret_cast<intptr_t>(&marker));
            if (!marker.detector1.empty() && !marker.detector2.empty()) {
                DetectorDyes(host, marker.detector1.c_str(), hint.reporter2, hint.quencher2);
                DetectorDyes(host, marker.detector2.c_str(), hint.reporter, hint.quencher);
                hint.target = NameHash(well.markerName[0]);
            }
        }
        hints.push_back(hint);
    }
    return hints;
}
