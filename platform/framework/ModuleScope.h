// The "current resource module": which library's dialogs and texts a call
// means. Everything here lives in one process, so the guard changes nothing
// but what CurrentResourceModule answers (dialog templates are looked up
// there first); it restores the previous module however its scope ends.
#pragma once

#include <string>

namespace orvex::fw {

class ResourceModuleScope {
public:
    explicit ResourceModuleScope(std::string module);
    ~ResourceModuleScope();
    ResourceModuleScope(const ResourceModuleScope&) = delete;
    ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

private:
    std::string m_previous;
};

// Empty outside every scope (the program's own module).
std::string CurrentResourceModule();

} // namespace orvex::fw

using orvex::fw::ResourceModuleScope;
