// A document window: one view, a minimum size, help for the document's
// application type, and the tool bar switch on activation.
#pragma once

#include "Frame.h"

class CSHDoc;

class CChildFrame : public CMDIChildWnd {
public:
    CChildFrame();
    CSize GetMinTrackSize() const override { return CSize(320, 200); }
    void OnMDIActivate(bool activate, CMDIChildWnd* activated, CMDIChildWnd* deactivated) override;
    CSHDoc* GetSHDocument() const;
};

// A document's application type by its kind (0 for none).
int DocumentType(const CSHDoc* document);
// The help topic of a document's application type (0 for others).
int HelpTopicOfType(int type);
