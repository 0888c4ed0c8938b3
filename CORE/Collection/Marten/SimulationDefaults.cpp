#include "SimulationDefaults.h"

#include "AtomicFile.h"
#include "Registry.h"
#include "Util.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kSimulationMode[] = "Simulation Mode";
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
