// The quantification application's own panels and what the application
// asks of them: the Standard Curve and Report tabs' panels, and the tab
// panels' AddTab. The panels are made as hidden children of parent with
// the rectangle given; null when they cannot be made.
#pragma once

#include "WinTypes.h"

class CQUInternal;
class CWnd;
class CXDispatch;
class IPanel;
class IQZ;

namespace orvex::qu {

IPanel* CreateStandardCurvePanel(CQUInternal* application, IQZ* qz, const RECT& r, CWnd* parent);
IPanel* CreateReportPanel(CQUInternal* application, CXDispatch* shell, const RECT& r, CWnd* parent);

// The Report panel's results export and report settings.
void ExportResults(IPanel* report);
void OpenReportSettings(IPanel* report);

// Appends a tab to a tab panel made by IQZ::CreateTabPanel; nothing for a
// null tab panel.
void AddTabToPanel(IPanel* tabs, const char* label, IPanel* panel);

} // namespace orvex::qu
