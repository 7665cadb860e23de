// The engine object's methods for the system: the clock, the random source,
// encodings and the clipboard.
#include "core/charset.h"
#include "core/encoding.h"
#include "lua/module/lua_host.h"
#include "lua/module/wrap_common.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "script/script_encoding.h"
#include "script/velmora.h"

namespace velmora {

namespace {

int Now(lua_State* L) {
    // Keeps the low 31 bits, so the value is never negative and wraps to 0 after 2147483647.
    lua_pushnumber(L, Host(L).Engine().Platform().Clock().NowMs() & 0x7FFFFFFFu);
    return 1;
}

// 0 to 65535 from the engine's Mersenne Twister.
int Random(lua_State* L) {
    // Shifts away the low 16 bits of each draw, keeping the upper 16 bits of a 32-bit result.
    lua_pushinteger(L, static_cast<lua_Integer>(Host(L).Engine().Random()() >> 16));
    return 1;
}

int ConvertEncodingMethod(lua_State* L) {
    const char* wrong = "convertEncodingの引数が不正です";
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, wrong, true);
    const int fromType = RawField(L, 2, "from");
    const int toType = RawField(L, 2, "to");
    const int sourceType = RawField(L, 2, "source");
    if (toType != LUA_TSTRING || sourceType != LUA_TSTRING ||
        (fromType != LUA_TNIL && fromType != LUA_TSTRING))
        return WrongArgument(L, wrong, true);
    // The fields sit at -3 (from), -2 (to) and -1 (source); an unknown target encoding is an
    // error.
    const char* to = ScriptEncodingName(lua_tostring(L, -2));
    if (!to) return WrongArgument(L, wrong, true);
    const std::string source = ToBytes(L, -1);
    const char* from = fromType == LUA_TSTRING ? ScriptEncodingName(lua_tostring(L, -3)) : nullptr;
    // A missing or unrecognised source encoding is not an error; the encoding is detected from the
    // bytes instead.
    if (!from) from = DetectScriptEncoding(source);
    std::string out;
    velmora::ConvertEncoding(from, to, source, out);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int WriteClipboard(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "writeClipboardの引数が不正です", false);
    CVelmora& engine = Host(L).Engine();
    // The script text is converted from the engine's charset to UTF-8 before it reaches the
    // platform clipboard.
    WriteClipboardText(engine.Platform(), EngineToUtf8(ToBytes(L, 2), engine.Context().Charset()));
    return 0;
}

}  // namespace

// clang-format off
const luaL_Reg kSystemMethods[] = {
    {"now", Now},
    {"random", Random},
    {"convertEncoding", ConvertEncodingMethod},
    {"writeClipboard", WriteClipboard},
    {nullptr, nullptr},
};
// clang-format on

}  // namespace velmora
