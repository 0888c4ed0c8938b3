// The graph's "Graph - Type" dialog: line, bar, scatter or 3D.
#pragma once

#include "Dialog.h"

class CQZGraph;

enum : int {
    IDD_QZ_GRAPH_TYPE = 902,
    IDC_QZ_TYPE_LINE = 8020,
    IDC_QZ_TYPE_BAR = 8021,
    IDC_QZ_TYPE_SCATTER = 8022,
    IDC_QZ_TYPE_3D = 8023,
    IDC_QZ_TYPE_OPTIONS = 8028,
};

class CDialogGraphType : public CDialog {
public:
    explicit CDialogGraphType(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The graph type each button selects, in button order.
    static constexpr int kTypes[4] = {2, 0, 1, 3};

    CQZGraph* m_pGraph = nullptr;
    int m_nSelection = -1;
};
