// Where the program, its plug-ins and the user's data live.
#include "Util.h"
#include "UtilInternal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Guards the override below, which is read each time the program's path is needed.
std::mutex g_programMutex;
std::string g_programPathOverride;

// A non-empty override wins; otherwise the path is what the kernel's link to the running program
// says. Empty when that link cannot be read.
std::string ProgramPath()
{
    {
        std::lock_guard<std::mutex> lock(g_programMutex);
        if (!g_programPathOverride.empty())
            return g_programPathOverride;
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

// The first whole folder of that name: "/b/Debug/Main/p" has one at 2,
// "/b/Debugger/p" none.
size_t FindFolder(const std::string& path, const std::string& folder)
{
    const std::string needle = "/" + folder;
    // A partial match only moves the search on: in "/b/Debugger/Debug/p" the hit at 2 is followed
    // by "g", so the next search starts at 3 and finds the whole folder at 11.
    for (size_t pos = path.find(needle); pos != std::string::npos; pos = path.find(needle, pos + 1)) {
        size_t after = pos + needle.size();
        if (after == path.size() || path[after] == '/')
            return pos;
    }
    return std::string::npos;
}

// The install folder: the program's folder, above a build's "Debug" or
// "Release" folder when it runs from one.
std::string InstallFolder()
{
    std::string path = ProgramPath();
    // "/b/Debug/Main/p" is cut at 2 and gives "/b"; "/opt/kvr/p" has neither build folder and is
    // cut at its last slash, giving "/opt/kvr". "Debug" is tried first, wherever a "Release"
    // stands in the path.
    size_t cut = FindFolder(path, "Debug");
    if (cut == std::string::npos)
        cut = FindFolder(path, "Release");
    if (cut == std::string::npos)
        cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

} // namespace

void orvex::util::detail::MakeFolderLevels(const std::string& path, orvex::FolderUse use)
{
    if (!path.empty())
        orvex::MakeFolders(path, use);
}

namespace {

// The by-value folder gathers the result: "/d" with "Plug-ins" and "Instruments" becomes
// "/d/Plug-ins/Instruments". It is both input and output of AppendPath, which allows that.
CString Join(CString folder, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        AppendPath(folder, folder, n);
    return folder;
}

} // namespace

namespace orvex::util {
// An empty path ends the override, and the running program's own path counts again.
void SetProgramPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_programMutex);
    g_programPathOverride = path;
}
} // namespace orvex::util

// True means that the kind is known, not that its folder exists. An unknown kind gives false and
// an empty path.
bool GetSystemFolder(int kind, CString& path, bool create)
{
    const CString root = orvex::DataRoot().string();
    path.clear();
    switch (kind) {
    case 0: path = root; break;
    case 1: path = Join(root, {"kvr"}); break;
    case 2:
    case 4: {
        CString windows;
        // Both kinds lie inside kind 1, so its folder is worked out first, and made first when
        // create is set: kind 2 is "kvr/Temp" under the data root.
        GetSystemFolder(1, windows, create);
        path = Join(windows, {kind == 2 ? "Temp" : "Spooled"});
        break;
    }
    case 5: path = Join(InstallFolder(), {"Plug-ins", "Applications"}); break;
    case 6: path = Join(InstallFolder(), {"Plug-ins", "Instruments"}); break;
    case 7: path = Join(InstallFolder(), {"Plug-ins", "Diagnostics"}); break;
    case 8: path = Join(root, {"Runs"}); break;
    case 9: path = Join(root, {"System Logs"}); break;
    case 10: path = Join(root, {"Templates"}); break;
    case 11: path = Join(root, {"Calibration"}); break;
    case 12:
    case 13: path = Join(root, {"Detectors"}); break;
    case 14: path = Join(root, {"Firmware"}); break;
    default: return false; // 3 and the kinds nobody knows
    }
    if (create) {
        // Plug-ins and firmware are code: only their owner may change them.
        // The data folders are shared by the lab's users.
        if (kind == 14)
            orvex::util::detail::MakeFolderLevels(root);
        const bool code = (kind >= 5 && kind <= 7) || kind == 14;
        orvex::util::detail::MakeFolderLevels(path, code ? orvex::FolderUse::Program : orvex::FolderUse::Shared);
    }
    return true;
}

