// A presentation object that only knows its host: enough for a viewer's
// constructor, which reads the host from it.
#pragma once

#include "IQZ.h"

namespace qztest {

class HostOnlyQZ : public IQZ {
public:
    explicit HostOnlyQZ(CXDispatch* host) : m_host(host) {}
    CXErr CreateSpectralViewer(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXErr CreateMCViewer(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXErr CreateClippedViewer(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXErr CreateSetupViewer(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXErr CreateResultsPanel(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXErr CreateTabPanel(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXErr CreateCollapsablePanel(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXErr CreateMeltingViewer(const RECT&, CWnd*, IPanel**) override { return CXErr(108); }
    CXDispatch* GetShellDispatch() override { return m_host; }

private:
    CXDispatch* m_host;
};

} // namespace qztest
