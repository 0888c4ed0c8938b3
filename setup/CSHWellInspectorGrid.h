// The well inspector's grid: eight columns (Use, Marker, Detector, Reporter,
// Quencher, Task, Quantity, Color), widths kept per inspector mode, and the
// cell actions turned into the inspector's writes.
#pragma once

#include "SetupGridControls.h"

#include <string>

class CSHWellInspector;

enum : ROWCOL {
    kInspColUse = 1,
    kInspColMarker = 2,
    kInspColDetector = 3,
    kInspColReporter = 4,
    kInspColQuencher = 5,
    kInspColTask = 6,
    kInspColQuantity = 7,
    kInspColColor = 8,
    kInspColumns = 8
};

inline constexpr int kInspTaskControl = 61456;
inline constexpr int kInspQuantityControl = 61457;
inline constexpr int kInspColorControl = 61458;
inline constexpr int kInspectorGridId = 1175;

class CSHWellInspectorGridColorEdit : public CGridColorEdit {
public:
    CSHWellInspectorGridColorEdit(CGXGridCore* grid, UINT id);
    CGXGridCore* owner;
};

class CSHWellInspectorGrid : public CGXGridWnd {
public:
    CSHWellInspectorGrid() = default;
    ~CSHWellInspectorGrid() override;

    bool SetupGrid(CWnd* parent);
    void ResetRows();
    void ApplyColumnWidths();
    void SaveColumnWidths();
    bool IsMarkerRow(ROWCOL row) const;
    bool IsColumnVisible(ROWCOL col) const { return !IsColHidden(col); }
    void ReinitQuantityEditor(ROWCOL row, ROWCOL col);
    // Loads the editor open on that cell, if one is, from the cell again.
    void ReloadOpenEditor(ROWCOL row, ROWCOL col);
    // The quantity editor open on that row ends with the cell's value,
    // storing nothing.
    void EndQuantityEdit(ROWCOL row);
    void OnTaskChosen(const std::string& task);
    void ChangedQuantity(float fNewQuantity);

    // The profile key of a column's width in the owner's current mode.
    std::string WidthKey(ROWCOL col) const;
    static int DefaultWidth(ROWCOL col);
    // The least width of the Task column: its longest text whole.
    int TaskColumnWidth() const;

    CSHWellInspector* owner = nullptr;

    // Kit notifications.
    void OnClickedButtonRowCol(ROWCOL row, ROWCOL col) override; // OnUseClicked
    void OnTextStored(ROWCOL row, ROWCOL col, const std::string& text) override; // OnCellTextStored
    BOOL OnLButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt) override; // OnCellClicked
    void OnLButtonDblClk(UINT flags, CPoint pt) override; // OnDoubleClick
    // Return on a marker's name row opens its properties, as a double click.
    BOOL OnKeyDown(UINT key, UINT flags) override;
    void OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style) override;
    bool CanEditCell(ROWCOL row, ROWCOL col) const override;

private:
    void OpenTaskList(ROWCOL row);
    bool Locked() const;
    bool TaskIsStandard(ROWCOL row) const;
    void EmptyQuantity(ROWCOL row);
    CSHGridQuantityEdit* m_pQuantity = nullptr;
};
