// The library's two entry points: all the program sees of it.
#include "QUInternal.h"

namespace {

CAPInternal* Make(CXDispatch* shell, CPresentationGraphics* graphics) { return new CQUInternal(shell, graphics); }

} // namespace

AP_EXPORT int GetApplicationInfo(TAGAPPINFO* info)
{
    return orvex::ap::FillApplicationInfo(info, orvex::qu::Description());
}

AP_EXPORT IAP* CreateApplication(CXDispatch* shell)
{
    return orvex::ap::CreateApplicationObject(shell, orvex::qu::Description(), &Make);
}
