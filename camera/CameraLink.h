// How the camera reaches its controller: the machine's "Camera Controller"
// settings, and the simulated instrument when they name it.
#pragma once

#include <filesystem>
#include <memory>

namespace orvex::sim {
class SimulatedInstrument;
}

namespace orvex::camera {

// Hands the controller settings to the link and, when they name the
// "simulated" transport, installs the simulated instrument before the first
// start. Answers the folder the link should read its start-up files from.
std::filesystem::path PrepareControllerLink();

// The machine's controller settings name the "simulated" transport.
bool IsSimulatedTransport();

// The simulated instrument the link uses when the settings name it (one is
// made at the first need). Tests install a fresh one; null forgets it.
std::shared_ptr<sim::SimulatedInstrument> SimulatedInstrumentInUse();
void SetSimulatedInstrument(std::shared_ptr<sim::SimulatedInstrument> instrument);

} // namespace orvex::camera
