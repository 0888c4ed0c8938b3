/*
 * Builds the window that holds the profile editor and the status dialog, and passes the
 * instrument's calls on to them. Both children are made while the window is being created, so
 * before that their pointers are null, and the forwarding methods then do nothing or return false.
 * The thermal profile is asked of the host at creation and handed back when the panel is stored.
 * The instrument side makes panels through a factory that must be installed first.
 */
#include "PanelInstrument.h"

#include "InstrumentKTC.h"
#include "KTCStatusDialog.h"
#include "ModuleScope.h"
#include "QZThermalEdit.h"
#include "RequestIds.h"

// Keeps a weak token beside the raw instrument pointer, so that the destructor can tell whether
// the instrument still exists.
CPanelInstrument::CPanelInstrument(CXDispatch* host, CInstrumentKTC* instrument, int runType)
    : m_pHost(host), m_pInstrument(instrument),
      m_instrumentAlive(instrument ? instrument->AliveToken() : std::weak_ptr<int>()), m_nRunType(runType)
{
    // The children need this window as their parent, so they wait for WM_CREATE instead of being
    // made here.
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return OnCreate(); });
}

CPanelInstrument::~CPanelInstrument()
{
    // The instrument posts to its panel from its worker and timers: it must
    // not find this one any more.
    if (m_pInstrument && !m_instrumentAlive.expired())
        m_pInstrument->PanelGone(this);
    // The children go before the panel's own window.
    m_pStatus.reset();
    m_pEditor.reset();
}

LRESULT CPanelInstrument::OnCreate()
{
    ResourceModuleScope resources(kMarten2Module);
    TAGTPROTOCOL profile; // 17 empty stages, ramps 100, Z400 emulation, melting from 60.0 off
    m_pStatus = std::make_unique<CKTCStatusDialog>(m_pHost, m_pInstrument, m_nRunType);
    m_pEditor = std::make_unique<CQZThermalEdit>(m_pHost, m_nRunType != kRunKindPCR, nullptr);
    // Returning -1 from WM_CREATE makes Windows give up the new window, so CreateInstrumentPanel
    // sees a failed creation.
    if (!m_pStatus->Create(IDD_KTC_STATUS, this) || !m_pEditor->Create(this))
        return -1;
    m_pEditor->EnableDissociationControls(m_bDissociation != 0);
    m_pEditor->EnableTCControls(1);

    CRect editor, status;
    // The children keep their own sizes: an editor 600 wide puts the left edge of the status
    // dialog at 600.
    m_pEditor->GetClientRect(&editor);
    m_pStatus->GetClientRect(&status);
    m_pEditor->MoveWindow(0, 0, editor.Width(), editor.Height());
    m_pStatus->MoveWindow(editor.Width(), 0, status.Width(), status.Height());

    // The host fills the local profile through the pointer passed as an integer. With any result
    // other than 0 the editor is not populated from it.
    if (m_pHost && m_pHost->DoCommand(m_pInstrument, SH_CMD_GETTHERMALPROTOCOL, 0,
                                      reinterpret_cast<intptr_t>(&profile))
                           .GetID() == 0)
        m_pEditor->Populate(profile, true);
    return 0;
}

bool CPanelInstrument::Serialize(CXDispatch* host, int storing)
{
    if (!m_pEditor)
        return false;
    // Loading needs no work here, as OnCreate has already fetched the profile from the host.
    if (!storing)
        return true;
    TAGTPROTOCOL profile;
    if (m_pEditor->GetThermalProtocol(profile) && host)
        host->DoCommand(m_pInstrument, SH_CMD_SETTHERMALPROTOCO, 0, reinterpret_cast<intptr_t>(&profile));
    return true;
}

void CPanelInstrument::OnPreparePrinting(CPrintInfo* info)
{
    if (info)
        info->SetMaxPage(1);
}

void CPanelInstrument::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    info->m_DevMode.dmOrientation = DMORIENT_PORTRAIT;
    dc->ResetDC(&info->m_DevMode);
}

void CPanelInstrument::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (m_pEditor && dc)
        m_pEditor->Print(dc, info);
}

