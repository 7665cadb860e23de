/*
 * Keeps script variables in a hash map whose transparent hash and comparison let a string_view
 * name find an entry without building a string. Reads never create entries, setters create them on
 * demand, and Delete can remove one variable, a dotted group or everything.
 */
#include "script/variables.h"

#include <string>

namespace velmora {

const CVariant* CVariables::Find(std::string_view name) const {
    auto it = m_variables.find(name);
    return it == m_variables.end() ? nullptr : &it->second;
}

int32_t CVariables::GetInt(std::string_view name) const {
    const CVariant* v = Find(name);
    return v ? v->ToInt() : 0;
}

std::string CVariables::GetString(std::string_view name) const {
    const CVariant* v = Find(name);
    return v ? v->ToString() : std::string();
}

void CVariables::SetInt(std::string_view name, int32_t value) {
    auto it = m_variables.find(name);
    // A std::string key is built only when the name is new; an existing entry is updated in place.
    if (it == m_variables.end()) it = m_variables.emplace(std::string(name), CVariant()).first;
    it->second.SetInt(value);
}

void CVariables::SetString(std::string_view name, std::string_view value) {
    auto it = m_variables.find(name);
    if (it == m_variables.end()) it = m_variables.emplace(std::string(name), CVariant()).first;
    it->second.SetString(std::string(value));
}

void CVariables::Delete(std::string_view name) {
    if (name.empty()) {
        m_variables.clear();
        return;
    }
    auto it = m_variables.find(name);
    if (it != m_variables.end()) {
        m_variables.erase(it);
        return;
    }
    // Example: with no variable "f", Delete("f") removes "f.a" and "f.b.c" but keeps "fa"; when
    // "f" itself exists only "f" is removed.
    const std::string prefix = std::string(name) + ".";
    std::erase_if(m_variables, [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

}  // namespace velmora
