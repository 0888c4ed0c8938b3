/*
 * Checks a dialog's template against a test's table without opening the dialog, and clicks spin
 * arrows in a live one. ExpectTemplate finds the template in the camera module's resources,
 * compares the listed controls, then tests the layout of all the template's controls, listed or
 * not.
 */
#include "DialogTesting.h"

#include "MartenResources.h"
#include "ModuleScope.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace cameratest {

namespace {
bool Overlap(const CRect& a, const CRect& b)
{
    // Strict comparisons, so touching edges do not count: a right edge at 10 beside a left edge at
    // 10 is no overlap.
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}
} // namespace

void ExpectTemplate(int dialogId, const char* caption, std::initializer_list<TemplateRow> rows)
{
    SCOPED_TRACE("dialog " + std::to_string(dialogId));
    const DialogTemplate* found = nullptr;
    {
        // The lookup has to run with the camera module selected; the scope ends before any check
        // can return.
        orvex::fw::ResourceModuleScope scope(orvex::camera::kModuleName);
        found = orvex::fw::FindDialogTemplate(dialogId);
    }
    ASSERT_NE(found, nullptr);
    const DialogTemplate& t = *found;
    if (caption) {
        EXPECT_EQ(t.caption, caption);
    }
    const CRect dialog(0, 0, t.size.cx, t.size.cy);
    for (const TemplateRow& r : rows) {
        auto it = std::find_if(t.controls.begin(), t.controls.end(), [&](const ControlTemplate& c) { return c.id == r.id; });
        // A missing control ends the whole check, layout included, while a wrong kind or text is
        // reported and the loop goes on.
        ASSERT_NE(it, t.controls.end()) << r.id;
        EXPECT_EQ(it->kind, r.kind) << r.id;
        if (r.text) {
            EXPECT_EQ(it->caption, r.text) << r.id;
        }
        EXPECT_TRUE(it->rect.left >= 0 && it->rect.top >= 0 && it->rect.right <= dialog.right &&
                    it->rect.bottom <= dialog.bottom)
            << r.id << " lies inside the dialog";
    }
    // j starts behind i, so each pair is compared once and no control with itself.
    for (size_t i = 0; i < t.controls.size(); ++i)
        for (size_t j = i + 1; j < t.controls.size(); ++j) {
            const ControlTemplate &a = t.controls[i], &b = t.controls[j];
            if (a.kind == ControlKind::GroupBox || b.kind == ControlKind::GroupBox)
                continue;
            EXPECT_FALSE(Overlap(a.rect, b.rect)) << a.id << " overlaps " << b.id;
        }
}

void ClickSpin(CDialog& d, int spinId, bool up)
{
    auto* b = d.GetDlgItem(spinId)->GetWidget()->findChild<QToolButton*>(up ? "up" : "down");
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace cameratest
