// The instrument without hardware: when the camera controller's transport
// is the simulated one, the thermal cycler behind its RS-232 pass-through
// is simulated too, and the camera's frames follow that cycler's cycles
// and melt.
#include "InstrumentKTC.h"

#include "CameraLink.h"
#include "SimulatedInstrument.h"
#include "Z500Device.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::shared_ptr<Z500Device> g_device;
std::weak_ptr<orvex::sim::SimulatedInstrument> g_attachedTo;

} // namespace

std::shared_ptr<Z500Device> AttachHardwareFreeCycler()
{
    if (!orvex::camera::IsSimulatedTransport())
        return nullptr;
    const std::shared_ptr<orvex::sim::SimulatedInstrument> instrument = orvex::camera::SimulatedInstrumentInUse();
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_device)
        g_device = std::make_shared<Z500Device>();
    if (g_attachedTo.lock() != instrument) {
        std::shared_ptr<Z500Device> device = g_device;
        instrument->Controller()->SetRs232Peer(
            [device](const std::vector<uint8_t>& in) { return device->Receive(in); });
        instrument->Renderer().SetThermalStateProvider(
            [device](double& cycle, double& temperature) { device->ThermalState(cycle, temperature); });
        g_attachedTo = instrument;
    }
    return g_device;
}
