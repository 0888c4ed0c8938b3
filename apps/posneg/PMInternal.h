// The plus/minus application object of one document: its tab tree, the
// default protocol of a plate read, the "&Analysis" and "Export" menus and
// their commands, the analysis sequence (engine steps, then the plus/minus
// calls) and the well cells of the host's plate grid.
#pragma once

#include "APFramework.h"
#include "TProtocol.h"
#include "APCells.h"

#include <cstdint>
#include <string>
#include <vector>

class CPMAnalysis;
class CPMResultsViewer;
class IPanel;
struct TAGWELL;

namespace orvex::pm {

// The library's description (TAGAPPINFO) and its resources.
const orvex::ap::ApplicationDescription& Description();

} // namespace orvex::pm

class CPMInternal : public CAPInternal {
public:
    CPMInternal(CXDispatch* shell, CPresentationGraphics* graphics);
    ~CPMInternal() override;

    CXErr CreateApplication() override;

    // The analysis; made at start-up (or at the first analysis).
    CPMAnalysis* GetAnalysis() const;
    // Copies the selection when asked to; answers store.
    virtual BOOL SetSelection(const ONSELECTWELL* selection, BOOL store);
    const ONSELECTWELL& GetSelection() const { return m_Selection; }

    // Fills the record with the default protocol of a plate read.
    static void Create_TAGTPROTOCOL(TAGTPROTOCOL& protocol);

    // The views, once, on the first initial update with a sized window.
    void CreateViews();
    void OnAnalyze() override;

    // 1 shows the calls in the plate grid, 0 the values.
    int GetDisplayMode() const { return m_nDisplayMode; }

    ONSELECTWELL m_Selection{};
    int32_t m_bViewsCreated = 0;
    // The Report tab; a child window of the Results tab panel, owned by it.
    CPMResultsViewer* m_pResultsViewer = nullptr;

protected:
    std::vector<std::string> GetTaskNames() const override { return {"Unknown", "NTC", "IPC", "IPC+"}; }
    int GetApplicationMenuId() const override { return m_bPreRead ? 131 : 130; }
    int GetExportMenuId() const override { return m_bPreRead ? 144 : 145; }
    bool ChecksDisplayItems() const override { return false; }
    void OnBeforeMenus() override;
    void OnCanAnalyze(intptr_t data) override;
    void OnInitialUpdate(CWnd* window) override;
    void OnDrawWell(intptr_t cell) override;
    void OnSelectionChanged(const ONSELECTWELL& selection) override;
    void OnReportSettings() override;
    bool OnApplicationCommand(UINT id, intptr_t data) override;

private:
    void DrawCell(const orvex::ap::WellCell& cell);
    void PrintCell(const orvex::ap::WellCell& cell);
    // The text right of a slot's box in the results grid; empty for none.
    std::string ResultText(int well, const TAGWELL& record, int slot);
    bool HasRawData(int well) const;

    bool m_bPreRead = false;
};
