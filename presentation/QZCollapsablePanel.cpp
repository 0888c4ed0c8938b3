/*
 * Stacks sections under check-box headers and shares the height left over among the open ones by
 * weight. A section is either a child panel, which is driven directly, or the plate grid, which
 * the shell shows and hides on request. A header click updates m_Expanded, switches the section on
 * or off and asks the shell for a new layout; ManageGeometry then places headers and panels. The
 * vectors for labels, weights, panels and open flags run in parallel by section index, whereas the
 * headers exist only while there is a window. The button class at the end draws its own two
 * bitmaps.
 */
#include "QZCollapsablePanel.h"

#include "RequestIds.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <climits>

namespace {

constexpr int kHeaderHeight = 20;
constexpr intptr_t kPlateGridContainer = 3;
constexpr int kBitmapNormal = 907;
constexpr int kBitmapSelected = 908;

// Heights are summed in long long so that large weights don't overflow an int; this brings the
// result back into range.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

} // namespace

CQZCollapsablePanel::CQZCollapsablePanel(CXDispatch* host) : m_pShell(host)
{
    MapOnSize();
    // A header's click opens or closes its section.
    MapNotifyRange(BN_CLICKED, 1, INT_MAX, [this](int) { ButtonClicked(); });
}

CQZCollapsablePanel::~CQZCollapsablePanel() = default;

// Without a shell the request is dropped silently, so callers need no test.
void CQZCollapsablePanel::Ask(int32_t request, intptr_t param)
{
    if (m_pShell)
        m_pShell->DoCommand(nullptr, request, param, 0);
}

// Null for the plate grid, so loops over panels skip it. The index is not checked; callers stay
// within 0 to m_nSections - 1.
IPanel* CQZCollapsablePanel::SectionPanel(int section) const
{
    return IsPlateGrid(section) ? nullptr : m_Panels[static_cast<size_t>(section)];
}

bool CQZCollapsablePanel::IsExpanded(int section) const
{
    return section >= 0 && section < m_nSections && m_Expanded[static_cast<size_t>(section)] != 0;
}

CButton* CQZCollapsablePanel::GetHeader(int section) const
{
    // Checked against the buttons, not m_nSections, because sections can be added before the
    // window exists and then have no header.
    return section >= 0 && section < static_cast<int>(m_Buttons.size()) ? m_Buttons[static_cast<size_t>(section)].get()
                                                                        : nullptr;
}

CRect CQZCollapsablePanel::GetSectionRect(int section) const
{
    return section >= 0 && section < static_cast<int>(m_SectionRects.size())
               ? m_SectionRects[static_cast<size_t>(section)]
               : CRect();
}

// Adds one entry to every parallel vector. A section starts open, a null label becomes an empty
// one, and a negative weight becomes 0, which keeps the weight sum from going negative.
void CQZCollapsablePanel::AddPanel(const char* label, int weight, IPanel* panel)
{
    m_Expanded.push_back(1);
    m_Panels.push_back(panel);
    m_Labels.emplace_back(label ? label : "");
    m_Weights.push_back(std::max(0, weight));
    ++m_nSections;
    m_SectionRects.resize(static_cast<size_t>(m_nSections));
    MakeHeaders();
}

// Rebuilds all headers from the stored state, so the check marks survive in m_Expanded while the
// buttons are replaced. Without a window it leaves the list empty.
void CQZCollapsablePanel::MakeHeaders()
{
    m_Buttons.clear(); // their windows go with them
    if (!GetSafeHwnd())
        return;
    for (int i = 0; i < m_nSections; ++i) {
        auto button = std::make_unique<CButton>();
        button->Create(ControlKind::CheckBox, m_Labels[static_cast<size_t>(i)], 0, CRect(5, 0, 400, kHeaderHeight),
                       this, i + 1);
        button->SetCheck(m_Expanded[static_cast<size_t>(i)] ? BST_CHECKED : BST_UNCHECKED);
        m_Buttons.push_back(std::move(button));
    }
}

