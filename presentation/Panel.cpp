#include "Panel.h"

#include <QWidget>

#include <atomic>

namespace {

std::atomic<int> g_livePanels{0};

// The panel class, as the window system knows it: redrawn whole on a size
// change, the arrow cursor, a white class background.
constexpr UINT kPanelClassStyle = CS_HREDRAW | CS_VREDRAW;

const CRuntimeClass* PanelClass()
{
    static const CRuntimeClass* cls = CRuntimeClass::Register("IPanel", [] { return new IPanel; });
    return cls;
}

// Registered when the library loads, so that the class is found by name
// before any panel exists.
[[maybe_unused]] const CRuntimeClass* const g_registered = PanelClass();

} // namespace

IPanel::IPanel() : m_strClassName("OrvexPanel:" + std::to_string(kPanelClassStyle))
{
    ++g_livePanels;
    MapMessage(WM_ERASEBKGND, [](WPARAM w, LPARAM) -> LRESULT {
        auto* dc = reinterpret_cast<CDC*>(w);
        if (!dc)
            return 0;
        CRect clip;
        dc->GetClipBox(&clip);
        dc->FillSolidRect(clip, GetSysColor(COLOR_BTNFACE));
        return 1;
    });
    // The mouse gets the default processing only.
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE})
        MapMessage(message, [this, message](WPARAM w, LPARAM l) { return DefWindowProc(message, w, l); });
}

IPanel::~IPanel() { --g_livePanels; }

int IPanel::GetLiveCount() { return g_livePanels; }

const CRuntimeClass* IPanel::GetRuntimeClass() const { return PanelClass(); }

BOOL IPanel::Create(const char* name, DWORD style, const RECT& rect, CWnd* parent, UINT id, CCreateContext*)
{
    m_dwStyle = style;
    if (!CWnd::Create(parent, rect, id, (style & WS_VISIBLE) != 0))
        return FALSE;
    if (QWidget* w = GetWidget()) {
        // Hidden until activated, also when its parent shows later.
        if (!(style & WS_VISIBLE))
            w->hide();
        w->setCursor(Qt::ArrowCursor);
        if (name && *name)
            w->setWindowTitle(QString::fromUtf8(name));
    }
    return TRUE;
}

bool IPanel::Serialize(CXDispatch*, int) { return false; }
void IPanel::OnPreparePrinting(CPrintInfo*) {}
void IPanel::OnBeginPrinting(CDC*, CPrintInfo*) {}
void IPanel::OnPrint(CDC*, CPrintInfo*) {}
void IPanel::OnEndPrinting(CDC*, CPrintInfo*) {}
void IPanel::OnPreparePrintDC(CDC*, CPrintInfo*) {}

bool IPanel::Activate()
{
    if (!Populate(POPULATE_ACTIVATE))
        return false;
    ShowWindow(SW_SHOW);
    return true;
}

void IPanel::Deactivate() { ShowWindow(SW_HIDE); }
void IPanel::OnSelectWell(ONSELECTWELL*, bool) {}
bool IPanel::Populate(POPULATE_REASON) { return true; }
int IPanel::GetHeight(int) { return 0; }
void IPanel::ManageGeometry() {}
CQZGraph* IPanel::GetGraphPtr() { return nullptr; }
IPanel* IPanel::SearchID(int) { return nullptr; }
void IPanel::EnableAnalysis(bool) {}

void IPanel::OnSize(UINT type, int cx, int cy)
{
    DefWindowProc(WM_SIZE, type, MAKELPARAM(cx, cy));
    ManageGeometry();
}

void IPanel::MapOnSize()
{
    MapMessage(WM_SIZE, [this](WPARAM w, LPARAM l) {
        OnSize(static_cast<UINT>(w), GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return LRESULT(0);
    });
}

void IPanel::PostNcDestroy() { delete this; }
