// A viewer as an application plug-in makes one: in a module of its own
// that links qz, derived from the exported viewer base, with its own
// message table that chains to the base's handlers.
#include "IQZ.h"
#include "QZGraph.h"
#include "QZInternal.h"
#include "QZViewerPanel.h"

namespace {

constexpr UINT kSetTitleMessage = WM_USER + 7;

class CPlugInViewer : public CQZViewerPanel {
public:
    explicit CPlugInViewer(CXDispatch* qz) : CQZViewerPanel(qz)
    {
        MapMessage(WM_CREATE, [this](WPARAM, LPARAM) {
            if (OnCreate() != 0)
                return LRESULT(-1);
            m_graph.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this, 1);
            auto* internal = dynamic_cast<CQZInternal*>(m_pQZ);
            m_graph.Initialize(internal ? internal->GetPresentationGraphics() : nullptr, 2, this);
            m_strXAxisTitle = "Cycle";
            m_strYAxisTitle = "Rn";
            return LRESULT(0);
        });
        MapMessage(kSetTitleMessage, [this](WPARAM, LPARAM l) {
            m_strPanelTitle = reinterpret_cast<const char*>(l);
            return LRESULT(1);
        });
        MapOnSize();
    }
    bool Populate(POPULATE_REASON) override
    {
        m_bPopulated = 1;
        m_bNeedsRefresh = 0;
        return true;
    }
    CQZGraph* GetGraphPtr() override { return &m_graph; }
    CDialog* GetViewerControlPtr() override { return nullptr; }
    IPanel* SearchID(int id) override { return id == QZ_PANELID_APP_FIRST ? this : nullptr; }

private:
    CQZGraph m_graph;
};

} // namespace

extern "C" __attribute__((visibility("default"))) IPanel* CreatePlugInViewer(IQZ* qz, CWnd* parent, const RECT* r)
{
    if (!qz || !r)
        return nullptr;
    auto* viewer = new CPlugInViewer(qz);
    if (!viewer->Create("", WS_CHILD, *r, parent, 0xFFFF, nullptr)) {
        delete viewer;
        return nullptr;
    }
    return viewer;
}
