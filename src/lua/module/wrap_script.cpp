// The engine object's methods for the executor: the log, debug skips, tags,
// variables, the filters, the executor's state and the event handlers.
#include <cstring>

#include "lua/module/lua_host.h"
#include "lua/module/wrap_common.h"
#include "script/engine_log.h"
#include "script/script_loader.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

int Debug(lua_State* L) {
    CLua& host = Host(L);
    // When Enabled(0) is false, the call returns before any check, so even a wrong argument goes
    // unreported.
    if (!host.Engine().EngineLog().Enabled(0)) return 0;
    if (lua_type(L, 2) == LUA_TSTRING) {
        // The plain string form always logs at level 0 and not raw.
        host.Log(L, 0, ToBytes(L, 2), false);
        return 0;
    }
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, "debugの引数が不正です", false);
    int level = 0;
    bool raw = false;
    bool hasData = false;
    lua_pushnil(L);
    // Every entry must be level (a number), raw (a boolean) or data (a string); any other key, or
    // a known key with the wrong type, rejects the whole call.
    while (lua_next(L, 2)) {
        const int type = lua_type(L, -1);
        // lua_tostring is reached only for string keys, which matters because converting a number
        // key in place would break lua_next.
        const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
        if (std::strcmp(key, "level") == 0 && type == LUA_TNUMBER) {
            level = static_cast<int>(lua_tointeger(L, -1));
        } else if (std::strcmp(key, "raw") == 0 && type == LUA_TBOOLEAN) {
            raw = lua_toboolean(L, -1);
        } else if (std::strcmp(key, "data") == 0 && type == LUA_TSTRING) {
            hasData = true;
        } else {
            // Drops both the key and the value before reporting.
            lua_pop(L, 2);
            return WrongArgument(L, "debugの引数が不正です", false);
        }
        // Pops only the value; lua_next needs the key to find the next entry.
        lua_pop(L, 1);
    }
    // Fetches data again for the message; when there is no data, an empty message is still logged
    // at the chosen level.
    RawField(L, 2, "data");
    const std::string message = hasData ? ToBytes(L, -1) : std::string();
    host.Log(L, level, message, raw);
    return 0;
}

int DebugSkip(lua_State* L) {
    const char* wrong = "debugSkipの引数が不正です";
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, wrong, false);
    // RawField leaves the three fields on the stack: index at -3, line at -2 and label at -1.
    const int indexType = RawField(L, 2, "index");
    const int lineType = RawField(L, 2, "line");
    const int labelType = RawField(L, 2, "label");
    if ((indexType != LUA_TNIL && indexType != LUA_TNUMBER) ||
        (lineType != LUA_TNIL && lineType != LUA_TNUMBER) ||
        (labelType != LUA_TNIL && labelType != LUA_TSTRING))
        return WrongArgument(L, wrong, false);
    CVelmora& engine = Host(L).Engine();
    long long target = -1;
    // An index wins over line and label, and a line wins over a label; a negative index such as -3
    // falls through to the not-found error.
    if (indexType == LUA_TNUMBER) {
        target = static_cast<long long>(lua_tonumber(L, -3));
    } else {
        std::string file = engine.Executor().Caret().file;
        // Load returning nonzero means failure here, so an empty caret file or a failed load
        // leaves script null and target -1.
        auto script = file.empty() || engine.Scripts().Load(file) ? nullptr : engine.Scripts().Find(file);
        if (script && lineType == LUA_TNUMBER) {
            const long long line = static_cast<long long>(lua_tonumber(L, -2));
            // The first tag whose line matches wins; later tags on the same line are not
            // considered.
            for (size_t i = 0; i < script->tags.size() && target < 0; ++i)
                if (script->tags[i].GetLine() == line) target = static_cast<long long>(i);
        } else if (script && labelType == LUA_TSTRING) {
            auto it = script->labels.find(ToBytes(L, -1));
            if (it != script->labels.end()) target = it->second;
        }
    }
    if (target < 0)
        return WrongArgument(
            L,
            "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確"
            "認してください",
            false);
    // Clamps to 32 bits: an index of 5e9 becomes 4294967295.
    engine.Executor().SetDebugSkipTarget(target > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(target));
    return 0;
}

