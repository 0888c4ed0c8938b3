// The attribute store, the templates and the procedures that only keep
// things: handles, data descriptions, attributes.
#include "Graph.h"

#include "AtomicFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace tdg {

namespace {

// The layout in which an attribute's value is stored. None marks a number the store does not know;
// its size of 0 is what makes Set and Get refuse it.
enum class Rec { None, Int, Rgb, Pair, VRect, Bytes4, Scale, Grid, Highlight };

// The one place that ties an attribute number to its layout. The store, the templates and
// TDG_AttrSize all go by it, so a number missing here is refused by each of them, and moving a
// number changes what callers' value pointers must point to.
Rec RecordOf(int16_t attribute)
{
    switch (attribute) {
    case 3: case 4: case 6: case 7: case 16: case 21: case 25: case 26: case 33: case 34: case 42: case 48: case 57:
    case 58: case 59: case 60: case 61: case 77: case 116: case 124: case 125: case 130: case 131: case 132:
    case 266: case 555: case 577: case 578: case 579: case 583: case 587: case 591: case 598: case 609:
        return Rec::Int;
    case 564: case 574: case 588: return Rec::Rgb;
    case 87: case 96: case 585: return Rec::Pair;
    case 52: case 593: return Rec::VRect;
    case 46: case 47: return Rec::Bytes4;
    case 92: case 93: case 94: return Rec::Scale;
    case 39: case 40: case 41: return Rec::Grid;
    case 148: case 259: return Rec::Highlight;
    default: return Rec::None;
    }
}

// This many bytes are copied through the caller's untyped pointer, so the caller's buffer must be
// at least as large. AttrValue in turn must hold the largest of these records.
size_t SizeOf(Rec r)
{
    switch (r) {
    case Rec::Int: return sizeof(int16_t);
    case Rec::Rgb: return sizeof(TDG_RGB);
    case Rec::Pair: return sizeof(TDG_Pair);
    case Rec::VRect: return sizeof(TDG_VRect);
    case Rec::Bytes4: return sizeof(TDG_Bytes4);
    case Rec::Scale: return sizeof(TDG_Scale);
    case Rec::Grid: return sizeof(TDG_Grid);
    case Rec::Highlight: return sizeof(TDG_Highlight);
    default: return 0;
    }
}

// TDG_NONE stands for a place left open; real places run from 0 to kMaxCount, both included.
bool GoodPlace(int16_t v) { return v == TDG_NONE || (v >= 0 && v <= kMaxCount); }

// The six colours series take in turn.
constexpr TDG_RGB kSeriesColours[6] = {
    {0xFF00, 0, 0}, {0, 0xFF00, 0}, {0, 0, 0xFF00}, {0x8000, 0, 0x8000}, {0, 0x8000, 0x8000}, {0x8000, 0x8000, 0}};

// The type of v decides how many bytes land in out, so it must be the record type of the
// attribute. That is why the callers write int16_t{900}: a plain 900 would copy a whole int.
template <class T>
void Put(void* out, const T& v)
{
    std::memcpy(out, &v, sizeof v);
}

// What an attribute is when nobody set it.
void Default(int16_t layer, int16_t object, int16_t series, int16_t attribute, void* out)
{
    // An attribute without a case below has the all-zero record as its default, and no bytes of
    // out are left unset.
    std::memset(out, 0, SizeOf(RecordOf(attribute)));
    // A negative series counts as the first, which keeps the colour index in range. Series 7 takes
    // colour 7 % 6 = 1, the second.
    const int s = series < 0 ? 0 : series;
    switch (attribute) {
    case ATTR_LINE_COLOR:
        if (object == OBJ_SERIES_LINE || object == OBJ_SERIES_MARKER)
            Put(out, kSeriesColours[s % 6]);
        else if (object == OBJ_X_GRID || object == OBJ_Y_GRID)
            Put(out, TDG_RGB{0xC000, 0xC000, 0xC000});
        break;
    case ATTR_FILL:
        if (object == OBJ_SERIES_MARKER || object == OBJ_SERIES_AREA || object == OBJ_SERIES_LINE)
            Put(out, kSeriesColours[s % 6]);
        else
            Put(out, TDG_RGB{0xFF00, 0xFF00, 0xFF00});
        (void)layer;
        break;
    case ATTR_TEXT_SIZE: Put(out, int16_t{900}); break;
    case ATTR_KIND: Put(out, TDG_Pair{3, 0}); break;
    case ATTR_FRAME: Put(out, TDG_VRect{-12500, 15000, 15500, -12000}); break;
    case 52: Put(out, TDG_VRect{11795, 13106, 15728, 0}); break;
    case ATTR_MARKER_SIZE: Put(out, int16_t{327}); break;
    case ATTR_MARKER_SHAPE: Put(out, int16_t{1}); break;
    // The zero written at the top stands as the default for these three.
    case ATTR_TITLE_SHOWN:
    case ATTR_X_TITLE_SHOWN:
    case ATTR_Y_TITLE_SHOWN: break;
    case 39: case 40: case 41: Put(out, TDG_Grid{1, 0, 5, 0}); break;
    default: break;
    }
}

} // namespace

