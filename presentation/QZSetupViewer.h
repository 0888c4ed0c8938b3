// The panels of the Setup and Results tabs: they stand for the host's plate
// grid, which the host's view shows below the tab strip while one of them is
// active, and which it prints when their tab is printed.
#pragma once

#include "Controls.h"
#include "Panel.h"

class KVR2FileManager;

class CQZSetupViewer : public IPanel {
public:
    // qz: the presentation object (its host is asked for the file manager).
    explicit CQZSetupViewer(CXDispatch* qz);
    ~CQZSetupViewer() override;

    void OnPreparePrinting(CPrintInfo* info) override;
    // The job turns to landscape pages.
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    // The host prints its plate grid.
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    bool Activate() override;
    void Deactivate() override;

protected:
    ONSELECTWELL m_Selection;
    // Kept for the panel's layout; never created.
    CStatic m_Static1;
    CStatic m_Static2;
    CXDispatch* m_pShell = nullptr;
    CXDispatch* m_pQZ = nullptr;
    KVR2FileManager* m_pFileManager = nullptr;
};

class CQZResultsPanel : public IPanel {
public:
    explicit CQZResultsPanel(CXDispatch* qz);
    ~CQZResultsPanel() override;

    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    bool Activate() override;
    void Deactivate() override;
    // Itself for the results panel's id.
    IPanel* SearchID(int id) override;

protected:
    CXDispatch* m_pShell = nullptr;
    CXDispatch* m_pQZ = nullptr;
};