int SetHttpResponse(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "setHttpResponseの引数が不正です", false);
    Host(L).SetResultText(ToBytes(L, 2));
    return 0;
}

// The tag a checked string or table argument describes.
void BuildTag(lua_State* L, CScriptBlock& tag) {
    // In the table form, index 1 gives the name; other string keys with string or number values
    // become attributes, numbers through NumberText, and all other entries are ignored.
    if (lua_type(L, 2) == LUA_TSTRING) {
        tag.SetName(ToBytes(L, 2));
    } else {
        lua_rawgeti(L, 2, 1);
        tag.SetName(ToBytes(L, -1));
        lua_pop(L, 1);
        lua_pushnil(L);
        while (lua_next(L, 2)) {
            if (lua_type(L, -2) == LUA_TSTRING) {
                if (lua_type(L, -1) == LUA_TSTRING)
                    tag.Set(ToBytes(L, -2), ToBytes(L, -1));
                else if (lua_type(L, -1) == LUA_TNUMBER)
                    tag.Set(ToBytes(L, -2), NumberText(lua_tonumber(L, -1)));
            }
            lua_pop(L, 1);
        }
    }
    // Tags made by Lua have negative lines, so the tag filter never sees them.
    tag.SetLine(-1);
    std::string file;
    int line = 0;
    if (Host(L).Engine().EngineLog().Mode() != 0 && CLua::CallerFile(L, file, line)) {
        tag.SetLine(-line);
        tag.SetSource(file);
    }
}

// A string, or a table with the tag's name at index 1.
bool IsTagArgument(lua_State* L) {
    // The checks leave the stack as they found it, so BuildTag can read index 2 directly
    // afterwards.
    if (lua_type(L, 2) == LUA_TSTRING) return true;
    if (lua_type(L, 2) != LUA_TTABLE) return false;
    lua_rawgeti(L, 2, 1);
    const bool named = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return named;
}

int Tag(lua_State* L) {
    if (!IsTagArgument(L)) return WrongArgument(L, "tagの引数が不正です", false);
    CScriptBlock tag;
    BuildTag(L, tag);
    // Runs the tag at once, unlike EnqueueTag below, which hands it to the executor's queue.
    Host(L).Engine().Executor().RunTag(tag, false);
    return 0;
}

int EnqueueTag(lua_State* L) {
    if (!IsTagArgument(L)) return WrongArgument(L, "tagの引数が不正です", false);
    CScriptBlock tag;
    BuildTag(L, tag);
    Host(L).Engine().Executor().EnqueueTag(tag);
    return 0;
}

int Var(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "varの引数が不正です", true);
    CVariant value;
    CVelmoraVariables& variables = Host(L).Engine().Variables();
    // Evaluate returning true means failure, which gives an empty string rather than an error.
    const std::string text = variables.Evaluate(ToBytes(L, 2), value) ? std::string() : value.ToString();
    // A string that hit the engine's length limit is reported at level 1, but the shortened text
    // is still returned.
    if (variables.TakeStringLimitHit()) Host(L).Log(L, 1, Host(L).Engine().StringLimitText(), false);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int SetTagFilter(lua_State* L) {
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, "setTagFilterの引数が不正です", false);
    // Trims the stack so the checked table is the top value when TakeTagFilter runs.
    lua_settop(L, 2);
    Host(L).TakeTagFilter();
    return 0;
}

int SetLogFilter(lua_State* L) {
    if (lua_type(L, 2) != LUA_TFUNCTION) return WrongArgument(L, "setLogFilterの引数が不正です", false);
    // The same trimming as setTagFilter, so the function is the top value for TakeLogFilter.
    lua_settop(L, 2);
    Host(L).TakeLogFilter();
    return 0;
}