size_t AttrStore::Size(int16_t attribute) { return SizeOf(RecordOf(attribute)); }

bool AttrStore::Set(int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute, const void* value)
{
    const size_t size = Size(attribute);
    // All arguments are checked before the map is touched, so a refused call changes nothing.
    if (!size || !value || !GoodPlace(layer) || !GoodPlace(object) || !GoodPlace(series) || !GoodPlace(point))
        return false;
    // The whole entry is replaced, and the bytes past the record are zero whatever was stored
    // there before.
    AttrValue v{};
    std::memcpy(v.data(), value, size);
    m_values[{layer, object, series, point, attribute}] = v;
    // The frame is the graph's and the plot area's alike.
    if (attribute == ATTR_FRAME && (object == OBJ_GRAPH || object == OBJ_FRAME))
        m_values[{layer, static_cast<int16_t>(object == OBJ_GRAPH ? OBJ_FRAME : OBJ_GRAPH), series, point, attribute}] = v;
    // The display mode names its series in the value: keep it there too.
    if (attribute == ATTR_SERIES_MODE && series == TDG_NONE) {
        // The general record holds only the mode set last. The copy under the named series
        // outlives later calls for other series, and Get finds it before the general one: after
        // setting series 0 and then series 1, both still answer with their own mode.
        TDG_Pair p;
        std::memcpy(&p, value, sizeof p);
        if (p.a >= 0 && p.a <= kMaxCount)
            m_values[{layer, object, p.a, TDG_NONE, attribute}] = v;
    }
    return true;
}

bool AttrStore::Get(int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute, void* value) const
{
    const size_t size = Size(attribute);
    if (!size || !value || !GoodPlace(layer) || !GoodPlace(object) || !GoodPlace(series) || !GoodPlace(point))
        return false;
    // Looks from the most specific record to the most general: the point's own, then the series',
    // then the object's. A value set for series 2 without a point thus answers for its point 7 as
    // well. Layer and object have to match in each step.
    for (const AttrKey& k : {AttrKey{layer, object, series, point, attribute},
                             AttrKey{layer, object, series, TDG_NONE, attribute},
                             AttrKey{layer, object, TDG_NONE, TDG_NONE, attribute}}) {
        if (auto it = m_values.find(k); it != m_values.end()) {
            std::memcpy(value, it->second.data(), size);
            return true;
        }
    }
    // A default also counts as success, so true does not mean that a value was ever set. Has tells
    // the two apart.
    Default(layer, object, series, attribute, value);
    return true;
}

bool AttrStore::Has(int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute) const
{
    // Looks for this exact key only, without the fallback of Get.
    return m_values.count({layer, object, series, point, attribute}) != 0;
}

int16_t AttrStore::GetInt(int16_t layer, int16_t object, int16_t series, int16_t attribute) const
{
    int16_t v = 0;
    // The layout is checked first because Get copies a whole record, and anything longer than Int
    // would run past v. A refused call gives 0, just like a stored 0.
    if (RecordOf(attribute) != Rec::Int || !Get(layer, object, series, TDG_NONE, attribute, &v))
        return 0;
    return v;
}

