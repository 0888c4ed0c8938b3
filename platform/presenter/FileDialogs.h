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

} // namespace orvex
