// The view of every document window: it hosts the application window that
// the application plug-in fills, and later the document's main panel and
// plate grid, and forwards activation and the first update.
#pragma once

#include "Frame.h"
#include "SHAppWnd.h"

class CSHDoc;

class CSHView : public CView {
public:
    CSHView();
    ~CSHView() override;

    CSHDoc* GetSHDocument() const;
    CSHAppWnd& GetAppWnd() { return m_appWnd; }

    void OnInitialUpdate() override;
    void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
    // The application window fills the view; then the layout.
    void OnSize(int width, int height);
    void RecalcLayout();

    // The plate grid's place (0 hidden) and height rule.
    short m_nGridMode = 0;
    bool m_bFixedHeight = false;
    int m_nFixedHeight = 0;

protected:
    QWidget* CreateWidget(QWidget* parent) override;

private:
    void Trace(const char* text);
    CSHAppWnd m_appWnd;
};
