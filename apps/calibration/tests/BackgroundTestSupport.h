// The background library's resources (menus, report settings template)
// registered once for the tests that use its application object without
// the module's CreateApplication.
#pragma once

#include "BKGInternal.h"

namespace caltest {

inline void RegisterBackgroundResources()
{
    static const bool registered = [] {
        orvex::bkg::Description().registerResources(orvex::ap::ModuleName());
        return true;
    }();
    (void)registered;
}

} // namespace caltest
