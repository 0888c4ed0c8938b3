// The platform layer for windows, dialogs, drawing and printing.
#pragma once

#include "CommandRouting.h"
#include "Controls.h"
#include "DC.h"
#include "Document.h"
#include "Dialog.h"
#include "ModuleScope.h"
#include "ScrollView.h"
#include "WinTypes.h"
#include "Wnd.h"
