/*
 * Loads the chart renderer at run time and forwards calls to it through static procedure pointers.
 * The first successful INIT opens the module, looks up the procedures and starts the renderer;
 * further objects only add to a shared count. The last RELEASE stops the renderer, clears the
 * pointers and closes the module. The wrappers below go through those pointers and answer a fixed
 * failure value while nothing is loaded.
 */
#include "PresentationGraphics.h"

#include "PlugInModules.h"
#include "QZTexts.h"
#include "Util.h"

namespace {

// A procedure through its pointer, or the failure value while unloaded.
template <class R, class... P, class... A>
R Call(R (*fn)(P...), R fail, A... args)
{
    // R is deduced from both the pointer and the failure value, so the two types must match
    // exactly. That is why FindDetNode passes short{0}: a plain 0 is an int and would not compile.
    return fn ? fn(args...) : fail;
}

// Parameter and argument types are deduced separately, so an argument may still convert implicitly
// at the call.
template <class... P, class... A>
void CallVoid(void (*fn)(P...), A... args)
{
    if (fn)
        fn(args...);
}

// Nonzero because 0 means success. The same value answers an unloaded renderer, a module lacking a
// procedure, and a null input refused by a conversion wrapper.
constexpr short kFail = 1;

} // namespace

// Counts the objects holding a share, not the INIT calls: an object takes one share at most.
int CPresentationGraphics::s_RefCount = 0;
// Set only once the renderer has started, so non-null means the procedure pointers can be called.
void* CPresentationGraphics::s_hLib = nullptr;
// One name list drives these definitions, the look-up in StaticINIT and the reset in
// ForgetProcedures, so a name added to it is covered in all three.
#define QZ_DEFINE_POINTER(name) decltype(&::name) CPresentationGraphics::z##name = nullptr;
QZ_CHART_PROCEDURES(QZ_DEFINE_POINTER)
#undef QZ_DEFINE_POINTER

CPresentationGraphics::CPresentationGraphics(const CPresentationGraphics& other) { *this = other; }

CPresentationGraphics& CPresentationGraphics::operator=(const CPresentationGraphics& other)
{
    if (this == &other)
        return *this;
    // The other's share stays its own: this object takes one of its own
    // before giving back what it held.
    const bool take = other.m_bInit && s_hLib;
    // If both objects hold a share, the count goes from 2 to 3 here and back to 2 in RELEASE, so
    // the module stays loaded throughout.
    if (take)
        ++s_RefCount;
    // RELEASE clears m_bInit, so the new value has to be assigned after it.
    RELEASE();
    m_szFolder = other.m_szFolder;
    m_bInit = take;
    return *this;
}

CPresentationGraphics::~CPresentationGraphics()
{
    if (m_bInit)
        RELEASE();
}

// Must run whenever the module is closed, so that the wrappers answer their failure values instead
// of jumping into unloaded code.
void CPresentationGraphics::ForgetProcedures()
{
#define QZ_FORGET(name) z##name = nullptr;
    QZ_CHART_PROCEDURES(QZ_FORGET)
#undef QZ_FORGET
}

// Answers 0 on success, 1 when the module cannot be opened or lacks a procedure, and otherwise the
// renderer's own start-up result.
short CPresentationGraphics::StaticINIT()
{
    // The renderer is already running, so only the count changes and its start-up is not repeated.
    if (s_hLib) {
        ++s_RefCount;
        return 0;
    }
    std::string path;
    AppendPath(path, GetProgramFolder(), kModuleName);
    orvex::IPlugInModules& modules = orvex::PlugInModules();
    CString reason;
    orvex::PlugInModule* module = modules.Open(path, reason);
    if (!module) {
        orvex::Presenter().MessageBox(GetMainWindowHandle(), std::string("Failed to LoadLibrary(") + kModuleName + ")",
                                      qz::kCaption, orvex::mb::ICONSTOP);
        return 1;
    }
    // Every name must be there: a module without one would fail at its
    // first call instead of here.
    bool complete = true;
// The assignment is a statement of its own, so the look-up still runs for the remaining names
// after one is missing.
#define QZ_LOOK_UP(name)                                                                                      \
    z##name = reinterpret_cast<decltype(&::name)>(modules.Entry(module, #name));                           \
    complete = complete && z##name != nullptr;
    QZ_CHART_PROCEDURES(QZ_LOOK_UP)
#undef QZ_LOOK_UP
    short result = complete ? zInitTDGLIB() : kFail;
    // Covers a missing procedure as well as a failed start. s_hLib is still null here, so a later
    // INIT tries again from the beginning.
    if (result != 0) {
        ForgetProcedures();
        modules.Close(module);
        return result;
    }
    s_hLib = module;
    s_RefCount = 1;
    return 0;
}

