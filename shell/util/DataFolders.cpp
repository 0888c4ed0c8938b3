// Opening the shared data folders to every user of the machine, in the safe
// form: folders group-writable and files group-writable, never
// world-writable; the firmware owner-only. Run when an administrator starts
// the program, whose umask and groups must not decide what the lab's users
// may do.
#include "Util.h"

#include "Registry.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using p = fs::perms;

// What a path keeps of its rights: a shared path only gains rights, so that
// the setgid bit and the group rights a lab gave its data folders survive an
// administrator's start (files made in them later stay the lab's); only
// writing by everyone is taken away. An owner-only path keeps only its
// setgid and sticky bits.
p Kept(p old, bool ownerOnly)
{
    if (ownerOnly)
        return old & (p::set_gid | p::sticky_bit);
    return old & ~p::others_write;
}

void Open(const fs::path& folder, p folderMode, p fileMode, bool ownerOnly)
{
    std::error_code ec;
    // A link is passed over: it may lead anywhere.
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (!fs::is_directory(status))
        return;
    fs::permissions(folder, Kept(status.permissions(), ownerOnly) | folderMode, fs::perm_options::replace, ec);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code e;
        const fs::file_status file = entry.symlink_status(e);
        if (e || !fs::is_regular_file(file))
            continue;
        // A data file that runs as its owner or group has no place here.
        const p old = file.permissions() & ~(p::set_uid | p::set_gid | p::sticky_bit);
        fs::permissions(entry.path(), Kept(old, ownerOnly) | fileMode, fs::perm_options::replace, e);
    }
}

} // namespace

void OpenDataFoldersToUsers()
{
    const p shared = p::owner_all | p::group_all | p::others_read | p::others_exec;
    const p sharedFile = p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read;
    const p ownFolder = p::owner_all;
    const p ownFile = p::owner_read | p::owner_write;
    for (int kind : {11, 10, 14, 12, 13, 9}) {
        CString folder;
        if (!GetSystemFolder(kind, folder, false))
            continue;
        if (kind == 14)
            Open(folder.c_str(), ownFolder, ownFile, true);
        else
            Open(folder.c_str(), shared, sharedFile, false);
    }
    Open(orvex::DataRoot() / "Mask", shared, sharedFile, false);
}
