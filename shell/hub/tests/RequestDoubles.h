// Test doubles of the request tests: an application object that records the
// events it is sent and answers from a table, and a view that records what
// the requests ask of the program's side of it.
#pragma once

#include "HubView.h"

#include "Frame.h"
#include "IAP.h"
#include "ModuleScope.h"
#include "Panel.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace hubtest {

// All fields are public: a test fills answers, throwOn and onEvent before it sends a request and
// reads events afterwards.
class RecordingApplication : public IAP {
public:
    struct Event {
        int32_t id;
        intptr_t param;
        intptr_t data;
        std::string module; // the resource module while it was handled
    };

    // The event is recorded first, so a request that is made to throw still appears in events. The
    // hook runs next and can write through data or look at the document in the middle of the
    // request. A request without an entry in answers returns 0.
    CXErr DoCommand(CXDispatch*, int32_t request, intptr_t param, intptr_t data) override
    {
        events.push_back({request, param, data, orvex::fw::CurrentResourceModule()});
        if (onEvent)
            onEvent(request, param, data);
        // The presence of the key decides, the mapped bool is not read. Erase the entry to stop
        // the throw.
        if (throwOn.count(request))
            throw std::runtime_error("application failed");
        const auto answer = answers.find(request);
        return CXErr(answer == answers.end() ? 0 : answer->second);
    }
    CXErr CreateApplication() override { return CXErr(0); }
    // Owned by the test.
    void DestroyApplication() override {}

    std::vector<int32_t> Ids() const
    {
        std::vector<int32_t> ids;
        for (const Event& e : events)
            ids.push_back(e.id);
        return ids;
    }

    std::vector<Event> events;
    std::map<int32_t, long> answers;
    std::map<int32_t, bool> throwOn;
    std::function<void(int32_t, intptr_t, intptr_t)> onEvent;
};

// Each call that changes something appends one line of text to calls, so a test checks order and
// arguments by comparing one vector. The two getters leave no line.
class RecordingView : public CView, public IHubView {
public:
    void SetMainPanel(IPanel* panel) override
    {
        calls.push_back("SetMainPanel");
        mainPanel = panel;
    }
    IPanel* GetMainPanel() override { return mainPanel; }
    void RecalcLayout() override
    {
        // Recorded before the throw, so a test can prove that a failed request did reach the view.
        calls.push_back("RecalcLayout");
        if (throwOnLayout)
            throw std::runtime_error("layout failed");
    }
    void RedrawNow() override { calls.push_back("RedrawNow"); }
    void ShowPlateGrid(int mode, bool fixedHeight, int height) override
    {
        gridMode = mode;
        // Mode 2 gives "ShowPlateGrid 2"; mode 1 with a fixed height of 120 gives "ShowPlateGrid 1
        // fixed 120". The height is left out of the text when it is not fixed.
        calls.push_back("ShowPlateGrid " + std::to_string(mode) + (fixedHeight ? " fixed " + std::to_string(height) : ""));
    }
    int GetPlateGridMode() override { return gridMode; }
    void PrintPlateGrid(CDC*, CPrintInfo*) override { calls.push_back("PrintPlateGrid"); }
    void SetWellColor(int colour, int row, int column) override
    {
        calls.push_back("SetWellColor " + std::to_string(colour) + " " + std::to_string(row) + "," +
                        std::to_string(column));
    }
    void SelectWellRange(int top, int left, int bottom, int right) override
    {
        calls.push_back("SelectWellRange " + std::to_string(top) + "," + std::to_string(left) + "," +
                        std::to_string(bottom) + "," + std::to_string(right));
    }
    void RedrawWellRange(int top, int left, int bottom, int right) override
    {
        calls.push_back("RedrawWellRange " + std::to_string(top) + "," + std::to_string(left) + "," +
                        std::to_string(bottom) + "," + std::to_string(right));
    }

    std::vector<std::string> calls;
    // Not owned. A test may also set it directly, which leaves no "SetMainPanel" line in calls.
    IPanel* mainPanel = nullptr;
    int gridMode = 0;
    bool throwOnLayout = false;
};

// A panel that records the operations the host calls.
class RecordingPanel : public IPanel {
public:
    bool Populate(POPULATE_REASON reason) override
    {
        reasons.push_back(reason);
        return true;
    }
    // One ID is a hit and every other number a miss, so a test can check both answers of a search.
    IPanel* SearchID(int id) override { return id == 7 ? this : nullptr; }
    std::vector<int> reasons;
};

} // namespace hubtest
