/*
 * Keeps one lazily created store behind a file-scope pointer. Each typed getter looks the name up
 * and checks which kind the variant holds, giving an empty value for an absent name or another
 * kind.
 */
#include "core/dynamic_variables.h"

namespace velmora {

namespace {
std::unique_ptr<CDynamicVariables> g_instance;
}

CDynamicVariables& CDynamicVariables::Instance() {
    if (!g_instance) g_instance = std::make_unique<CDynamicVariables>();
    return *g_instance;
}

// References taken from Instance() must not be used after this call.
void CDynamicVariables::Destroy() { g_instance.reset(); }

int CDynamicVariables::GetInteger(const std::string& name) const {
    const int* v = Get<int>(name);
    return v ? *v : 0;
}

bool CDynamicVariables::GetBoolean(const std::string& name) const {
    const bool* v = Get<bool>(name);
    return v ? *v : false;
}

std::string CDynamicVariables::GetString(const std::string& name) const {
    const std::string* v = Get<std::string>(name);
    return v ? *v : std::string();
}

// Returns a copy of the whole map, not a reference into the store.
CDynamicVariables::CStringMap CDynamicVariables::GetMap(const std::string& name) const {
    const CStringMap* v = Get<CStringMap>(name);
    return v ? *v : CStringMap();
}

}  // namespace velmora
