// The chart renderer's procedures, as the module pgsdk32 exports them with
// C linkage. Graphs live in a virtual space of -16383..16383 on both axes,
// y pointing up, mapped onto the draw environment's destination rectangle.
//
// Every record passed through these procedures is declared here with fixed
// sizes; attribute values are read and written as the record the attribute
// table below gives for their number, nothing more.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TDG_Graph* GraphPtr;
typedef struct TDG_DrawEnv* DrawEnvPtr;
typedef struct TDG_SelList* SelListPtr;

// "No layer / object / series / point" in an attribute address.
#define TDG_NONE (-3)

// ---- records ---------------------------------------------------------------

// A point and a rectangle in device pixels (layout of the framework's POINT
// and RECT: right and bottom lie outside).
typedef struct {
    int32_t x, y;
} TDG_DPoint;
typedef struct {
    int32_t left, top, right, bottom;
} TDG_DRect;

// A point and a rectangle in virtual space (top is the larger y).
typedef struct {
    int16_t x, y;
} TDG_VPoint;
typedef struct {
    int16_t left, top, right, bottom;
} TDG_VRect;

// A colour: three 16-bit channels (a colour byte times 256).
typedef struct {
    uint16_t red, green, blue;
} TDG_RGB;

typedef struct {
    int16_t a, b;
} TDG_Pair;

typedef struct {
    uint8_t b[4];
} TDG_Bytes4;

// An axis scale (attributes 92, 93, 94): type 0 automatic, 1 manual (min..max),
// 2 automatic growing from the start range min..max.
typedef struct {
    int16_t nType;
    int16_t nReserved[3];
    double fMin;
    double fMax;
} TDG_Scale;

// An axis grid (attributes 39, 40, 41): line styles 0 none, 1 solid, 2 dotted;
// counts of minor lines between two major ones.
typedef struct {
    int16_t nMajorStyle;
    int16_t nMinorStyle;
    int16_t nMajorCount;
    int16_t nMinorCount;
} TDG_Grid;

// A highlight record (attributes 148 and 259 through SetGraphAttrSI).
typedef struct {
    int16_t v[5];
} TDG_Highlight;

// What a hit or a selection item names: the object kind (table below), the
// series and point (TDG_NONE when the object has none) and its rectangle in
// virtual space.
typedef struct {
    int16_t nObject;
    int16_t nSeries;
    int16_t nPoint;
    int16_t nReserved;
    TDG_VRect rect;
} TDG_Hit;

// A selection item: a hit kept by a selection list (owned by the list).
typedef TDG_Hit* SelItemPtr;

// The callbacks through which a graph reads its data. Before each call of
// the data callback the value holds the no-point mark (-FLT_MAX); a value
// left there, not finite, or of magnitude 1e38 or more is no point.
// The label callback names X position `column` when row is -1 and series
// `row` (for the legend) when column is -1; the string callback gives the
// titles: 0 the graph, 1 the X axis, 2 the Y axis. Texts are cut to size - 1
// characters by the renderer whatever the callback writes.
typedef int16_t (*TDG_GetDataCB)(int16_t row, int16_t column, double* value, intptr_t client);
typedef int16_t (*TDG_GetLabelCB)(int16_t row, int16_t column, char* buffer, int16_t size, intptr_t client);
typedef int16_t (*TDG_GetStringCB)(int16_t index, char* buffer, int16_t size, intptr_t client);
typedef int16_t (*TDG_PageCB)(intptr_t client);

// A graph's data description.
typedef struct {
    TDG_GetDataCB pfnGetData;
    TDG_GetLabelCB pfnGetLabel;
    TDG_GetStringCB pfnGetString;
    TDG_PageCB pfnPage; // kept, never called
    int16_t nReserved[3];
    int16_t nMode;    // 1
    int16_t nColumns; // points per series, 1..32766
    int16_t nRows;    // series, 1..32766
    intptr_t nClient;
    int16_t nReserved2;
} TDG_DataInfo;

// ---- numbers -----------------------------------------------------------------
//
// Objects (the object place of an attribute address, and hit kinds):
//   1 graph       2 frame (plot area)  5 title     6 legend box
//   8 legend marker  9 legend text
//   258 series line   259 series marker   260 data text   286 series area
//   271 X axis   272 X labels   273 X grid
//   289 Y axis   290 Y labels   295 Y title   296 X title   297 Y grid   299 Y title
//   1036 annotation (column selector)
// Attributes and their records:
//   TDG_RGB      564 fill colour, 574 text colour, 588 line colour
//   int16        3 4 6 7 16 21 25 26 33 34 42 48 57 58 59 60 61 77 116 124 125
//                130 131 132 266 555 577 578 579 583 587 591 598 609
//                (16 graph type: 0 lines/bars, 1 scatter, 5 area; 21 bar depth;
//                 57-59 log axis; 60 marker shape 0 none, any other a
//                 filled shape (4 square, 5 diamond, 7 circle, 8 triangle,
//                 24 cross clearly apart);
//                 61 marker size in virtual units (set on the graph object
//                 it sizes every marker); 116 legend shown;
//                 124, 125, 598 titles shown; 130-132 zero lines;
//                 583 text height in virtual units; 587 transparent;
//                 591 line width in virtual units; 48 tick frequency)
//   TDG_Pair     87 label frequency, 96 {series, mode 1 markers 2 lines 3 both},
//                585 kind pair {3,0} lines {2,8} bars (area with 16 = 5) {5,3} scatter {0,0} 3D
//   TDG_VRect    52 legend box, 593 frame
//   TDG_Bytes4   46, 47 legend layout
//   TDG_Scale    92 (X), 93 (Y), 94 (Z)
//   TDG_Grid     39, 40, 41
//   TDG_Highlight 148, 259 (SetGraphAttrSI only)
// Any other number is refused.

