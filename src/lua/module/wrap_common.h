// What the binding files share: the method tables they register on the
// engine object and small helpers that read and push values without raising
// Lua errors. A binding checks every argument before it builds any C++
// object, and reports a wrong one through the log instead of raising.
#pragma once

#include <lua.hpp>

#include <string>

#include "core/script_block.h"

namespace velmora {

class CLua;

// The host of a method: the light userdata every method closure carries.
CLua& Host(lua_State* L);

// Logs a wrong argument (our message, UTF-8) at the caller's position and
// returns the method's results: nil for a method that returns a value.
int WrongArgument(lua_State* L, const char* utf8, bool returnsValue);

// The bytes of the string at index (which must be a string).
std::string ToBytes(lua_State* L, int index);
// A field of the table at index, without metamethods; leaves it on the stack.
int RawField(lua_State* L, int index, const char* key);
// A number as script text: floored, in decimal.
std::string NumberText(lua_Number value);

// {command = name, line = line, parameter = {attribute = value, ...}}
void PushTagTable(lua_State* L, const CScriptBlock& tag);
// {attribute = value, ...}, names of the engine's own (vertical tab) left out.
void PushAttributes(lua_State* L, const CScriptBlock::CAttributes& attributes);

// The methods of the engine object, one table per subsystem.
extern const luaL_Reg kScriptMethods[];
extern const luaL_Reg kFileMethods[];
extern const luaL_Reg kInputMethods[];
extern const luaL_Reg kGraphicsMethods[];
extern const luaL_Reg kSystemMethods[];

}  // namespace velmora
