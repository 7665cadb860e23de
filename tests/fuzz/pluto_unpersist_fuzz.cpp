// Reads the input as pluto.unpersist data: damaged data must end in a Lua
// error, never a crash. What unpersists is persisted again, so odd shapes
// (cycles, metatables, functions) reach the writer too.
#include <lua.hpp>

#include <string_view>

#include "lua/pluto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = luaL_newstate();
    velmora::OpenPluto(L);
    if (!velmora::UnpersistData(L, std::string_view(reinterpret_cast<const char*>(data), size))) {
        lua_getglobal(L, "pluto");
        lua_getfield(L, -1, "persist");
        lua_newtable(L);
        lua_pushvalue(L, -4);
        lua_pcall(L, 2, 1, 0);
    }
    lua_close(L);
    return 0;
}
