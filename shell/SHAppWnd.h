// The child window of each view in which the application plug-in draws:
// its paints and sizes go to the document's application as events.
#pragma once

#include "Controls.h"

class CSHDoc;
class QPainter;

class CSHAppWnd : public CStatic {
public:
    static constexpr int kControlId = 65535;

    // A visible child of parent with empty text, 1 x 1 pixels.
    BOOL Create(CSHDoc* document, CWnd* parent);
    CSHDoc* GetDocument() const { return m_pDocument; }

    // What the widget's paint and size events become.
    void OnPaint(QPainter* painter);
    void OnSize(int width, int height);

protected:
    QWidget* CreateWidget(QWidget* parent) override;

private:
    CSHDoc* m_pDocument = nullptr;
};
