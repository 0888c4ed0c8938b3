#include "QUPanels.h"

#include "QZTabPanel.h"

namespace orvex::qu {

// The application's tab panels all come from IQZ::CreateTabPanel.
void AddTabToPanel(IPanel* tabs, const char* label, IPanel* panel)
{
    if (tabs)
        static_cast<CQZTabPanel*>(tabs)->AddTab(label, panel);
}

} // namespace orvex::qu
