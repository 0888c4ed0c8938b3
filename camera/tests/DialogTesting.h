// What the camera dialogs' tests share: the template table (each id with
// its kind and text, inside the dialog, nothing overlapping but what sits
// in a group box) and a click on a spin control's arrow.
#pragma once

#include "Dialog.h"

#include <initializer_list>

namespace cameratest {

struct TemplateRow {
    int id;
    ControlKind kind;
    const char* text; // null: not checked
};

void ExpectTemplate(int dialogId, const char* caption, std::initializer_list<TemplateRow> rows);

// The up or down arrow of the spin control spinId of d.
void ClickSpin(CDialog& d, int spinId, bool up);

} // namespace cameratest
