#include "SimulationDefaults.h"

#include "AtomicFile.h"
#include "Registry.h"
#include "Util.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kSimulationMode[] = "Simulation Mode";
constexpr char kSimulationScale[] = "SimulationMode Scalar";
constexpr char kSimCalibration[] = "SimCalibration.bin";
// Far above any calibration file: a larger one is not one.
constexpr size_t kCalibrationLimit = 64u << 20;

bool UserValueMissing(const char* name)
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true))
        return true;
    // No stored value answers either default.
    return key.QueryDWORD(name, 0xFFFFFFFEu) == 0xFFFFFFFEu && key.QueryDWORD(name, 0xFFFFFFFDu) == 0xFFFFFFFDu;
}

// The scale as a new reader of the settings finds it (0 when none).
unsigned long StoredScale()
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true))
        return 0;
    return key.QueryDWORD(kSimulationScale, 0);
}

bool FolderEmpty(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it == fs::directory_iterator();
}

} // namespace

std::string ApplySimulationDefaults(std::string* failures)
{
    std::string report, refused;
    if (UserValueMissing(kSimulationMode)) {
        // Said done only when the value reads back as written: a settings
        // file that cannot be saved keeps the program off the simulation.
        CRegistryKey key;
        if (key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false) && key.SetDWORD(kSimulationMode, 1) &&
            !UserValueMissing(kSimulationMode) && IsSimulationModeOn())
            report += "Simulation Mode set to 1\n";
        else
            refused += "Simulation Mode was not set: the user settings " + orvex::HiveFile(HKEY_CURRENT_USER).string() +
                       " cannot be saved\n";
    }
    CString folder;
    GetSystemFolder(11, folder, true);
    const fs::path shipped = fs::path(GetProgramFolder()) / "Simulation" / kSimCalibration;
    std::error_code ec;
    if (!folder.empty() && FolderEmpty(folder) && fs::is_regular_file(shipped, ec)) {
        // Never a half file under the name the instrument reads.
        const fs::path target = fs::path(folder) / kSimCalibration;
        if (orvex::AtomicFile::SaveCopy(shipped, target, kCalibrationLimit))
            report += "Copied " + shipped.string() + " to " + target.string() + "\n";
        else
            refused += "The simulated calibration was not copied to " + target.string() + ": " +
                       orvex::AtomicFile::LastFailure() + "\n";
    }
    if (failures)
        *failures += refused;
    return report;
}

std::string ApplySimulationScale(unsigned long scale, std::string* failures)
{
    std::string refused;
    if (scale < 1 || scale > kMaxSimulationScale) {
        refused = "The simulation scale must be 1 to " + std::to_string(kMaxSimulationScale) + "; nothing was changed\n";
    } else {
        CRegistryKey key;
        if (key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false) &&
            key.SetDWORD(kSimulationScale, static_cast<DWORD>(scale)) && StoredScale() == scale) {
            std::string report = "SimulationMode Scalar set to " + std::to_string(scale) + "\n";
            if (!IsSimulationModeOn())
                report += "Simulation Mode is off: the scale takes effect only on the simulated instrument\n";
            return report;
        }
        refused = "SimulationMode Scalar was not set: the user settings " +
                  orvex::HiveFile(HKEY_CURRENT_USER).string() + " cannot be saved\n";
    }
    if (failures)
        *failures += refused;
    return {};
}

bool ParseSimDefaultsArguments(const std::vector<std::string>& args, unsigned long& scale, std::string& error)
{
    scale = 0;
    std::string value;
    if (args.empty())
        return true;
    if (args.size() == 2 && args[0] == "--scale")
        value = args[1];
    else if (args.size() == 1 && args[0].rfind("--scale=", 0) == 0)
        value = args[0].substr(8);
    else {
        error = "usage: orvex-simdefaults [--scale N]  (N from 1 to " + std::to_string(kMaxSimulationScale) +
                ": the simulated run goes N times faster)";
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long n = value.empty() || value[0] == '-' ? 0 : std::strtoul(value.c_str(), &end, 10);
    if (value.empty() || !end || *end != 0 || errno != 0 || n < 1 || n > kMaxSimulationScale) {
        error = "orvex-simdefaults: the scale \"" + value + "\" is not a whole number from 1 to " +
                std::to_string(kMaxSimulationScale);
        return false;
    }
    scale = n;
    return true;
}
