// The view of every document window: it hosts the application window that
// the application plug-in fills, the document's main panel and the plate
// grid below it, and forwards activation and the first update. The
// document's window requests reach it through IHubView.
#pragma once

#include "CSHGrid.h"
#include "Frame.h"
#include "HubView.h"
#include "SHAppWnd.h"

class CSHDoc;

class CSHView : public CView, public IHubView {
public:
    CSHView();
    ~CSHView() override;

    CSHDoc* GetSHDocument() const;
    CSHAppWnd& GetAppWnd() { return m_appWnd; }

    void OnInitialUpdate() override;
    void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
    // The application window fills the view; then the layout.
    void OnSize(int width, int height);
    // The application window over the view: the view's size, or the
    // panels' least room in a smaller view, moved by the view's scroll
    // bars.
    void PlaceAppWindow(int width, int height);
    void RecalcLayout() override;

    // ---- the document's window requests ----
    void SetMainPanel(IPanel* panel) override;
    IPanel* GetMainPanel() override { return m_pMainPanel; }
    void RedrawNow() override;
    void ShowPlateGrid(int mode, bool fixedHeight, int height) override;
    int GetPlateGridMode() override { return m_nGridMode; }
    void PrintPlateGrid(CDC* dc, CPrintInfo* info) override;
    void SetWellColor(int colour, int row, int column) override;
    void SelectWellRange(int top, int left, int bottom, int right) override;
    void RedrawWellRange(int top, int left, int bottom, int right) override;
    // The main panel's "analysis allowed" state, handed on.
    void EnableAnalysis(bool enable);

    // Printing: a study's steps go to its application, a plate's to the
    // main panel (the device step only while printing).
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    CSHGrid& GetGrid() { return m_grid; }

    // The plate grid's place (0 hidden) and height rule.
    short m_nGridMode = 0;
    bool m_bFixedHeight = false;
    int m_nFixedHeight = 0;

protected:
    QWidget* CreateWidget(QWidget* parent) override;

private:
    void Trace(const char* text);
    // True when the document is a study (its application prints).
    bool StudyPrints(int32_t event, CDC* dc, CPrintInfo* info);
    CSHAppWnd m_appWnd;
    CSHGrid m_grid;
    IPanel* m_pMainPanel = nullptr;
};
