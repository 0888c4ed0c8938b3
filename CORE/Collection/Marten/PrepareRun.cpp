// The way into a run and out of it from the status dialog: the Start and
// Stop buttons, the checks that refuse a run before anything changes, the
// connection to the thermal cycler, and the start and stop requests.
#include "KTCStatusDialog.h"

#include "CXErr.h"
#include "MartenManager.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCSettings.h"
#include "Util.h"

namespace {

const char kPreReadExists[] = "Pre-read data exists, do you want to replace ?";
const char kPostReadExists[] = "Post-read data exists, do you want to replace ?";

} // namespace

bool CKTCStatusDialog::MenuStart()
{
    EnableAnalysisMenuItem(0, "&Analysis", "&Omit Well", true);
    return StartClicked();
}

bool CKTCStatusDialog::MenuStop()
{
    const bool ok = StopClicked();
    // The last argument is the reverse of the result: a refused or failed stop passes true, as
    // MenuStart does.
    EnableAnalysisMenuItem(1, "&Analysis", "&Omit Well", !ok);
    return ok;
}

// Turns the run kind into a start sub-mode, asks about existing pre-read data, and leaves the
// checks and the connection to PrepareRun. Kinds not named in the switch start as real-time runs.
bool CKTCStatusDialog::StartClicked()
{
    int32_t subMode = kStartRealTime;
    switch (m_nMode) {
    case kRunKindPlateRead: subMode = kStartPreRead; break;
    case kRunKindBackground:
    case kRunKindPureDye: subMode = kStartCalibration; break;
    default: break;
    }
    int32_t replace = 0;
    if (m_nMode == kRunKindPlateRead) {
        int pre = 0, post = 0;
        PrePostFlags(pre, post);
        if (pre != 0) {
            if (Box(kPreReadExists, orvex::mb::YESNO | orvex::mb::ICONWARNING) != orvex::IDYES)
                return false;
            // The pre-read goes only once the run can really start: a refusal
            // below keeps it.
            replace = SH_CMD_CLEARACQUISITION;
        }
    }
    // The start command is sent only after PrepareRun has connected to the cycler.
    return PrepareRun(replace) && RequestStartRun(subMode);
}

// Stops the run after a confirmation, except for a plate read, where the button means the
// post-read and goes through PrepareRun and RequestStartRun as a start does.
bool CKTCStatusDialog::StopClicked()
{
    if (m_nMode != kRunKindPlateRead) {
        if (Box("Stop the run? Data collection may be incomplete.", orvex::mb::YESNO) !=
            orvex::IDYES)
            return false;
        return StopRun(true);
    }
    int pre = 0, post = 0;
    PrePostFlags(pre, post);
    // The wells are compared only when pre-read data exists, and an answer of 0 refuses the
    // post-read.
    if (pre != 0 && HostInt(SH_CMD_CHECKPREREADWELLS, 1) == 0) {
        Box("Plate setup is invalid: pre-read data exists\nand the post-read plate has inconsistent collection "
            "parameters.\n\nPlease make sure the plate setup has\nequivalent pre-read and post-read 'use' flags.",
            orvex::mb::OK | orvex::mb::ICONWARNING);
        return false;
    }
    int32_t replace = 0;
    if (post != 0) {
        if (Box(kPostReadExists, orvex::mb::YESNO) != orvex::IDYES)
            return false;
        replace = SH_CMD_STARTACQUISITION;
    }
    return PrepareRun(replace) && RequestStartRun(kStartPostRead);
}

