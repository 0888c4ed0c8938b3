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

// The simulated instrument outlives this module (the camera library keeps
// it), but the hooks hung on it are code of this module: they come off
// before the module's code goes away, or the instrument would call into,
// or destroy through, unmapped code.
struct DetachAtUnload {
    ~DetachAtUnload()
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (const std::shared_ptr<orvex::sim::SimulatedInstrument> instrument = g_attachedTo.lock()) {
            instrument->Controller()->SetRs232Peer(nullptr);
            instrument->Renderer().SetThermalStateProvider(nullptr);
        }
        g_attachedTo.reset();
        g_device.reset();
    }
} g_detachAtUnload;

} // namespace

std::shared_ptr<Z500Device> AttachHardwareFreeCycler()
{
    if (!orvex::camera::IsSimulatedTransport())
        return nullptr;
    const std::shared_ptr<orvex::sim::SimulatedInstrument> instrument = orvex::camera::SimulatedInstrumentInUse();
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_device || g_attachedTo.lock() != instrument) {
        // Each simulated instrument has its own cycler, which starts at the
        // room's temperature: one kept from an instrument before would hand
        // on whatever method it was walking and how hot it left the block.
        g_device = std::make_shared<Z500Device>();
        std::shared_ptr<Z500Device> device = g_device;
        instrument->Controller()->SetRs232Peer(
            [device](const std::vector<uint8_t>& in) { return device->Receive(in); });
        instrument->Renderer().SetThermalStateProvider(
            [device](double& cycle, double& temperature) { device->ThermalState(cycle, temperature); });
        g_attachedTo = instrument;
    }
    return g_device;
}
