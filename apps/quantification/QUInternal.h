// The absolute quantification application object of one document: its tab
// tree of views, the default thermal protocol of a quantification run, the
// "&Analysis" and "Export" menus and their commands, the analysis sequence
// (engine steps, then the quantification) and the well cells of the host's
// plate grid.
#pragma once

#include "APCells.h"
#include "APFramework.h"
#include "Collections.h"
#include "TProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

class CDC;
class CQUAnalysis;
class IDC;
class IPanel;
struct TAGWELL;

namespace orvex::qu {

// The library's description (TAGAPPINFO) and its resources.
const orvex::ap::ApplicationDescription& Description();

// The call-stack log the start-up steps are traced to.
CString CallStackLogPath();
// Appends one line to it; nothing when it cannot be written.
void Trace(const char* line);

using WellCell = orvex::ap::WellCell;

} // namespace orvex::qu

class CQUInternal : public CAPInternal {
public:
    CQUInternal(CXDispatch* shell, CPresentationGraphics* graphics);
    ~CQUInternal() override;

    CXErr CreateApplication() override;

    // The analysis, null until the first analysis that found a finished run
    // with data.
    CQUAnalysis* GetAnalysis() const;

    // Fills the record with the default protocol of a quantification run.
    static void Create_TAGTPROTOCOL(TAGTPROTOCOL& protocol);

    // The views, once, on the first initial update with a sized window.
    void CreateViews();
    void OnAnalyze() override;
    void RefreshDataFlag() override;

    // The Report tab's results viewer; null before the views (and while
    // the report panel cannot be made).
    IPanel* m_pResultsViewer = nullptr;
    int32_t m_bViewsCreated = 0;

protected:
    std::vector<std::string> GetTaskNames() const override { return {"Unknown", "Standard", "NTC"}; }
    bool ShowsCommandNotHandled() const override { return false; }
    void OnInitialUpdate(CWnd* window) override;
    void OnDrawWell(intptr_t cell) override;
    void OnReportSettings() override;
    bool OnApplicationCommand(UINT id, intptr_t data) override;

    // Appends a tab to a tab panel; nothing for a null tab panel.
    virtual void AddTab(IPanel* tabs, const char* label, IPanel* panel);

private:
    void DrawCell(const orvex::qu::WellCell& cell);
    void PrintCell(const orvex::qu::WellCell& cell);
    // The text of a slot's value line in the results grid; empty for none.
    // data: the well has raw acquisition data; printing: Delta Rn at the
    // matrix's own last cycle.
    std::string ResultText(int well, const TAGWELL& record, int slot, bool data, bool printing);
    int FrameCount(int well) const;
    // Whether the well has a frame yet (a cell's results show only then).
    bool HasFrames(int well) const;
};
