// What a tag handler receives: one call object with the engine, the expanded
// tag, the quiet flag (set while a loaded game replays its tags) and the
// module's state; attributes are read through it so that each tag's defaults
// read as the tag defines them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/script_block.h"

namespace velmora {

class CVelmora;

class CTagCall {
public:
    CTagCall(CVelmora& engine, const CScriptBlock& tag, bool quiet)
        : engine(engine), tag(tag), quiet(quiet) {}

    bool Has(const char* name) const { return tag.Has(name); }
    // "0" is false and any other value true; def when the attribute is missing.
    bool Flag(const char* name, bool def) const;
    // The leading decimal integer (none gives 0); def when missing.
    int Int(const char* name, int def = 0) const;
    // A decimal number; def when missing.
    double Float(const char* name, double def = 0) const;
    // A hexadecimal colour (six digits RGB with an opaque alpha, else ARGB);
    // def when missing.
    uint32_t Color(const char* name, uint32_t def) const;
    // The value, empty when missing.
    CAttributeText Text(const char* name) const { return tag.Get(name); }
    // The value, def when missing.
    std::string Text(const char* name, const std::string& def) const;
    // A comma-separated list (backslash escapes a comma), empty items dropped.
    std::vector<std::string> List(const char* name) const;

    // Logs "file(line): [tag] message" with a message of our own (UTF-8).
    void Log(int level, const char* utf8) const;
    // Logs a message already in the engine charset.
    void LogText(int level, const std::string& text) const;

    CVelmora& engine;
    const CScriptBlock& tag;
    const bool quiet;
};

template <class TState>
class TTagCall : public CTagCall {
public:
    TTagCall(const CTagCall& call, TState& state) : CTagCall(call), state(state) {}
    TState& state;
};

}  // namespace velmora