// ---- templates ---------------------------------------------------------------

namespace {

constexpr const char* kTemplateHeader = "TDG template 1";
// 1048576 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t kMaxTemplateBytes = 1 << 20;

// How many numbers a record takes in a template line. Decode writes this many and LoadTemplate
// insists on it, which is what lets Encode index its tokens without checking their count.
size_t ValueCount(Rec r)
{
    switch (r) {
    case Rec::Int: return 1;
    case Rec::Rgb: return 3;
    case Rec::Pair: return 2;
    case Rec::VRect: case Rec::Bytes4: case Rec::Grid: return 4;
    case Rec::Scale: return 3;
    case Rec::Highlight: return 5;
    default: return 0;
    }
}

template <class T>
bool ParseNumber(const std::string& token, T& out)
{
    // from_chars skips no blanks and ignores the locale. Asking for p == end refuses trailing
    // text, so "12x" fails instead of reading as 12.
    const char* end = token.data() + token.size();
    auto [p, ec] = std::from_chars(token.data(), end, out);
    return ec == std::errc() && p == end;
}

bool InRange(long v, long lo, long hi) { return v >= lo && v <= hi; }

// The record of an attribute from its numbers; false when a number does not fit.
bool Encode(Rec r, const std::vector<std::string>& tokens, AttrValue& out)
{
    // Expects exactly ValueCount(r) tokens. After a false result, out may be partly filled and
    // must not be used.
    out = {};
    std::vector<long> ints;
    if (r == Rec::Scale) {
        long type = 0;
        TDG_Scale s{};
        // from_chars accepts "inf" and "nan" for floating-point values, so both ends have to be
        // tested for being finite.
        if (!ParseNumber(tokens[0], type) || !InRange(type, 0, 2) || !ParseNumber(tokens[1], s.fMin) ||
            !ParseNumber(tokens[2], s.fMax) || !std::isfinite(s.fMin) || !std::isfinite(s.fMax))
            return false;
        s.nType = static_cast<int16_t>(type);
        std::memcpy(out.data(), &s, sizeof s);
        return true;
    }
    for (const std::string& t : tokens) {
        long v = 0;
        if (!ParseNumber(t, v))
            return false;
        ints.push_back(v);
    }
    if (r == Rec::Rgb) {
        TDG_RGB c{};
        // The colour channels are unsigned and use the full range up to 65535, so the signed int16
        // path below would refuse values such as 65280.
        uint16_t* ch[3] = {&c.red, &c.green, &c.blue};
        for (int i = 0; i < 3; ++i) {
            if (!InRange(ints[static_cast<size_t>(i)], 0, 65535))
                return false;
            *ch[i] = static_cast<uint16_t>(ints[static_cast<size_t>(i)]);
        }
        std::memcpy(out.data(), &c, sizeof c);
        return true;
    }
    if (r == Rec::Bytes4) {
        for (size_t i = 0; i < 4; ++i) {
            if (!InRange(ints[i], 0, 255))
                return false;
            out[i] = static_cast<uint8_t>(ints[i]);
        }
        return true;
    }
    // Everything else is a row of int16 values.
    for (size_t i = 0; i < ints.size(); ++i) {
        // Without this check 40000 would wrap to -25536 in the cast.
        if (!InRange(ints[i], -32768, 32767))
            return false;
        const int16_t v = static_cast<int16_t>(ints[i]);
        // Number i goes to byte 2 * i, which relies on these records being int16 fields in a row
        // without padding.
        std::memcpy(out.data() + i * sizeof v, &v, sizeof v);
    }
    return true;
}

std::string Decode(Rec r, const AttrValue& v)
{
    // Writes the numbers in the order in which Encode takes them.
    std::ostringstream os;
    // The classic locale puts no grouping marks into numbers; 12500 written as "12,500" would be
    // refused on loading.
    os.imbue(std::locale::classic());
    if (r == Rec::Scale) {
        TDG_Scale s;
        std::memcpy(&s, v.data(), sizeof s);
        char buf[80];
        // At most 6 characters for the type, 24 for each double and two blanks make 56, which fits
        // buf with its final zero.
        std::snprintf(buf, sizeof buf, "%d %.17g %.17g", s.nType, s.fMin, s.fMax);
        return buf; // %g knows no locale's comma here: numbers only ever use "."
    }
    if (r == Rec::Rgb) {
        TDG_RGB c;
        std::memcpy(&c, v.data(), sizeof c);
        os << c.red << ' ' << c.green << ' ' << c.blue;
        return os.str();
    }
    if (r == Rec::Bytes4) {
        os << int(v[0]) << ' ' << int(v[1]) << ' ' << int(v[2]) << ' ' << int(v[3]);
        return os.str();
    }
    for (size_t i = 0; i < ValueCount(r); ++i) {
        int16_t x;
        std::memcpy(&x, v.data() + i * sizeof x, sizeof x);
        os << (i ? " " : "") << x;
    }
    return os.str();
}

std::vector<std::string> Split(const std::string& line)
{
    // A run of blanks and tabs counts as one separator, and a line of nothing else gives no
    // tokens.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        // Trailing blanks would otherwise add an empty token. LoadTemplate reads the first
        // character of the first token and relies on there being one.
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

bool LoadTemplate(AttrStore& store, const std::string& path)
{
    std::error_code ec;
    // The overload with an error code does not throw, so a missing file ends in a plain false.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxTemplateBytes)
        return false;
    // Binary mode leaves a carriage return at the end of a line, which is removed by hand below,
    // so files with either line ending load.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line != kTemplateHeader)
        return false;
    // Everything is read before anything is kept: a damaged template
    // changes nothing.
    AttrStore read;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Read as unsigned char so that bytes from 0x80 up are not negative and do not count as
        // control characters.
        for (unsigned char c : line)
            if (c < 0x20 && c != '\t')
                return false;
        const auto tokens = Split(line);
        if (tokens.empty() || tokens[0][0] == '#')
            continue;
        // A line is layer, object, series, point and attribute, then a lone colon, then the
        // values. An Rgb line therefore has 6 + 3 = 9 tokens.
        if (tokens.size() < 6 || tokens[5] != ":")
            return false;
        long place[5];
        for (int i = 0; i < 5; ++i)
            if (!ParseNumber(tokens[static_cast<size_t>(i)], place[i]) || !InRange(place[i], -32768, 32767))
                return false;
        const Rec r = RecordOf(static_cast<int16_t>(place[4]));
        // The exact count refuses missing and surplus values alike, and it has to come before
        // Encode, which indexes the tokens freely.
        if (r == Rec::None || tokens.size() != 6 + ValueCount(r))
            return false;
        AttrValue v;
        if (!Encode(r, std::vector<std::string>(tokens.begin() + 6, tokens.end()), v))
            return false;
        // Storing into the scratch store also checks the places, so a line with a bad series is
        // refused before the real store is touched.
        if (!read.Set(static_cast<int16_t>(place[0]), static_cast<int16_t>(place[1]), static_cast<int16_t>(place[2]),
                      static_cast<int16_t>(place[3]), static_cast<int16_t>(place[4]), v.data()))
            return false;
    }
    // The loop ends in the same way at the end of the file and on a read error; bad() singles out
    // the error, so a file read only in part is not taken over.
    if (in.bad())
        return false;
    // These entries have already passed the checks of Set, so its results are not looked at.
    // Loading merges: records the template does not mention keep their values in store.
    for (const auto& [k, v] : read.Values())
        store.Set(std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), std::get<4>(k), v.data());
    return true;
}

