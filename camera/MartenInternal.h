// What the manager's source files share and nobody else sees.
#pragma once

#include "Util.h"

namespace orvex::camera::detail {

// The caption of the manager's boxes.
constexpr const char* kCaption = "K4Q KVR";

// name joined to folder, or to the user CSV folder when folder is empty.
CString InFolder(const char* folder, const CString& fallback, const char* name);

} // namespace orvex::camera::detail
