/*
 * Draws a strip of overlapping tabs and passes a panel's calls on to the panel behind the selected
 * one. A click is matched to a tab by its outline, changes the strip's selection and posts
 * WM_QZ_TABCHANGED; the tab panel then deactivates the old panel, activates the new one and asks
 * the shell for a new layout. Printing, populating and height requests reach the current panel
 * only, while well selections and ID searches also go to hidden ones. Strip and panel list share
 * their indexes, so tabs have to be added through AddTab.
 */
#include "QZTabPanel.h"

#include "RequestIds.h"

namespace {

// The label area leaves this much room on either side of the text.
constexpr int kLabelMargin = 6;
constexpr int kBeamControlId = 1;

// The static local registers the class once, and g_registered forces that at startup. The factory
// passes no host, so a panel made this way asks for no new layout until SetShellDispatch is
// called.
const CRuntimeClass* TabPanelClass()
{
    static const CRuntimeClass* cls = CRuntimeClass::Register("CQZTabPanel", [] { return new CQZTabPanel; });
    return cls;
}

[[maybe_unused]] const CRuntimeClass* const g_registered = TabPanelClass();

CSize Extent(CFont& font, const CString& text)
{
    COffscreenDC measure(1, 1, RGB(255, 255, 255));
    CFont* old = measure.DC().SelectObject(&font);
    // An empty text is measured as a space, so that it still has a line's height.
    const CSize size = measure.DC().GetTextExtent(text.empty() ? CString(" ") : text);
    measure.DC().SelectObject(old);
    return size;
}

} // namespace

// ---- the strip ------------------------------------------------------------

QZTabBeam::QZTabBeam()
{
    // 8 points on the screen, the selected tab's in bold.
    m_NormalFont.CreateFont(-11, 400, "Arial");
    m_SelectedFont.CreateFont(-11, 700, "Arial");
    m_nHeight = Extent(m_NormalFont, "Xg").cy + 8;
    // The slant follows the height in whole pixels: text 14 high gives a strip of 22 and a slant
    // of 5.
    m_nSlant = m_nHeight / 4;
    m_brFrame.CreateSolidBrush(m_clrGrey);
    LoadColors();
    MapMessage(WM_PAINT, [this](WPARAM w, LPARAM) {
        if (auto* dc = reinterpret_cast<CDC*>(w))
            Draw(*dc);
        return LRESULT(0);
    });
    // The paint covers the whole strip.
    MapMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT(1); });
    MapMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) {
        OnLButtonDown(CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));
        return LRESULT(0);
    });
    MapMessage(WM_SYSCOLORCHANGE, [this](WPARAM w, LPARAM l) {
        LoadColors();
        Invalidate();
        return DefWindowProc(WM_SYSCOLORCHANGE, w, l);
    });
}

QZTabBeam::~QZTabBeam() = default;

void QZTabBeam::LoadColors()
{
    m_clrWindowText = GetSysColor(COLOR_WINDOWTEXT);
    m_clrBtnFace = GetSysColor(COLOR_BTNFACE);
    m_clrWindow = GetSysColor(COLOR_WINDOW);
    m_brWindow.CreateSolidBrush(m_clrWindow);
    m_brBtnFace.CreateSolidBrush(m_clrBtnFace);
    m_Pen.CreatePen(PS_SOLID, 1, m_clrWindowText);
}

void QZTabBeam::InsertTab(const CString& label)
{
    Tab tab;
    tab.label = label;
    // Measured in the bold font even though the tab starts unselected, so selecting it moves no
    // neighbour. A label 40 wide gives 40 + 2 x 6 = 52.
    tab.width = Extent(m_SelectedFont, label).cx + 2 * kLabelMargin;
    m_Tabs.push_back(std::move(tab));
    Invalidate();
}

void QZTabBeam::SetCurSel(int index)
{
    if (index < -1 || index >= GetCount() || index == m_nCurrent)
        return;
    m_nCurrent = index;
    Invalidate();
}

CString QZTabBeam::GetTabLabel(int index) const
{
    return index >= 0 && index < GetCount() ? m_Tabs[static_cast<size_t>(index)].label : CString();
}

int QZTabBeam::TabLeft(int index) const
{
    // Neighbours share one slant's width.
    int x = 0;
    // With a slant of 5 and a first tab 52 wide, the second starts at 57, while the first one's
    // outline runs on to 62.
    for (int i = 0; i < index; ++i)
        x += m_Tabs[static_cast<size_t>(i)].width + m_nSlant;
    return x;
}

void QZTabBeam::GetTabRgn(int index, CRgn* rgn) const
{
    if (!rgn || index < 0 || index >= GetCount())
        return;
    const int l = TabLeft(index);
    const int w = m_Tabs[static_cast<size_t>(index)].width;
    // A trapezoid, narrow side up. For l = 0, w = 52, a slant of 5 and a height of 22 the corners
    // are (0,22), (5,0), (57,0) and (62,22).
    const POINT corners[4] = {{l, m_nHeight}, {l + m_nSlant, 0}, {l + m_nSlant + w, 0}, {l + w + 2 * m_nSlant, m_nHeight}};
    rgn->CreatePolygonRgn(corners, 4, ALTERNATE);
}

