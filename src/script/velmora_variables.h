// The engine's variable store.
//
// One main store plus a stack of local scopes that follows the call stack.
// Reads (Find, GetInt, GetString) ask the innermost scope first and then the
// main store, never a scope in between. SetInt and SetString always write the
// main store; write a local with GetTopScope()->SetString(...). A write that
// leaves the value unchanged does nothing, so it never marks "g." variables
// as changed.
//
// Namespaces, by name prefix: "s." system (saved in system.dat, kept by
// Delete("") and ClearForLoad), "g." game-wide (saved in saveg.dat when
// IsGlobalChanged, kept by ClearForLoad), "t." temporary (never saved), any
// other name belongs to a save slot.
//
// '$' attributes: a value with k leading '$' is evaluated k times, each time
// taking the text of the result as the next expression (Expand); a failed
// evaluation gives the empty string. ExpandAttributes does this for every
// attribute of a tag, as the executor does before running it.
//
// Serialized form (a save slot): field 2 maps each main-store name that does
// not start with "g.", "s." or "t." to its text; field 3 holds the scope
// count followed by the scopes, innermost last, each in this same form.
// Loading calls ClearForLoad and sets the names as strings.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/serializer.h"
#include "script/compute.h"

namespace velmora {

class CScriptBlock;

class CVelmoraVariables : public CCompute, public ISyncable {
public:
    // GetInt and GetString read through this, so they see the scopes too.
    const CVariant* Find(std::string_view name) const override;
    void SetInt(std::string_view name, int32_t value) override;
    void SetString(std::string_view name, std::string_view value) override;
    // An empty name removes every variable except the "s." ones; otherwise as
    // CVariables::Delete. Only the main store is touched.
    void Delete(std::string_view name) override;
    // Removes every variable except the "g." and "s." ones.
    virtual void ClearForLoad();

    // Local scopes.
    void PushScope();
    // True when there was no scope to pop.
    bool PopScope();
    size_t GetScopeCount() const { return m_scopes.size(); }
    // The innermost scope, or nullptr when there is none.
    CVelmoraVariables* GetTopScope() { return m_scopes.empty() ? nullptr : m_scopes.back().get(); }

    bool IsGlobalChanged() const { return m_globalChanged; }
    void SetGlobalChanged(bool changed) { m_globalChanged = changed; }

    // Number of leading '$' characters (0: not an expression).
    static size_t CountExpressionMarks(std::string_view value);
    // The expanded text of an attribute value; unchanged without a leading '$'.
    std::string Expand(std::string_view value);
    void ExpandAttributes(CScriptBlock& block);

    bool Sync(CSerializer& serializer) override;
    // The main-store variables whose names start with prefix ("g." in
    // saveg.dat, "s." in system.dat): field 2 maps each name to its text.
    // Reading sets them as strings and keeps the others.
    bool SyncNamespace(CSerializer& serializer, std::string_view prefix);

private:
    std::vector<std::unique_ptr<CVelmoraVariables>> m_scopes;
    bool m_globalChanged = false;
};

}  // namespace velmora
