// What the hub's sources share and nobody outside needs.
#pragma once

#include "HubModules.h"

#include "CXDispatch.h"
#include "Collections.h"
#include "IAP.h"

#include <functional>

class IQZ;
class KVR2FileManager;

// Texts that have no words of their own elsewhere.
extern const char kString61453[]; // "TVQ Orvex K4Q KVR"
extern const char kString61454[]; // "TVQ Orvex K4Q KVR"

namespace orvex::hub {

TAGINSTINFO DefaultInstrumentInfo();

// A box of the document, owned by the main window, with the document's
// caption: the answer.
int ShowDocMessage(const CString& text, unsigned flags);

// The presentation object of a document; null when none can be made.
IQZ* CreatePresentationObject(CXDispatch* host);
void DestroyPresentationObject(IQZ*& presentation);

// The entry points called so that a throwing plug-in counts as a missing
// entry point: false or null then. The record is zeroed first and its names
// are read inside their 256 bytes.
bool CallGetApplicationInfo(GetApplicationInfoProc proc, TAGAPPINFO& info);
IAP* CallCreateApplication(CreateApplicationProc proc, CXDispatch* host);
// The first display name, never past the record's field.
CString FirstDisplayName(const TAGAPPINFO& info);

// Walks the application plug-ins of folder in byte order, each loaded only
// while it describes itself; visit sees those whose first display name does
// not contain "Debug" and ends the walk by answering true.
void ForEachApplicationModule(const CString& folder,
                              const std::function<bool(const CString& path, const TAGAPPINFO& info)>& visit);
// Walks the application plug-ins of folder in byte order and answers the
// first whose first display name does not contain "Debug" and whose type is
// the document's assay type, loaded (info is its description); null when
// none.
HubModule FindApplicationModule(const CString& folder, const KVR2FileManager& document, TAGAPPINFO& info);

// Frees a library the hub holds (null is nothing).
inline void HubModuleRelease(HubModule module) { HubFreeModule(module); }

// "95.00" and the others for the stored confidence; empty for another value.
CString ConfidenceText(float percent);
// The value a confidence text stands for; 95 for any other text.
float ConfidenceValue(const CString& text);

struct AssayCodes {
    const char* assay;
    const char* run;
};
// The header codes a new document of an assay type gets.
AssayCodes AssayCodesOf(int type);
// Four characters of code into a header field, blank-padded.
void CopyCode(char (&field)[4], const CString& code);

} // namespace orvex::hub
