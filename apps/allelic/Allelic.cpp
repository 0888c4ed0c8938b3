// The library's two entry points: all the program sees of it.
#include "ADInternal.h"

namespace {

CAPInternal* Make(CXDispatch* shell, CPresentationGraphics* graphics) { return new CADInternal(shell, graphics); }

} // namespace

AP_EXPORT int GetApplicationInfo(TAGAPPINFO* info)
{
    return orvex::ap::FillApplicationInfo(info, orvex::ad::Description());
}

AP_EXPORT IAP* CreateApplication(CXDispatch* shell)
{
    return orvex::ap::CreateApplicationObject(shell, orvex::ad::Description(), &Make);
}