void CPanelInstrument::OnEndPrinting(CDC*, CPrintInfo*) {}

// Disabling a parent window also keeps mouse and keyboard input from its children, so the editor
// and status dialog need no calls of their own.
void CPanelInstrument::BeginModalState() { EnableWindow(FALSE); }
void CPanelInstrument::EndModalState() { EnableWindow(TRUE); }

HWND CPanelInstrument::StatusWindow() { return m_pStatus ? m_pStatus->GetSafeHwnd() : nullptr; }

void CPanelInstrument::ProcessStatus(const TCStatusRecord& status, int pollCount, bool busy)
{
    if (m_pStatus)
        m_pStatus->ProcessStatus(status, pollCount, busy);
}

void CPanelInstrument::SetGeneralStatus(const char* text)
{
    if (m_pStatus)
        m_pStatus->SetGeneralStatus(text ? text : "");
}

void CPanelInstrument::SetStateText(const char* text)
{
    if (m_pStatus)
        m_pStatus->SetStateText(text ? text : "");
}

bool CPanelInstrument::GetThermalProtocol(TAGTPROTOCOL& profile)
{
    return m_pEditor && m_pEditor->GetThermalProtocol(profile) != 0;
}

void CPanelInstrument::EnableTCControls(bool enable)
{
    if (m_pEditor)
        m_pEditor->EnableTCControls(enable ? 1 : 0);
}

void CPanelInstrument::EnableEditor(bool enable)
{
    if (m_pEditor && m_pEditor->GetSafeHwnd())
        m_pEditor->EnableWindow(enable ? TRUE : FALSE);
}

void CPanelInstrument::ClearDissociationControls()
{
    m_bDissociation = 0;
    if (!m_pEditor)
        return;
    m_pEditor->EnableDissociationControls(false);
    // Hands the editor its present setting again, so its controls are gone through once more under
    // the new dissociation state without changing that setting.
    m_pEditor->EnableTCControls(m_pEditor->GetControls().m_nTCControlsEnabled);
}

bool CPanelInstrument::IsReady() { return m_pStatus && m_pStatus->IsReady(); }

void CPanelInstrument::SetReady(bool ready)
{
    if (m_pStatus)
        m_pStatus->SetReady(ready);
}

bool CPanelInstrument::Start() { return m_pStatus && m_pStatus->MenuStart(); }
bool CPanelInstrument::Stop() { return m_pStatus && m_pStatus->MenuStop(); }
// Takes the same path as Stop, because for a plate read StopClicked starts the post-read.
bool CPanelInstrument::PostRead() { return m_pStatus && m_pStatus->MenuStop(); }

void CPanelInstrument::DisableDialog()
{
    if (m_pStatus)
        m_pStatus->DisableDialog();
}

CPanelInstrument* CreateInstrumentPanel(CWnd* parent, CXDispatch* host, CInstrumentKTC* instrument, int runType)
{
    auto* panel = new CPanelInstrument(host, instrument, runType);
    CRect area(0, 0, 0, 0);
    if (parent)
        parent->GetClientRect(&area);
    // Without WS_VISIBLE the child window stays hidden. With no parent the area is an empty
    // rectangle.
    if (!panel->Create("Instrument", WS_CHILD, area, parent, 0, nullptr)) {
        delete panel;
        return nullptr;
    }
    // OnCreate makes both objects before it creates either window, so a status dialog that exists
    // means the editor pointer can be followed too.
    if (!panel->StatusDialog() || !panel->StatusDialog()->GetSafeHwnd() || !panel->Editor()->GetSafeHwnd()) {
        // The window goes, and the panel with it.
        panel->DestroyWindow();
        return nullptr;
    }
    return panel;
}

void InstallInstrumentPanel()
{
    SetInstrumentPanelFactory([](CWnd* parent, CXDispatch* host, CInstrumentKTC* instrument, int runType) {
        // The panel has two base classes, so the interface pointer may differ from the object's
        // address and needs this cast. A null panel stays null.
        return static_cast<IInstrumentPanel*>(CreateInstrumentPanel(parent, host, instrument, runType));
    });
}
