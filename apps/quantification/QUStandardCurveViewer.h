// The Standard Curve tab of the quantification application: for one
// detector, or for all, every standard well as a point (log10 of its
// quantity, its Ct) and the fitted line, with slope, intercept and R2 (or
// "No Standards.") in the legend. The frame, graph, control strip and
// printed footer are the presentation library's.
#pragma once

#include "QZStandardCurveViewer.h"

class CQUAnalysis;
class CQUInternal;
class IQZ;

class CQUStandardCurveViewer : public CQZStandardCurveViewer {
public:
    CQUStandardCurveViewer(CQUInternal* application, IQZ* qz);

    bool Populate(POPULATE_REASON reason) override;
    // Itself for the report's Standard Curve page (101).
    IPanel* SearchID(int id) override;

    CQZStandardCurveViewerControl* Control() const { return m_pControl; }
    const std::vector<float>& PlotBuffer() const { return m_PlotBuffer; }
    int SeriesCount() const { return m_nSeries; }
    int ValuesPerSeries() const { return m_nValues; }

private:
    CQUInternal* m_pApplication;
    int m_nSeries = 0;
    int m_nValues = 0;
};
