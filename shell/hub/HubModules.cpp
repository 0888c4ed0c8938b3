/*
 * Passes the hub's load, lookup and free requests on to PlugInModules, which lookup and free do
 * not call for a null module.
 */
#include "HubModules.h"

HubModule HubLoadModule(const CString& path, CString* reason)
{
    CString why;
    HubModule module = orvex::PlugInModules().Open(path, why);
    if (!module && reason)
        *reason = why;
    return module;
}

void* HubFindEntry(HubModule module, const char* name)
{
    return module ? orvex::PlugInModules().Entry(module, name) : nullptr;
}

void HubFreeModule(HubModule module)
{
    if (module)
        orvex::PlugInModules().Close(module);
}