bool SaveTemplate(const AttrStore& store, const std::string& path)
{
    // Only stored records are written, not defaults. The whole text is built in memory first and
    // handed over in one call.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << kTemplateHeader << '\n';
    for (const auto& [k, v] : store.Values()) {
        const auto [layer, object, series, point, attribute] = k;
        out << layer << ' ' << object << ' ' << series << ' ' << point << ' ' << attribute << " : "
            << Decode(RecordOf(attribute), v) << '\n';
    }
    return orvex::AtomicFile::Save(path, out.str());
}

// ---- handles ---------------------------------------------------------------

namespace {
// Guards the three sets below, which hold the address of each object the allocating functions
// handed out and that has not been freed yet.
std::mutex g_handleMutex;
std::set<const void*> g_graphs, g_envs, g_lists;

// Compares the address without reading through p, so null and freed pointers can be asked about.
// The lock ends with the call, so callers must keep other threads from freeing the object while
// they go on using it.
template <class T>
bool Live(const std::set<const void*>& set, const T* p)
{
    std::lock_guard lock(g_handleMutex);
    return p && set.count(p);
}
} // namespace

bool IsLiveGraph(const TDG_Graph* g) { return Live(g_graphs, g); }
bool IsLiveEnv(const TDG_DrawEnv* e) { return Live(g_envs, e); }
bool IsLiveList(const TDG_SelList* l) { return Live(g_lists, l); }