void CPresentationGraphics::StaticRELEASE()
{
    // A surplus call must not push the count below zero, or the next shares would be miscounted.
    if (s_RefCount <= 0)
        return;
    // The decrement happens inside the test: a count of 2 becomes 1 and returns, and a count of 1
    // becomes 0 and goes on to unload.
    if (--s_RefCount > 0 || !s_hLib)
        return;
    // Has to come first, while the module is still open and its pointer still set.
    zFiniTDGLIB();
    auto* module = static_cast<orvex::PlugInModule*>(s_hLib);
    s_hLib = nullptr;
    ForgetProcedures();
    orvex::PlugInModules().Close(module);
}

short CPresentationGraphics::INIT(const char* folder)
{
    // The folder is stored even when the object already holds a share. The module's path does not
    // depend on it: StaticINIT uses the program folder.
    m_szFolder = folder ? folder : "";
    // Repeated calls on one object take no second share, so a single RELEASE balances them.
    if (m_bInit)
        return 0;
    const short result = StaticINIT();
    // After a failure the flag stays false, and neither RELEASE nor the destructor gives back a
    // share that was never taken.
    m_bInit = result == 0;
    return result;
}

void CPresentationGraphics::RELEASE()
{
    if (!m_bInit)
        return;
    // Clearing the flag makes a second RELEASE, or the destructor after a RELEASE, do nothing.
    m_bInit = false;
    StaticRELEASE();
}

// ---- wrappers -------------------------------------------------------------

