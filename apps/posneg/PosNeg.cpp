// The library's two entry points: all the program sees of it.
#include "PMInternal.h"

namespace {

CAPInternal* Make(CXDispatch* shell, CPresentationGraphics* graphics) { return new CPMInternal(shell, graphics); }

} // namespace

AP_EXPORT int GetApplicationInfo(TAGAPPINFO* info)
{
    return orvex::ap::FillApplicationInfo(info, orvex::pm::Description());
}

AP_EXPORT IAP* CreateApplication(CXDispatch* shell)
{
    return orvex::ap::CreateApplicationObject(shell, orvex::pm::Description(), &Make);
}
