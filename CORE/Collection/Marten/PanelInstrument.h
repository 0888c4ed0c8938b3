// The "Instrument" page of a document window: the thermal profile editor on
// the left, the run status dialog on the right. The instrument object talks
// to it only through its panel interface.
#pragma once

#include "InstrumentPanel.h"
#include "Panel.h"

#include <memory>

class CKTCStatusDialog;
class CQZThermalEdit;

class CPanelInstrument : public IPanel, public IInstrumentPanel {
public:
    CPanelInstrument(CXDispatch* host, CInstrumentKTC* instrument, int runType);
    ~CPanelInstrument() override;

    // ---- the panel ----
    bool Serialize(CXDispatch* host, int storing) override;
    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    // A modal dialog of the program over the panel.
    void BeginModalState();
    void EndModalState();

    // ---- what the instrument needs ----
    IPanel* AsPanel() override { return this; }
    HWND StatusWindow() override;
    void ProcessStatus(const TCStatusRecord& status, int pollCount, bool busy) override;
    void SetGeneralStatus(const char* text) override;
    void SetStateText(const char* text) override;
    bool GetThermalProtocol(TAGTPROTOCOL& profile) override;
    void EnableTCControls(bool enable) override;
    void EnableEditor(bool enable) override;
    void ClearDissociationControls() override;
    bool IsReady() override;
    void SetReady(bool ready) override;
    bool Start() override;
    bool Stop() override;
    bool PostRead() override;
    void DisableDialog() override;

    CKTCStatusDialog* StatusDialog() const { return m_pStatus.get(); }
    CQZThermalEdit* Editor() const { return m_pEditor.get(); }
    bool DissociationAllowed() const { return m_bDissociation != 0; }

private:
    LRESULT OnCreate();

    CXDispatch* m_pHost;
    CInstrumentKTC* m_pInstrument;
    std::weak_ptr<int> m_instrumentAlive;
    int32_t m_nRunType;
    std::unique_ptr<CKTCStatusDialog> m_pStatus;
    std::unique_ptr<CQZThermalEdit> m_pEditor;
    uint8_t m_bDissociation = 1;
};

// Makes the program's instrument tab from this panel (the module installs
// it when the instrument is made).
void InstallInstrumentPanel();
// The panel as a child of parent filling its client area, hidden until the
// tab shows it; null when it cannot be made.
CPanelInstrument* CreateInstrumentPanel(CWnd* parent, CXDispatch* host, CInstrumentKTC* instrument, int runType);
