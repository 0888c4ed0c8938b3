/*
 * Reads the controller settings from the registry, hands them to the link and answers the folder
 * for its start-up files. For the simulated transport it also makes an instrument on first need,
 * installs that instrument's controller in the link and writes the start-up files into a
 * subfolder. The instrument and the record of what was installed are shared state under one mutex.
 */
#include "CameraLink.h"

#include "CcdLink.h"
#include "MartenUtility.h"
#include "SimulatedInstrument.h"

#include <mutex>

namespace orvex::camera {

namespace {

std::mutex g_mutex;
std::shared_ptr<sim::SimulatedInstrument> g_instrument;
std::shared_ptr<usb::ITransport> g_installed;

usb::ControllerSettings ReadControllerSettings()
{
    usb::ControllerSettings s;
    CRegistryKey key;
    const CString path = GetCompanyKey() + "\\Camera Controller";
    // Without the key the defaults of ControllerSettings stand; below, a missing value falls back
    // to its own default in the same way.
    if (!key.Open(HKEY_LOCAL_MACHINE, path.c_str(), false, true))
        return s;
    s.vendorId = static_cast<uint16_t>(key.QueryDWORD("Vendor Id", s.vendorId));
    s.productId = static_cast<uint16_t>(key.QueryDWORD("Product Id", s.productId));
    s.bootVendorId = static_cast<int>(key.QueryDWORD("Boot Vendor Id", DWORD(s.bootVendorId)));
    s.bootProductId = static_cast<int>(key.QueryDWORD("Boot Product Id", DWORD(s.bootProductId)));
    s.interfaceNumber = static_cast<int>(key.QueryDWORD("Interface", DWORD(s.interfaceNumber)));
    s.alternateSetting = static_cast<int>(key.QueryDWORD("Alternate Setting", DWORD(s.alternateSetting)));
    s.bulkTimeoutMs = key.QueryDWORD("Bulk Time-out", s.bulkTimeoutMs);
    s.reenumerationTimeoutMs = key.QueryDWORD("Re-enumeration Time-out", s.reenumerationTimeoutMs);
    if (const char* transport = key.QueryString("Transport", nullptr))
        s.transport = transport;
    return s;
}

} // namespace

bool IsSimulatedTransport() { return ReadControllerSettings().transport == "simulated"; }

std::shared_ptr<sim::SimulatedInstrument> SimulatedInstrumentInUse()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_instrument)
        g_instrument = std::make_shared<sim::SimulatedInstrument>();
    return g_instrument;
}

void SetSimulatedInstrument(std::shared_ptr<sim::SimulatedInstrument> instrument)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_instrument = std::move(instrument);
    // Forgetting the installed transport makes the next PrepareControllerLink install the new
    // instrument's controller.
    g_installed.reset();
}

std::filesystem::path PrepareControllerLink()
{
    const usb::ControllerSettings settings = ReadControllerSettings();
    ccdlink::SetControllerSettings(settings);
    const std::filesystem::path firmware = GetFirmwareFolder();
    if (settings.transport != "simulated")
        return firmware;
    // Called before the lock below is taken: it locks g_mutex itself, and one thread cannot lock a
    // std::mutex twice.
    const std::shared_ptr<sim::SimulatedInstrument> instrument = SimulatedInstrumentInUse();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Installed once: a new transport under a running link would drop
        // its pipes.
        if (g_installed != instrument->Controller()) {
            ccdlink::SetTransport(instrument->Controller());
            // Recorded after SetTransport returns, so a throw there leaves the next call to try
            // again.
            g_installed = instrument->Controller();
        }
    }
    const std::filesystem::path folder = firmware / "Simulated Controller";
    sim::SimulatedInstrument::WriteStartupFiles(folder);
    return folder;
}

} // namespace orvex::camera
