// A horizontally and vertically scrolling view that draws with OnDraw in
// drawing coordinates (the scroll position already taken off), and the
// registry of window classes created by name.
#pragma once

#include "DC.h"
#include "Wnd.h"

#include <functional>
#include <string>

class CScrollView : public CWnd {
public:
    CScrollView();
    ~CScrollView() override;

    // Total size of the drawing; page and line steps default to a tenth
    // of the total and a tenth of the page.
    void SetScrollSizes(int mapMode, CSize total, CSize page = CSize(), CSize line = CSize());
    CSize GetTotalSize() const { return m_total; }
    CPoint GetScrollPosition() const;
    void ScrollToPosition(CPoint p);

    // The client area is the part of the window the drawing shows in
    // (without the scroll bars that are shown).
    void GetClientRect(CRect* r) const override;
    void Invalidate(BOOL erase = TRUE) override;
    void UpdateWindow() override;

    virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
    virtual void OnDraw(CDC* dc) = 0;

    // Renders the view as it shows now into an image of the client size.
    QImage Grab();

    // Framework internals.
    void PaintViewport();
    void UpdateBars();

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void OnCreated() override;

private:
    CSize m_total, m_page, m_line;
};

// A window class that can be created from its name.
struct CRuntimeClass {
    std::string m_lpszClassName;
    std::function<CWnd*()> m_pfnCreateObject;
    CWnd* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    // The registered class of that name; null when there is none.
    static const CRuntimeClass* FromName(const std::string& name);
    // Registers a class (the latest registration of a name wins).
    static const CRuntimeClass* Register(const std::string& name, std::function<CWnd*()> create);
};
