// The library's own resources (not installed).
#pragma once

#include "Dialog.h"

#include <vector>

namespace orvex::camera {
// The module the library's templates are registered under.
inline constexpr const char* kModuleName = "MartenManagerEXT";
std::vector<DialogTemplate> DialogTemplates();
} // namespace orvex::camera
