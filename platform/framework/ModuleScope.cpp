/*
 * Scopes nest as a stack over one global string, so they must end in the reverse order of their
 * creation.
 */
#include "ModuleScope.h"

#include <utility>

namespace orvex::fw {

namespace {
std::string g_current;
}

ResourceModuleScope::ResourceModuleScope(std::string module) : m_previous(std::exchange(g_current, std::move(module))) {}

ResourceModuleScope::~ResourceModuleScope() { g_current = std::move(m_previous); }

std::string CurrentResourceModule() { return g_current; }

} // namespace orvex::fw
