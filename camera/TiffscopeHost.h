// The container's side of the image viewer control: a window made of the
// control's class (by a template or by Create), whose operations are calls
// through the control's dispatch table by identifier.
#pragma once

#include "Wnd.h"

#include <cstdint>

class CTiffscope : public CWnd {
public:
    // The control's class, as the service dialogs' templates name it.
    static const char* ClassId();
    // "CTiffscope": the window class made by name at run time.
    static const char* ClassName() { return "CTiffscope"; }

    // Makes the control as a child of parent; FALSE when its class is not
    // registered. The style's visible bit (0x10000000) shows it.
    BOOL Create(const char* windowName, DWORD style, const CRect& rect, CWnd* parent, UINT id);

    void SetMaxImageIntensity(long value);
    BOOL LoadImage(const char* path);
    // The address of a CMNTiffImage of this process; the control copies it
    // at once.
    BOOL CopyImage(intptr_t address);
    BOOL AddMaskFromFile(const char* path);
    long HideMask();

    // The last dispatch call's result (0, or the call's refusal).
    int32_t LastResult() const { return m_lastResult; }

private:
    int32_t m_lastResult = 0;
};

// Registers the control with the classes root and the framework (harmless
// twice); InitMartenManagerEXTDLL calls it.
void RegisterTiffscopeControl();
