// The library's resources and their registration with the framework.
#include "MartenManager.h"
#include "MartenResources.h"

#include "Dialog.h"

#include <mutex>

namespace orvex::camera {

std::vector<DialogTemplate> DialogTemplates()
{
    // The camera dialogs add their templates here.
    return {};
}

} // namespace orvex::camera

void InitMartenManagerEXTDLL()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (DialogTemplate& t : orvex::camera::DialogTemplates())
            orvex::fw::RegisterDialogTemplate(orvex::camera::kModuleName, std::move(t));
    });
}