int QZTabBeam::TabFromPoint(CPoint p) const
{
    CRgn rgn;
    // Where two outlines overlap, the hit must go to the tab seen on top, so the tests run in the
    // reverse of Draw's order, the current tab first.
    if (m_nCurrent >= 0) {
        GetTabRgn(m_nCurrent, &rgn);
        if (rgn.PtInRegion(p.x, p.y))
            return m_nCurrent;
    }
    // The later tab of two lies over the earlier.
    for (int i = GetCount() - 1; i >= 0; --i) {
        GetTabRgn(i, &rgn);
        if (i != m_nCurrent && rgn.PtInRegion(p.x, p.y))
            return i;
    }
    return -1;
}

void QZTabBeam::OnLButtonDown(CPoint p)
{
    const int hit = TabFromPoint(p);
    if (hit < 0 || hit == m_nCurrent)
        return;
    SetCurSel(hit);
    // Posted, not sent, so the switch of panels starts only after this handler has returned.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_QZ_TABCHANGED, static_cast<WPARAM>(hit), 0);
}

void QZTabBeam::Draw(CDC& screen)
{
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    // Drawn off the screen first, then copied in one go.
    COffscreenDC off(client.Width(), client.Height(), m_clrBtnFace);
    CDC& dc = off.DC();
    // The sheet's upper edge, which the current tab breaks.
    dc.FillSolidRect(CRect(0, m_nHeight - 1, client.Width(), m_nHeight), m_clrGrey);
    for (int i = 0; i < GetCount(); ++i)
        if (i != m_nCurrent)
            DrawTab(dc, i, false);
    if (m_nCurrent >= 0)
        DrawTab(dc, m_nCurrent, true);
    screen.DrawImage(0, 0, off.Image());
}

void QZTabBeam::DrawTab(CDC& dc, int index, bool current)
{
    const Tab& tab = m_Tabs[static_cast<size_t>(index)];
    const int l = TabLeft(index);
    const int r = l + tab.width + 2 * m_nSlant;
    CRgn rgn;
    GetTabRgn(index, &rgn);
    if (m_bOwnDraw) {
        dc.FillRgn(&rgn, current ? &m_brWindow : &m_brBtnFace);
        dc.FrameRgn(&rgn, &m_brFrame, 1, 1);
        if (current) {
            // Opens the lower edge between the frame's two ends, so the tab runs into the sheet
            // without a line.
            dc.FillSolidRect(CRect(l + 2, m_nHeight - 1, r - 2, m_nHeight), m_clrWindow);
            CPen* old = dc.SelectObject(&m_Pen);
            dc.MoveTo(l + m_nSlant + tab.width, 0);
            dc.LineTo(r, m_nHeight);
            dc.SelectObject(old);
        }
    } else {
        // Plain tabs: boxes of the label's width.
        const CRect box(l, 0, r, m_nHeight);
        dc.FillSolidRect(box, current ? m_clrWindow : m_clrBtnFace);
        dc.FrameRect(box, &m_brFrame);
    }
    CFont& font = current ? m_SelectedFont : m_NormalFont;
    CFont* oldFont = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_clrWindowText);
    const int textHeight = dc.GetTextExtent(tab.label.empty() ? CString(" ") : tab.label).cy;
    const int top = (m_nHeight - textHeight) / 2;
    // The label area starts after the left slant and already includes the margins, so centring the
    // text keeps them equal.
    CRect text(l + m_nSlant, top, l + m_nSlant + tab.width, top + textHeight);
    dc.DrawText(tab.label, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(oldFont);
}

// ---- the panel ------------------------------------------------------------

CQZTabPanel::CQZTabPanel(CXDispatch* host) : m_pShell(host)
{
    m_TabBeam.m_bOwnDraw = 1;
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) {
        CRect client;
        GetClientRect(&client);
        client.bottom = client.top + m_TabBeam.GetHeight();
        return m_TabBeam.Create(this, client, kBeamControlId, true) ? LRESULT(0) : LRESULT(-1);
    });
    MapMessage(WM_SIZE, [this](WPARAM w, LPARAM l) {
        OnSize(static_cast<UINT>(w), GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return LRESULT(0);
    });
    MapMessage(WM_QZ_TABCHANGED, [this](WPARAM, LPARAM) {
        OnTabChanged();
        return LRESULT(1);
    });
}

CQZTabPanel::~CQZTabPanel() = default;

const CRuntimeClass* CQZTabPanel::GetRuntimeClass() const { return TabPanelClass(); }

