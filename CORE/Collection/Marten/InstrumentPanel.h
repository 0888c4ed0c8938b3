// What the instrument object needs of its panel and run status dialog. The
// dialogs fill it in through the factory; the instrument never touches
// their widgets.
#pragma once

#include "Z500Simulation.h"

#include <functional>
#include <string>

class CInstrumentKTC;
class CWnd;
class CXDispatch;
class IPanel;
struct TAGTPROTOCOL;
struct HWND__;
using HWND = HWND__*;

class IInstrumentPanel {
public:
    virtual ~IInstrumentPanel() = default;
    // What the host is given (SH_CMD_SETINSTRUMENTPANEL).
    virtual IPanel* AsPanel() = 0;
    // Target of the instrument's posted run messages.
    virtual HWND StatusWindow() = 0;
    // Run status display.
    // busy: the thermal cycler's busy flag as the poll found it (the state
    // the previous poll left).
    virtual void ProcessStatus(const TCStatusRecord& status, int pollCount, bool busy) = 0;
    virtual void SetGeneralStatus(const char* text) = 0;
    virtual void SetStateText(const char* text) = 0;
    // The thermal profile editor.
    virtual bool GetThermalProtocol(TAGTPROTOCOL& profile) = 0;
    virtual void EnableTCControls(bool enable) = 0;
    virtual void EnableEditor(bool enable) = 0;
    virtual void ClearDissociationControls() = 0;
    // The status dialog's state and actions.
    virtual bool IsReady() = 0;
    virtual void SetReady(bool ready) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool PostRead() = 0;
    virtual void DisableDialog() = 0;
};

// Builds the panel window (child of the main window) for a document of the
// run type, allocated with new. The window tree owns it once the creation
// sequence has succeeded; when that sequence fails the instrument deletes
// it. Null: no panel.
using InstrumentPanelFactory =
    std::function<IInstrumentPanel*(CWnd* mainWindow, CXDispatch* host, CInstrumentKTC* instrument, int runType)>;
// Installs the factory (an empty one: none); answers the previous one.
InstrumentPanelFactory SetInstrumentPanelFactory(InstrumentPanelFactory factory);

// Runs the firmware download dialog modally for the instrument with the two
// files it offers (empty: not offered); automatic is 1 when the instrument
// itself found firmware to download at start-up, 0 from the menu.
using FirmwareDialogRunner = std::function<void(CInstrumentKTC* instrument, const std::string& digitalIOFile,
                                                const std::string& thermalCyclerFile, int automatic)>;
// Installs the runner (an empty one: none); answers the previous one.
FirmwareDialogRunner SetFirmwareDialogRunner(FirmwareDialogRunner runner);
