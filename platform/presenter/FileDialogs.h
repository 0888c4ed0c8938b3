// The one builder of file dialog requests. Callers hand over a Windows filter
// string: names and patterns in turn, each ended by a separator ('|' in the
// class library's form, a zero in the system dialog's), the list ended by an
// empty name.
#pragma once

#include "Presenter.h"

#include <vector>

namespace orvex {

// The filters of such a string; null gives none. In the zero-separated form
// the text ends at its first empty name.
std::vector<FileFilter> ParseFileFilter(const char* filter, char separator);

// An open or a save dialog's request. Null texts read as empty, and the
// default extension loses a leading dot.
FileDialogRequest BuildFileDialogRequest(bool open, WindowHandle owner, const char* title, const char* initialFolder,
                                         const char* initialName, const char* filter, char separator,
                                         const char* defaultExtension);

// The file a save dialog writes for a name the person chose with the type
// `filterIndex` of the request's filters showing (-1: none): a name typed
// without an extension takes that type's extension when the type stands for
// one ("*.kvt"), else the request's default extension ("All KVR Files",
// "All Files"). A name with an extension, and every open dialog's name,
// stays as it was chosen.
std::string CompleteSaveName(const FileDialogRequest& request, int filterIndex, const std::string& path);

} // namespace orvex
