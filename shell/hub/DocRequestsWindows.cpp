// Requests for the document's window: its main panel, layout and plate grid
// (through the program's side of the view), the main frame's menu, the
// Pure Spectra Calibration Manager and the cursors.
#include "CSHDoc.h"

#include "DocRequests.h"
#include "HubView.h"

#include "Frame.h"
#include "KVR2FileManager.h"
#include "Menu.h"
#include "Panel.h"
#include "RequestIds.h"

#include <QCursor>
#include <QGuiApplication>

using namespace orvex::hub;

namespace {

// Carries out requests that touch the document's window, menus and cursor. WindowRequest looks up
// the view, main panel or menu through the request context at the moment a case needs it, and a
// missing one usually turns the request into a no-op. Menu insertion copies the caller's pop-up
// and puts the copy in place of an item found by its title. Cursor changes go through one kept
// override per document, so any number of changes is undone by one restore. This value stands for
// the arrow, which ShapeOf gives for any number it does not list.
constexpr int kArrowCursor = 0;

Qt::CursorShape ShapeOf(int cursor)
{
    switch (cursor) {
    case 186: return Qt::ClosedHandCursor; // locked drag
    case 170: return Qt::OpenHandCursor;   // drag
    case 171: return Qt::SplitHCursor;     // melting temperature
    case 172: return Qt::SizeVerCursor;
    case 176: return Qt::CrossCursor;      // tool
    default: return Qt::ArrowCursor;
    }
}

// A copy of a pop-up's tree that the receiving menu owns: the application
// may destroy its own handle as soon as the request returns.
HMENU CopyPopup(HMENU source)
{
    // The local CMenu owns the new handle until Detach, so an early exit destroys it instead of
    // leaking it.
    CMenu copy;
    if (!copy.CreatePopupMenu())
        return nullptr;
    // If the source handle cannot be resolved, the result is an empty pop-up, not null.
    if (CMenu* from = CMenu::FromHandle(source)) {
        for (const MenuItem& item : from->Items()) {
            if (item.popup) {
                // Nested pop-ups are copied first and then attached to this copy. An item whose
                // pop-up cannot be copied is left out.
                if (HMENU sub = CopyPopup(item.popup))
                    copy.AppendMenu(item.flags | MF_POPUP, reinterpret_cast<uintptr_t>(sub), item.text);
            } else {
                copy.AppendMenu(item.flags, item.id, item.text);
            }
        }
    }
    // Detach gives up ownership, so the caller must attach the handle to a menu or destroy it.
    return copy.Detach();
}

// The position of the item of that text in menu; -1 when none.
int FindItem(CMenu& menu, const CString& text)
{
    for (int i = 0; i < menu.GetMenuItemCount(); ++i)
        if (menu.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION) == text)
            return i;
    return -1;
}

// Replaces the item titled title in menu by a copy of popup; false when
// there is nothing to replace.
bool ReplaceByPopup(CMenu& menu, HMENU popup, const CString& title)
{
    const int at = FindItem(menu, title);
    if (at < 0)
        return false;
    // Copied only once the title has been found, so a missing item leaves nothing to clean up.
    HMENU copy = CopyPopup(popup);
    if (!copy)
        return false;
    if (!menu.ModifyMenu(static_cast<UINT>(at), MF_BYPOSITION | MF_POPUP, reinterpret_cast<uintptr_t>(copy), title)) {
        // The menu did not take the copy, so it still belongs to this function; attaching it to a
        // local CMenu destroys it on return. After a successful change the menu owns it.
        CMenu discard;
        discard.Attach(copy);
        return false;
    }
    return true;
}

void InsertPopup(HMENU bar, CFrameWnd* frame, intptr_t param, intptr_t data,
                 bool insideFile)
{
    HMENU popup = reinterpret_cast<HMENU>(param);
    if (!bar || !frame || !param || !data || !CMenu::IsMenu(popup))
        return;
    CMenu* menu = CMenu::FromHandle(bar);
    if (menu && insideFile) {
        const int file = FindItem(*menu, "&File");
        // Without a "&File" item, or if that item has no submenu, menu becomes null and nothing is
        // inserted.
        menu = file >= 0 ? menu->GetSubMenu(file) : nullptr;
    }
    if (menu && ReplaceByPopup(*menu, popup, TextIn(data)))
        frame->DrawMenuBar();
}

} // namespace

// A document that goes away while its cursor is shown must not leave the override on the
// application.
CSHDoc::KeptCursor::~KeptCursor() { Restore(); }

void CSHDoc::KeptCursor::Set(int shape)
{
    // The cursor before the first change is the one a restore brings back.
    if (kept)
        QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(shape)));
    else
        QGuiApplication::setOverrideCursor(QCursor(ShapeOf(shape)));
    kept = true;
}

