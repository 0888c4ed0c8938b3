// Plug-in libraries as the hub holds them: opened by absolute path through
// the program's one module seam, entry points by name, closed when the last
// holder lets go.
#pragma once

#include "Collections.h"
#include "PlugInModules.h"

using HubModule = orvex::PlugInModule*;

// Null when the library cannot be opened (reason, when given, says why).
HubModule HubLoadModule(const CString& path, CString* reason = nullptr);
// Null when the library has no entry point of that name.
void* HubFindEntry(HubModule module, const char* name);
void HubFreeModule(HubModule module);
