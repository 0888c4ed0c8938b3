/*
 * Forwards tab insertion, arguments unchanged, to the shared orvex::ap helper.
 */
#include "QUPanels.h"

#include "APCells.h"

namespace orvex::qu {

void AddTabToPanel(IPanel* tabs, const char* label, IPanel* panel) { orvex::ap::AddTabToPanel(tabs, label, panel); }

} // namespace orvex::qu
