// File dialogs and the check before a file is written, over the presenter.
#include "Util.h"

#include "FileDialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr size_t kResultBuffer = 2048; // the dialog's whole result, zeros included
constexpr size_t kInitialName = 260;
const char kCaption[] = "K4Q KVR";

// Atomic, so one thread may set the handle while another reads it without a lock. It is null until
// SetMainWindowHandle has run, and a box shown before then gets a null owner.
std::atomic<HWND> g_mainWindow{nullptr};

// "/d/a.txt" gives "a.txt", a path without a slash comes back whole, and one ending in a slash
// gives an empty name.
CString FileNameOf(const CString& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/d/a" gives "/d" and "a" gives an empty string. "/a" gives "/": the root keeps its slash, so
// that it is not taken for a path without a folder.
CString ParentOf(const CString& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? CString() : path.substr(0, slash == 0 ? 1 : slash);
}

int Warn(const std::string& text, unsigned buttons = orvex::mb::OK)
{
    return orvex::Presenter().MessageBox(GetMainWindowHandle(), text, kCaption, buttons | orvex::mb::ICONWARNING);
}

// Links are followed and every failure of stat counts as absence, so a link to nothing is a new
// file to VerifySavePath.
bool Exists(const CString& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

HWND GetMainWindowHandle() { return g_mainWindow.load(); }
void SetMainWindowHandle(HWND window) { g_mainWindow = window; }

// Walks a run of zero-ended names, one per call, until it meets an empty one; path is left alone
// then. An empty folder lets a name through unchanged, which is how full paths pass when the files
// share no folder.
bool NextMultiSelectFile(const char*& cursor, const CString& folder, CString& path)
{
    if (!cursor || !*cursor)
        return false;
    const CString name = cursor;
    // The extra one steps over the name's zero: in "a", 0, "b", 0, 0 the cursor goes from 0 to 2
    // to 4, where the last zero ends the walk.
    cursor += name.size() + 1;
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        path = folder + name;
    else
        path = folder + "/" + name;
    return true;
}

void Beep(unsigned frequency, unsigned milliseconds) { orvex::Presenter().Tone(frequency, milliseconds); }

// The path, folder, name and selection are written only when the answer is true. A cancelled
// dialog and a result too long both give false; only the overflow flag tells them apart.
bool ShowFileDialogEx(HWND owner, CString& path, CString& folder, CString& fileName, const char* filter,
                      const char* initialName, const char* defaultExtension, bool open, const char* title,
                      const char* initialFolder, bool multiple, CStringList* selection, bool* overflow)
{
    if (overflow)
        *overflow = false;
    orvex::FileDialogRequest request = orvex::BuildFileDialogRequest(open, owner, title, initialFolder, initialName,
                                                                     filter, '\0', defaultExtension);
    request.multiSelect = multiple;
    // The min matters: resize alone would pad a shorter name with zeros.
    request.initialName.resize(std::min(request.initialName.size(), kInitialName));

    orvex::FileDialogResult result = orvex::Presenter().FileDialog(request);
    if (result.answer != orvex::IDOK || result.paths.empty())
        return false;
    // A name typed without an extension has the chosen type's, or the
    // default one, already (the presenter completes it).

    if (multiple && selection) {
        // The names come back as the folder and every name, each ended by
        // a zero, and a last zero; what does not fit is an error.
        CString common = ParentOf(result.paths.front());
        // One file from another folder empties the common folder, and the full paths then go into
        // the buffer instead of the names.
        for (const CString& p : result.paths)
            if (ParentOf(p) != common)
                common.clear();
        std::string buffer = common;
        buffer += '\0';
        for (const CString& p : result.paths) {
            buffer += common.empty() ? p : FileNameOf(p);
            buffer += '\0';
        }
        buffer += '\0';
        // Folder "/d" with "a" and "b" counts 8 bytes: 3 for the folder, 2 for each name and 1 for
        // the last zero. This test comes before the selection is touched.
        if (result.overflow || buffer.size() > kResultBuffer) {
            if (overflow)
                *overflow = true;
            return false;
        }
        const char* cursor = buffer.data() + common.size() + 1;
        CString one;
        // Names are appended; what the caller's list held before stays.
        while (NextMultiSelectFile(cursor, common, one))
            selection->push_back(one);
        path = result.paths.front();
        folder = common;
        fileName = FileNameOf(path);
        return true;
    }
    if (result.overflow) {
        if (overflow)
            *overflow = true;
        return false;
    }
    path = result.paths.front();
    fileName = FileNameOf(path);
    // The folder keeps its trailing slash here ("/d/a.txt" gives "/d/"), while the multiple
    // selection above gives "/d".
    folder = path.substr(0, path.size() - fileName.size());
    return true;
}

// No overflow flag is passed on, so a result too long looks like a cancelled dialog to the caller.
bool BrowseForFile(CString& path, const char* title, const char* filter, const char* defaultExtension, bool open)
{
    CString folder, name;
    return ShowFileDialogEx(GetMainWindowHandle(), path, folder, name, filter, nullptr, defaultExtension, open, title,
                            nullptr, false, nullptr);
}

bool VerifySavePath(const CString& path)
{
    static const char kFileDenied[] = "Access to file denied, possible reasons :\n\n(1) File is read-only\n(2) File is "
                                      "open and in use by another application\n(3) The operating system will not grant "
                                      "write permission.";
    static const char kFolderDenied[] = "Access to folder denied, possible reasons :\n\n(1) Folder is read-only\n(2) "
                                        "Folder is locked\n(3) The operating system will not grant write permission.";
    if (IsDirectory(path)) {
        Warn(kFileDenied); // a folder cannot be written as a file
        return false;
    }
    if (!Exists(path)) {
        const CString parent = ParentOf(path);
        // A bare name such as "run.txt" has no parent and would be written in the current folder,
        // so that one is tested.
        const CString folder = parent.empty() ? CString(".") : parent;
        if (!IsDirectory(folder)) {
            Warn("Path does not exist, please select new folder.");
            return false;
        }
        if (!orvex::util::IsWritable(folder)) {
            Warn(kFolderDenied);
            return false;
        }
        return true;
    }
    if (!orvex::util::IsWritable(path)) {
        Warn(kFileDenied);
        return false;
    }
    // Reached only for an existing, writable path that is no folder; any answer but Yes refuses
    // the save.
    return Warn(path + " exists" + "\ndo you want to replace ?", orvex::mb::YESNO) == orvex::IDYES;
}
