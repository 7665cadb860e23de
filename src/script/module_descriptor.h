// What a module declares to the engine, in one table: its tags (each with its
// attributes, their types, defaults and a one-line description), its var
// operations (the system attribute of var) and its parts of tags that other
// modules own. The engine registers the table when it takes the module; the
// same table is what the tag reference and lint read, so they cannot drift
// from what the handlers do.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "script/tag_call.h"

namespace velmora {

enum class EAttributeType : uint8_t {
    TEXT,      // any text
    INT,       // a decimal integer
    FLOAT,     // a decimal number
    FLAG,      // "0" is false, anything else true
    COLOR,     // hexadecimal RGB or ARGB
    LIST,      // comma-separated, backslash escapes a comma
    FILE,      // a file of the game (script, image, sound, font, movie)
    LABEL,     // a label of a script, without the *
    LAYER,     // a layer's name or path
    VARIABLE,  // a variable's name
};

// The name of a type as the reference shows it.
const char* AttributeTypeName(EAttributeType type);

struct SAttributeSpec {
    const char* name;
    EAttributeType type;
    // What a missing attribute means ("" when it has no default).
    const char* def;
    const char* description;
};

using TAttributeSpecs = std::initializer_list<SAttributeSpec>;

// A row of a module's table: a tag, a var operation or a tag extension.
// open: the tag takes attributes of any name as well (handed on to a macro,
// a handler or a Lua function).
template <class TState>
struct TTagRow {
    const char* name;
    void (*run)(const TTagCall<TState>& call);
    const char* description = "";
    TAttributeSpecs attributes = {};
    bool open = false;
};

template <class TState>
using TTagTable = std::span<const TTagRow<TState>>;

// A row with its handler bound to the module's state.
struct STagEntry {
    std::string module;
    const char* name;
    const char* description;
    TAttributeSpecs attributes;
    bool open;
    std::function<void(const CTagCall& call)> run;

    const SAttributeSpec* Attribute(std::string_view attribute) const;
};

class CModuleDescriptor {
public:
    explicit CModuleDescriptor(std::string module) : m_module(std::move(module)) {}

    template <class TState>
    CModuleDescriptor& Tags(TState& state, TTagTable<TState> rows) {
        Bind(state, rows, m_tags);
        return *this;
    }
    template <class TState>
    CModuleDescriptor& VarOperations(TState& state, TTagTable<TState> rows) {
        Bind(state, rows, m_varOperations);
        return *this;
    }
    // Rows named after the tag they extend: they run after its handler.
    template <class TState>
    CModuleDescriptor& Extensions(TState& state, TTagTable<TState> rows) {
        Bind(state, rows, m_extensions);
        return *this;
    }

    const std::string& Module() const { return m_module; }
    const std::vector<STagEntry>& TagEntries() const { return m_tags; }
    const std::vector<STagEntry>& VarOperationEntries() const { return m_varOperations; }
    const std::vector<STagEntry>& ExtensionEntries() const { return m_extensions; }

private:
    template <class TState>
    void Bind(TState& state, TTagTable<TState> rows, std::vector<STagEntry>& out) {
        for (const TTagRow<TState>& row : rows) {
            auto run = row.run;
            TState* target = &state;
            out.push_back({m_module, row.name, row.description, row.attributes, row.open,
                           [run, target](const CTagCall& call) { run(TTagCall<TState>(call, *target)); }});
        }
    }

    std::string m_module;
    std::vector<STagEntry> m_tags;
    std::vector<STagEntry> m_varOperations;
    std::vector<STagEntry> m_extensions;
};

}  // namespace velmora
