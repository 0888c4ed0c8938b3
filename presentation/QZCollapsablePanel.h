// A vertical stack of sections under check box headers: each section's
// panel (or the host's plate grid) shows while its header is ticked, and
// the sections share the height by their weights.
#pragma once

#include "Collections.h"
#include "Controls.h"
#include "Panel.h"

#include <memory>
#include <vector>

class CQZCollapsablePanel : public IPanel {
public:
    explicit CQZCollapsablePanel(CXDispatch* host);
    ~CQZCollapsablePanel() override;

    // The section that stands for the host's plate grid.
    static IPanel* PlateGridSection() { return reinterpret_cast<IPanel*>(-1); }

    // Appends an expanded section; its header and all others are made anew.
    // A negative weight counts as 0; a null label is an empty one.
    void AddPanel(const char* label, int weight, IPanel* panel);
    // Takes the headers' check states: sections that changed open or close,
    // then the host lays out again.
    void ButtonClicked();

    bool Activate() override;
    void Deactivate() override;
    bool Populate(POPULATE_REASON reason) override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    IPanel* SearchID(int id) override;
    int GetHeight(int available) override;
    void ManageGeometry() override;

    int GetSectionCount() const { return m_nSections; }
    bool IsExpanded(int section) const;
    CButton* GetHeader(int section) const;
    // Where the last layout put the section (empty while it is collapsed).
    CRect GetSectionRect(int section) const;

private:
    bool IsPlateGrid(int section) const { return m_Panels[static_cast<size_t>(section)] == PlateGridSection(); }
    // The section's own panel; null for the plate grid and for none.
    IPanel* SectionPanel(int section) const;
    void MakeHeaders();
    int HeaderHeight() const;
    long long ExpandedWeight() const;
    void Ask(int32_t request, intptr_t param = 0);

    CXDispatch* m_pShell = nullptr;
    std::vector<int> m_Expanded;
    std::vector<IPanel*> m_Panels;
    std::vector<CString> m_Labels;
    std::vector<int> m_Weights;
    int m_nSections = 0;
    std::vector<std::unique_ptr<CButton>> m_Buttons;
    std::vector<CRect> m_SectionRects;
};

// A bitmap button with the library's two header images; it makes itself
// owner-drawn when its window is created.
class CQZCollapsableButton : public CBitmapButton {
public:
    CQZCollapsableButton();
    ~CQZCollapsableButton() override;
    // The library's images: 907 (normal) and 908 (selected); null for others.
    static QImage LibraryBitmap(int id);
};
