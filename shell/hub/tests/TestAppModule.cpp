// A stand-in application plug-in, built in variants by compile definitions:
//   APP_TYPE        the assay type it serves (1000 when not given)
//   APP_NAME        its display name; "Test App" when not given
//   APP_NAMES_FULL  all 256 name bytes set, no terminator
//   APP_NO_INFO     no GetApplicationInfo
//   APP_THROW_INFO  GetApplicationInfo throws
//   APP_NULL_CREATE CreateApplication answers null
//   APP_STARTUP     what its start-up step answers (0 when not given)
// It appends what happens to it to the file named by ORVEX_TEST_APP_LOG,
// one line each, fills its application window in one colour and, when its
// view is activated, puts its "&Analysis" pop-up into the host's menu bar.
#include "IAP.h"
#include "Menu.h"
#include "RequestIds.h"
#include "Wnd.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#ifndef APP_TYPE
#define APP_TYPE 1000
#endif
#ifndef APP_STARTUP
#define APP_STARTUP 0
#endif

namespace {

void Log(const std::string& line)
{
    const char* path = std::getenv("ORVEX_TEST_APP_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s\n", APP_LOG_NAME, line.c_str());
        std::fclose(f);
    }
}

class TestApplication : public IAP {
public:
    explicit TestApplication(CXDispatch* host) : m_host(host) { Log("created"); }
    ~TestApplication() override { Log("destroyed"); }

    CXErr DoCommand(CXDispatch*, int32_t request, intptr_t param, intptr_t data) override
    {
        std::string line = "event " + std::to_string(request) + " " + std::to_string(param);
        if (request == AP_EVENT_ONCOMMAND && param == AP_CMD_ANALYZE)
            line += " data=" + std::to_string(data);
        Log(line);
        if (request == AP_EVENT_ONINITIALUPDATE && data) {
            if (QWidget* w = reinterpret_cast<CWnd*>(data)->GetWidget()) {
                QPalette palette = w->palette();
                palette.setColor(QPalette::Window, QColor(0x20, 0x80, 0x40));
                w->setPalette(palette);
                w->setAutoFillBackground(true);
            }
        }
        if (request == AP_EVENT_ONACTIVATEVIEW)
            InsertAnalysisMenu();
        if (request == AP_EVENT_ONCOMMAND && param == AP_CMD_CANANALYZE && data)
            *reinterpret_cast<int*>(data) = 1;
        return CXErr(0);
    }

    CXErr CreateApplication() override
    {
        void* fileManager = nullptr;
        void* engine = nullptr;
        void* presentation = nullptr;
        const CXErr fm = m_host->DoCommand(this, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&fileManager));
        m_host->DoCommand(this, SH_CMD_GETKX, 0, reinterpret_cast<intptr_t>(&engine));
        m_host->DoCommand(this, SH_CMD_GETQZ, 0, reinterpret_cast<intptr_t>(&presentation));
        const std::string task = "Unknown";
        m_host->DoCommand(this, SH_CMD_ADDTASK, 0, reinterpret_cast<intptr_t>(&task));
        Log(std::string("started fm=") + (fileManager && fm.GetID() == 0 ? "yes" : "no") +
            " kx=" + (engine ? "yes" : "no"));
        return CXErr(APP_STARTUP);
    }

    void DestroyApplication() override { delete this; }

private:
    // Its own pop-up in the bar, as the delivered applications put theirs:
    // the host keeps a copy, so the handle goes at once.
    void InsertAnalysisMenu()
    {
        CMenu popup;
        popup.CreatePopupMenu();
        popup.AppendMenu(MF_STRING, AP_CMD_ANALYZE, "&Analyze");
        popup.AppendMenu(MF_STRING, AP_CMD_ANALYSISSETTINGS, "A&nalysis Settings...");
        static const char title[] = "&Analysis";
        m_host->DoCommand(this, SH_CMD_INSERTMENU, reinterpret_cast<intptr_t>(popup.GetSafeHmenu()),
                          reinterpret_cast<intptr_t>(title));
    }

    CXDispatch* m_host;
};

} // namespace

#ifndef APP_NO_INFO
AP_EXPORT int GetApplicationInfo(TAGAPPINFO* info)
{
#ifdef APP_THROW_INFO
    (void)info;
    throw std::runtime_error("no description");
#else
    info->nType = APP_TYPE;
    info->nVersion = kAppStampAnalysis;
#if defined(APP_NAMES_FULL)
    std::memset(info->szName, 'N', sizeof info->szName);
#elif defined(APP_NAME)
    static const char names[] = APP_NAME "\0";
    std::memcpy(info->szName, names, sizeof names);
#else
    static const char names[] = "Test App\0";
    std::memcpy(info->szName, names, sizeof names);
#endif
    Log("described");
    return 0;
#endif
}
#endif

AP_EXPORT IAP* CreateApplication(CXDispatch* host)
{
#ifdef APP_NULL_CREATE
    (void)host;
    Log("create refused");
    return nullptr;
#else
    return new TestApplication(host);
#endif
}
