#include "script/velmora_variables.h"

#include <map>

#include "core/script_block.h"

namespace velmora {

namespace {

bool IsSaved(const std::string& name) {
    return !name.starts_with("g.") && !name.starts_with("s.") && !name.starts_with("t.");
}

enum : uint32_t { FIELD_VARIABLES = 2, FIELD_SCOPES = 3 };

}  // namespace

const CVariant* CVelmoraVariables::Find(std::string_view name) const {
    if (!m_scopes.empty())
        if (const CVariant* v = m_scopes.back()->CVariables::Find(name)) return v;
    return CVariables::Find(name);
}

void CVelmoraVariables::SetInt(std::string_view name, int32_t value) {
    const CVariant* v = CVariables::Find(name);
    if (v && v->EqualsInt(value)) return;
    if (name.starts_with("g.")) m_globalChanged = true;
    CVariables::SetInt(name, value);
}

void CVelmoraVariables::SetString(std::string_view name, std::string_view value) {
    const CVariant* v = CVariables::Find(name);
    if (v && v->ToString() == value) return;
    if (name.starts_with("g.")) m_globalChanged = true;
    CVariables::SetString(name, value);
}

void CVelmoraVariables::Delete(std::string_view name) {
    if (!name.empty()) return CVariables::Delete(name);
    std::erase_if(m_variables, [](const auto& entry) { return !entry.first.starts_with("s."); });
}

void CVelmoraVariables::ClearForLoad() {
    std::erase_if(m_variables, [](const auto& entry) {
        return !entry.first.starts_with("g.") && !entry.first.starts_with("s.");
    });
}

void CVelmoraVariables::PushScope() {
    m_scopes.push_back(std::make_unique<CVelmoraVariables>());
}

bool CVelmoraVariables::PopScope() {
    if (m_scopes.empty()) return true;
    m_scopes.pop_back();
    return false;
}

size_t CVelmoraVariables::CountExpressionMarks(std::string_view value) {
    size_t k = 0;
    while (k < value.size() && value[k] == '$') ++k;
    return k;
}

std::string CVelmoraVariables::Expand(std::string_view value) {
    const size_t k = CountExpressionMarks(value);
    std::string text(value.substr(k));
    for (size_t i = 0; i < k; ++i) {
        CVariant result;
        if (Evaluate(text, result)) return std::string();
        text = result.ToString();
    }
    return text;
}

void CVelmoraVariables::ExpandAttributes(CScriptBlock& block) {
    // Expanded first, then stored: storing a value rebuilds the attributes.
    std::vector<std::pair<std::string, std::string>> expanded;
    for (const auto& [key, value] : block.Attributes())
        if (!value.empty() && value[0] == '$') expanded.emplace_back(key, Expand(value));
    for (const auto& [key, value] : expanded) block.Set(key, value);
}

void CVelmoraVariables::Serialize(CSerializer& serializer) const {
    std::map<std::string, std::string> saved;
    for (const auto& [name, value] : m_variables)
        if (IsSaved(name)) saved.emplace(name, value.ToString());
    serializer.WriteStringMap(FIELD_VARIABLES, saved);
    serializer.BeginField(FIELD_SCOPES, false);
    serializer.WriteU32(static_cast<uint32_t>(m_scopes.size()));
    for (const auto& scope : m_scopes) serializer.WriteObject(0, *scope);
}

bool CVelmoraVariables::Deserialize(CSerializer& serializer) {
    ClearForLoad();
    std::map<std::string, std::string> saved;
    if (!serializer.ReadStringMap(FIELD_VARIABLES, saved))
        for (const auto& [name, value] : saved) SetString(name, value);
    m_scopes.clear();
    uint32_t count = 0;
    // An object takes at least its 4-byte leading value.
    if (serializer.SeekField(FIELD_SCOPES, false) || serializer.ReadCount(count, 4))
        return serializer.Failed();
    for (uint32_t i = 0; i < count; ++i) {
        auto scope = std::make_unique<CVelmoraVariables>();
        if (serializer.ReadObject(0, *scope)) return true;
        m_scopes.push_back(std::move(scope));
    }
    return false;
}

void CVelmoraVariables::WriteNamespace(CSerializer& serializer, std::string_view prefix) const {
    std::map<std::string, std::string> saved;
    for (const auto& [name, value] : m_variables)
        if (name.starts_with(prefix)) saved.emplace(name, value.ToString());
    serializer.WriteStringMap(FIELD_VARIABLES, saved);
}

bool CVelmoraVariables::ReadNamespace(CSerializer& serializer, std::string_view prefix) {
    std::map<std::string, std::string> saved;
    if (serializer.ReadStringMap(FIELD_VARIABLES, saved)) return serializer.Failed();
    for (const auto& [name, value] : saved)
        if (std::string_view(name).starts_with(prefix)) CVariables::SetString(name, value);
    return false;
}

}  // namespace velmora
