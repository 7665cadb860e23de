// Helpers every binding file uses.
#include <cmath>
#include <cstdio>

#include "lua/module/lua_host.h"
#include "lua/module/wrap_common.h"

namespace velmora {

CLua& Host(lua_State* L) {
    // Valid only inside a method closure whose first upvalue is the host's light userdata.
    return *static_cast<CLua*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int WrongArgument(lua_State* L, const char* utf8, bool returnsValue) {
    Host(L).ReportError(L, utf8);
    if (!returnsValue) return 0;
    lua_pushnil(L);
    return 1;
}

std::string ToBytes(lua_State* L, int index) {
    size_t size = 0;
    // A value that is neither a string nor a number gives null and so an empty result; the size
    // keeps embedded zero bytes.
    const char* bytes = lua_tolstring(L, index, &size);
    return bytes ? std::string(bytes, size) : std::string();
}

int RawField(lua_State* L, int index, const char* key) {
    lua_pushstring(L, key);
    // Pushing the key moves a negative index down by one, so -1 becomes -2; positive indexes stay
    // as they are.
    lua_rawget(L, index < 0 ? index - 1 : index);
    return lua_type(L, -1);
}

std::string NumberText(lua_Number value) {
    const lua_Number floored = std::floor(value);
    // Keeps the cast within long long's range; 3.7 gives "3" and -0.5 gives "-1", and larger
    // magnitudes go through %.0f.
    if (floored >= -9.2e18 && floored <= 9.2e18) return std::to_string(static_cast<long long>(floored));
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", floored);
    return text;
}

void PushAttributes(lua_State* L, const CScriptBlock::CAttributes& attributes) {
    lua_newtable(L);
    for (const auto& [name, value] : attributes) {
        // Names starting with a vertical tab are skipped; an empty name is still pushed.
        if (!name.empty() && name[0] == '\x0B') continue;
        lua_pushlstring(L, name.data(), name.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
}

void PushTagTable(lua_State* L, const CScriptBlock& tag) {
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, tag.GetName().data(), tag.GetName().size());
    lua_setfield(L, -2, "command");
    lua_pushinteger(L, tag.GetLine());
    lua_setfield(L, -2, "line");
    lua_newtable(L);
    // Unlike PushAttributes, this copies every attribute, the engine's own included.
    for (const auto& [name, value] : tag.Attributes()) {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "parameter");
}

}  // namespace velmora
