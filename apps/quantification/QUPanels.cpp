#include "QUPanels.h"

#include "Panel.h"
#include "QUResultsViewer.h"
#include "QUStandardCurveViewer.h"

namespace orvex::qu {

namespace {

// Without a parent window a panel would be a stray top-level one.
bool CanParent(CWnd* parent) { return parent && parent->GetSafeHwnd(); }

// A hidden child of the Results tab panel; the window owns the panel once
// it exists.
IPanel* Made(IPanel* panel, const RECT& r, CWnd* parent)
{
    if (!panel->Create("", WS_CHILD, r, parent, 0xFFFF, nullptr)) {
        delete panel;
        return nullptr;
    }
    return panel;
}

} // namespace

IPanel* CreateStandardCurvePanel(CQUInternal* application, IQZ* qz, const RECT& r, CWnd* parent)
{
    return CanParent(parent) ? Made(new CQUStandardCurveViewer(application, qz), r, parent) : nullptr;
}

IPanel* CreateReportPanel(CQUInternal* application, CXDispatch* shell, const RECT& r, CWnd* parent)
{
    return CanParent(parent) ? Made(new CQUResultsViewer(application, shell), r, parent) : nullptr;
}

void ExportResults(IPanel* report)
{
    if (auto* viewer = dynamic_cast<CQUResultsViewer*>(report))
        viewer->ExportResults();
}

void OpenReportSettings(IPanel* report)
{
    if (auto* viewer = dynamic_cast<CQUResultsViewer*>(report))
        viewer->ShowReportSettings();
}

} // namespace orvex::qu