int GetScriptStatus(lua_State* L) {
    lua_pushinteger(L, Host(L).Engine().Executor().Caret().reason);
    return 1;
}

int SetScriptStatus(lua_State* L) {
    if (lua_type(L, 2) != LUA_TNUMBER) return WrongArgument(L, "setScriptStatusの引数が不正です", false);
    CCaret& caret = Host(L).Engine().Executor().Caret();
    // The old reason is saved first; calling twice with the same value leaves previousReason equal
    // to it.
    caret.previousReason = caret.reason;
    caret.reason = static_cast<int>(lua_tointeger(L, 2));
    return 0;
}

int GetScriptWaitReason(lua_State* L) {
    const CCaret& caret = Host(L).Engine().Executor().Caret();
    // Only waits in effect become fields, so a caret that is not waiting gives an empty table.
    lua_newtable(L);
    if (caret.waitTime != 0) {
        lua_pushnumber(L, caret.waitTime);
        lua_setfield(L, -2, "time");
    }
    if (caret.waitAppear) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "textTween");
    }
    if (caret.waitDisappear) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "textClearTween");
    }
    if (!caret.waitSound.empty()) {
        lua_pushlstring(L, caret.waitSound.data(), caret.waitSound.size());
        lua_setfield(L, -2, "sound");
    }
    if (!caret.waitVideo.empty()) {
        lua_pushlstring(L, caret.waitVideo.data(), caret.waitVideo.size());
        lua_setfield(L, -2, "video");
    }
    return 1;
}

// Pushes {file, index, reservedCommands}, with the queued tags numbered upward from
// firstQueueIndex.
void PushStackEntry(lua_State* L, const CCaret& caret, int firstQueueIndex) {
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, caret.file.data(), caret.file.size());
    lua_setfield(L, -2, "file");
    lua_pushnumber(L, caret.index);
    lua_setfield(L, -2, "index");
    lua_newtable(L);
    int n = firstQueueIndex;
    for (const CScriptBlock& tag : caret.queue) {
        PushTagTable(L, tag);
        lua_rawseti(L, -2, n++);
    }
    lua_setfield(L, -2, "reservedCommands");
}

int GetScriptStack(lua_State* L) {
    CVelmora& engine = Host(L).Engine();
    lua_newtable(L);
    int n = 1;
    // The saved callers are numbered from 1 in CallStack's order and the current position comes
    // last: two saved callers give entries 1 and 2, with the current one at 3.
    for (const CCaret& caret : engine.Executor().CallStack()) {
        PushStackEntry(L, caret, 1);
        lua_rawseti(L, -2, n++);
    }
    // The current position's queue counts from 0, as enqueueTag fills it.
    PushStackEntry(L, engine.Executor().Caret(), 0);
    lua_rawseti(L, -2, n);
    return 1;
}

int SetScriptStack(lua_State* L) {
    const char* wrong = "setScriptStackの引数が不正です";
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, wrong, false);
    const int fileType = RawField(L, 2, "file");
    const int indexType = RawField(L, 2, "index");
    if ((fileType != LUA_TNIL && fileType != LUA_TSTRING) ||
        (indexType != LUA_TNIL && indexType != LUA_TNUMBER))
        return WrongArgument(L, wrong, false);
    // Fields sit at -2 (file) and -1 (index); the index must lie within 0..4294967295, and NaN
    // fails the test.
    const lua_Number index = indexType == LUA_TNUMBER ? lua_tonumber(L, -1) : 0;
    if (indexType == LUA_TNUMBER && !(index >= 0 && index <= 4294967295.0))
        return WrongArgument(L, wrong, false);
    CVelmora& engine = Host(L).Engine();
    if (fileType == LUA_TSTRING) {
        // A position in a script the executor cannot read would end the game.
        std::string file = ToBytes(L, -2);
        // All checks run before any change, so a rejected file leaves both the file and the index
        // untouched.
        if (engine.Scripts().Load(file)) return WrongArgument(L, wrong, false);
        engine.Executor().Caret().file = file;
    }
    // A fractional index is truncated, so 2.9 becomes 2.
    if (indexType == LUA_TNUMBER) engine.Executor().Caret().index = static_cast<uint32_t>(index);
    return 0;
}

