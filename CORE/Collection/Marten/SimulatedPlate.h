// The simulated instrument's plate for one run when it follows the run
// document: the document's setup laid over the assay's plan, drawn at each
// reading at the cycle and temperature the run worker noted when it asked
// for the reading.
#pragma once

#include "FrameRenderer.h"
#include "PlateModel.h"

#include "Collections.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CXDispatch;
class TAGPLATE;

class SimulatedPlate {
public:
    explicit SimulatedPlate(std::shared_ptr<const orvex::sim::PlateModel> plate);

    const orvex::sim::PlateModel& Plate() const { return *m_plate; }
    // The state the next reading sees (cycles completed, degrees).
    void NoteThermalState(double cycle, double temperature);
    // One reading as the recorded files would give it: every well's three
    // exposures of filters A to D.
    bool Fill(uint32_t* records, int wellCount, int stride) const;

    static constexpr int kExposures[3] = {2000, 1000, 500};

private:
    std::shared_ptr<const orvex::sim::PlateModel> m_plate;
    orvex::sim::FrameRenderer m_renderer;
    std::atomic<double> m_cycle{0.0}, m_temperature{60.0};
};

// The program's own simulation (the machine names no "Simulation Path" of
// recorded files) draws the document's plate; recorded files a lab chose
// are replayed as recorded.
bool SimulationFollowsDocument();

// The plan of the document's assay code ("AllD", "+/- ", else the
// quantification plate).
orvex::sim::PlateLayout LayoutOfAssay(const char* assayCode);

// What the plate's wells say, in well order: their detectors' dyes (asked
// of the host by name), tasks and quantities, their samples, and the
// passive reference (a name that is no dye of the list gives none).
std::vector<orvex::sim::WellHint> PlateHints(CXDispatch* host, const TAGPLATE& plate, const CString& passive);
