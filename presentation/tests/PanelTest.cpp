/*
 * Checks the life of a panel window: creation hidden or shown, activation, layout on resize,
 * painting and destruction. A panel made with new belongs to its window once Create succeeds, so
 * destroying that window or its parent also deletes the object, and a test must not touch the
 * pointer afterwards. IPanel::GetLiveCount is shared by the whole process, so tests compare it
 * with the value read at their start instead of with zero.
 */
#include "Panel.h"
#include "QZInternal.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A panel that answers Populate as told and counts its layouts.
class ScriptedPanel : public IPanel {
public:
    // The size handler is connected per object, and ManageGeometry counts what arrives through it.
    ScriptedPanel() { MapOnSize(); }
    bool Populate(POPULATE_REASON reason) override
    {
        reasons.push_back(reason);
        return answer;
    }
    void ManageGeometry() override { ++layouts; }
    bool answer = true;
    std::vector<POPULATE_REASON> reasons;
    int layouts = 0;
};

// Fails Create without making a window. No window can then delete the object, so whoever tried to
// create it has to.
class RefusingPanel : public IPanel {
public:
    BOOL Create(const char*, DWORD, const RECT&, CWnd*, UINT, CCreateContext*) override { return FALSE; }
};

TEST(Panel, ActivateShowsOnlyWhenPopulatingSucceeds)
{
    CWnd top;
    // The parent is shown from the start, because a child counts as visible only while its parent
    // is.
    ASSERT_TRUE(top.Create(nullptr, CRect(0, 0, 300, 200), 0, true));
    for (bool answer : {false, true}) {
        // A fresh panel for each answer, since DestroyWindow at the end of the round deletes it.
        auto* panel = new ScriptedPanel;
        panel->answer = answer;
        ASSERT_TRUE(panel->Create("", WS_CHILD, CRect(0, 0, 100, 100), &top, 0xFFFF, nullptr));
        EXPECT_FALSE(panel->IsWindowVisible()) << "created hidden";
        // Activate hands back what Populate answered, and a false answer leaves the panel hidden.
        EXPECT_EQ(panel->Activate(), answer);
        EXPECT_EQ(panel->IsWindowVisible() != 0, answer);
        // Populate runs exactly once per activation, refused or not. The assertion also guards the
        // index on the next line.
        ASSERT_EQ(panel->reasons.size(), 1u);
        EXPECT_EQ(panel->reasons[0], POPULATE_ACTIVATE);
        panel->Deactivate();
        EXPECT_FALSE(panel->IsWindowVisible());
        panel->DestroyWindow(); // deletes the panel
    }
}

TEST(Panel, AHiddenPanelStaysHiddenWhenItsParentShows)
{
    CWnd top;
    ASSERT_TRUE(top.Create(nullptr, CRect(0, 0, 300, 200), 0, false));
    auto* hidden = new IPanel;
    auto* shown = new IPanel;
    // The two panels differ in WS_VISIBLE, and that alone decides whether showing the parent shows
    // them too.
    ASSERT_TRUE(hidden->Create("", WS_CHILD, CRect(0, 0, 50, 50), &top, 0xFFFF, nullptr));
    ASSERT_TRUE(shown->Create("", WS_CHILD | WS_VISIBLE, CRect(50, 0, 100, 50), &top, 0xFFFF, nullptr));
    top.ShowWindow(SW_SHOW);
    EXPECT_FALSE(hidden->IsWindowVisible()) << "only Activate shows it";
    EXPECT_TRUE(shown->IsWindowVisible());
    EXPECT_TRUE(hidden->Activate());
    EXPECT_TRUE(hidden->IsWindowVisible());
    top.DestroyWindow();
}

TEST(Panel, ThePlainPanelHasNothingToOffer)
{
    // This object never gets a window, so nothing else deletes it and the unique_ptr may own it.
    // With a window that deletes its panel it would be freed twice.
    std::unique_ptr<CWnd> made(CRuntimeClass::FromName("IPanel")->CreateObject());
    auto* panel = dynamic_cast<IPanel*>(made.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetRuntimeClass()->m_lpszClassName, "IPanel");
    for (int id : {0, 1, 2, 3, 5, 6, 7, 100, 101, -1})
        EXPECT_EQ(panel->SearchID(id), nullptr) << id;
    EXPECT_EQ(panel->GetGraphPtr(), nullptr);
    EXPECT_EQ(panel->GetHeight(500), 0);
    EXPECT_FALSE(panel->Serialize(nullptr, 0));
    EXPECT_TRUE(panel->Populate(POPULATE_ANALYSIS));
    ONSELECTWELL sel;
    panel->OnSelectWell(&sel, true);
    // A null selection has to be accepted as well as a real one.
    panel->OnSelectWell(nullptr, false);
}

