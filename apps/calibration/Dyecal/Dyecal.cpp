// The library's two entry points: all the program sees of it.
#include "DyecalInternal.h"

namespace {

CAPInternal* Make(CXDispatch* shell, CPresentationGraphics* graphics) { return new DyecalInternal(shell, graphics); }

} // namespace

AP_EXPORT int GetApplicationInfo(TAGAPPINFO* info)
{
    return orvex::ap::FillApplicationInfo(info, orvex::dyecal::Description());
}

AP_EXPORT IAP* CreateApplication(CXDispatch* shell)
{
    return orvex::ap::CreateApplicationObject(shell, orvex::dyecal::Description(), &Make);
}
