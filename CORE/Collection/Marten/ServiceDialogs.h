// The instrument's service dialogs: thermal cycler diagnostics (204),
// function test (208) and firmware download (209), with the plug-in's
// templates and the entry points the instrument object runs them through.
#pragma once

#include <string>

class CInstrumentKTC;
class CWnd;
class MartenManager;
class TCWrapper;

namespace marten2 {

// The module the plug-in's templates are registered under.
inline constexpr const char* kModuleName = "Marten2";
constexpr int IDD_TCZ500_SERVICE = 204;
constexpr int IDD_SELF_TEST = 208;
constexpr int IDD_FIRMWARE_DOWNLOAD = 209;

// Registers the service dialogs' templates once.
void RegisterServiceDialogTemplates();

// Each runs its dialog modally with the plug-in's resources current.
void RunTCZ500ServiceDialog(TCWrapper* cycler, CWnd* parent);
void RunSelfTestDialog(CInstrumentKTC* instrument, MartenManager* camera, TCWrapper* cycler, CWnd* parent);
void RunFirmwareDownloadDialog(CInstrumentKTC* instrument, const std::string& digitalIOFile,
                               const std::string& thermalCyclerFile, int automatic, CWnd* parent);
// Makes the firmware download dialog the instrument's firmware dialog.
void InstallFirmwareDialogRunner();

} // namespace marten2