int CQZCollapsablePanel::HeaderHeight() const
{
    if (m_Buttons.empty() || !m_Buttons.front()->GetSafeHwnd())
        return kHeaderHeight;
    CRect r;
    m_Buttons.front()->GetWindowRect(&r);
    return r.Height();
}

// The sum is 0 when everything is closed or the open sections weigh nothing; callers test for that
// before dividing.
long long CQZCollapsablePanel::ExpandedWeight() const
{
    long long w = 0;
    for (int i = 0; i < m_nSections; ++i)
        if (m_Expanded[static_cast<size_t>(i)])
            w += m_Weights[static_cast<size_t>(i)];
    return w;
}

void CQZCollapsablePanel::ButtonClicked()
{
    // The click's id isn't needed: each check mark is compared with the stored flag, and only
    // sections that differ are switched.
    for (int i = 0; i < m_nSections && i < static_cast<int>(m_Buttons.size()); ++i) {
        const int ticked = m_Buttons[static_cast<size_t>(i)]->GetCheck() == BST_CHECKED ? 1 : 0;
        int& expanded = m_Expanded[static_cast<size_t>(i)];
        if (ticked == expanded)
            continue;
        // Stored before the calls below, so whatever they trigger already sees the new state.
        expanded = ticked;
        if (IsPlateGrid(i)) {
            if (ticked)
                Ask(SH_CMD_SHOWPLATEGRID, kPlateGridContainer);
            else
                Ask(SH_CMD_HIDEPLATEGRID);
        } else if (IPanel* p = SectionPanel(i)) {
            if (ticked)
                p->Activate();
            else
                p->Deactivate();
        }
    }
    Ask(SH_CMD_RECALCLAYOUT);
}

bool CQZCollapsablePanel::Activate()
{
    // Closed sections stay inactive until their header is clicked. The layout is requested once,
    // after the loop, rather than for each section.
    for (int i = 0; i < m_nSections; ++i) {
        if (!m_Expanded[static_cast<size_t>(i)])
            continue;
        if (IsPlateGrid(i))
            Ask(SH_CMD_SHOWPLATEGRID, kPlateGridContainer);
        else if (IPanel* p = SectionPanel(i))
            p->Activate();
    }
    if (m_nSections > 0)
        Ask(SH_CMD_RECALCLAYOUT);
    return IPanel::Activate();
}

// Leaves m_Expanded unchanged, so the next Activate brings back the same sections.
void CQZCollapsablePanel::Deactivate()
{
    for (int i = 0; i < m_nSections; ++i) {
        if (!m_Expanded[static_cast<size_t>(i)])
            continue;
        if (IsPlateGrid(i))
            Ask(SH_CMD_HIDEPLATEGRID);
        else if (IPanel* p = SectionPanel(i))
            p->Deactivate();
    }
    if (m_nSections > 0)
        Ask(SH_CMD_RECALCLAYOUT);
    IPanel::Deactivate();
}

bool CQZCollapsablePanel::Populate(POPULATE_REASON reason)
{
    bool all = true;
    // Populate stands before all in the expression, so one section's failure doesn't keep the
    // later ones from being populated.
    for (int i = 0; i < m_nSections; ++i)
        if (IPanel* p = SectionPanel(i))
            all = p->Populate(reason) && all;
    return all;
}

void CQZCollapsablePanel::OnSelectWell(ONSELECTWELL* selection, bool)
{
    for (int i = 0; i < m_nSections; ++i)
        if (IPanel* p = SectionPanel(i))
            p->OnSelectWell(selection, true);
}

IPanel* CQZCollapsablePanel::SearchID(int id)
{
    for (int i = 0; i < m_nSections; ++i)
        if (IPanel* p = SectionPanel(i))
            if (IPanel* found = p->SearchID(id))
                return found;
    return nullptr;
}

