// A graph window on the real renderer module from the build, with known
// series, a strict presenter, scripted modal dialogs and fresh settings.
#pragma once

#include "Dialog.h"
#include "QZGraph.h"
#include "TestSupport.h"
#include "Util.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qztest {

// The graph with its protected parts in reach, and counters for its
// notifications.
class TestGraph : public CQZGraph {
public:
    using CQZGraph::DeviceToWorld;
    using CQZGraph::DoDialogGraphType;
    using CQZGraph::GetAttr;
    using CQZGraph::GetFrameDeviceRect;
    using CQZGraph::MouseXToIndex;
    using CQZGraph::SetAttr;
    using CQZGraph::WorldToDevice;
    using CQZGraph::m_bSelectorMode;
    using CQZGraph::m_pPG;
    using CQZGraph::m_fXMax;
    using CQZGraph::m_fXMin;
    using CQZGraph::m_fYMax;
    using CQZGraph::m_fYMin;
    using CQZGraph::m_SelectorRect;

    // The notification pointers take plain functions, so the lambdas capture nothing and get the
    // object back from the client value. That value has to be the address of a TestGraph, set
    // through SetClientCallBackPtr before a notification can arrive.
    TestGraph()
    {
        m_pfnSelectorMoved = [](short index, intptr_t client) {
            reinterpret_cast<TestGraph*>(client)->moved.push_back(index);
        };
        m_pfnSelectorReleased = [](short index, intptr_t client) {
            reinterpret_cast<TestGraph*>(client)->released.push_back(index);
        };
        m_pfnPointClicked = [](int series, intptr_t client) {
            reinterpret_cast<TestGraph*>(client)->clicked.push_back(series);
        };
        m_pfnGraphTypeChanged = [](intptr_t client) { ++reinterpret_cast<TestGraph*>(client)->typeChanges; };
    }

    // Series values by row, then column.
    std::vector<std::vector<double>> values;
    // Arguments of the notifications in order of arrival. Tests compare whole lists, so an extra
    // notice shows up as well as a missing one.
    std::vector<short> moved, released;
    std::vector<int> clicked;
    int typeChanges = 0;

    // Answers 0 with a value in out, or 1 with out left alone when the table has no such cell.
    // Negative indices are refused before the casts to size_t, which would turn them into huge
    // numbers. Rows may differ in length.
    static int16_t Data(int16_t row, int16_t column, double* out, intptr_t client)
    {
        const auto& v = reinterpret_cast<TestGraph*>(client)->values;
        if (row < 0 || column < 0 || static_cast<size_t>(row) >= v.size() ||
            static_cast<size_t>(column) >= v[static_cast<size_t>(row)].size())
            return 1;
        *out = v[static_cast<size_t>(row)][static_cast<size_t>(column)];
        return 0;
    }
};

class GraphTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        orvex::util::SetProgramPathForTesting(std::string(QZ_CHART_DIR) + "/OrvexK4Q");
        ASSERT_EQ(pg.INIT(QZ_CHART_DIR), 0);
        // A complaint from the scripted dialogs fails the running test without stopping it.
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        parent.Create(nullptr, CRect(0, 0, 420, 320), 0, true);
        graph = std::make_unique<TestGraph>();
        ASSERT_TRUE(graph->Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 410, 310), &parent, 1));
        ASSERT_TRUE(graph->Initialize(&pg, 2, &parent));
        graph->SetClientCallBackPtr(reinterpret_cast<intptr_t>(graph.get()));
        graph->SetGetDataCallBack(&TestGraph::Data);
    }
    void TearDown() override
    {
        // The graph goes first: it is a child window of parent and was initialised with the
        // address of pg.
        graph.reset();
        parent.DestroyWindow();
        pg.RELEASE();
        orvex::util::SetProgramPathForTesting("");
    }

    // rows series of cols points, series r at the value value(r, c).
    template <class F>
    void Fill(int rows, int cols, F value)
    {
        // The table is replaced as a whole before the graph learns its new size, so Data can
        // answer for the new cells when the graph asks. With 2 rows, 3 columns and r + c it holds
        // {0, 1, 2} and {1, 2, 3}.
        graph->values.assign(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols)));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                graph->values[static_cast<size_t>(r)][static_cast<size_t>(c)] = value(r, c);
        graph->SetRowsCols(rows, cols);
        graph->PrepareGraph();
        graph->DryRun();
    }

    QWidget* Widget() const { return graph->GetWidget(); }

    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals scripts;
    CPresentationGraphics pg;
    CWnd parent;
    std::unique_ptr<TestGraph> graph;
};

} // namespace qztest