bool IsLiveItem(const TDG_Hit* item)
{
    // Held for the whole walk: a list leaves g_lists under this same lock before it is deleted, so
    // none can vanish meanwhile. The item is compared by address and not read.
    std::lock_guard lock(g_handleMutex);
    for (const void* l : g_lists)
        for (const auto& i : static_cast<const TDG_SelList*>(l)->items)
            if (i.get() == item)
                return true;
    return false;
}

// NaN, the infinities and any magnitude from 1e38 up, 1e38 included, mean that there is no value
// to plot.
bool IsNoPoint(double v) { return !std::isfinite(v) || std::fabs(v) >= 1e38; }

} // namespace tdg

using namespace tdg;

extern "C" {

size_t TDG_AttrSize(int16_t attribute) { return AttrStore::Size(attribute); }

// There is nothing to set up. As in the other functions here that return int16_t, 0 means success
// and 1 failure.
int16_t InitTDGLIB(void) { return 0; }
void FiniTDGLIB(void) {}

GraphPtr AllocGraphPtr(void)
{
    auto* g = new TDG_Graph;
    g->info.nMode = 1;
    std::lock_guard lock(g_handleMutex);
    g_graphs.insert(g);
    return g;
}

DrawEnvPtr AllocDrawEnvPtr(void* window, int16_t mode)
{
    auto* e = new TDG_DrawEnv;
    e->window = window;
    e->mode = mode;
    std::lock_guard lock(g_handleMutex);
    g_envs.insert(e);
    return e;
}

void FreeGraphPtr(GraphPtr graph)
{
    {
        std::lock_guard lock(g_handleMutex);
        // erase finds nothing for null or for a handle already freed, so a second call returns
        // without deleting. Taking the address out first also means no check can find the graph
        // live during its deletion, which runs after the lock is released.
        if (!g_graphs.erase(graph))
            return;
    }
    delete graph;
}

void FreeDrawEnvPtr(DrawEnvPtr env)
{
    {
        std::lock_guard lock(g_handleMutex);
        if (!g_envs.erase(env))
            return;
    }
    delete env;
}

SelListPtr Select_AllocList(void)
{
    auto* l = new TDG_SelList;
    std::lock_guard lock(g_handleMutex);
    g_lists.insert(l);
    return l;
}

void Select_FreeList(SelListPtr list)
{
    {
        std::lock_guard lock(g_handleMutex);
        // The items stop being live together with their list, since IsLiveItem looks only through
        // g_lists.
        if (!g_lists.erase(list))
            return;
    }
    delete list;
}

int16_t Load_TIFFGraph(GraphPtr graph, int16_t what, const char* path)
{
    // Despite the name, the file is the text template that LoadTemplate reads. 1279 is the only
    // value of what accepted here.
    if (!IsLiveGraph(graph) || what != 1279 || !path)
        return 1;
    return LoadTemplate(graph->attrs, path) ? 0 : 1;
}

int16_t Save_TIFFGraph(GraphPtr graph, int16_t what, const char* path)
{
    if (!IsLiveGraph(graph) || what != 1279 || !path)
        return 1;
    return SaveTemplate(graph->attrs, path) ? 0 : 1;
}

int16_t GetGraphDataInfo(GraphPtr graph, TDG_DataInfo* info)
{
    if (!IsLiveGraph(graph) || !info)
        return 1;
    *info = graph->info;
    return 0;
}

int16_t SetGraphDataInfo(GraphPtr graph, const TDG_DataInfo* info)
{
    // Only the two counts are checked; the other fields are stored as given.
    if (!IsLiveGraph(graph) || !info || info->nRows < 0 || info->nRows > kMaxCount || info->nColumns < 0 ||
        info->nColumns > kMaxCount)
        return 1;
    graph->info = *info;
    return 0;
}

int16_t SetGraphRowColData(GraphPtr graph, int16_t rows, int16_t columns)
{
    if (!IsLiveGraph(graph) || rows < 0 || rows > kMaxCount || columns < 0 || columns > kMaxCount)
        return 1;
    // Unlike SetGraphDataInfo, this leaves the other fields of info as they were.
    graph->info.nRows = rows;
    graph->info.nColumns = columns;
    return 0;
}

int16_t SetGraphAttr(GraphPtr graph, int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute,
                     const void* value)
{
    if (!IsLiveGraph(graph))
        return 1;
    // value must point to at least TDG_AttrSize(attribute) bytes in the layout of that attribute;
    // its type cannot be checked here.
    return graph->attrs.Set(layer, object, series, point, attribute, value) ? 0 : 1;
}

int16_t GetGraphAttr(GraphPtr graph, int16_t layer, int16_t object, int16_t series, int16_t point, int16_t attribute,
                     void* value)
{
    if (!IsLiveGraph(graph))
        return 1;
    return graph->attrs.Get(layer, object, series, point, attribute, value) ? 0 : 1;
}

int16_t SetGraphAttrSL(GraphPtr graph, int16_t layer, int16_t object, int16_t attribute, const void* value)
{
    if (!IsLiveGraph(graph) || !AttrStore::Size(attribute) || !value)
        return 1;
    // Rows count as series. Each gets its own record because Get prefers a series' record to the
    // general one, so writing only the general one would leave earlier series settings in force.
    // With 3 rows this makes four Set calls, the last for series beyond them. Records set for
    // single points still come first.
    const int rows = graph->info.nRows;
    for (int s = 0; s < rows; ++s)
        if (!graph->attrs.Set(layer, object, static_cast<int16_t>(s), TDG_NONE, attribute, value))
            return 1;
    return graph->attrs.Set(layer, object, TDG_NONE, TDG_NONE, attribute, value) ? 0 : 1;
}

int16_t SetGraphAttrSI(GraphPtr graph, const TDG_Hit* item, int16_t attribute, const void* value)
{
    if (!IsLiveGraph(graph))
        return 1;
    // A null item addresses the record with object, series and point all left open. Any other item
    // is read directly, so the pointer has to be valid. The layer is always 1.
    const int16_t object = item ? item->nObject : TDG_NONE;
    const int16_t series = item ? item->nSeries : TDG_NONE;
    const int16_t point = item ? item->nPoint : TDG_NONE;
    return graph->attrs.Set(1, object, series, point, attribute, value) ? 0 : 1;
}

int16_t PlaceDefaultElements(GraphPtr graph)
{
    if (!IsLiveGraph(graph))
        return 1;
    // With no records left, Get answers from the defaults. The data description and the riser
    // count stay as they are.
    graph->attrs.Clear();
    graph->layout.valid = false;
    return 0;
}

int16_t CreateRisers(GraphPtr graph, int16_t count)
{
    if (!IsLiveGraph(graph) || count < 0 || count > kMaxCount)
        return 1;
    graph->risers = count;
    return 0;
}

int16_t FreeAllHighLights(GraphPtr graph)
{
    if (!IsLiveGraph(graph))
        return 1;
    // Highlights are the records set through selection items.
    graph->attrs.Erase(ATTR_HIGHLIGHT);
    // RecordOf gives 259 the Highlight layout as well, so its records have to go too.
    graph->attrs.Erase(259);
    return 0;
}

} // extern "C"