// Size in bytes of an attribute's record; 0 for a number the renderer does
// not know.
size_t TDG_AttrSize(int16_t attribute);

// ---- procedures ----------------------------------------------------------------
//
// int16_t answers are 0 on success; nonzero for bad handles, bad places or
// unknown numbers (nothing read or written then).

int16_t InitTDGLIB(void);
void FiniTDGLIB(void);

GraphPtr AllocGraphPtr(void);
// window: opaque, kept only; mode 1.
DrawEnvPtr AllocDrawEnvPtr(void* window, int16_t mode);
void FreeGraphPtr(GraphPtr graph);
void FreeDrawEnvPtr(DrawEnvPtr env);

// what 1279: every attribute the template names.
int16_t Load_TIFFGraph(GraphPtr graph, int16_t what, const char* path);
int16_t Save_TIFFGraph(GraphPtr graph, int16_t what, const char* path);

int16_t GetGraphDataInfo(GraphPtr graph, TDG_DataInfo* info);
int16_t SetGraphDataInfo(GraphPtr graph, const TDG_DataInfo* info);

int16_t SetGraphAttr(GraphPtr graph, int16_t layer, int16_t object, int16_t series, int16_t point,
                     int16_t attribute, const void* value);
int16_t GetGraphAttr(GraphPtr graph, int16_t layer, int16_t object, int16_t series, int16_t point,
                     int16_t attribute, void* value);
// The same for every series (SL) or for one selection item, every item when null (SI).
int16_t SetGraphAttrSL(GraphPtr graph, int16_t layer, int16_t object, int16_t attribute, const void* value);
int16_t SetGraphAttrSI(GraphPtr graph, const TDG_Hit* item, int16_t attribute, const void* value);

// axis 2 X, 0 Y, 1 Z: the range of the last layout; flag gets 1 when logarithmic.
int16_t GetAxisScaleMinMax(GraphPtr graph, int16_t axis, double* min, double* max, int16_t* flag);
// The data's own extremes over every point.
int16_t GetRawLimits(GraphPtr graph, double* xMin, double* xMax, double* yMin, double* yMax);

// port: a QPainter*; mode 1 screen, 5 printer.
int16_t DESetPortInfo(DrawEnvPtr env, void* port, int16_t mode);
int16_t DESetDestRect(DrawEnvPtr env, const TDG_DRect* rect);
int16_t DrawBegin(DrawEnvPtr env);
int16_t DrawEnd(DrawEnvPtr env);
int16_t DrawTheGraph(DrawEnvPtr env, GraphPtr graph, int16_t frame, int16_t data, int16_t text);
int16_t DryRunTheGraph(DrawEnvPtr env, GraphPtr graph, int16_t frame, int16_t data, int16_t text);
int16_t InitCB2VDM(DrawEnvPtr env, GraphPtr graph);
int16_t PlaceDefaultElements(GraphPtr graph);
int16_t SetGraphRowColData(GraphPtr graph, int16_t rows, int16_t columns);

// Conversions between device pixels and virtual space.
int16_t dvPoint(DrawEnvPtr env, const TDG_DPoint* device, TDG_VPoint* virt);
int16_t vdPoint(DrawEnvPtr env, const TDG_VPoint* virt, TDG_DPoint* device);
int16_t dvRect(DrawEnvPtr env, const TDG_DRect* device, TDG_VRect* virt);
int16_t vdRect(DrawEnvPtr env, const TDG_VRect* virt, TDG_DRect* device);
int32_t dvScaleHeight(DrawEnvPtr env, int32_t pixels);
int32_t dvScaleWidth(DrawEnvPtr env, int32_t pixels);
int32_t vdScaleHeight(DrawEnvPtr env, int32_t size);
int32_t vdScaleWidth(DrawEnvPtr env, int32_t size);

// Nonzero, with the hit filled, when an object lies under the virtual point.
int16_t FindDetNode(GraphPtr graph, const TDG_VPoint* point, TDG_Hit* hit);

SelListPtr Select_AllocList(void);
void Select_FreeList(SelListPtr list);
void Select_ClearList(SelListPtr list);
// A copy of the hit as a new item of the list (null on bad arguments).
SelItemPtr Select_AddItem(GraphPtr graph, SelListPtr list, const TDG_Hit* hit);
int16_t Select_RebuildList(GraphPtr graph, SelListPtr list);
int16_t Select_CalcHandlesList(DrawEnvPtr env, SelListPtr list);
int16_t Select_DrawXorList(DrawEnvPtr env, SelListPtr list);
// Moves the item (and the annotation it names) to the virtual rectangle.
int16_t MoveSelectedItem(DrawEnvPtr env, GraphPtr graph, SelItemPtr item, const TDG_VRect* rect);

int16_t FreeAllAnodes(GraphPtr graph);
// kind 1036: a column selector drawn as a filled bar over the rectangle.
int16_t CreateAnode(GraphPtr graph, int16_t kind, const TDG_VRect* rect, const void* a, const void* b,
                    const void* c, const TDG_VPoint* p1, const TDG_VPoint* p2);
int16_t CreateRisers(GraphPtr graph, int16_t count);
int16_t FreeAllHighLights(GraphPtr graph);

#ifdef __cplusplus
}
#endif
