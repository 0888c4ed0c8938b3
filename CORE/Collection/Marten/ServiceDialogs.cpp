#include "ServiceDialogs.h"

#include "InstrumentKTC.h"
#include "ModuleScope.h"
#include "SelfTestDLG.h"
#include "TCFirmwareDownloadDLG.h"
#include "TCZ500ServiceDLG.h"

#include <mutex>

namespace marten2 {

void RegisterServiceDialogTemplates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        orvex::fw::RegisterDialogTemplate(kModuleName, TCZ500ServiceTemplate());
        orvex::fw::RegisterDialogTemplate(kModuleName, SelfTestTemplate());
        orvex::fw::RegisterDialogTemplate(kModuleName, FirmwareDownloadTemplate());
    });
}

void RunTCZ500ServiceDialog(TCWrapper* cycler, CWnd* parent)
{
    RegisterServiceDialogTemplates();
    orvex::fw::ResourceModuleScope scope(kModuleName);
    TCZ500ServiceDLG dialog(cycler, parent);
    dialog.DoModal();
}

void RunSelfTestDialog(CInstrumentKTC* instrument, MartenManager* camera, TCWrapper* cycler, CWnd* parent)
{
    RegisterServiceDialogTemplates();
    const std::unique_ptr<SelfTestCamera> tested = ManagerSelfTestCamera(camera);
    orvex::fw::ResourceModuleScope scope(kModuleName);
    SelfTestDLG dialog(instrument, tested.get(), cycler, parent);
    dialog.DoModal();
}

void RunFirmwareDownloadDialog(CInstrumentKTC* instrument, const std::string& digitalIOFile,
                               const std::string& thermalCyclerFile, int automatic, CWnd* parent)
{
    RegisterServiceDialogTemplates();
    orvex::fw::ResourceModuleScope scope(kModuleName);
    TCFirmwareDownloadDLG dialog(thermalCyclerFile, digitalIOFile, instrument, automatic != 0, parent);
    dialog.DoModal();
}

void InstallFirmwareDialogRunner()
{
    SetFirmwareDialogRunner([](CInstrumentKTC* instrument, const std::string& digitalIOFile,
                               const std::string& thermalCyclerFile, int automatic) {
        RunFirmwareDownloadDialog(instrument, digitalIOFile, thermalCyclerFile, automatic, nullptr);
    });
}

} // namespace marten2
