#include "QUPanels.h"

#include "Panel.h"

namespace orvex::qu {

// The standard curve viewer and the results viewer are not built yet: their
// tabs hold no panel, and the export and report settings have nothing to
// act on.
IPanel* CreateStandardCurvePanel(CQUInternal* application, IQZ* qz, const RECT& r, CWnd* parent)
{
    (void)application;
    (void)qz;
    (void)r;
    (void)parent;
    return nullptr;
}

IPanel* CreateReportPanel(CQUInternal* application, CXDispatch* shell, const RECT& r, CWnd* parent)
{
    (void)application;
    (void)shell;
    (void)r;
    (void)parent;
    return nullptr;
}

void ExportResults(IPanel* report) { (void)report; }

void OpenReportSettings(IPanel* report) { (void)report; }

} // namespace orvex::qu