// Returns the available height less the plate grid's weighted share. With 300 available, three
// headers of 20 and open weights 1, 1 and 2, the last being the grid, the rest is 240, the grid's
// share is 120, and the result is 120 + 60 = 180.
int CQZCollapsablePanel::GetHeight(int available)
{
    if (m_nSections == 0)
        return 0;
    const long long headers = static_cast<long long>(HeaderHeight()) * m_nSections;
    const long long weight = ExpandedWeight();
    if (weight == 0)
        return ClampToInt(2 * headers);
    const long long rest = available - headers;
    long long h = rest;
    for (int i = 0; i < m_nSections; ++i)
        if (m_Expanded[static_cast<size_t>(i)] && IsPlateGrid(i))
            h -= m_Weights[static_cast<size_t>(i)] * rest / weight;
    return ClampToInt(h + headers);
}

void CQZCollapsablePanel::ManageGeometry()
{
    if (!GetSafeHwnd())
        return;
    CRect c;
    GetClientRect(&c);
    // Headers that do not fit leave the sections nothing, never less.
    const long long free = std::max(0LL, c.Height() - static_cast<long long>(HeaderHeight()) * m_nSections);
    const long long weight = ExpandedWeight();
    // Whole pixels per weight unit, so a remainder stays unused at the bottom: 190 free with
    // weights 1, 1 and 2 gives a unit of 47, heights of 47, 47 and 94, and 2 pixels left over.
    const long long unit = weight ? free / weight : 0;
    long long y = 0;
    for (int i = 0; i < m_nSections; ++i) {
        if (i < static_cast<int>(m_Buttons.size()))
            m_Buttons[static_cast<size_t>(i)]->MoveWindow(CRect(10, ClampToInt(y), c.Width(), ClampToInt(y + kHeaderHeight)));
        y += kHeaderHeight;
        CRect& section = m_SectionRects[static_cast<size_t>(i)];
        // Cleared first, so a closed section reports an empty rectangle and not its last open one.
        section = CRect();
        if (!m_Expanded[static_cast<size_t>(i)])
            continue;
        const long long h = m_Weights[static_cast<size_t>(i)] * unit;
        section = CRect(0, ClampToInt(y), c.Width(), ClampToInt(y + h));
        y += h;
        // The plate grid has no panel to move; its place is only recorded, and GetSectionRect
        // hands it out.
        if (IPanel* p = SectionPanel(i); p && p->GetSafeHwnd())
            p->MoveWindow(section);
    }
}

// ---- the header button ------------------------------------------------------

CQZCollapsableButton::CQZCollapsableButton()
{
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) {
        LoadBitmaps(LibraryBitmap(kBitmapNormal), LibraryBitmap(kBitmapSelected));
        return LRESULT(0);
    });
}

CQZCollapsableButton::~CQZCollapsableButton() = default;

// Draws the image in code; an id other than the two known ones gives a null image.
QImage CQZCollapsableButton::LibraryBitmap(int id)
{
    if (id != kBitmapNormal && id != kBitmapSelected)
        return {};
    // A raised square with a triangle: pointing right (closed), or sunken
    // and pointing down (open).
    QImage image(16, 16, QImage::Format_RGB32);
    const bool selected = id == kBitmapSelected;
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    // Light edges at the top and left with dark ones opposite look raised; swapping the two
    // colours makes the square look sunken.
    p.setPen(selected ? QColor(0x80, 0x80, 0x80) : Qt::white);
    p.drawLine(0, 0, 15, 0);
    p.drawLine(0, 0, 0, 15);
    p.setPen(selected ? Qt::white : QColor(0x80, 0x80, 0x80));
    // These lines start at 1 so that they don't paint over the end pixels of the first two edges.
    p.drawLine(15, 1, 15, 15);
    p.drawLine(1, 15, 15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QPolygon right({QPoint(6, 4), QPoint(10, 8), QPoint(6, 12)});
    const QPolygon down({QPoint(4, 6), QPoint(12, 6), QPoint(8, 10)});
    p.drawPolygon(selected ? down : right);
    return image;
}
