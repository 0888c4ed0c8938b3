// The allelic discrimination application object of one document: the
// host's well inspector in marker mode, the tab tree (setup plate,
// instrument, results plate, spectra, report), the default plate-read
// protocol, the "&Analysis" and "Export" menus and their commands, the
// analysis sequence and the plate grid's well cells (tasks, then allele
// values or marker calls).
#pragma once

#include "APCells.h"
#include "APFramework.h"
#include "Collections.h"
#include "OnSelectWell.h"
#include "TProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

class CADAnalysis;
class CADResultsViewer;
class CADViewer;
class IPanel;
struct TAGWELL;

namespace orvex::ad {

// The library's description (TAGAPPINFO) and its resources.
const orvex::ap::ApplicationDescription& Description();

// The text of a call code; "Both" for code 2, "Undetermined" for code 4 and
// every unknown code when unknownText is true, nothing otherwise.
std::string CallText(int call, const CString& alleleX, const CString& alleleY, bool unknownIsUndetermined);

} // namespace orvex::ad

class CADInternal : public CAPInternal {
public:
    CADInternal(CXDispatch* shell, CPresentationGraphics* graphics);
    ~CADInternal() override;

    CXErr CreateApplication() override;

    // Copies the selection when store is set and it is given; answers store.
    virtual BOOL SetSelection(const ONSELECTWELL* selection, BOOL store);

    CADAnalysis* GetAnalysis() const;
    const ONSELECTWELL& GetSelection() const { return m_Selection; }
    int GetDisplayMode() const { return m_nDisplayMode; }

    // The default protocol of a plate read.
    static void Create_TAGTPROTOCOL(TAGTPROTOCOL& protocol);

    // The views, once, on the first initial update with a sized window.
    void CreateViews();
    // The analysis sequence; postReadOnly: the analyse command's data.
    void OnAnalyze(int32_t postReadOnly);

    // The allele X and Y detector names of a marker (X: the detector whose
    // reporter dye sorts later). Both empty, and false, when the document's
    // marker store has no such marker.
    bool GetAlleleNames(const char* marker, CString& alleleX, CString& alleleY);

    CADResultsViewer* m_pResultsViewer = nullptr;
    // The scatter plot's tab.
    CADViewer* m_pViewer = nullptr;
    int32_t m_bViewsCreated = 0;

protected:
    std::vector<std::string> GetTaskNames() const override { return {"Unknown", "NTC"}; }
    int GetApplicationMenuId() const override;
    int GetExportMenuId() const override;
    bool ChecksDisplayItems() const override { return false; }
    void OnInitialUpdate(CWnd* window) override;
    void OnDrawWell(intptr_t cell) override;
    void OnSelectionChanged(const ONSELECTWELL& selection) override;
    void OnReportSettings() override;
    void OnAnalyzeCommand(intptr_t data) override;
    void OnAnalyze() override { OnAnalyze(0); }
    bool OnApplicationCommand(UINT id, intptr_t data) override;

private:
    void DrawCell(const orvex::ap::WellCell& cell, bool printing);
    int FrameCount(int well) const;

    ONSELECTWELL m_Selection{};
    // Whether the menus being loaded are those of a pre-read document.
    mutable bool m_bPreReadMenus = false;
};
