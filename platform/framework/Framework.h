// The platform layer for windows, dialogs, drawing and printing.
#pragma once

#include "App.h"
#include "Bars.h"
#include "CommandRouting.h"
#include "CommonControls.h"
#include "Controls.h"
#include "DC.h"
#include "DocTemplate.h"
#include "Frame.h"
#include "Menu.h"
#include "Document.h"
#include "Dialog.h"
#include "Dispatch.h"
#include "ModuleScope.h"
#include "ScrollView.h"
#include "WinTypes.h"
#include "Wnd.h"
