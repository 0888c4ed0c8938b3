// The tab container of the document views: a strip of tabs over a sheet
// that shows the panel of the current tab. Every application builds its
// view as a main tab panel holding a Setup and a Results tab panel.
#pragma once

#include "Collections.h"
#include "DC.h"
#include "Panel.h"

#include <vector>

class CXDispatch;

// What the tab strip posts to its parent when the user selects a tab.
constexpr UINT WM_QZ_TABCHANGED = 1925;

// The strip of tabs: slanted tabs side by side, the current one drawn last
// in the window colour so that it joins the sheet below.
class QZTabBeam : public CWnd {
public:
    QZTabBeam();
    ~QZTabBeam() override;

    // Appends a tab of automatic width, not selected.
    void InsertTab(const CString& label);
    int GetCount() const { return static_cast<int>(m_Tabs.size()); }
    // The selected tab, -1 while there is none.
    int GetCurSel() const { return m_nCurrent; }
    // Selects a tab without telling the parent.
    void SetCurSel(int index);
    CString GetTabLabel(int index) const;
    // The tab's outline in the strip's client coordinates.
    void GetTabRgn(int index, CRgn* rgn) const;
    // The tab under a point of the client area, -1 for none; the current
    // tab lies on top of its neighbours.
    int TabFromPoint(CPoint p) const;

    // The strip's own height, whatever its window is given.
    int GetHeight() const { return m_nHeight; }
    int GetSlant() const { return m_nSlant; }

    // Draws the tabs in the style described above (the tab panel sets it).
    BYTE m_bOwnDraw = 0;

    // The colours and brushes of the drawing, taken from the system.
    COLORREF m_clrWindowText = 0;
    COLORREF m_clrBtnFace = 0;
    COLORREF m_clrWindow = 0;
    COLORREF m_clrGrey = RGB(0xA0, 0xA0, 0xA0);
    CBrush m_brWindow;
    CBrush m_brBtnFace;

private:
    struct Tab {
        CString label;
        int width = 0; // of the label area
    };
    void LoadColors();
    void Draw(CDC& dc);
    void DrawTab(CDC& dc, int index, bool current);
    int TabLeft(int index) const;
    void OnLButtonDown(CPoint p);

    std::vector<Tab> m_Tabs;
    int m_nCurrent = -1;
    int m_nHeight = 20;
    int m_nSlant = 5;
    CFont m_NormalFont;
    CFont m_SelectedFont;
    CBrush m_brFrame;
    CPen m_Pen;
};

class CQZTabPanel : public IPanel {
public:
    explicit CQZTabPanel(CXDispatch* host = nullptr);
    ~CQZTabPanel() override;

    const CRuntimeClass* GetRuntimeClass() const override;

    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPreparePrintDC(CDC* dc, CPrintInfo* info) override;
    bool Activate() override;
    void Deactivate() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    // The current panel's height plus the strip's; a negative answer of the
    // panel is passed on as it is.
    int GetHeight(int available) override;
    void ManageGeometry() override;
    IPanel* SearchID(int id) override;
    void EnableAnalysis(bool enable) override;
    virtual void OnSize(UINT type, int cx, int cy);

    // Appends a tab; the first one becomes the current tab. A null label is
    // an empty one.
    void AddTab(const char* label, IPanel* panel);
    CQZGraph* GetCurrentGraph();
    void SetShellDispatch(CXDispatch* host) { m_pShell = host; }

    int GetTabCount() const { return m_nTabCount; }
    int GetCurrentTab() const { return m_nCurrentTab; }
    IPanel* GetTabPanel(int index) const;
    QZTabBeam& GetTabBeam() { return m_TabBeam; }

private:
    // The current tab's panel, null when there is none.
    IPanel* Current() const;
    void OnTabChanged();
    void RecalcLayout();

    CXDispatch* m_pShell = nullptr;
    QZTabBeam m_TabBeam;
    std::vector<IPanel*> m_Panels;
    int m_nTabCount = 0;
    int m_nCurrentTab = -1;
};
