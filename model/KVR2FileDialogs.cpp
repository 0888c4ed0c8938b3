// The document library's open and save dialogs, over the presenter.
#include "KVR2FileManager.h"

#include "FileDialogs.h"

#include <filesystem>

namespace {

bool RunFileDialog(bool open, void* owner, CString& path, CString& folder, const char* filter,
                   const char* initialName, const char* defaultExtension, const CString& title,
                   const char* initialFolder)
{
    // Cleared before the request is built, so a cancelled dialog leaves no old path behind;
    // initialName must therefore not point into path.
    path.clear();
    const orvex::FileDialogRequest request = orvex::BuildFileDialogRequest(
        open, owner, title.c_str(), initialFolder, initialName, filter, '|', defaultExtension);
    const orvex::FileDialogResult result = orvex::Presenter().FileDialog(request);
    // A cancel, an empty list and an empty first name all end alike, with folder untouched.
    if (result.answer != orvex::IDOK || result.paths.empty() || result.paths.front().empty())
        return false;
    path = result.paths.front();
    // A bare name such as "a.kvr" has no parent, so folder keeps its value; "/data/a.kvr" sets it
    // to "/data".
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (!parent.empty())
        folder = parent;
    return true;
}

} // namespace

bool ShowOpenFileDialog(void* owner, CString& path, CString& folder, const char* filter, const char* initialName,
                        const char* defaultExtension, int, const CString& title, const char* initialFolder)
{
    return RunFileDialog(true, owner, path, folder, filter, initialName, defaultExtension, title, initialFolder);
}

// The unnamed int is ignored. Nothing here asks about replacing an existing file; SaveToFile does
// so once this returns true.
bool ShowSaveFileDialog(void* owner, CString& path, CString& folder, const char* filter, const char* initialName,
                        const char* defaultExtension, int, const CString& title, const char* initialFolder)
{
    return RunFileDialog(false, owner, path, folder, filter, initialName, defaultExtension, title, initialFolder);
}
