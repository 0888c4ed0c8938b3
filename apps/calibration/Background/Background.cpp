// The library's two entry points: all the program sees of it.
#include "BKGInternal.h"

namespace {

CAPInternal* Make(CXDispatch* shell, CPresentationGraphics* graphics) { return new BKGInternal(shell, graphics); }

} // namespace

AP_EXPORT int GetApplicationInfo(TAGAPPINFO* info)
{
    return orvex::ap::FillApplicationInfo(info, orvex::bkg::Description());
}

AP_EXPORT IAP* CreateApplication(CXDispatch* shell)
{
    return orvex::ap::CreateApplicationObject(shell, orvex::bkg::Description(), &Make);
}
