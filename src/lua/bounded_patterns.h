// Lua 5.1's pattern functions string.find, string.match, string.gmatch,
// string.gsub (and its old name string.gfind) with a matcher that counts its
// work. Lua's own matcher runs in C, where no count hook reaches it: a
// pattern such as ".-.-.-.-b" on a few thousand bytes would run for hours.
// These behave as Lua 5.1's do, byte for byte, and in addition report the
// steps they take to a check that may stop them with an error.
//
// A step is one attempt of the matcher at one position: a pattern item
// tried, a repetition extended or taken back, a byte of a balanced match, a
// place tried by a plain search, a byte a replacement adds. The work of a
// call is therefore bounded by the steps it is allowed, whatever the pattern.
//
// Unlike Lua 5.1, nesting is bounded (kPatternMaxDepth, as later Lua versions
// do):
// a pattern of thousands of repetition items would otherwise overflow the
// C stack.
#pragma once

struct lua_State;

namespace velmora {

// Asked before each call and then every kCheckSteps steps with the steps
// taken since it was last asked; returns the error to raise, or nullptr to go
// on. The text is copied at once.
using TPatternCheck = const char* (*)(void* context, long long steps);

constexpr long long kPatternCheckSteps = 1 << 16;
// Repetitions, optional items and captures the matcher may be inside at once.
constexpr int kPatternMaxDepth = 200;

// Replaces the pattern functions of the string table (which string values
// also reach as methods).
void OpenBoundedPatterns(lua_State* L, TPatternCheck check, void* context);

}  // namespace velmora
