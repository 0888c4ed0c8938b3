// Stand-ins for what an application object meets on its host: an
// application window of a set client size, the presentation object's
// panel makers and an instrument plug-in. Shared by the applications'
// tests.
#pragma once

#include "IDC.h"
#include "IKX.h"
#include "IQZ.h"
#include "Panel.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace aptest {

// An application window of a set client size, counting its redraws.
class TestWindow : public CWnd {
public:
    explicit TestWindow(int width = 600, int height = 400) : size(width, height) {}
    void GetClientRect(CRect* r) const override { *r = CRect(0, 0, size.cx, size.cy); }
    void Invalidate(BOOL erase) override
    {
        (void)erase;
        ++redraws;
    }
    CSize size;
    int redraws = 0;
};

// A presentation object whose makers record their calls and hand out
// panels (owned here), except the makers named to fail.
class TestQZ : public IQZ {
public:
    struct Made {
        std::string maker;
        CWnd* parent;
        IPanel* panel;
    };
    CXErr CreateSpectralViewer(const RECT& r, CWnd* p, IPanel** out) override { return Make("Spectral", r, p, out); }
    CXErr CreateMCViewer(const RECT& r, CWnd* p, IPanel** out) override { return Make("MC", r, p, out); }
    CXErr CreateClippedViewer(const RECT& r, CWnd* p, IPanel** out) override { return Make("Clipped", r, p, out); }
    CXErr CreateSetupViewer(const RECT& r, CWnd* p, IPanel** out) override { return Make("Setup", r, p, out); }
    CXErr CreateResultsPanel(const RECT& r, CWnd* p, IPanel** out) override { return Make("Results", r, p, out); }
    CXErr CreateTabPanel(const RECT& r, CWnd* p, IPanel** out) override { return Make("Tab", r, p, out); }
    CXErr CreateCollapsablePanel(const RECT& r, CWnd* p, IPanel** out) override
    {
        return Make("Collapsable", r, p, out);
    }
    CXErr CreateMeltingViewer(const RECT& r, CWnd* p, IPanel** out) override { return Make("Melting", r, p, out); }
    CXDispatch* GetShellDispatch() override { return nullptr; }

    // The first panel a maker made (null when it made none).
    IPanel* Panel(const std::string& maker, int nth = 0) const
    {
        for (const Made& m : made)
            if (m.maker == maker && m.panel && nth-- == 0)
                return m.panel;
        return nullptr;
    }

    std::set<std::string> failing;
    std::vector<Made> made;
    RECT lastRect{};

private:
    CXErr Make(const char* maker, const RECT& r, CWnd* parent, IPanel** out)
    {
        lastRect = r;
        if (failing.count(maker)) {
            made.push_back({maker, parent, nullptr});
            return CXErr(108);
        }
        m_panels.push_back(std::make_unique<IPanel>());
        *out = m_panels.back().get();
        made.push_back({maker, parent, *out});
        return CXErr(0);
    }
    std::vector<std::unique_ptr<IPanel>> m_panels;
};

// An instrument plug-in that hands out its panel (or none).
class TestDC : public IDC {
public:
    CXErr ConnectThermalCycler() override { return CXErr(0); }
    CXErr DisconnectThermalCycler() override { return CXErr(0); }
    CXErr BeginRun(int) override { return CXErr(0); }
    CXErr Stop(int) override { return CXErr(0); }
    CXErr Reserved7(int) override { return CXErr(0); }
    CXErr Reserved8(int) override { return CXErr(0); }
    IPanel* CreatePanel(CWnd* mainWindow, CXDispatch* host) override
    {
        panelParent = mainWindow;
        panelHost = host;
        return givesPanel ? &panel : nullptr;
    }
    int Detach() override { return 0; }
    void Attach(CXDispatch*) override {}
    void MenuStart() override {}
    bool MenuStop() override { return false; }
    void Reset(bool) override {}
    void SetOnline(bool) override {}
    bool IsCameraInitialized() override { return false; }
    bool IsReady() override { return false; }
    bool CanMenuStart() override { return false; }
    bool CanMenuStop() override { return false; }
    bool CanDisconnect() override { return false; }
    bool IsRunIdle() override { return true; }
    bool IsRunIdle2() override { return true; }
    bool HasAcquisitionData(CXDispatch*) override { return false; }

    bool givesPanel = true;
    IPanel panel;
    CWnd* panelParent = nullptr;
    CXDispatch* panelHost = nullptr;
};

// An analysis engine that records which of its operations ran, in order.
class RecordingKX : public IKX {
public:
    CXErr PrepareAnalysis(const char*) override { return Log("PrepareAnalysis"); }
    CXErr Multicomponent(const char*) override { return Log("Multicomponent"); }
    CXErr BuildReporterMatrices(const char*, bool corrected) override
    {
        return Log(corrected ? "BuildReporterMatrices(1)" : "BuildReporterMatrices(0)");
    }
    CXErr CallCts(const char*) override { return Log("CallCts"); }
    CXErr ComputeGlobalThreshold() override { return Log("ComputeGlobalThreshold"); }
    CXErr ComputeMelting(const char*) override { return Log("ComputeMelting"); }
    CXErr ComputeWellMelting(int, TAGWELL*, const char*, int, int) override { return Log("ComputeWellMelting"); }

    std::vector<std::string> calls;

private:
    CXErr Log(const char* what)
    {
        calls.emplace_back(what);
        return CXErr(0);
    }
};

} // namespace aptest
