// The control bars of a frame: tool bars made from lists of command ids
// (0 a separator), a status bar of panes, and the rebar that holds one tool
// bar as its band.
#pragma once

#include "Wnd.h"

#include <functional>
#include <string>
#include <vector>

class QIcon;
class QLabel;
class QToolBar;
class QStatusBar;
class CFrameWnd;

constexpr UINT ID_SEPARATOR = 0;
constexpr UINT ID_INDICATOR_CAPS = 0xE701;
constexpr UINT ID_INDICATOR_NUM = 0xE702;
constexpr UINT ID_INDICATOR_SCRL = 0xE703;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_REBAR = 0xE804;

// Pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_STRETCH = 0x0800;
constexpr UINT SBPS_DISABLED = 0x04000000;

class CToolBar : public CWnd {
public:
    // Icon and tool tip of a button's command.
    using IconFn = std::function<QIcon(UINT id)>;
    using TipFn = std::function<std::string(UINT id)>;

    // A tool bar under the frame (not yet placed: the frame or the rebar
    // places it).
    BOOL CreateEx(CFrameWnd* frame, UINT id = AFX_IDW_TOOLBAR);
    // The buttons of the list, each bound to its command in the frame.
    BOOL SetButtons(const std::vector<UINT>& ids, const IconFn& icon = {}, const TipFn& tip = {});
    const std::vector<UINT>& GetButtons() const { return m_ids; }
    QToolBar* GetToolBar() const;

private:
    CFrameWnd* m_frame = nullptr;
    std::vector<UINT> m_ids;
};

class CStatusBar : public CWnd {
public:
    BOOL Create(CFrameWnd* frame, UINT id = AFX_IDW_STATUS_BAR);
    // Pane 0 is the message pane (ID_SEPARATOR, stretched); indicator panes
    // follow with their ids' texts.
    BOOL SetIndicators(const std::vector<UINT>& ids, const std::function<std::string(UINT)>& text = {});
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    BOOL SetPaneText(int index, const std::string& text);
    std::string GetPaneText(int index) const;
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
    // The width a text takes in the status bar's font.
    int TextWidth(const std::string& text) const;
    QStatusBar* GetStatusBar() const;

private:
    struct Pane {
        UINT id = 0;
        UINT style = 0;
        int width = 0;
        QLabel* label = nullptr;
    };
    std::vector<Pane> m_panes;
};

// Holds one tool bar of the frame as its band at a time.
class CReBar {
public:
    virtual ~CReBar() = default;
    BOOL Create(CFrameWnd* frame, UINT id = AFX_IDW_REBAR);
    // Places the bar as a band; answers its index.
    int AddBar(CToolBar* bar);
    BOOL DeleteBand(int index);
    int GetBandCount() const { return static_cast<int>(m_bands.size()); }
    CToolBar* GetBand(int index) const;

private:
    CFrameWnd* m_frame = nullptr;
    std::vector<CToolBar*> m_bands;
};
