/*
 * Fills the standard curve panel: the detector list, the plotted standards with their fitted
 * lines, and the slope, intercept and R2 texts. Populate does the whole refresh in one pass. It
 * rebuilds the combo from the analysis, turns the selection into a range of detectors, writes
 * their points and lines into the shared plot buffer, then sets up the series and axes of the
 * graph. Without an application or analysis it still runs and leaves an empty graph.
 */
#include "QUStandardCurveViewer.h"

#include "AnalysisSettings.h"
#include "CLocale.h"
#include "IQZ.h"
#include "ProbeRecord.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QZSharedViewer.h"
#include "RequestIds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace {

std::string Line(const char* label, double value)
{
    // The decimal separator of %f follows the current locale, so this scope must stay alive until
    // snprintf has run.
    CLocaleScope c;
    char text[96];
    std::snprintf(text, sizeof text, "%s:  %f", label, value);
    return text;
}

} // namespace

CQUStandardCurveViewer::CQUStandardCurveViewer(CQUInternal* application, IQZ* qz)
    : CQZStandardCurveViewer(qz), m_pApplication(application)
{
}

IPanel* CQUStandardCurveViewer::SearchID(int id) { return id == QZ_PANELID_APP_SECOND ? this : nullptr; }

bool CQUStandardCurveViewer::Populate(POPULATE_REASON)
{
    if (!m_pControl)
        return true;
    CComboBox& combo = m_pControl->m_DetectorCombo;
    CQUAnalysis* analysis = m_pApplication ? m_pApplication->GetAnalysis() : nullptr;
    // Read before ResetContent, which drops the selection. The choice is kept by index, not by
    // name: index 3 is "All" with three detectors but the fourth detector with four.
    const int remembered = combo.GetCurSel();
    combo.ResetContent();
    CStringList names;
    if (analysis)
        analysis->GetStandardCurveNames(names);
    for (const CString& name : names)
        combo.AddString(name);
    // "All" must be added last and only for two or more names, since the range below takes the
    // last of several entries for it.
    if (names.size() >= 2)
        combo.AddString("All");
    const int entries = combo.GetCount();
    // A remembered entry that is no longer there gives the first one.
    const int selected = remembered < 0 || remembered >= entries ? 0 : remembered;
    CString current;
    if (!names.empty()) {
        combo.SetCurSel(selected);
        current = combo.GetLBText(selected);
    }
    m_pControl->SetCurrentDetectorName(current);

    // An inclusive range of combo indexes. The initial 0 to -1 is empty, so with no detectors the
    // loop is skipped and the series count comes to 0.
    int first = 0, last = -1;
    if (entries == 1)
        first = last = 0;
    else if (entries > 1 && selected != entries - 1)
        first = last = selected;
    else if (entries > 1)
        first = 0, last = entries - 2;

    const int N = std::max(0, m_nWellCount);
    // Each detector owns two blocks of N x,y pairs, the points and then the line. With N = 96,
    // detector j = 1 has its points at 384 and its line at 576.
    m_PlotBuffer.assign(static_cast<size_t>(N) * names.size() * 4, qzview::kNoPoint);
    m_pControl->SetLine1Text("");
    m_pControl->SetLine2Text("");
    m_pControl->SetLine3Text("");
    m_pControl->UpdateData(FALSE);

    CXDispatch* host = m_pApplication ? m_pApplication->m_pShell : nullptr;
    float smallest = 9999999.0f, largest = -9999999.0f;
    float lowestCt = 9999999.0f, highestCt = -9999999.0f;
    int mostPoints = 0;
    for (int d = first; d <= last; ++d) {
        // Counts from the start of the range, so a single chosen detector fills the first two
        // series whatever its combo index.
        const int j = d - first;
        const CString name = combo.GetLBText(d);
        TAGPROBE probe;
        probe.Clear();
        if (host)
            host->DoCommand(m_pApplication, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(name.c_str()),
                            reinterpret_cast<intptr_t>(&probe));
        TAGSTANDARDCURVE curve;
        const bool found = analysis && analysis->GetStandardCurve(name.c_str(), curve);
        const size_t points = static_cast<size_t>(2 * j) * 2 * static_cast<size_t>(N);
        int count = 0;
        for (int k = 1; k <= N && found; ++k) {
            const char* text = name.c_str();
            CAnalysisSettings* results = nullptr;
            if (host)
                host->DoCommand(m_pApplication, SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&text),
                                reinterpret_cast<intptr_t>(&results));
            if (!results)
                continue;
            // Ct values are indexed from 0 and curve quantities from 1, hence k - 1 here and k
            // below.
            const float ct = results->GetCt(k - 1);
            const float q = curve.GetPointQuantity(k);
            // The logarithm needs a positive quantity. The negated form also drops NaN, for which
            // every comparison is false.
            if (!(q > 0 && ct > 0) || !std::isfinite(ct))
                continue;
            const float x = std::log10(q);
            smallest = std::min(smallest, x);
            largest = std::max(largest, x);
            lowestCt = std::min(lowestCt, ct);
            highestCt = std::max(highestCt, ct);
            // Accepted points are packed by count rather than by well, so skipped wells leave no
            // gaps.
            const size_t at = points + 2 * static_cast<size_t>(count);
            if (at + 1 < m_PlotBuffer.size()) {
                m_PlotBuffer[at] = x;
                m_PlotBuffer[at + 1] = ct;
            }
            ++count;
        }
        mostPoints = std::max(mostPoints, count);
        // The slope's sentinels, and a fit that is not a number, say there
        // is no line.
        const bool usable = found && curve.slope != FLT_MAX && curve.slope != 0 && curve.slope != FLT_MIN &&
                            std::isfinite(curve.slope) && std::isfinite(curve.intercept);
        std::string lines[3] = {"No Standards.", "", ""};
        if (usable) {
            const size_t at = static_cast<size_t>(2 * j + 1) * 2 * static_cast<size_t>(N);
            if (at + 3 < m_PlotBuffer.size()) {
                // Two ends are enough for a straight line. The limits carry over between
                // detectors: after points at 1 to 4 and then 2 to 5, the second line runs from 1
                // to 5.
                m_PlotBuffer[at] = smallest;
                m_PlotBuffer[at + 1] = curve.slope * smallest + curve.intercept;
                m_PlotBuffer[at + 2] = largest;
                m_PlotBuffer[at + 3] = curve.slope * largest + curve.intercept;
            }
            lines[0] = Line("Slope", curve.slope);
            lines[1] = Line("Intercept", curve.intercept);
            lines[2] = Line("R2", static_cast<double>(curve.r) * curve.r);
        }
        // One set of texts cannot describe several curves, so "All" leaves them blank.
        if (first != last)
            lines[0] = lines[1] = lines[2] = "";
        m_pControl->SetLine1Text(lines[0]);
        m_pControl->SetLine2Text(lines[1]);
        m_pControl->SetLine3Text(lines[2]);
        m_pControl->UpdateData(FALSE);
    }

    m_nSeries = 2 * (last - first) + 2;
    m_nValues = 2 * mostPoints;
    if (last < first)
        m_nSeries = 0;
    m_Graph.SetRowsCols(m_nSeries, m_nValues);
    // The outermost standards stand clear of the frame: each axis takes in a
    // twentieth of the points' span (half a unit at least) beyond them, then
    // rounds out to its ticks as ever.
    const auto pad = [](float lo, float hi) { return std::max(0.5f, (hi - lo) / 20); };
    for (const auto& [axis, lo, hi] : {std::tuple{0, smallest, largest}, std::tuple{1, lowestCt, highestCt}}) {
        // Without any accepted point the start values remain, lo exceeds hi, and the axis scales
        // itself. Ct values of 15 to 35 give 14 to 36, while a span of 4 gets the minimum of 0.5
        // on each side.
        if (lo <= hi) {
            m_Graph.SetAxisScaleType(axis, GRAPH_SCALE_AUTO_FROM_RANGE);
            m_Graph.SetAxisScaleManualRange(axis, lo - pad(lo, hi), hi + pad(lo, hi));
        } else {
            m_Graph.SetAxisScaleType(axis, GRAPH_SCALE_AUTO);
        }
    }
    m_Graph.PrepareGraph();
    // Odd series are the fitted lines, even ones the points, whose last argument cycles through 1,
    // 5 and 7, so a fourth detector repeats the first.
    for (int k = 0; k < m_nSeries; ++k) {
        if (k % 2)
            m_Graph.SetSeriesProperties(k, 0, 1, 0);
        else
            m_Graph.SetSeriesProperties(k, 1, 0, k % 6 == 0 ? 1 : k % 6 == 2 ? 5 : 7);
    }
    if (GetSafeHwnd())
        m_Graph.RedrawWindow();
    return true;
}
