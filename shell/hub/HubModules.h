// Plug-in libraries as the hub holds them: opened by absolute path, entry
// points by name, closed when the last holder lets go.
#pragma once

#include "Collections.h"

using HubModule = void*;

// Null when the library cannot be opened (reason, when given, says why).
HubModule HubLoadModule(const CString& path, CString* reason = nullptr);
// Null when the library has no entry point of that name.
void* HubFindEntry(HubModule module, const char* name);
void HubFreeModule(HubModule module);