// The path goes in whole or not at all: "/d/Runs" has 7 characters and needs a size of 8. On
// failure a usable buffer holds an empty string. With create set, the folder is made before the
// size is tested.
bool GetSystemFolder(int kind, char* buffer, size_t size, bool create)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    CString path;
    if (!GetSystemFolder(kind, path, create) || path.size() + 1 > size)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// Asking for this folder also creates it, unlike GetTemplatesFolder, which only names its own.
CString GetSystemLogsFolder()
{
    CString path;
    GetSystemFolder(9, path, true);
    return path;
}

// Unlike InstallFolder this does not climb above a build folder: "/b/Debug/Main/p" gives
// "/b/Debug/Main", not "/b". GetApplicationPlugInFolder builds on it, so in such a build it
// differs from kind 5 of GetSystemFolder.
CString GetProgramFolder()
{
    std::string path = ProgramPath();
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? CString() : path.substr(0, cut);
}

CString GetApplicationPlugInFolder() { return Join(GetProgramFolder(), {"Plug-ins", "Applications"}); }

CString GetTemplatesFolder() { return Join(orvex::DataRoot().string(), {"Templates"}); }

// Simulation has its own file name, so saving a simulated calibration leaves the real one alone.
CString GetCalibrationFileName() { return IsSimulationModeOn() ? "SimCalibration.bin" : "Calibration.bin"; }

void AppendPath(CString& out, const CString& folder, const CString& name)
{
    if (folder.empty()) {
        out = name;
        return;
    }
    // Built in a separate string because out may be the same object as folder or name. Only a
    // missing slash is added; one that begins the name is kept.
    CString joined = folder;
    if (joined.back() != '/')
        joined += '/';
    joined += name;
    out = std::move(joined);
}

// False, with both outputs untouched, when there is no slash or the only one comes first, as in
// "/x".
bool SplitFileName(const CString& path, CString& name, CString& folder)
{
    size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash == 0)
        return false;
    name = path.substr(slash + 1);
    // "a/x" has no folder worth the name; do not leave the caller's old one.
    folder = slash >= 2 ? path.substr(0, slash) : CString();
    return true;
}

// "/d/run.tar.gz" gives folder "/d", title "run.tar" and extension "gz". Without a dot, or with
// only a leading one as in ".cfg", title and extension are not written and the answer is that of
// SplitFileName. A bare "run.cfg" gives true but leaves folder as it was.
bool SplitPath(const CString& path, CString& folder, CString& title, CString& extension)
{
    CString name;
    bool split = SplitFileName(path, name, folder);
    if (!split)
        name = path;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return split;
    title = name.substr(0, dot);
    extension = name.substr(dot + 1);
    return true;
}

bool OpenCFile(std::fstream& file, const CString& path, bool write, bool append, bool raw)
{
    (void)raw; // no text translation on this platform
    // A caller's stream may be set to throw; its failures become false here too.
    try {
        if (file.is_open())
            file.close();
        // After the close, which can itself set the fail bit.
        file.clear();
        std::ios::openmode mode = std::ios::binary;
        if (!write)
            mode |= std::ios::in;
        else if (append)
            mode |= std::ios::in | std::ios::out | std::ios::ate;
        else
            mode |= std::ios::out | std::ios::trunc;
        if (write && append) {
            // Keep what is there, but create the file when it is missing.
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0)
                std::ofstream(path, std::ios::binary | std::ios::app);
        }
        file.open(path, mode);
        if (file.is_open() && write && append)
            file.seekp(0, std::ios::end);
        return file.is_open();
    } catch (...) {
        return false;
    }
}

// Links are followed, so a link to a folder counts as one.
bool IsDirectory(const CString& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A relative name is looked up in the process's current folder, and a name that does not exist
// passes.
bool IsPlainFileEntry(const CString& name)
{
    return !name.empty() && name != "." && name != ".." && !IsDirectory(name);
}
