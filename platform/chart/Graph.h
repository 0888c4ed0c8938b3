// Inside the renderer: the graph object (attribute store, data description,
// annotations, the last layout), the draw environment and the selection
// list. Layouts are worked out in virtual space, so that hit tests need no
// device.
#pragma once

#include "TDGLib.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class QPainter;

namespace tdg {

constexpr int kVMin = -16383;
constexpr int kVMax = 16383;
constexpr int kVSpan = 32766;
constexpr int kMaxCount = 32766;

// Object numbers.
enum : int16_t {
    OBJ_GRAPH = 1,
    OBJ_FRAME = 2,
    OBJ_TITLE = 5,
    OBJ_LEGEND = 6,
    OBJ_LEGEND_MARKER = 8,
    OBJ_LEGEND_TEXT = 9,
    OBJ_SERIES_LINE = 258,
    OBJ_SERIES_MARKER = 259,
    OBJ_DATA_TEXT = 260,
    OBJ_SERIES_AREA = 286,
    OBJ_X_AXIS = 271,
    OBJ_X_LABELS = 272,
    OBJ_X_GRID = 273,
    OBJ_Y_AXIS = 289,
    OBJ_Y_LABELS = 290,
    OBJ_X_TITLE = 293,
    OBJ_Z_AXIS = 295,
    OBJ_Z_LABELS = 296,
    OBJ_Y_GRID = 297,
    OBJ_Y_TITLE = 299,
    OBJ_ANNOTATION = 1036,
};

// Attribute numbers the drawing reads.
enum : int16_t {
    ATTR_GRAPH_TYPE = 16,
    ATTR_BAR_DEPTH = 21,
    ATTR_GRID_X = 39,
    ATTR_LOG_X = 57,
    ATTR_MARKER_SHAPE = 60,
    ATTR_MARKER_SIZE = 61,
    ATTR_LABEL_FREQ = 87,
    ATTR_SCALE_X = 92,
    ATTR_SERIES_MODE = 96,
    ATTR_LEGEND_SHOWN = 116,
    ATTR_X_TITLE_SHOWN = 124,
    ATTR_Y_TITLE_SHOWN = 125,
    ATTR_ZERO_LINE_X = 130,
    ATTR_HIGHLIGHT = 148,
    ATTR_FILL = 564,
    ATTR_TEXT_COLOR = 574,
    ATTR_TEXT_SIZE = 583,
    ATTR_KIND = 585,
    ATTR_TRANSPARENT = 587,
    ATTR_LINE_COLOR = 588,
    ATTR_LINE_WIDTH = 591,
    ATTR_FRAME = 593,
    ATTR_TITLE_SHOWN = 598,
};

enum class Family { Lines, Bars, Area, Scatter, Risers };

// An attribute address; -3 in a place means "none".
using AttrKey = std::tuple<int16_t, int16_t, int16_t, int16_t, int16_t>;
// Every record is at most this many bytes.
constexpr size_t kMaxRecord = 24;
using AttrValue = std::array<uint8_t, kMaxRecord>;

class AttrStore {
public:
    // Size of the record of an attribute number; 0 for one not known.
    static size_t Size(int16_t attribute);
    // False (nothing written) for unknown numbers or places outside -3 and
    // 0..32766.
    bool Set(int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute, const void* value);
    // The value at the address, else the one for every point of the series,
    // else for every series, else the renderer's default.
    bool Get(int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute, void* value) const;
    int16_t GetInt(int16_t layer, int16_t object, int16_t series, int16_t attribute) const;
    // Whether a value was set at exactly this address.
    bool Has(int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute) const;
    const std::map<AttrKey, AttrValue>& Values() const { return m_values; }
    void Clear() { m_values.clear(); }
    // Forgets every value of an attribute number.
    void Erase(int16_t attribute)
    {
        std::erase_if(m_values, [attribute](const auto& kv) { return std::get<4>(kv.first) == attribute; });
    }

private:
    std::map<AttrKey, AttrValue> m_values;
};

struct Annotation {
    int16_t kind;
    TDG_VRect rect;
};

// Where each thing landed in the last layout, in virtual space.
struct VPointF {
    float x, y;
};
struct Polyline {
    int16_t series;
    std::vector<std::vector<VPointF>> runs; // broken at no-point values
    float baseline = 0; // where an area is filled down to
};
struct LabelBox {
    int16_t object;
    int16_t index;
    TDG_VRect rect;
    std::string text;
};

struct Axis {
    double min = 0, max = 1;
    bool log = false;
    bool ordinal = false;
    std::vector<double> ticks; // values with a label
};

struct Layout {
    bool valid = false;
    Family family = Family::Lines;
    int rows = 0, columns = 0;
    TDG_VRect frame{};
    Axis x, y;
    std::vector<Polyline> lines;
    std::vector<std::pair<int16_t, TDG_VRect>> markers; // series, box
    std::vector<std::pair<int16_t, TDG_VRect>> bars;    // series, box
    std::vector<LabelBox> labels;                      // tick labels, titles, legend texts
    TDG_VRect legend{};
    bool legendShown = false;
    // The destination the layout was made for (a nominal one without a
    // draw environment): hit tests measure their tolerance in its pixels.
    TDG_DRect dest{0, 0, 1000, 1000};
    double rawXMin = 0, rawXMax = 0, rawYMin = 0, rawYMax = 0;
    bool hasData = false;
    // The marker size the axes made room for.
    int16_t markerSize = 0;
    // Whether the values (and the raw extents above) are read: axes of
    // fixed ranges are made without them.
    bool valuesRead = false;
    // Whether lines, markers, bars, labels and legend are placed (the
    // axes above are whenever the layout is valid).
    bool placed = false;
};

} // namespace tdg

