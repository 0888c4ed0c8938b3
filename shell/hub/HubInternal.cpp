/*
 * Common helpers of the hub: message boxes, guarded calls into plug-ins, the walk over a folder's
 * plug-ins, and conversions for confidence values and assay header codes. The walk loads a
 * library, takes its description into a record and frees it before the visitor runs, so a visitor
 * gets a path and a record but no live module. FindApplicationModule builds on that walk and loads
 * the library it chose a second time.
 */
#include "HubInternal.h"

#include "IQZ.h"
#include "KVR2FileManager.h"
#include "Presenter.h"
#include "Util.h"

#include <cmath>
#include <cstring>

const char kString61453[] = "TVQ Orvex K4Q KVR";
const char kString61454[] = "TVQ Orvex K4Q KVR";

namespace orvex::hub {

TAGINSTINFO DefaultInstrumentInfo()
{
    // The request interface's own default record.
    return CXDispatch().m_InstInfo;
}

int ShowDocMessage(const CString& text, unsigned flags)
{
    return orvex::Presenter().MessageBox(GetMainWindowHandle(), text, "K4Q KVR", flags);
}

IQZ* CreatePresentationObject(CXDispatch* host) { return CreateDataPresentation(host); }

void DestroyPresentationObject(IQZ*& presentation)
{
    IQZ* going = presentation;
    // The caller's pointer is cleared before the object is destroyed, so code that runs during the
    // destruction and looks at that pointer finds null.
    presentation = nullptr;
    DestroyDataPresentation(going);
}

bool CallGetApplicationInfo(GetApplicationInfoProc proc, TAGAPPINFO& info)
{
    std::memset(&info, 0, sizeof info);
    try {
        proc(&info);
    } catch (...) {
        // A plug-in may have filled part of the record before it threw; zeroing it again keeps
        // half a description from the caller.
        std::memset(&info, 0, sizeof info);
        return false;
    }
    return true;
}

IAP* CallCreateApplication(CreateApplicationProc proc, CXDispatch* host)
{
    try {
        return proc(host);
    } catch (...) {
        return nullptr;
    }
}

CString FirstDisplayName(const TAGAPPINFO& info)
{
    return CString(info.szName, strnlen(info.szName, sizeof info.szName));
}

void ForEachApplicationModule(const CString& folder,
                              const std::function<bool(const CString& path, const TAGAPPINFO& info)>& visit)
{
    if (folder.empty() || !IsDirectory(folder))
        return;
    FileSearchRecord search;
    CString name;
    for (int more = FindFirstMatchingFile(folder, ".so", name, search); more == 0;
         more = FindNextMatchingFile(folder, ".so", 0, name, search)) {
        CString path;
        AppendPath(path, folder, name);
        HubModule module = HubLoadModule(path);
        if (!module)
            continue;
        auto getInfo = reinterpret_cast<GetApplicationInfoProc>(HubFindEntry(module, kGetApplicationInfoName));
        TAGAPPINFO info;
        const bool described = getInfo && CallGetApplicationInfo(getInfo, info);
        HubFreeModule(module);
        if (described && FirstDisplayName(info).find("Debug") == CString::npos && visit(path, info))
            return;
    }
}

HubModule FindApplicationModule(const CString& folder, const KVR2FileManager& document, TAGAPPINFO& info)
{
    CString chosen;
    ForEachApplicationModule(folder, [&](const CString& path, const TAGAPPINFO& candidate) {
        if (!document.IsAssayType(candidate.nType))
            return false;
        chosen = path;
        info = candidate;
        return true;
    });
    // The walk has already freed this library, so it is opened anew, and the caller has to free
    // it. Null also when this second load fails.
    return chosen.empty() ? nullptr : HubLoadModule(chosen);
}

namespace {

struct ConfidenceLevel {
    float value;
    const char* text;
};
constexpr ConfidenceLevel kLevels[] = {{95.0f, "95.00"}, {97.0f, "97.00"}, {99.0f, "99.00"},
                                       {99.5f, "99.50"}, {99.7f, "99.70"}, {99.9f, "99.90"}};

} // namespace

CString ConfidenceText(float percent)
{
    // The tolerance absorbs float rounding: 99.7004 gives "99.70", while 99.6 matches no level and
    // gives an empty text.
    for (const ConfidenceLevel& level : kLevels)
        if (std::fabs(percent - level.value) < 0.001f)
            return level.text;
    return {};
}

float ConfidenceValue(const CString& text)
{
    // The text must match exactly: "99.50" gives 99.5, but "99.5" falls through to 95.
    for (const ConfidenceLevel& level : kLevels)
        if (text == level.text)
            return level.value;
    return 95.0f;
}

AssayCodes AssayCodesOf(int type)
{
    switch (type) {
    case 950: return {"BGND", "Read"};
    case 951: return {"PDye", "Read"};
    case 1000: return {"AbsQ", "RtRn"};
    case 1001: return {"RelQ", "RtRn"};
    case 1002: return {"RQSt", "RtRn"};
    case 1003: return {"AllD", "Read"};
    case 1004: return {"+/- ", "Read"};
    default: return {"????", "RtRn"};
    }
}

void CopyCode(char (&field)[4], const CString& code)
{
    // A code "AB" becomes A, B and two blanks; a longer code is cut after four characters, and no
    // terminating zero is written.
    for (size_t i = 0; i < 4; ++i)
        field[i] = i < code.size() ? code[i] : ' ';
}

} // namespace orvex::hub
