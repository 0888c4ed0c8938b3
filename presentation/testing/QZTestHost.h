// What the viewers' tests stand their panels on: a host that answers the
// panels' and viewers' requests from a test document, each in the type the
// document answers it in, and a window that lays out a main panel and the
// plate grid's place as the document's view does.
#pragma once

#include "EngineFixtures.h"
#include "Panel.h"

#include <optional>
#include <string>
#include <vector>

namespace kxtest {
class EndToEndPlate;
}

namespace qztest {

class LayoutHostWindow;

// The engine's requests (EngineTestHost) and, from the fields below, the
// document's answers to everything a viewer asks: wells and their count,
// title and well texts, run and analysis flags, settings lookups, reading
// count, detector names, cursors, and the layout requests (main panel,
// populate, search, plate grid), which reach the window when one is given.
class ViewerTestHost : public kxtest::EngineTestHost {
public:
    explicit ViewerTestHost(KVR2FileManager* fileManager = nullptr, int wells = 96);
    // The document, set-up wells, detectors and pure dyes of a whole plate.
    explicit ViewerTestHost(kxtest::EndToEndPlate& plate);

    // The window that plays the view (null: layout requests only change the
    // fields below).
    void SetWindow(LayoutHostWindow* window) { m_pWindow = window; }

    CString title = "Test Document.kvr";
    // SH_CMD_GETWELLTEXT: the current well (param nonzero, after "Well: ")
    // and the stored caption (param 0).
    CString wellText;
    CString wellCaption;
    int analyzed = 0;
    int dataFlag = 1;
    int dataFlag2 = 0;
    uint8_t running = 0;
    // The document's detector list in its order; by default the detectors
    // added, by name.
    std::optional<CStringList> documentDetectors;
    // The name SH_CMD_SELECTANALYSISDETECTOR chose last.
    CString selectedDetector;
    // The cursor resource the last cursor request set, 0 for the arrow.
    int cursor = 0;

    // Layout state as the view keeps it.
    IPanel* mainPanel = nullptr;
    int gridMode = 0;
    bool gridFixed = false;
    int gridFixedHeight = 0;

private:
    void AnswerViewerRequests();
    void SetCursorRequest(int resource, intptr_t on);

    LayoutHostWindow* m_pWindow = nullptr;
    int m_nKeptCursor = 0;
};

// A top-level window that is the document view for layout: the main panel
// over the whole client area, or over what its GetHeight answers when the
// plate grid shows (a fixed-height grid takes its height from the bottom);
// the grid is a rectangle only.
class LayoutHostWindow : public CWnd {
public:
    LayoutHostWindow(ViewerTestHost& host, CSize size);
    ~LayoutHostWindow() override;

    // As SH_CMD_SETMAINPANEL: the panel becomes the main panel and is
    // activated.
    void SetMainPanel(IPanel* panel);
    void RecalcLayout();
    void ShowPlateGrid(int mode, bool fixedHeight, int height);

    // Where the last layout put the main panel and the plate grid (empty
    // while it is hidden), and how many layouts there were.
    CRect MainPanelRect() const { return m_PanelRect; }
    CRect PlateGridRect() const { return m_GridRect; }
    int LayoutCount() const { return m_nLayouts; }

private:
    ViewerTestHost& m_Host;
    CRect m_PanelRect;
    CRect m_GridRect;
    int m_nLayouts = 0;
};

// A panel that writes what is done to it into a shared log ("<name>
// activate", "<name> populate 1", "<name> select 1 96", "<name> print"...)
// and answers as its fields say.
class RecordingPanel : public IPanel {
public:
    RecordingPanel(std::string name, std::vector<std::string>* log);

    bool Activate() override;
    void Deactivate() override;
    bool Populate(POPULATE_REASON reason) override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    void EnableAnalysis(bool enable) override;
    // The height asked for, at most what is available (a negative one as it is).
    int GetHeight(int available) override;
    void ManageGeometry() override;
    IPanel* SearchID(int id) override;
    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPreparePrintDC(CDC* dc, CPrintInfo* info) override;

    bool populateAnswer = true;
    int height = 100;
    int answersId = -1;
    // Layouts so far and where the last one found the panel.
    int layouts = 0;
    CRect placed;

private:
    void Note(const std::string& what);
    std::string m_name;
    std::vector<std::string>* m_log;
};

} // namespace qztest
