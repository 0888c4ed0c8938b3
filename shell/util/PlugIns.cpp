// Matching files in a folder and the search for the instrument plug-in.
#include "Util.h"

#include "CXDispatch.h"
#include "PlugInModules.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// Lists the files of a folder whose names end in a pattern, and uses that list to pick and try out
// an instrument plug-in. A search takes all names at its start and then walks through them, so
// later changes in the folder do not show; the record owns the list and is reset at the end. The
// plug-in search first checks where the folder lies, then chooses one library by name, loads it
// and asks it for its type. The path is handed back only when that type is accepted.
struct CFileSearch {
    std::vector<std::string> names;
    size_t next = 0;
};

void CFileSearchDeleter::operator()(CFileSearch* search) const { delete search; }

namespace {

std::vector<std::string> MatchingFiles(const CString& folder, const CString& pattern)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    // The pattern is a shell glob with a star put before it: ".so" becomes "*.so" and matches
    // "a.so" but, case being significant, not "a.SO".
    const std::string glob = "*" + pattern;
    while (dirent* e = ::readdir(dir)) {
        CString full;
        AppendPath(full, folder, e->d_name);
        const std::string name = e->d_name;
        // Judged by the full path: the working directory is not the folder.
        if (name != "." && name != ".." && ::fnmatch(glob.c_str(), name.c_str(), 0) == 0 && !IsDirectory(full))
            names.push_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end()); // byte order, whatever the file system's
    return names;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Plug-ins are loaded only from below the install folder: never from the
// user's data, whatever folder the caller names.
bool InInstallFolder(const CString& folder)
{
    CString install;
    GetSystemFolder(5, install, false); // <install>/Plug-ins/Applications
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::path(install).parent_path().parent_path(), ec);
    if (ec || base.empty())
        return false;
    fs::path target = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    // Compares step by step, not as text: with base "/opt/app", "/opt/app/x" uses up all of base
    // and passes, while "/opt/app2" differs at its last step. The base folder itself passes too.
    auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (b != base.end())
        return false;
    fs::path data = fs::weakly_canonical(orvex::DataRoot(), ec);
    if (!ec && !data.empty()) {
        auto [d, t2] = std::mismatch(data.begin(), data.end(), target.begin(), target.end());
        if (d == data.end())
            return false;
    }
    return true;
}

} // namespace

int FindFirstMatchingFile(const CString& folder, const CString& pattern, CString& name, FileSearchRecord& record)
{
    record.reset();
    FileSearchRecord search(new CFileSearch);
    search->names = MatchingFiles(folder, pattern);
    if (search->names.empty())
        return 1;
    name = search->names[0];
    search->next = 1;
    record = std::move(search);
    return 0;
}

int FindNextMatchingFile(const CString& folder, const CString& pattern, int ignored, CString& name,
                         FileSearchRecord& record)
{
    (void)folder;
    (void)pattern;
    (void)ignored;
    // At the end the record is given up, so a further call answers 1 again; name keeps the last
    // file found.
    if (!record || record->next >= record->names.size()) {
        record.reset();
        return 1;
    }
    name = record->names[record->next++];
    return 0;
}

bool FindPlugInDll(const CString& folder, CString& name)
{
    FileSearchRecord record;
    CString found;
    if (FindFirstMatchingFile(folder, ".so", found, record) != 0)
        return false;
    CString lower = found;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // A debug build's library is passed over for the next one, whatever
    // that one is called.
    if (EndsWith(lower, "_d.so") || EndsWith(lower, "_debug.so")) {
        // Only one step is taken: "alpha_d.so" and "beta.so" give "beta.so", but "alpha_d.so" and
        // "beta_d.so" give "beta_d.so". A debug library alone in the folder gives nothing.
        if (FindNextMatchingFile(folder, ".so", 0, found, record) != 0)
            return false;
    }
    name = found;
    return true;
}

bool FindInstrumentPlugIn(CString& path, const CString& folder)
{
    CString name;
    if (!InInstallFolder(folder) || !FindPlugInDll(folder, name))
        return false;
    CString full;
    AppendPath(full, fs::absolute(folder).string(), name);
    orvex::IPlugInModules& modules = orvex::PlugInModules();
    CString reason;
    // Holds the library open while getInfo runs and closes it on every return, so the caller gets
    // a path and not a loaded module.
    orvex::ScopedPlugInModule library(modules, modules.Open(full, reason));
    if (!library)
        return false;
    bool accepted = false;
    using GetInfo = int (*)(TAGINSTINFO*);
    if (auto getInfo = reinterpret_cast<GetInfo>(library.Entry("DCGetInstrumentInfo"))) {
        TAGINSTINFO info;
        // Set beforehand so that a plug-in that leaves nType alone is refused: -9999 is none of
        // the accepted types.
        info.nType = -9999;
        info.nVersion = -9999;
        std::memset(info.szDescription, 0, sizeof info.szDescription);
        std::strncpy(info.szDescription, "default TAGINSTINFO description: Marten Instrument Plug-in",
                     sizeof info.szDescription - 1);
        getInfo(&info);
        accepted = info.nType == 806 || info.nType == 807 || info.nType == 808;
    }
    // path is built on folder as the caller gave it, not on the absolute form used for loading,
    // and stays untouched on refusal.
    if (accepted)
        AppendPath(path, folder, name);
    return accepted;
}