// Goes through the checks first, then connects, and only then sends the caller's replacement
// request (0 means none). True means the cycler is connected and the host was asked to store the
// calibration.
bool CKTCStatusDialog::PrepareRun(int32_t replaceRequest)
{
    orvex::BusyScope wait;
    if (!m_pInstrument || !m_pInstrument->FileManager() || !m_pInstrument->Host())
        return false;
    // A plate read is let through, since its post-read joins a document that may already hold the
    // pre-read. The callers have asked about replacing data by then.
    if (m_nMode != kRunKindPlateRead && HasAcquisitionData()) {
        Box("This document already contains data.", orvex::mb::OK | orvex::mb::ICONWARNING);
        return false;
    }
    if (HostInt(SH_CMD_ISTEMPLATE, 0) == 1) {
        Box("The document is a template and cannot be run.\nPlease save as an KVR document and try again.",
            orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return false;
    }
    // Comes after the template check, so a modified template gets the template message.
    if (HostInt(SH_CMD_ISMODIFIED, 0) == 1) {
        Box("The document must be saved as an KVR document before running the instrument.",
            orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return false;
    }
    // From here on the kind comes from the instrument and not from the dialog's own m_nMode.
    const int32_t kind = m_pInstrument->RunKind();
    // A background run is excused: ProcessReading applies no background data to that kind.
    if (kind != kRunKindBackground && HostInt(SH_CMD_CHECKBACKGROUNDFILE, 0) == -2)
        return false;
    if (kind == kRunKindPureDye && HostInt(SH_CMD_CHECKPUREDYEPLATE, 0) == -8) {
        Box("Plate setup is invalid; some wells have non-dye sample name.\n\nPlease use only valid dye names in "
            "sample name field and try again\t\t\t\t",
            orvex::mb::OK | orvex::mb::ICONWARNING);
        return false;
    }
    if (kind == kRunKindPCR || kind == kRunKindPlateRead) {
        // The host writes its verdict through the pointer. Left at 0, the plate counts as valid.
        int code = 0;
        HostRequest(SH_CMD_CHECKPLATESETUP, reinterpret_cast<intptr_t>(&code), 1);
        if (code != 0) {
            ShowPlateSetupError(code);
            return false;
        }
    }
    if (kind == kRunKindPureDye && m_pInstrument->Camera() && m_pInstrument->Camera()->IsSimulationMode())
        HostRequest(SH_CMD_STOREFIRSTSAMPLENAME);

    SetGeneralStatus("Connecting to instrument...");
    const long result = m_pInstrument->ConnectThermalCycler().GetID();
    if (result == 0) {
        SetGeneralStatus("Successful Connection...", 1000);
        // Existing data is replaced only now, so a failed connection leaves it in the document.
        if (replaceRequest != 0)
            HostRequest(replaceRequest);
        HostRequest(SH_CMD_STORECALIBRATION);
        return true;
    }
    // Boot mode gets its own message because the instrument did answer: the cure is new firmware,
    // not a look at the connection.
    if (result == kErrThermalCyclerBootMode)
        Box("Instrument detected, but new firmware is required.\n\nPlease download new firmware and try again.",
            orvex::mb::OK | orvex::mb::ICONERROR);
    else
        Box(GetCommunicationFailureMessage(), orvex::mb::OK | orvex::mb::ICONERROR);
    SetGeneralStatus("Failed to connect to instrument...", 2000);
    SetGeneralStatus("");
    return false;
}

// Buttons and editor change only once the instrument has accepted the start, so a refusal leaves
// the profile open for editing.
bool CKTCStatusDialog::RequestStartRun(int32_t subMode)
{
    if (!m_pInstrument || m_pInstrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, subMode).GetID() != 0)
        return false;
    // A plate read does not get the running buttons, because its Stop button would ask for a
    // post-read.
    if (m_nMode == kRunKindPlateRead)
        DisableButtons();
    else
        SetRunningButtons();
    if (IInstrumentPanel* panel = m_pInstrument->Panel())
        panel->EnableEditor(false);
    return true;
}

bool CKTCStatusDialog::StopRun(bool userStop)
{
    if (userStop)
        SetGeneralStatus("Stopping Thermal Cycler Method ...");
    // Done before the command goes out, so that the buttons are already off while the stop is
    // being carried out.
    DisableButtons();
    if (!m_pInstrument)
        return false;
    const CXErr result = m_pInstrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, userStop ? 1 : 0);
    // Shows a message only when the result holds an error. The same error makes the method return
    // false.
    result.DisplayMessageIfErr("could not stop run properly", "an error was generated.",
                               "Please verify your connection to instrument and try again.");
    return result.GetID() == 0;
}