IPanel* CQZTabPanel::Current() const
{
    // Null stands both for no tab and for a tab added without a panel, so callers have to test the
    // result.
    return m_nCurrentTab >= 0 && m_nCurrentTab < m_nTabCount ? m_Panels[static_cast<size_t>(m_nCurrentTab)]
                                                              : nullptr;
}

IPanel* CQZTabPanel::GetTabPanel(int index) const
{
    return index >= 0 && index < m_nTabCount ? m_Panels[static_cast<size_t>(index)] : nullptr;
}

// The panel is only pointed to and is not deleted here, so it must outlive its use by this
// container. The first tab is selected without a message and without activating its panel; that
// waits for Activate.
void CQZTabPanel::AddTab(const char* label, IPanel* panel)
{
    m_TabBeam.InsertTab(label ? CString(label) : CString());
    m_Panels.push_back(panel);
    ++m_nTabCount;
    if (m_nCurrentTab < 0) {
        m_nCurrentTab = 0;
        m_TabBeam.SetCurSel(0);
    }
}

CQZGraph* CQZTabPanel::GetCurrentGraph()
{
    IPanel* p = Current();
    return p ? p->GetGraphPtr() : nullptr;
}

void CQZTabPanel::RecalcLayout()
{
    if (m_pShell)
        m_pShell->DoCommand(nullptr, SH_CMD_RECALCLAYOUT, 0, 0);
}

void CQZTabPanel::OnTabChanged()
{
    const int next = m_TabBeam.GetCurSel();
    if (m_nTabCount == 0 || next < 0 || next >= m_nTabCount)
        return;
    // The old panel has to be deactivated before the index moves, since Current() goes by it. The
    // layout comes last, so that heights are asked of the new panel.
    if (IPanel* old = Current())
        old->Deactivate();
    m_nCurrentTab = next;
    if (IPanel* now = Current())
        now->Activate();
    RecalcLayout();
}

// The printing calls go to the current panel alone and do nothing without one. A nested tab panel
// hands them down again to its own current tab.
void CQZTabPanel::OnPreparePrinting(CPrintInfo* info)
{
    if (IPanel* p = Current())
        p->OnPreparePrinting(info);
}

void CQZTabPanel::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    if (IPanel* p = Current())
        p->OnBeginPrinting(dc, info);
}

void CQZTabPanel::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (IPanel* p = Current())
        p->OnPrint(dc, info);
}

void CQZTabPanel::OnEndPrinting(CDC* dc, CPrintInfo* info)
{
    if (IPanel* p = Current())
        p->OnEndPrinting(dc, info);
}

void CQZTabPanel::OnPreparePrintDC(CDC* dc, CPrintInfo* info)
{
    if (IPanel* p = Current())
        p->OnPreparePrintDC(dc, info);
}

bool CQZTabPanel::Activate()
{
    if (IPanel* p = Current())
        p->Activate();
    RecalcLayout();
    return IPanel::Activate();
}

void CQZTabPanel::Deactivate()
{
    if (IPanel* p = Current())
        p->Deactivate();
    RecalcLayout();
    IPanel::Deactivate();
}

void CQZTabPanel::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    // Hidden tabs too: they show the selection when they come forward.
    for (IPanel* p : m_Panels)
        if (p)
            p->OnSelectWell(selection, store);
}

bool CQZTabPanel::Populate(POPULATE_REASON reason)
{
    IPanel* p = Current();
    return p ? p->Populate(reason) : IPanel::Populate(reason);
}

int CQZTabPanel::GetHeight(int available)
{
    IPanel* p = Current();
    const int h = p ? p->GetHeight(available) : 0;
    // A panel height of 300 under a strip of 22 gives 322, -1 stays -1, and without a panel the
    // strip's 22 remain.
    return h < 0 ? h : h + m_TabBeam.GetHeight();
}

void CQZTabPanel::ManageGeometry()
{
    if (!GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    const int beam = m_TabBeam.GetHeight();
    if (m_TabBeam.GetSafeHwnd())
        m_TabBeam.MoveWindow(CRect(client.left, client.top, client.right, client.top + beam));
    IPanel* p = Current();
    if (!p || !p->GetSafeHwnd())
        return;
    // The lower edge never rises above the upper one: in a client area 15 high with a strip of 22,
    // the panel gets no height instead of a negative one.
    p->MoveWindow(CRect(client.left, client.top + beam, client.right, std::max(client.top + beam, client.bottom)));
    p->ManageGeometry();
}

void CQZTabPanel::OnSize(UINT type, int cx, int cy) { IPanel::OnSize(type, cx, cy); }

// Asks the panels in tab order, and the first match wins. Nested tab panels search their own tabs
// in turn; finding a panel does not select its tab.
IPanel* CQZTabPanel::SearchID(int id)
{
    for (IPanel* p : m_Panels)
        if (p)
            if (IPanel* found = p->SearchID(id))
                return found;
    return nullptr;
}

void CQZTabPanel::EnableAnalysis(bool enable)
{
    if (IPanel* p = Current())
        p->EnableAnalysis(enable);
}