TEST(Panel, APanelTreeGoesWithItsParentWindow)
{
    const int before = IPanel::GetLiveCount();
    auto* root = new IPanel;
    ASSERT_TRUE(root->Create("", WS_CHILD, CRect(0, 0, 300, 300), nullptr, 0xFFFF, nullptr));
    for (int i = 0; i < 3; ++i) {
        auto* child = new IPanel;
        ASSERT_TRUE(child->Create("", WS_CHILD | WS_VISIBLE, CRect(0, i * 100, 300, i * 100 + 100), root, 0xFFFF,
                                  nullptr));
        // The root itself is hidden, so IsWindowVisible would be false here. isVisibleTo asks
        // whether the child would show if the root did.
        EXPECT_TRUE(child->GetWidget()->isVisibleTo(root->GetWidget())) << "WS_VISIBLE shows it";
        auto* grandchild = new IPanel;
        ASSERT_TRUE(grandchild->Create("", WS_CHILD, CRect(0, 0, 10, 10), child, 0xFFFF, nullptr));
    }
    // One root, three children and three grandchildren make 7.
    EXPECT_EQ(IPanel::GetLiveCount(), before + 7);
    // The handle is copied first, because root points to a deleted object once DestroyWindow
    // returns.
    const HWND h = root->GetSafeHwnd();
    root->DestroyWindow();
    EXPECT_FALSE(CWnd::IsWindow(h));
    EXPECT_EQ(IPanel::GetLiveCount(), before) << "every panel deleted itself";
}

TEST(Panel, APanelDeletedByItsOwnerTakesItsWindow)
{
    const int before = IPanel::GetLiveCount();
    auto* panel = new IPanel;
    ASSERT_TRUE(panel->Create("", WS_CHILD, CRect(0, 0, 30, 30), nullptr, 1, nullptr));
    // A QPointer turns null when its widget is destroyed, so it can still be asked after the panel
    // is gone.
    QPointer<QWidget> widget = panel->GetWidget();
    delete panel;
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(IPanel::GetLiveCount(), before);
}

TEST(Panel, SizeChangesLayTheChildrenOut)
{
    auto* panel = new ScriptedPanel;
    ASSERT_TRUE(panel->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0xFFFF, nullptr));
    // Creation may already have laid the panel out, so only growth from this value counts.
    const int before = panel->layouts;
    panel->MoveWindow(0, 0, 180, 90);
    EXPECT_GT(panel->layouts, before);
    panel->DestroyWindow();
}

TEST(Panel, TheBackgroundIsTheButtonFace)
{
    auto* panel = new IPanel;
    ASSERT_TRUE(panel->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 64, 48), nullptr, 0xFFFF, nullptr));
    const QImage shot = panel->GetWidget()->grab().toImage();
    shot.save(QStringLiteral(QZ_TEST_OUT "/panel-background.png"));
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Two opposite corners and an inner point. In a 64 by 48 picture the last pixel is (63, 47).
    for (QPoint p : {QPoint(0, 0), QPoint(63, 47), QPoint(30, 20)}) {
        const QColor c = shot.pixelColor(p);
        EXPECT_EQ(RGB(c.red(), c.green(), c.blue()), face) << p.x() << "," << p.y();
    }
    panel->DestroyWindow();
}

TEST(Panel, TheCommonMakerStoresTheHiddenPanelOrDeletesIt)
{
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 200, 100), 0, true));
    const int before = IPanel::GetLiveCount();

    IPanel* out = nullptr;
    auto* panel = new IPanel;
    EXPECT_EQ(CreatePresentationPanel(panel, WS_CHILD | WS_DLGFRAME, CRect(5, 6, 50, 60), &parent, &out), CXErr(0));
    EXPECT_EQ(out, panel);
    EXPECT_EQ(panel->GetParent(), &parent);
    EXPECT_EQ(panel->GetDlgCtrlID(), 0xFFFF);
    EXPECT_EQ(panel->GetStyle(), WS_CHILD | WS_DLGFRAME);
    // Hidden although its parent is visible, because the style passed has no WS_VISIBLE.
    EXPECT_FALSE(panel->IsWindowVisible());
    CRect r;
    panel->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(5, 6, 50, 60));

    // Starts out pointing at the first panel instead of null, so that a failing call that clears
    // or overwrites the output would be noticed.
    IPanel* untouched = panel;
    EXPECT_EQ(CreatePresentationPanel(new RefusingPanel, WS_CHILD, CRect(0, 0, 5, 5), &parent, &untouched),
              CXErr(108));
    EXPECT_EQ(untouched, panel);
    // A null panel gives the same error, 108, as a panel whose Create fails.
    EXPECT_EQ(CreatePresentationPanel(nullptr, WS_CHILD, CRect(0, 0, 5, 5), &parent, &untouched), CXErr(108));
    EXPECT_EQ(untouched, panel);
    // The one still alive is the first panel, which goes with its parent below.
    EXPECT_EQ(IPanel::GetLiveCount(), before + 1) << "the refused panel was deleted";
    parent.DestroyWindow();
    EXPECT_EQ(IPanel::GetLiveCount(), before);
}

} // namespace
