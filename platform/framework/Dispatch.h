// Controls that another module provides and a container embeds by class
// identifier (a dialog template names the class; a window creates it by
// name), and the calls a container makes on them by dispatch identifier.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace orvex::fw {

// One argument or result of a dispatch call. A long is 32 bits; an address
// is pointer-sized.
struct DispValue {
    enum class Kind { Empty, Long, Bool, String, Address };
    Kind kind = Kind::Empty;
    intptr_t number = 0; // Long, Bool (0 or 1) and Address
    std::string text;    // String

    static DispValue Long(int32_t v) { return {Kind::Long, v, {}}; }
    static DispValue Bool(bool v) { return {Kind::Bool, v ? 1 : 0, {}}; }
    static DispValue String(std::string v) { return {Kind::String, 0, std::move(v)}; }
    static DispValue Address(intptr_t v) { return {Kind::Address, v, {}}; }
};

// Invoke's flags and results, with the automation values.
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr int32_t DISP_S_OK = 0;
constexpr int32_t DISP_E_MEMBERNOTFOUND = int32_t(0x80020003u);
constexpr int32_t DISP_E_TYPEMISMATCH = int32_t(0x80020005u);
constexpr int32_t DISP_E_UNKNOWNNAME = int32_t(0x80020006u);
constexpr int32_t DISP_E_BADPARAMCOUNT = int32_t(0x8002000Eu);

// What a control offers its container besides being a widget.
class IDispatchControl {
public:
    virtual ~IDispatchControl();
    // A property get or put or a method call by identifier; a put takes its
    // value as the one argument. Unknown identifiers, a wrong flag and
    // arguments of the wrong number or kind are refused, the control
    // unchanged.
    virtual int32_t Invoke(int32_t dispid, uint16_t flags, const std::vector<DispValue>& args,
                           DispValue* result) = 0;
    // The identifier of a name; DISP_E_UNKNOWNNAME for none.
    virtual int32_t GetIDOfName(const std::string& name, int32_t& dispid) const = 0;
};

// The control a widget is, null when it is none.
IDispatchControl* DispatchOf(QWidget* widget);

// The control classes of this process by class identifier ("{...}"). A
// later registration of the same class replaces the factory.
using ControlFactory = std::function<QWidget*(QWidget* parent)>;
void RegisterControlClass(const std::string& classId, ControlFactory factory);
bool UnregisterControlClass(const std::string& classId);
bool IsControlClassRegistered(const std::string& classId);
// A new control of the class under parent; null when the class is unknown.
QWidget* CreateControlByClass(const std::string& classId, QWidget* parent);

} // namespace orvex::fw
