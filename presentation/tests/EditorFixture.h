// An editor on screen, with a recording host and a strict presenter, and
// the few ways the tests build profiles and reach the editor's widgets.
#pragma once

#include "QZThermalEdit.h"
#include "QZTexts.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace qztest {

// Temperatures are in tenths of a degree and holds in seconds: {950, 15} is 95.0 for 0:15.
// Extensions left out are 0.
struct StepSpec {
    int temperature, hold;
    int extTemp = 0, extTime = 0;
};
using StageSpec = std::pair<int, std::vector<StepSpec>>; // repetitions, steps

// Copies the nested lists into the protocol's arrays and sets the counts to match. Sizes are not
// checked here, so a caller passes no more stages or steps than the arrays hold. The extensions
// are cast to a signed type, so -5 stays -5.
inline TAGTPROTOCOL MakeProtocol(const std::vector<StageSpec>& stages, int volume = 50)
{
    TAGTPROTOCOL p;
    p.sampleVolume = static_cast<uint16_t>(volume);
    p.stageCount = static_cast<uint16_t>(stages.size());
    for (size_t s = 0; s < stages.size(); ++s) {
        TAGTCYCLE& c = p.stages[s];
        c.repetitions = static_cast<uint16_t>(stages[s].first);
        c.stepCount = static_cast<uint16_t>(stages[s].second.size());
        for (size_t i = 0; i < stages[s].second.size(); ++i) {
            const StepSpec& st = stages[s].second[i];
            c.steps[i].temperature = static_cast<uint16_t>(st.temperature);
            c.steps[i].holdTime = static_cast<uint16_t>(st.hold);
            c.steps[i].extensionTemp = static_cast<int16_t>(st.extTemp);
            c.steps[i].extensionTime = static_cast<int16_t>(st.extTime);
        }
    }
    return p;
}

// Two stages of two steps: 40 x (95.0 for 0:15, 60.0 for 1:00), then
// 1 x (50.0 for 2:00, 72.0 for 0:30).
inline TAGTPROTOCOL TwoByTwo()
{
    return MakeProtocol({{40, {{950, 15}, {600, 60}}}, {1, {{500, 120}, {720, 30}}}});
}

// SetUp opens an editor on the recording host. A test that needs another host or the plate-read
// form calls Open again, which replaces the editor.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { Open(&host); }
    void TearDown() override
    {
        // Messages may still be waiting once the editor is gone; handling them here leaves none
        // for the next test.
        editor.reset();
        orvex::fw::ProcessPosted();
    }

    void Open(CXDispatch* h, bool plateRead = false)
    {
        editor = std::make_unique<CQZThermalEdit>(h, plateRead, nullptr);
        ASSERT_TRUE(editor->Create(nullptr));
        QWidget* top = editor->GetWidget();
        top->resize(640, 480);
        top->show();
        QApplication::setActiveWindow(top);
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }

    void Pop(TAGTPROTOCOL p, bool quiet) { editor->Populate(p, quiet); }
    // Unlike Pop, this also handles the posted messages and forgets the host calls, so what a test
    // counts afterwards comes from its own actions.
    void Fill(TAGTPROTOCOL p, bool quiet = true)
    {
        editor->Populate(p, quiet);
        orvex::fw::ProcessPosted();
        host.ClearCalls();
    }

    CQZThermalEditGraph& Graph() { return *editor->GetGraph(); }
    CQZThermalEditControls& Strip() { return editor->GetControls(); }
    QWidget* Viewport() { return qobject_cast<QAbstractScrollArea*>(Graph().GetWidget())->viewport(); }
    QWidget* Control(int id) { return Strip().GetDlgItem(id)->GetWidget(); }
    QWidget* EditBox() { return Graph().m_Edit.GetWidget(); }

    void Paint() { Graph().RedrawWindow(); }

    // The region of a kind for a stage and step, as last painted.
    const Hotspot* Spot(int kind, int stage, int step = 0)
    {
        // Painting first brings the regions up to date. The result points into m_Hotspots, so it
        // should be used before the next paint.
        Paint();
        // A region of kind 2 belongs to a whole stage, so the step is ignored for it.
        for (const Hotspot& h : Graph().m_Hotspots)
            if (h.kind == kind && h.stage == stage && (kind == 2 || h.step == step))
                return &h;
        return nullptr;
    }

    // x and y count from the corner of the whole drawing: with the view scrolled by 200, x = 700
    // lands at 500 in the viewport.
    void ClickAt(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const CPoint scroll = Graph().GetScrollPosition();
        QTest::mouseClick(Viewport(), Qt::LeftButton, mods, QPoint(x - scroll.x, y - scroll.y));
    }
    void Click(const Hotspot* h, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on without the click.
        ASSERT_NE(h, nullptr);
        const CRect r = h->rect;
        ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, mods);
    }
    // An insertion point at the left or right edge of a step's column.
    void PointAt(int stage, int step, bool before)
    {
        // Kind 1 is the step's column. The click lands two pixels inside its edge, which chooses
        // the side, and near the bottom.
        const Hotspot* col = Spot(1, stage, step);
        ASSERT_NE(col, nullptr);
        ClickAt(before ? col->rect.left + 2 : col->rect.right - 2, col->rect.bottom - 5);
    }

    // Opens the in-place edit over a value, puts text in and presses Enter.
    void EditValue(int kind, int stage, int step, const std::string& text)
    {
        Click(Spot(kind, stage, step));
        ASSERT_TRUE(Graph().m_Edit.IsWindowVisible());
        Graph().m_Edit.SetWindowText(text);
        QTest::keyClick(EditBox(), Qt::Key_Return);
    }

    TAGTCYCLE Stage(int index)
    {
        TAGTCYCLE c;
        EXPECT_TRUE(editor->GetStageData(static_cast<uint16_t>(index), c));
        return c;
    }

    int Modified() const { return host.CountOf(SH_CMD_SETMODIFIED); }

    orvex::testing::StrictPresenter presenter;
    orvex::testing::RecordingHost host;
    std::unique_ptr<CQZThermalEdit> editor;
};

} // namespace qztest
