// The engine object's methods for files: include, file, isFileExists and
// setMagicPath.
#include "core/native_path.h"
#include "files/file.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "lua/module/lua_host.h"
#include "lua/module/wrap_common.h"

namespace velmora {

namespace {

// Runs a Lua file: a plain file at the path first, else one the pack-aware
// file layer finds. Its errors are logged where include was called.
int Include(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "includeの引数が不正です", false);
    CLua& host = Host(L);
    const std::shared_ptr<CFileSystem>& files = host.Engine().Context().Files();
    const std::string path = ToBytes(L, 2);
    std::string bytes;
    bool found = false;
    {
        CFile plain;
        found = !plain.OpenNative(files->InGameRoot(ToNativePath(path, files->Charset()))) &&
                !plain.ReadAll(bytes);
    }
    if (!found) {
        CVelmoraPackFile packed(files);
        found = !packed.Open(path) && !packed.ReadAll(bytes);
    }
    if (!found) return WrongArgument(L, "includeで対象のファイルが見つかりません", false);
    // The chunk runs as a call of its own: its errors are caught and logged
    // here, and the script that included it goes on.
    if (host.RunFile(bytes, "@" + path)) host.Log(L, 1, host.ResultText(), false);
    return 0;
}

int File(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "fileの引数が不正です", true);
    std::string bytes;
    bool failed;
    {
        CVelmoraPackFile file(Host(L).Engine().Context().Files());
        failed = file.Open(ToBytes(L, 2)) || file.ReadAll(bytes);
    }
    if (failed) return WrongArgument(L, "指定されたファイルが見つかりません", true);
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

int IsFileExists(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "isFileExistsの引数が不正です", true);
    bool exists;
    {
        CVelmoraPackFile file(Host(L).Engine().Context().Files());
        exists = !file.Open(ToBytes(L, 2));
    }
    lua_pushboolean(L, exists);
    return 1;
}

int SetMagicPath(lua_State* L) {
    const char* wrong = "setMagicPathの引数が不正です";
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, wrong, false);
    lua_rawgeti(L, 2, 1);
    lua_rawgeti(L, 2, 2);
    if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING)
        return WrongArgument(L, wrong, false);
    const std::string alias = ToBytes(L, -2), path = ToBytes(L, -1);
    CFileSystem& files = *Host(L).Engine().Context().Files();
    if (path.empty())
        files.RemovePathAlias(alias);
    else
        files.SetPathAlias(alias, path);
    return 0;
}

}  // namespace

// clang-format off
const luaL_Reg kFileMethods[] = {
    {"include", Include},
    {"file", File},
    {"isFileExists", IsFileExists},
    {"setMagicPath", SetMagicPath},
    {nullptr, nullptr},
};
// clang-format on

}  // namespace velmora