int GetScriptBlock(lua_State* L) {
    const char* wrong = "getScriptBlockの引数が不正です";
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, wrong, true);
    if (RawField(L, 2, "file") != LUA_TSTRING || RawField(L, 2, "index") != LUA_TNUMBER)
        return WrongArgument(L, wrong, true);
    // The index is at -1 and the file at -2; the index must be below the script's tag count and is
    // truncated when fractional.
    const lua_Number index = lua_tonumber(L, -1);
    CVelmora& engine = Host(L).Engine();
    std::string file = ToBytes(L, -2);
    auto script = engine.Scripts().Load(file) ? nullptr : engine.Scripts().Find(file);
    if (!script || !(index >= 0 && index < static_cast<lua_Number>(script->tags.size())))
        return WrongArgument(L, "getScriptBlockの引数が不正です。指定されたブロックは見つかりません", true);
    PushTagTable(L, script->tags[static_cast<size_t>(index)]);
    return 1;
}

int SetEventHandler(lua_State* L) {
    const char* wrong = "setEventHandlerの引数が不正です";
    if (lua_type(L, 2) != LUA_TTABLE) return WrongArgument(L, wrong, false);
    // clang-format off
    static const struct { const char* key; EEngineEvent hook; } kKeys[] = {
        {"onEnterFrame", EEngineEvent::ENTER_FRAME},
        {"onClickWait", EEngineEvent::CLICK_WAIT_IN},
        {"onClickWaitIn", EEngineEvent::CLICK_WAIT_IN},
        {"onClickWaitOut", EEngineEvent::CLICK_WAIT_OUT},
        {"onSave", EEngineEvent::SAVE},
        {"onLoad", EEngineEvent::LOAD},
        {"onDebugSkipOut", EEngineEvent::DEBUG_SKIP_OUT},
    };
    // clang-format on
    for (const auto& entry : kKeys) {
        // The first pass validates every key before any handler is set, so one bad entry changes
        // nothing.
        const int type = RawField(L, 2, entry.key);
        if (type != LUA_TNIL && type != LUA_TSTRING) return WrongArgument(L, wrong, false);
        lua_pop(L, 1);
    }
    CLua& host = Host(L);
    for (const auto& entry : kKeys) {
        // Keys set to nil leave their hook alone; onClickWait and onClickWaitIn share a hook, so
        // when both are given, onClickWaitIn, which comes later in kKeys, wins.
        if (RawField(L, 2, entry.key) == LUA_TSTRING) host.SetHandler(entry.hook, ToBytes(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

}  // namespace

// clang-format off
const luaL_Reg kScriptMethods[] = {
    {"debug", Debug},
    {"debugSkip", DebugSkip},
    {"setHttpResponse", SetHttpResponse},
    {"tag", Tag},
    {"enqueueTag", EnqueueTag},
    {"var", Var},
    {"setTagFilter", SetTagFilter},
    {"setLogFilter", SetLogFilter},
    {"getScriptStatus", GetScriptStatus},
    {"setScriptStatus", SetScriptStatus},
    {"getScriptWaitReason", GetScriptWaitReason},
    {"getScriptStack", GetScriptStack},
    {"setScriptStack", SetScriptStack},
    {"getScriptBlock", GetScriptBlock},
    {"setEventHandler", SetEventHandler},
    {nullptr, nullptr},
};
// clang-format on

}  // namespace velmora
