// The main window: menus, the two tool bars in the rebar, the status line
// with the connection pane, the instrument commands, the placement kept in
// the profile, and the Pure Spectra Calibration Manager's messages.
#pragma once

#include "Bars.h"
#include "Frame.h"
#include "RQSToolBar.h"

#include <QRect>

#include <memory>
#include <string>

class CSHDoc;
class PureDyeWizardDLG;

class CSHReBar : public CReBar {};

constexpr UINT WM_PUREDYE_ADDUSER = 0x504;
constexpr UINT WM_PUREDYE_REMOVEUSER = 0x505;
constexpr UINT ID_INDICATOR_CONNECTION = 0xE710;

class CMainFrame : public CMDIFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creation: menus, bars, status line, placement.
    BOOL LoadFrame(bool visible = false);

    void SetStatusText(const std::string& text);
    std::string GetStatusText() const;
    // The study tool bar (true) or the standard one in the rebar's band.
    void ShowToolBar(bool study);
    bool IsStudyToolBarShown() const { return m_studyShown; }
    CToolBar& GetStandardBar() { return m_wndToolBar; }
    CRQSToolBar& GetStudyBar() { return m_wndRQSToolBar; }
    CStatusBar& GetStatusBar() { return m_wndStatusBar; }

    CSHDoc* GetActiveSHDocument() const;
    // The active document's embedded managers, run modally; nothing without
    // an active document.
    void OpenDetectorManager();
    void OpenMarkerManager();

    bool OnClose() override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    CSize GetMinTrackSize() const override;
    std::string GetMessageString(UINT id) const override;
    void OnChildActivated(CMDIChildWnd* child) override;
    // After the update handlers: the active document's application hears
    // of the pop-up (it greys its exports, checks its display mode).
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;

    // The placement from the profile section "Main Frame Options" (the first
    // placement unless all six values are there), clamped to the screen.
    void RestorePlacement();
    // The window's place without a stored one: the top left corner of the
    // screen's free area, large enough for the Instrument tab's run panel
    // when the screen is.
    static CRect FirstPlacement(const QRect& available);
    void SavePlacement();

    // Pure Spectra Calibration Manager: its user count and window (none
    // until that manager exists, none again once its window has gone).
    int m_nPureDyeUsers = 0;
    bool HasPureDyeManager() const { return GetPureDyeManager() != nullptr; }
    PureDyeWizardDLG* GetPureDyeManager() const;
    void CreatePureDyeManager();
    // Request 4125: the manager shown normal.
    void RestorePureDyeManager();
    // A run's state changed: the manager's controls as its step allows.
    void RefreshPureDyeManager();
    void ClosePureDyeManager();
    UINT m_nRemotePureDyeMessage = 0;

    // The splash window's timer: it closes the splash.
    static constexpr uintptr_t kSplashTimer = 1;
    void OnTimer(uintptr_t id) override;

    // Commands and update handlers (public for the program's tests).
    void OnCalibrate();
    LRESULT OnRemotePureDyeWizard(WPARAM command, LPARAM data);

private:
    void MapHandlers();
    void MapUpdateHandlers();
    bool NoRun() const;
    CSHDoc* ConnectedActive() const;

    CStatusBar m_wndStatusBar;
    CToolBar m_wndToolBar;
    CRQSToolBar m_wndRQSToolBar;
    CSHReBar m_wndReBar;
    bool m_studyShown = false;
    HWND m_hPureDyeManager = nullptr;
    CMenu m_defaultMenu;
};