struct TDG_Graph {
    tdg::AttrStore attrs;
    TDG_DataInfo info{};
    std::vector<tdg::Annotation> annotations;
    int16_t risers = 0;
    tdg::Layout layout;
    // Values read at the last layout: row after row, columns values each.
    std::vector<double> values;
};

struct TDG_DrawEnv {
    void* window = nullptr;
    QPainter* painter = nullptr;
    int16_t mode = 1;
    TDG_DRect dest{};
    bool drawing = false;
};

struct TDG_SelList {
    std::vector<std::unique_ptr<TDG_Hit>> items;
};

namespace tdg {

// Whether a handle is one the renderer gave out and has not freed.
bool IsLiveGraph(const TDG_Graph* g);
bool IsLiveEnv(const TDG_DrawEnv* e);
bool IsLiveList(const TDG_SelList* l);
// Whether an item belongs to a live selection list.
bool IsLiveItem(const TDG_Hit* item);

// A value the data callback gave that is no point.
bool IsNoPoint(double v);

// The whole layout of a graph in virtual space: reads the data through the
// callbacks, fixes the axis ranges and ticks and places every element.
// The draw environment (may be null) only gives the text sizes their
// device height.
void LayOut(TDG_Graph& g, const TDG_DrawEnv* env);
// Its two steps. The first reads the data and fixes the axes (all a dry
// run's caller reads back at once: the ranges); the second places every
// element from those values and axes, with the attributes and texts as they
// are then (nothing for a layout already placed). A dry run leaves the
// second to the first hit test or drawing that needs the places: a
// refill's dry run is most often followed by a drawing that lays out anew.
void LayOutScale(TDG_Graph& g, const TDG_DrawEnv* env);
void PlaceElements(TDG_Graph& g);
// Reads the values through the data callback into the graph and the raw
// extents into the layout; the points' X and Y values go to xs and ys when
// given.
void ReadValues(TDG_Graph& g, Layout& L, std::vector<double>* xs, std::vector<double>* ys);

// Automatic, manual or growing scale of one axis over the values given.
Axis MakeScale(const TDG_Scale& scale, bool log, const std::vector<double>& values, bool includeZero);

// Device <-> virtual over a destination rectangle.
TDG_DPoint ToDevice(const TDG_DRect& dest, int vx, int vy);
TDG_VPoint ToVirtual(const TDG_DRect& dest, int dx, int dy);

// The numbers of the tick labels, as shown.
std::string FormatTick(double v, double step, bool log);

// Templates: C-locale text lines "layer object series point attribute : values".
bool LoadTemplate(AttrStore& store, const std::string& path);
bool SaveTemplate(const AttrStore& store, const std::string& path);

} // namespace tdg