void CSHDoc::KeptCursor::Restore()
{
    // The destructor also comes here, possibly when no GUI application exists any more. The flag
    // is cleared either way, and a restore with nothing kept does nothing.
    if (kept && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
    kept = false;
}

void CSHDoc::SetCursorRequest(const RequestContext& ctx, int shape, bool set)
{
    if (!ctx.cursorsAllowed || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (set)
        m_KeptCursor.Set(shape);
    else
        m_KeptCursor.Restore();
}

void CSHDoc::RedrawWellRange(int top, int left, int bottom, int right)
{
    // There is no request context to pass in here, so the current one is looked up.
    if (IHubView* view = FindRequestContext().HubView())
        view->RedrawWellRange(top, left, bottom, right);
}

bool CSHDoc::WindowRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data)
{
    // The windows are looked at only by the requests of this group.
    const auto view = [&ctx] { return ctx.HubView(); };
    const auto mainPanel = [&ctx] {
        IHubView* v = ctx.HubView();
        return v ? v->GetMainPanel() : nullptr;
    };
    const auto menu = [&ctx] { return ctx.Menu() ? CMenu::FromHandle(ctx.Menu()) : nullptr; };
    switch (request) {
    case SH_CMD_SETMAINPANEL:
        if (!data)
            return true;
        if (CSHApp* app = CSHApp::Get()) {
            // A document opened with its data (other than a plate read)
            // only shows them; every other document drives the instrument.
            const bool leaveAlone = param != 0 || (m_bHadDataWhenOpened && m_nRunType != kRunTypePlateRead);
            if (!leaveAlone)
                app->ConnectDocument(this);
            else if (!app->GetConnectedDocument())
                app->SetStatusText(kStatusDisconnected);
        }
        if (view())
            view()->SetMainPanel(reinterpret_cast<IPanel*>(data));
        return true;
    case SH_CMD_POPULATE:
        if (IPanel* panel = mainPanel())
            panel->Populate(static_cast<POPULATE_REASON>(data));
        // Independent of the panel: the view is redrawn at once only for an IsAQ document with an
        // analysis count of at most 1.
        if (view() && IsAQ() && m_nAnalyseCount <= 1)
            view()->RedrawNow();
        return true;
    case SH_CMD_RECALCLAYOUT:
        if (view())
            view()->RecalcLayout();
        return true;
    case SH_CMD_SEARCHID: {
        IPanel* panel = mainPanel();
        PutOut(data, panel ? panel->SearchID(static_cast<int>(param)) : nullptr);
        return true;
    }
    case SH_CMD_SHOWPLATEGRID:
        if (view())
            view()->ShowPlateGrid(static_cast<int>(param), false, 0);
        return true;
    case SH_CMD_SHOWPLATEGRIDFIXED:
        if (view())
            view()->ShowPlateGrid(static_cast<int>(param), true, static_cast<int>(data));
        return true;
    case SH_CMD_HIDEPLATEGRID:
        if (view())
            view()->ShowPlateGrid(0, false, 0);
        return true;
    case SH_CMD_GETPLATEGRIDMODE:
        if (view())
            PutOut(data, view()->GetPlateGridMode());
        return true;
    case SH_CMD_PRINTPLATEGRID:
        if (view() && param && data)
            view()->PrintPlateGrid(reinterpret_cast<CDC*>(param), reinterpret_cast<CPrintInfo*>(data));
        return true;
    case SH_CMD_SETWELLCOLOR:
        // data packs two 16-bit numbers, the high half passed first: 0x00030005 gives 3 and then
        // 5.
        if (view())
            view()->SetWellColor(static_cast<int>(param), static_cast<int>((data >> 16) & 0xFFFF),
                               static_cast<int>(data & 0xFFFF));
        return true;
    case SH_CMD_SELECTWELLRANGE:
        if (view() && data) {
            // data must point at four ints in the order SelectWellRange takes them; their values
            // are not checked here.
            const int* r = reinterpret_cast<const int*>(data);
            view()->SelectWellRange(r[0], r[1], r[2], r[3]);
        }
        return true;
    case SH_CMD_ENABLEMENUITEM:
    case SH_CMD_CHECKMENUITEM:
        if (menu()) {
            const UINT item = static_cast<UINT>(param);
            const UINT flags = static_cast<UINT>(data);
            if (request == SH_CMD_ENABLEMENUITEM)
                menu()->EnableMenuItem(item, flags);
            else
                menu()->CheckMenuItem(item, flags);
            ctx.Frame()->DrawMenuBar();
        }
        return true;
    case SH_CMD_GETMENUSTATE:
        if (menu())
            PutOut(data, static_cast<unsigned>(menu()->GetMenuState(static_cast<UINT>(param), MF_BYCOMMAND)));
        return true;
    case SH_CMD_INSERTMENU:
    case SH_CMD_INSERTFILESUBMENU:
        InsertPopup(ctx.Menu(), ctx.Frame(), param, data, request == SH_CMD_INSERTFILESUBMENU);
        return true;
    case SH_CMD_PUREDYEMANAGER:
    case SH_CMD_PUREDYEWIZARD:
        if (CSHApp* app = CSHApp::Get())
            app->ShowPureDyeManager(this, request == SH_CMD_PUREDYEWIZARD);
        return true;
    case SH_CMD_SETLOCKEDDRAGCURSOR:
    case SH_CMD_SETDRAGCURSOR:
    case SH_CMD_SETMELTCURSOR:
    case SH_CMD_SETCURSOR172:
    case SH_CMD_SETTOOLCURSOR: {
        // Indexed by the distance from the first request, so the five request numbers must stay
        // consecutive and in the order of this table. The melt cursor request, third in the row,
        // has offset 2 and gets 171.
        static constexpr int kCursors[] = {186, 170, 171, 172, 176};
        // Only a data value of exactly 1 sets the cursor; any other value restores the earlier
        // one.
        SetCursorRequest(ctx, kCursors[request - SH_CMD_SETLOCKEDDRAGCURSOR], data == 1);
        return true;
    }
    case SH_CMD_SETARROWCURSOR:
        // The arrow is set as an override too, not by a restore, so it stays until one of the
        // requests above restores the cursor or the document goes away.
        SetCursorRequest(ctx, kArrowCursor, true);
        return true;
    default:
        return false;
    }
}
