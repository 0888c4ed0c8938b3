// The binding to the chart renderer module: loaded once from the program
// folder, shared by every object that initialised it, unloaded with the
// last release. Every procedure is reached through a member wrapper; a
// wrapper called while the module is not loaded does nothing and answers
// its failure value.
#pragma once

#include "TDGLib.h"
#include "WinTypes.h"

#include <string>

// The renderer's 46 procedures, in the order they are looked up.
#define QZ_CHART_PROCEDURES(X)                                                                                  \
    X(InitTDGLIB) X(FiniTDGLIB) X(AllocGraphPtr) X(AllocDrawEnvPtr) X(FreeGraphPtr) X(FreeDrawEnvPtr)            \
    X(Load_TIFFGraph) X(GetGraphDataInfo) X(SetGraphDataInfo) X(SetGraphAttr) X(GetGraphAttr)                    \
    X(GetAxisScaleMinMax) X(DESetPortInfo) X(DESetDestRect) X(DrawBegin) X(DrawEnd) X(DrawTheGraph)              \
    X(DryRunTheGraph) X(dvPoint) X(dvRect) X(vdRect) X(dvScaleHeight) X(FindDetNode) X(Select_AllocList)         \
    X(Select_FreeList) X(Select_ClearList) X(Select_AddItem) X(Select_RebuildList) X(Select_CalcHandlesList)     \
    X(MoveSelectedItem) X(FreeAllAnodes) X(CreateAnode) X(CreateRisers) X(FreeAllHighLights) X(SetGraphAttrSI)   \
    X(dvScaleWidth) X(GetRawLimits) X(InitCB2VDM) X(PlaceDefaultElements) X(Save_TIFFGraph)                      \
    X(Select_DrawXorList) X(SetGraphAttrSL) X(SetGraphRowColData) X(vdPoint) X(vdScaleHeight) X(vdScaleWidth)

class CPresentationGraphics {
public:
    // The module's file name, looked for in the program folder only.
    static constexpr const char* kModuleName = "pgsdk32.so";

    CPresentationGraphics() = default;
    // A copy keeps the folder and, when the original is initialised, holds
    // a share of the module of its own (each initialised object releases
    // exactly one).
    CPresentationGraphics(const CPresentationGraphics& other);
    CPresentationGraphics& operator=(const CPresentationGraphics& other);
    virtual ~CPresentationGraphics();

    // Loads the module and starts the renderer, or counts one more user of
    // the loaded one: 0 ready; 1 when the module is missing, not a library
    // or lacks a procedure; the renderer's answer when it would not start.
    // Nothing stays loaded after a failure.
    static short StaticINIT();
    // One user less; the last one stops the renderer and unloads it.
    static void StaticRELEASE();
    static int GetRefCount() { return s_RefCount; }
    static bool IsLoaded() { return s_hLib != nullptr; }

    // Keeps the folder (the graphs' templates live there; empty for null)
    // and takes this object's share of the module: 0 ready.
    short INIT(const char* folder);
    // Gives this object's share back (nothing when it holds none).
    void RELEASE();
    const std::string& GetFolder() const { return m_szFolder; }
    bool IsInitialized() const { return m_bInit; }

    // ---- the procedures ----
    static short InitTDGLIB();
    static void FiniTDGLIB();
    static GraphPtr AllocGraphPtr();
    static DrawEnvPtr AllocDrawEnvPtr(void* window, short mode);
    static void FreeGraphPtr(GraphPtr graph);
    static void FreeDrawEnvPtr(DrawEnvPtr env);
    static short Load_TIFFGraph(GraphPtr graph, short what, const char* path);
    static short Save_TIFFGraph(GraphPtr graph, short what, const char* path);
    static short GetGraphDataInfo(GraphPtr graph, TDG_DataInfo* info);
    static short SetGraphDataInfo(GraphPtr graph, const TDG_DataInfo* info);
    static short SetGraphAttr(GraphPtr graph, short layer, short object, short series, short point, short attribute,
                              const void* value);
    static short GetGraphAttr(GraphPtr graph, short layer, short object, short series, short point, short attribute,
                              void* value);
    static short SetGraphAttrSL(GraphPtr graph, short layer, short object, short attribute, const void* value);
    static short SetGraphAttrSI(GraphPtr graph, const TDG_Hit* item, short attribute, const void* value);
    static short GetAxisScaleMinMax(GraphPtr graph, short axis, double* min, double* max, short* flag);
    static short GetRawLimits(GraphPtr graph, double* xMin, double* xMax, double* yMin, double* yMax);
    static short DESetPortInfo(DrawEnvPtr env, void* port, short mode);
    static short DESetDestRect(DrawEnvPtr env, const RECT* rect);
    static short DrawBegin(DrawEnvPtr env);
    static short DrawEnd(DrawEnvPtr env);
    static short DrawTheGraph(DrawEnvPtr env, GraphPtr graph, short frame, short data, short text);
    static short DryRunTheGraph(DrawEnvPtr env, GraphPtr graph, short frame, short data, short text);
    static short InitCB2VDM(DrawEnvPtr env, GraphPtr graph);
    static short PlaceDefaultElements(GraphPtr graph);
    static short SetGraphRowColData(GraphPtr graph, short rows, short columns);
    static short dvPoint(DrawEnvPtr env, const POINT* device, TDG_VPoint* virt);
    static short vdPoint(DrawEnvPtr env, const TDG_VPoint* virt, POINT* device);
    static short dvRect(DrawEnvPtr env, const RECT* device, TDG_VRect* virt);
    static short vdRect(DrawEnvPtr env, const TDG_VRect* virt, RECT* device);
    // In place: rect holds a virtual rectangle and gets its device one.
    static short vdRect(DrawEnvPtr env, RECT* rect);
    static int dvScaleHeight(DrawEnvPtr env, int pixels);
    static int dvScaleWidth(DrawEnvPtr env, int pixels);
    static int vdScaleHeight(DrawEnvPtr env, int size);
    static int vdScaleWidth(DrawEnvPtr env, int size);
    static short FindDetNode(GraphPtr graph, const TDG_VPoint* point, TDG_Hit* hit);
    static SelListPtr Select_AllocList();
    static void Select_FreeList(SelListPtr list);
    static void Select_ClearList(SelListPtr list);
    static SelItemPtr Select_AddItem(GraphPtr graph, SelListPtr list, const TDG_Hit* hit);
    static short Select_RebuildList(GraphPtr graph, SelListPtr list);
    static short Select_CalcHandlesList(DrawEnvPtr env, SelListPtr list);
    static short Select_DrawXorList(DrawEnvPtr env, SelListPtr list);
    static short MoveSelectedItem(DrawEnvPtr env, GraphPtr graph, SelItemPtr item, const TDG_VRect* rect);
    static short FreeAllAnodes(GraphPtr graph);
    static short CreateAnode(GraphPtr graph, short kind, const TDG_VRect* rect, const void* a, const void* b,
                             const void* c, const TDG_VPoint* p1, const TDG_VPoint* p2);
    static short CreateRisers(GraphPtr graph, short count);
    static short FreeAllHighLights(GraphPtr graph);

private:
    static void ForgetProcedures();

    std::string m_szFolder;
    bool m_bInit = false;

    static int s_RefCount;
    static void* s_hLib;
#define QZ_DECLARE_POINTER(name) static decltype(&::name) z##name;
    QZ_CHART_PROCEDURES(QZ_DECLARE_POINTER)
#undef QZ_DECLARE_POINTER
};