short CPresentationGraphics::InitTDGLIB() { return Call(zInitTDGLIB, kFail); }
// Calls the renderer directly and leaves s_RefCount and m_bInit alone; INIT and RELEASE are the
// counted way.
void CPresentationGraphics::FiniTDGLIB() { CallVoid(zFiniTDGLIB); }
GraphPtr CPresentationGraphics::AllocGraphPtr() { return Call(zAllocGraphPtr, GraphPtr{}); }
DrawEnvPtr CPresentationGraphics::AllocDrawEnvPtr(void* window, short mode)
{
    return Call(zAllocDrawEnvPtr, DrawEnvPtr{}, window, mode);
}
// Free graphs before the last RELEASE: afterwards the pointer is null and this call does nothing.
void CPresentationGraphics::FreeGraphPtr(GraphPtr graph) { CallVoid(zFreeGraphPtr, graph); }
void CPresentationGraphics::FreeDrawEnvPtr(DrawEnvPtr env) { CallVoid(zFreeDrawEnvPtr, env); }
short CPresentationGraphics::Load_TIFFGraph(GraphPtr graph, short what, const char* path)
{
    return Call(zLoad_TIFFGraph, kFail, graph, what, path);
}
short CPresentationGraphics::Save_TIFFGraph(GraphPtr graph, short what, const char* path)
{
    return Call(zSave_TIFFGraph, kFail, graph, what, path);
}
short CPresentationGraphics::GetGraphDataInfo(GraphPtr graph, TDG_DataInfo* info)
{
    return Call(zGetGraphDataInfo, kFail, graph, info);
}
short CPresentationGraphics::SetGraphDataInfo(GraphPtr graph, const TDG_DataInfo* info)
{
    return Call(zSetGraphDataInfo, kFail, graph, info);
}
short CPresentationGraphics::SetGraphAttr(GraphPtr graph, short layer, short object, short series, short point,
                                          short attribute, const void* value)
{
    return Call(zSetGraphAttr, kFail, graph, layer, object, series, point, attribute, value);
}
short CPresentationGraphics::GetGraphAttr(GraphPtr graph, short layer, short object, short series, short point,
                                          short attribute, void* value)
{
    return Call(zGetGraphAttr, kFail, graph, layer, object, series, point, attribute, value);
}
short CPresentationGraphics::SetGraphAttrSL(GraphPtr graph, short layer, short object, short attribute,
                                            const void* value)
{
    return Call(zSetGraphAttrSL, kFail, graph, layer, object, attribute, value);
}
short CPresentationGraphics::SetGraphAttrSI(GraphPtr graph, const TDG_Hit* item, short attribute, const void* value)
{
    return Call(zSetGraphAttrSI, kFail, graph, item, attribute, value);
}
// While unloaded, the outputs are not written, so check the result before reading them.
short CPresentationGraphics::GetAxisScaleMinMax(GraphPtr graph, short axis, double* min, double* max, short* flag)
{
    return Call(zGetAxisScaleMinMax, kFail, graph, axis, min, max, flag);
}
short CPresentationGraphics::GetRawLimits(GraphPtr graph, double* xMin, double* xMax, double* yMin, double* yMax)
{
    return Call(zGetRawLimits, kFail, graph, xMin, xMax, yMin, yMax);
}
short CPresentationGraphics::DESetPortInfo(DrawEnvPtr env, void* port, short mode)
{
    return Call(zDESetPortInfo, kFail, env, port, mode);
}
short CPresentationGraphics::DESetDestRect(DrawEnvPtr env, const RECT* rect)
{
    // RECT and the renderer's device rectangle are the same four int32.
    static_assert(sizeof(RECT) == sizeof(TDG_DRect));
    // The copy lives until the call returns. A null rect is passed on as null, not as an empty
    // rectangle.
    const TDG_DRect r = rect ? TDG_DRect{rect->left, rect->top, rect->right, rect->bottom} : TDG_DRect{};
    return Call(zDESetDestRect, kFail, env, rect ? &r : nullptr);
}
short CPresentationGraphics::DrawBegin(DrawEnvPtr env) { return Call(zDrawBegin, kFail, env); }
short CPresentationGraphics::DrawEnd(DrawEnvPtr env) { return Call(zDrawEnd, kFail, env); }
short CPresentationGraphics::DrawTheGraph(DrawEnvPtr env, GraphPtr graph, short frame, short data, short text)
{
    return Call(zDrawTheGraph, kFail, env, graph, frame, data, text);
}
short CPresentationGraphics::DryRunTheGraph(DrawEnvPtr env, GraphPtr graph, short frame, short data, short text)
{
    return Call(zDryRunTheGraph, kFail, env, graph, frame, data, text);
}
short CPresentationGraphics::InitCB2VDM(DrawEnvPtr env, GraphPtr graph) { return Call(zInitCB2VDM, kFail, env, graph); }
short CPresentationGraphics::PlaceDefaultElements(GraphPtr graph) { return Call(zPlaceDefaultElements, kFail, graph); }
short CPresentationGraphics::SetGraphRowColData(GraphPtr graph, short rows, short columns)
{
    return Call(zSetGraphRowColData, kFail, graph, rows, columns);
}
short CPresentationGraphics::dvPoint(DrawEnvPtr env, const POINT* device, TDG_VPoint* virt)
{
    // The point is read here, before the renderer sees it, so null has to be refused first.
    if (!device)
        return kFail;
    const TDG_DPoint p{device->x, device->y};
    return Call(zdvPoint, kFail, env, &p, virt);
}
short CPresentationGraphics::vdPoint(DrawEnvPtr env, const TDG_VPoint* virt, POINT* device)
{
    TDG_DPoint p{};
    const short r = Call(zvdPoint, kFail, env, virt, &p);
    // The caller's point changes only on success; on failure it keeps its old coordinates.
    if (r == 0 && device)
        device->x = p.x, device->y = p.y;
    return r;
}
short CPresentationGraphics::dvRect(DrawEnvPtr env, const RECT* device, TDG_VRect* virt)
{
    if (!device)
        return kFail;
    const TDG_DRect r{device->left, device->top, device->right, device->bottom};
    return Call(zdvRect, kFail, env, &r, virt);
}
short CPresentationGraphics::vdRect(DrawEnvPtr env, const TDG_VRect* virt, RECT* device)
{
    TDG_DRect d{};
    const short r = Call(zvdRect, kFail, env, virt, &d);
    if (r == 0 && device)
        device->left = d.left, device->top = d.top, device->right = d.right, device->bottom = d.bottom;
    return r;
}
// Converts in place: rect supplies the virtual corners and receives the device ones.
short CPresentationGraphics::vdRect(DrawEnvPtr env, RECT* rect)
{
    if (!rect)
        return kFail;
    // Virtual coordinates are narrowed to 16 bits, so each corner must lie within -32768 to 32767;
    // 40000 would turn into -25536.
    const TDG_VRect v{static_cast<int16_t>(rect->left), static_cast<int16_t>(rect->top),
                      static_cast<int16_t>(rect->right), static_cast<int16_t>(rect->bottom)};
    // v is a separate copy, so writing the result into rect cannot disturb the input. On failure
    // rect is left as it was.
    return vdRect(env, &v, rect);
}
// The four scale wrappers answer a size, not a status, so 0 is their value while unloaded; check
// before dividing by it.
int CPresentationGraphics::dvScaleHeight(DrawEnvPtr env, int pixels) { return Call(zdvScaleHeight, 0, env, pixels); }
int CPresentationGraphics::dvScaleWidth(DrawEnvPtr env, int pixels) { return Call(zdvScaleWidth, 0, env, pixels); }
int CPresentationGraphics::vdScaleHeight(DrawEnvPtr env, int size) { return Call(zvdScaleHeight, 0, env, size); }
int CPresentationGraphics::vdScaleWidth(DrawEnvPtr env, int size) { return Call(zvdScaleWidth, 0, env, size); }
// Answers 0 rather than kFail while unloaded, and hit is then not written, so 0 must not be read
// as a filled hit.
short CPresentationGraphics::FindDetNode(GraphPtr graph, const TDG_VPoint* point, TDG_Hit* hit)
{
    return Call(zFindDetNode, short{0}, graph, point, hit);
}
SelListPtr CPresentationGraphics::Select_AllocList() { return Call(zSelect_AllocList, SelListPtr{}); }
void CPresentationGraphics::Select_FreeList(SelListPtr list) { CallVoid(zSelect_FreeList, list); }
void CPresentationGraphics::Select_ClearList(SelListPtr list) { CallVoid(zSelect_ClearList, list); }
// Gives an empty item while unloaded, so test the result before handing it to MoveSelectedItem.
SelItemPtr CPresentationGraphics::Select_AddItem(GraphPtr graph, SelListPtr list, const TDG_Hit* hit)
{
    return Call(zSelect_AddItem, SelItemPtr{}, graph, list, hit);
}
short CPresentationGraphics::Select_RebuildList(GraphPtr graph, SelListPtr list)
{
    return Call(zSelect_RebuildList, kFail, graph, list);
}
short CPresentationGraphics::Select_CalcHandlesList(DrawEnvPtr env, SelListPtr list)
{
    return Call(zSelect_CalcHandlesList, kFail, env, list);
}
short CPresentationGraphics::Select_DrawXorList(DrawEnvPtr env, SelListPtr list)
{
    return Call(zSelect_DrawXorList, kFail, env, list);
}
short CPresentationGraphics::MoveSelectedItem(DrawEnvPtr env, GraphPtr graph, SelItemPtr item, const TDG_VRect* rect)
{
    return Call(zMoveSelectedItem, kFail, env, graph, item, rect);
}
short CPresentationGraphics::FreeAllAnodes(GraphPtr graph) { return Call(zFreeAllAnodes, kFail, graph); }
// The rectangle, the three untyped values and both points are passed on unchecked.
short CPresentationGraphics::CreateAnode(GraphPtr graph, short kind, const TDG_VRect* rect, const void* a,
                                         const void* b, const void* c, const TDG_VPoint* p1, const TDG_VPoint* p2)
{
    return Call(zCreateAnode, kFail, graph, kind, rect, a, b, c, p1, p2);
}
short CPresentationGraphics::CreateRisers(GraphPtr graph, short count) { return Call(zCreateRisers, kFail, graph, count); }
short CPresentationGraphics::FreeAllHighLights(GraphPtr graph) { return Call(zFreeAllHighLights, kFail, graph); }
