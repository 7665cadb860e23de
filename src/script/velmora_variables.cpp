/*
 * Variable store behind the executor: reads go through the innermost local scope, while writes go
 * to the main store and raise the "g." changed flag only when a value really changes. Clearing,
 * loading and saving pick variables by name prefix. Sync writes the slot's variables and then each
 * scope through SyncObject, so every scope is saved by this same Sync.
 */
#include "script/velmora_variables.h"

#include "script/slot_keys.h"

#include <map>

#include "core/script_block.h"

namespace velmora {

namespace {

// Whether a variable belongs in the slot save: "g.", "s." and "t." names do not.
bool IsSaved(const std::string& name) {
    return !name.starts_with("g.") && !name.starts_with("s.") && !name.starts_with("t.");
}

// Field numbers inside the slot object that Sync writes.
enum : uint32_t { FIELD_VARIABLES = 2, FIELD_SCOPES = 3 };

}  // namespace

// The scope is asked through CVariables::Find so that a scope's own nested scopes are never
// searched.
const CVariant* CVelmoraVariables::Find(std::string_view name) const {
    if (!m_scopes.empty())
        if (const CVariant* v = m_scopes.back()->CVariables::Find(name)) return v;
    return CVariables::Find(name);
}

// Compared against the main store only, so a local with the same name and value does not stop the
// write.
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

// The whole-store clear erases entries directly and never raises the "g." changed flag.
void CVelmoraVariables::Delete(std::string_view name) {
    if (!name.empty()) return CVariables::Delete(name);
    std::erase_if(m_variables, [](const auto& entry) { return !entry.first.starts_with("s."); });
}

void CVelmoraVariables::ClearForLoad() {
    std::erase_if(m_variables, [](const auto& entry) {
        return !entry.first.starts_with("g.") && !entry.first.starts_with("s.");
    });
}

// A new scope takes this store's charset.
void CVelmoraVariables::PushScope() {
    m_scopes.push_back(std::make_unique<CVelmoraVariables>());
    m_scopes.back()->SetCharset(GetCharset());
}

bool CVelmoraVariables::PopScope() {
    if (m_scopes.empty()) return true;
    m_scopes.pop_back();
    return false;
}

// For example, "$$a" gives 2 and "a" gives 0.
size_t CVelmoraVariables::CountExpressionMarks(std::string_view value) {
    size_t k = 0;
    while (k < value.size() && value[k] == '$') ++k;
    return k;
}

// Example: "$$a" with a holding "b" and b holding 5: the first pass evaluates "a" to "b", the
// second evaluates "b" to "5". With no marks the loop is skipped and the text comes back as it
// was.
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

// On reading, stale slot variables are removed first, so they are gone even when the map turns out
// to be missing.
bool CVelmoraVariables::Sync(CSerializer& serializer) {
    const bool reading = serializer.IsReading();
    std::map<std::string, std::string> saved;
    if (reading) {
        ClearForLoad();
    } else {
        for (const auto& [name, value] : m_variables)
            if (IsSaved(name)) saved.emplace(name, value.ToString());
    }
    // A missing or damaged map leaves saved empty.
    serializer.SyncStringMap(FIELD_VARIABLES, saved);
    // Every loaded value becomes a string, whatever type it had when saved.
    if (reading)
        for (const auto& [name, value] : saved) SetString(name, value);
    // The scopes: a count, then each scope as an object (at least its
    // 4-byte leading value).
    if (reading) m_scopes.clear();
    if (!serializer.BeginValue(FIELD_SCOPES)) return serializer.Failed();
    return serializer.SyncList(m_scopes, 4, [this, &serializer](std::unique_ptr<CVelmoraVariables>& scope) {
        // Reading hands over empty pointers; each one gets a new scope with this store's charset
        // before it is filled.
        if (!scope) {
            scope = std::make_unique<CVelmoraVariables>();
            scope->SetCharset(GetCharset());
        }
        return serializer.SyncObject(0, *scope);
    });
}

// Returns true when the map cannot be synced, leaving the variables as they were. On reading, the
// prefix is checked again, so names of other namespaces in the file are ignored. Values are set
// through CVariables::SetString, which skips the unchanged-value check and the "g." changed flag.
bool CVelmoraVariables::SyncNamespace(CSerializer& serializer, std::string_view prefix) {
    std::map<std::string, std::string> saved;
    if (!serializer.IsReading())
        for (const auto& [name, value] : m_variables)
            if (name.starts_with(prefix)) saved.emplace(name, value.ToString());
    if (serializer.SyncStringMap(KeyOf(EGlobalKey::VARIABLES), saved)) return true;
    if (serializer.IsReading())
        for (const auto& [name, value] : saved)
            if (std::string_view(name).starts_with(prefix)) CVariables::SetString(name, value);
    return false;
}

}  // namespace velmora
