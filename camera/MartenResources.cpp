// The library's resources and their registration with the framework.
#include "MartenManager.h"
#include "MartenResources.h"

#include "AOIList.h"
#include "Dialog.h"
#include "MartenMessages.h"
#include "CCDDlgs.h"
#include "DigitalIODlgs.h"
#include "EngineeringDlg.h"
#include "RoiInspectorDlg.h"
#include "ServiceDlg.h"
#include "TiffscopeHost.h"
#include "Wnd.h"

#include <mutex>

namespace orvex::camera {

// Hands the library's dialogs, service menu and warning hook to the framework, and passes posted
// window messages on to it. InitMartenManagerEXTDLL is the entry: it installs the hook, registers
// the tiffscope control, and then registers the templates gathered here under the module name.
std::vector<DialogTemplate> DialogTemplates()
{
    std::vector<DialogTemplate> all;
    for (auto make : {ServiceDialogTemplates, RoiInspectorTemplates, CCDDialogTemplates,
                       DigitalIODialogTemplates, EngineeringTemplates})
        for (DialogTemplate& t : make())
            all.push_back(std::move(t));
    return all;
}

void InstallLibraryHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The hook carries the window as an integer, so it is cast back to a handle for the
        // message box.
        SetAlignmentWarningHook([](intptr_t window, const std::string& text, const std::string& caption) {
            ShowMessageBox(reinterpret_cast<HWND>(window), text.c_str(), caption.c_str(),
                           orvex::mb::OK);
        });
    });
}

} // namespace orvex::camera

void InitMartenManagerEXTDLL()
{
    orvex::camera::InstallLibraryHooks();
    RegisterTiffscopeControl();
    // Keeps a second call from registering the templates and the menu again; the tiffscope
    // registration above runs on every call.
    static std::once_flag once;
    std::call_once(once, [] {
        for (DialogTemplate& t : orvex::camera::DialogTemplates())
            orvex::fw::RegisterDialogTemplate(orvex::camera::kModuleName, std::move(t));
        orvex::camera::RegisterServiceMenu();
    });
}

void orvex::camera::PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    orvex::fw::PostMessage(window, message, wParam, lParam); // a window that has gone gets nothing
}
