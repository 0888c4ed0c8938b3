/*
 * Keeps one table of control factories for the process and makes controls from it. Registering,
 * removing, asking and creating all fold the identifier through Key and hold g_classMutex while
 * they touch the table.
 */
#include "Dispatch.h"

#include <QWidget>

#include <map>
#include <mutex>

namespace orvex::fw {

namespace {

std::mutex g_classMutex;

std::map<std::string, ControlFactory>& Classes()
{
    static std::map<std::string, ControlFactory> classes;
    return classes;
}

// Class identifiers compare without regard to case, as the registry does.
std::string Key(std::string id)
{
    // Only ASCII a to z changes, whatever the locale: "{ab-1f}" is stored and found as "{AB-1F}".
    for (char& c : id)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return id;
}

} // namespace

IDispatchControl::~IDispatchControl() = default;

IDispatchControl* DispatchOf(QWidget* widget) { return dynamic_cast<IDispatchControl*>(widget); }

void RegisterControlClass(const std::string& classId, ControlFactory factory)
{
    std::lock_guard lock(g_classMutex);
    Classes()[Key(classId)] = std::move(factory);
}

bool UnregisterControlClass(const std::string& classId)
{
    std::lock_guard lock(g_classMutex);
    return Classes().erase(Key(classId)) != 0;
}

bool IsControlClassRegistered(const std::string& classId)
{
    std::lock_guard lock(g_classMutex);
    return Classes().count(Key(classId)) != 0;
}

QWidget* CreateControlByClass(const std::string& classId, QWidget* parent)
{
    ControlFactory factory;
    {
        std::lock_guard lock(g_classMutex);
        auto it = Classes().find(Key(classId));
        if (it == Classes().end() || !it->second)
            return nullptr;
        // Copied so that the factory runs after the lock is released; the mutex is not recursive,
        // and a factory that creates or registers another class would deadlock under it.
        factory = it->second;
    }
    return factory(parent);
}

} // namespace orvex::fw
