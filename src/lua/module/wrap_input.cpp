// The engine object's methods for input: key queries, the pointer, touches
// and key overrides.
#include <cmath>

#include "input/input.h"
#include "input/touch.h"
#include "lua/module/lua_host.h"
#include "lua/module/wrap_common.h"
#include "script/velmora.h"

namespace velmora {

namespace {

using FQuery = bool (CVelmoraInput::*)(int);

// Shared body of the five key queries: the key must be a number, and the member-function pointer
// picks which CVelmoraInput query answers.
int Query(lua_State* L, FQuery query, const char* wrong) {
    if (lua_type(L, 2) != LUA_TNUMBER) return WrongArgument(L, wrong, true);
    const lua_Number key = lua_tonumber(L, 2);
    CVelmoraInput& input = Host(L).Engine().Input();
    // A key outside 0..kKeyCount-1 answers false without calling the query at all; a fractional
    // key such as 3.7 passes the range test and is truncated to 3.
    lua_pushboolean(L, key >= 0 && key < CInputBase::kKeyCount && (input.*query)(static_cast<int>(key)));
    return 1;
}

int IsPush(lua_State* L) {
    return Query(L, &CVelmoraInput::IsPush, "isPushの引数が不正です");
}
int IsDown(lua_State* L) {
    return Query(L, &CVelmoraInput::IsDown, "isDownの引数が不正です");
}
int IsDownEdge(lua_State* L) {
    return Query(L, &CVelmoraInput::IsDownEdge, "isDownEdgeの引数が不正です");
}
int IsUpEdge(lua_State* L) {
    return Query(L, &CVelmoraInput::IsUpEdge, "isUpEdgeの引数が不正です");
}
int IsDecide(lua_State* L) {
    return Query(L, &CVelmoraInput::IsDecide, "isDecideの引数が不正です");
}

// Leaves a new {x = ..., y = ...} table on top of the stack; each lua_setfield pops the value just
// pushed.
void PushPoint(lua_State* L, lua_Number x, lua_Number y) {
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, y);
    lua_setfield(L, -2, "y");
}

int GetMousePoint(lua_State* L) {
    float x, y;
    Host(L).Engine().Input().GamePoint(x, y);
    PushPoint(L, x, y);
    return 1;
}

int GetTouchCount(lua_State* L) {
    lua_pushinteger(L, Host(L).Engine().Touch().Count());
    return 1;
}

// Touches in game coordinates, mapped as the pointer is.
int GetTouchPoint(lua_State* L) {
    CVelmora& engine = Host(L).Engine();
    const CVelmoraInput& input = engine.Input();
    lua_newtable(L);
    for (const auto& [id, touch] : engine.Touch().Touches()) {
        // Uses the latest recorded position of the touch, or its starting point while nothing has
        // been recorded since.
        const CMultiTouchBase::SPoint& p = touch.recent.empty() ? touch.first : touch.recent.back();
        lua_pushnumber(L, static_cast<lua_Number>(id));
        // Subtracts the offset, scales, then rounds half up with floor(v + 0.5): p.x 113, offset
        // 10 and scale 0.5 give 51.5, which becomes 52.
        PushPoint(L, std::floor((p.x - input.OffsetX()) * input.Scale() + 0.5),
                  std::floor((p.y - input.OffsetY()) * input.Scale() + 0.5));
        // Pops the id and the point table into the result table, which sits below them at -3.
        lua_rawset(L, -3);
    }
    return 1;
}

int SetUseMultiTouch(lua_State* L) {
    if (lua_type(L, 2) != LUA_TNUMBER) return WrongArgument(L, "setUseMultiTouchの引数が不正です", false);
    Host(L).Engine().Touch().SetMaxTouches(static_cast<int>(lua_tointeger(L, 2)));
    return 0;
}

int SetFlickSensitivity(lua_State* L) {
    if (lua_type(L, 2) != LUA_TNUMBER) return WrongArgument(L, "setFlickSensitivityの引数が不正です", false);
    Host(L).Engine().Touch().SetFlickSensitivity(static_cast<int>(lua_tointeger(L, 2)));
    return 0;
}

// Bit n of status forces the answer of the n-th query (isPush, isDown,
// isDownEdge, isUpEdge, isDecide) for the key this frame; -1 removes it.
int OverrideKey(lua_State* L) {
    const char* wrong = "overrideKeyの引数が不正です";
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, wrong, false);
    const int keyType = RawField(L, 2, "key");
    const int statusType = RawField(L, 2, "status");
    if ((keyType != LUA_TNIL && keyType != LUA_TNUMBER) ||
        (statusType != LUA_TNIL && statusType != LUA_TNUMBER))
        return WrongArgument(L, wrong, false);
    // RawField pushed the key field first, so it is at -2 and the status field at -1; an absent
    // field becomes -1.
    const int key = keyType == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, -2)) : -1;
    const int status = statusType == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, -1)) : -1;
    // Only -1 through 255 are accepted; the status value itself is not range-checked.
    if (key > 255 || key < -1) return WrongArgument(L, wrong, false);
    // Keeps the low six bits of status and moves them up one place: status 5 (binary 101) is
    // passed as 10 (binary 1010), and status 64 becomes 0; -1 passes through unchanged.
    Host(L).Engine().Input().OverrideKey(key, status == -1 ? -1 : (status & 0x3F) << 1);
    return 0;
}

}  // namespace

// clang-format off
const luaL_Reg kInputMethods[] = {
    {"isPush", IsPush},
    {"isDown", IsDown},
    {"isDownEdge", IsDownEdge},
    {"isUpEdge", IsUpEdge},
    {"isDecide", IsDecide},
    {"getMousePoint", GetMousePoint},
    {"getTouchCount", GetTouchCount},
    {"getTouchPoint", GetTouchPoint},
    {"setUseMultiTouch", SetUseMultiTouch},
    {"setFlickSensitivity", SetFlickSensitivity},
    {"overrideKey", OverrideKey},
    {nullptr, nullptr},
};
// clang-format on

}  // namespace velmora
