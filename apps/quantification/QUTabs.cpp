#include "QUPanels.h"

#include "Panel.h"

namespace orvex::qu {

void AddTabToPanel(IPanel* tabs, const char* label, IPanel* panel)
{
    (void)label;
    (void)panel;
    if (!tabs)
        return;
}

} // namespace orvex::qu
