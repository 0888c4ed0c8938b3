#include "SimulationDefaults.h"

#include "Util.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kSimulationMode[] = "Simulation Mode";
constexpr char kSimCalibration[] = "SimCalibration.bin";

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

std::string ApplySimulationDefaults()
{
    std::string report;
    if (UserValueMissing(kSimulationMode)) {
        WriteRegistryDWORD(false, kSimulationMode, 1);
        report += "Simulation Mode set to 1\n";
    }
    CString folder;
    GetSystemFolder(11, folder, true);
    const fs::path shipped = fs::path(GetProgramFolder()) / "Simulation" / kSimCalibration;
    std::error_code ec;
    if (!folder.empty() && FolderEmpty(folder) && fs::is_regular_file(shipped, ec)) {
        // Copied beside its place and moved in: never a half file under
        // the name the instrument reads.
        const fs::path target = fs::path(folder) / kSimCalibration;
        const fs::path part = fs::path(folder) / ".SimCalibration.bin.part";
        if (fs::copy_file(shipped, part, fs::copy_options::overwrite_existing, ec)) {
            fs::rename(part, target, ec);
            if (!ec)
                report += "Copied " + shipped.string() + " to " + target.string() + "\n";
        }
        if (ec)
            fs::remove(part, ec);
    }
    return report;
}
