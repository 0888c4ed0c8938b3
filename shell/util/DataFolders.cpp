// Opening the shared data folders to every user of the machine, in the safe
// form: folders group-writable and files group-writable, never
// world-writable; the firmware owner-only. Run when an administrator starts
// the program.
#include "Util.h"

#include "Registry.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void Open(const fs::path& folder, fs::perms folderMode, fs::perms fileMode)
{
    std::error_code ec;
    // A link is passed over: it may lead anywhere.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return;
    fs::permissions(folder, folderMode, fs::perm_options::replace, ec);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code e;
        if (entry.is_regular_file(e) && !entry.is_symlink(e))
            fs::permissions(entry.path(), fileMode, fs::perm_options::replace, e);
    }
}

} // namespace

void OpenDataFoldersToUsers()
{
    using p = fs::perms;
    const p shared = p::owner_all | p::group_all | p::others_read | p::others_exec;
    const p sharedFile = p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read;
    const p ownFolder = p::owner_all;
    const p ownFile = p::owner_read | p::owner_write;
    for (int kind : {11, 10, 14, 12, 13, 9}) {
        CString folder;
        if (!GetSystemFolder(kind, folder, false))
            continue;
        if (kind == 14)
            Open(folder.c_str(), ownFolder, ownFile);
        else
            Open(folder.c_str(), shared, sharedFile);
    }
    Open(orvex::DataRoot() / "Mask", shared, sharedFile);
}
