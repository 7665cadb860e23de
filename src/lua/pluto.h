// The pluto module: persist(permanents, value) turns a Lua value into a
// string and unpersist(permanents, data) makes the value again.
//
// It keeps nil, booleans, numbers, strings, tables (shared references,
// cycles and metatables included) and Lua functions with their upvalues.
// Values found as keys of persist's permanents table are written as their
// value in it, and unpersist's permanents table (value -> object, the
// inverse) gives them back; that is how C functions, userdata and the like
// cross. Anything else, threads, C functions and userdata, is a Lua error
// naming it. Damaged data is a Lua error too.
//
// Limits: a function's environment is not kept (an unpersisted function sees
// the globals), and two closures that shared one upvalue get a copy each.
//
// Data: "VPLU", a version byte (1), then one value:
//   0 nil, 1 false, 2 true, 3 number (8 bytes, IEEE double, little end
//   first), 4 string (length, bytes), 5 table (key, value pairs, a nil key,
//   then the metatable or nil), 6 function (length and the bytes of
//   lua_dump, the upvalue count, the upvalues), 7 reference (the number of
//   an earlier table, function or permanent, from 1 in the order met),
//   8 permanent (its key: nil, a boolean, a number or a string).
// Lengths and counts are unsigned LEB128.
#pragma once

#include <string_view>

struct lua_State;

namespace velmora {

// Registers the global table pluto (and package.loaded.pluto).
void OpenPluto(lua_State* L);

// Unpersists data with an empty permanents table in protected mode; the value
// (or the error message) is left on the stack. Returns true on failure.
bool UnpersistData(lua_State* L, std::string_view data);

}  // namespace velmora
