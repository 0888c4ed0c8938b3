/*
 * Drives the image viewer control from the container's side. Create makes the control's widget and
 * adopts it into this window, and the operations pass through one Invoke helper to the control's
 * dispatch interface. Each operation stores the call's result in m_lastResult, so LastResult
 * refers to the latest one only.
 */
#include "TiffscopeHost.h"

#include "Dispatch.h"
#include "ScrollView.h"
#include "Tiffscope.h"

#include <QWidget>

#include <mutex>

using orvex::fw::DispValue;

namespace {

// Runs during static initialization, so the window class can be made by name from then on.
const CRuntimeClass* const g_class =
    CRuntimeClass::Register(CTiffscope::ClassName(), [] { return static_cast<CWnd*>(new CTiffscope); });

constexpr DWORD kVisible = 0x10000000;

} // namespace

const char* CTiffscope::ClassId() { return orvex::viewer::kControlClassId; }

BOOL CTiffscope::Create(const char* windowName, DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    // An object that already has a window refuses a second one.
    if (GetSafeHwnd())
        return FALSE;
    QWidget* control = orvex::fw::CreateControlByClass(ClassId(), parent ? parent->GetWidget() : nullptr);
    if (!control)
        return FALSE;
    control->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    if (windowName)
        control->setWindowTitle(QString::fromUtf8(windowName));
    AdoptWidget(control, parent, int(id), true);
    if (style & kVisible)
        control->show();
    return TRUE;
}

namespace {

// Looks the dispatch interface up at each call. If the window offers none, the caller gets
// DISP_E_MEMBERNOTFOUND and the result argument stays untouched.
int32_t Invoke(CWnd& wnd, int32_t dispid, uint16_t flags, const std::vector<DispValue>& args, DispValue* result)
{
    orvex::fw::IDispatchControl* control = orvex::fw::DispatchOf(wnd.GetWidget());
    if (!control)
        return orvex::fw::DISP_E_MEMBERNOTFOUND;
    return control->Invoke(dispid, flags, args, result);
}

} // namespace

void CTiffscope::SetMaxImageIntensity(long value)
{
    m_lastResult = Invoke(*this, 5, orvex::fw::DISPATCH_PROPERTYPUT, {DispValue::Long(int32_t(value))}, nullptr);
}

BOOL CTiffscope::LoadImage(const char* path)
{
    DispValue r;
    m_lastResult = Invoke(*this, 10, orvex::fw::DISPATCH_METHOD, {DispValue::String(path ? path : "")}, &r);
    // True needs both a call that went through and a nonzero answer from the control.
    return m_lastResult == 0 && r.number != 0;
}

BOOL CTiffscope::CopyImage(intptr_t address)
{
    DispValue r;
    m_lastResult = Invoke(*this, 11, orvex::fw::DISPATCH_METHOD, {DispValue::Address(address)}, &r);
    return m_lastResult == 0 && r.number != 0;
}

BOOL CTiffscope::AddMaskFromFile(const char* path)
{
    DispValue r;
    m_lastResult = Invoke(*this, 15, orvex::fw::DISPATCH_METHOD, {DispValue::String(path ? path : "")}, &r);
    return m_lastResult == 0 && r.number != 0;
}

long CTiffscope::HideMask()
{
    DispValue r;
    m_lastResult = Invoke(*this, 17, orvex::fw::DISPATCH_METHOD, {}, &r);
    // A refused call also returns 0; LastResult tells it from a 0 the control answered.
    return m_lastResult == 0 ? long(r.number) : 0;
}

void RegisterTiffscopeControl()
{
    (void)g_class;
    DllRegisterServer();
}
