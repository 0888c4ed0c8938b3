// The image viewer control's module: its identifiers, resources, dispatch
// table, self-registration and property page.
#pragma once

#include "Dispatch.h"

#include <cstdint>
#include <string>
#include <vector>

class CTiffscopeCtrl;

namespace orvex::viewer {

inline constexpr const char* kModule = "Tiffscope";

inline constexpr const char* kTypeLibId = "{7F3A9C13-4B2E-4D51-9A6E-3C58B1D2E0A1}";
inline constexpr const char* kDispatchId = "{7F3A9C14-4B2E-4D51-9A6E-3C58B1D2E0A1}";
inline constexpr const char* kEventsId = "{7F3A9C15-4B2E-4D51-9A6E-3C58B1D2E0A1}";
inline constexpr const char* kControlClassId = "{7F3A9C16-4B2E-4D51-9A6E-3C58B1D2E0A1}";
inline constexpr const char* kPropPageClassId = "{7F3A9C17-4B2E-4D51-9A6E-3C58B1D2E0A1}";
inline constexpr const char* kControlProgId = "Tiffscope.TiffscopeCtrl.1";
inline constexpr const char* kPropPageProgId = "Tiffscope.TiffscopePropPage.1";
inline constexpr uint32_t kMiscStatus = 0x20191;

// Resource ids.
constexpr int IDS_TIFFSCOPE = 1;
constexpr int IDS_TIFFSCOPE_PPG = 2;
constexpr int IDS_TIFFSCOPE_PPG_CAPTION = 200;
constexpr int IDD_ABOUTBOX_TIFFSCOPE = 1;
constexpr int IDD_PROPPAGE_TIFFSCOPE = 200;
constexpr int IDC_ZOOMOUT = 106;
constexpr int IDC_ZOOMIN = 107;
constexpr int IDR_TIFFSCOPE_MENU = 206;
constexpr int IDC_MIN_DISPLAY = 201;
constexpr int IDC_MAX_DISPLAY = 202;
constexpr int IDC_AUTO_CONTRAST = 204;
constexpr int IDC_ZOOM = 205;
constexpr int IDC_LOCK_RANGE = 208;
constexpr int IDC_SHOW_SATURATION = 209;
constexpr int IDC_SAT_THRESHOLD = 210;
constexpr int IDC_COLORIZE = 211;
constexpr int IDC_SAT_LABEL = 212;
constexpr unsigned ID_LOAD = 32774;
constexpr unsigned ID_SAVE_AS = 32775;
constexpr unsigned ID_DISPLAY_PROPERTIES = 32783;
constexpr unsigned ID_SHOW_MASK = 32784;

// The dispatch table: the control's properties, methods and events, with
// the type library's names beside the control's own (7 has both).
enum class MemberKind { Property, Method, Event };
struct DispatchMember {
    int32_t id;
    const char* name;
    MemberKind kind;
    // Property: its type; method: the result (Empty for none).
    orvex::fw::DispValue::Kind type;
    std::vector<orvex::fw::DispValue::Kind> params;
};
const std::vector<DispatchMember>& DispatchTable();
// Properties and methods of an id (events are not invoked).
const DispatchMember* FindMember(int32_t id);

// The module's strings by id, empty for none.
std::string LoadModuleString(int id);
// Registers the dialog templates, menu and strings under the module (once).
void RegisterResources();

// The property page, run modally through the modal seam: OK writes the
// page's values to the control and answers IDOK.
intptr_t RunPropertyPage(CTiffscopeCtrl& control);

} // namespace orvex::viewer

// Self-registration in the classes root and the control registry: 0, or
// 0x80040200 (type library) or 0x80040201 (classes).
extern "C" int32_t DllRegisterServer();
extern "C" int32_t DllUnregisterServer();
