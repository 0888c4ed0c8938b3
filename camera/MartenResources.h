// The library's own resources (not installed).
#pragma once

#include "Dialog.h"

#include <vector>

namespace orvex::camera {
// The module the library's templates are registered under.
inline constexpr const char* kModuleName = "MartenManagerEXT";
std::vector<DialogTemplate> DialogTemplates();
// The image library's warnings through the library's message box (once).
void InstallLibraryHooks();
} // namespace orvex::camera
