// A stand-in instrument plug-in. It answers its type only when the caller
// prepared the record as the host does; otherwise 0.
#include "CXDispatch.h"

#include <cstring>

#ifdef PLUGIN_TYPE
extern "C" __attribute__((visibility("default"))) int DCGetInstrumentInfo(TAGINSTINFO* info)
{
    const bool prepared = info->nType == -9999 && info->nVersion == -9999 &&
                          std::strcmp(info->szDescription, "default TAGINSTINFO description: Marten Instrument Plug-in") == 0;
    info->nType = prepared ? PLUGIN_TYPE : 0;
    info->nVersion = 0x0D13190D;
    std::strcpy(info->szDescription, "test plug-in");
    return 0;
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 806; }
#endif
