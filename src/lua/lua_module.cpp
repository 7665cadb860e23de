/*
 * Binds one CLua to the engine through callbacks and saves its handler names in a save slot. The
 * constructor creates the shared CLua, and RegisterTags installs lambdas that hold only a
 * weak_ptr. Once the CLua is gone, they do nothing: they report no failure, an empty result or no
 * veto. By the CLua convention, a true result from its calls means an error whose text is in
 * ResultText. SyncSlot writes each hook's handler name and reads it back.
 */
#include "lua/lua_module.h"

#include "core/serializer.h"

#include "core/charset.h"
#include "core/encoding.h"
#include "lua/lua_host.h"
#include "script/engine_log.h"
#include "script/script_loader.h"
#include "script/slot_keys.h"
#include "script/velmora.h"

namespace velmora {

// A limit of zero or less falls back to CLua::kInstructionLimit.
CLuaModule::CLuaModule(CVelmora& engine, long long instructionLimit)
    : m_lua(std::make_shared<CLua>(engine,
                                   instructionLimit > 0 ? instructionLimit : CLua::kInstructionLimit)) {}

CLuaModule::~CLuaModule() = default;

void CLuaModule::RegisterTags(CVelmora& engine) {
    std::weak_ptr<CLua> weak = m_lua;
    // Returns true only when the chunk failed, with its message in error.
    engine.Scripts().SetLuaRunner([weak](const std::string& chunk, std::string& error) {
        auto lua = weak.lock();
        if (!lua) return false;
        if (!lua->RunChunk(chunk)) return false;
        error = lua->ResultText();
        return true;
    });
    engine.SetLuaCall([weak](const std::string& function, const CScriptBlock& tag, std::string& error) {
        auto lua = weak.lock();
        if (!lua) return false;
        if (!lua->CallFunction(function, tag.Attributes())) return false;
        error = lua->ResultText();
        return true;
    });
    // A chunk the debug server was sent, then the function its path names.
    engine.SetLuaRequest([weak](const std::string& chunk, const std::string& function) {
        auto lua = weak.lock();
        if (!lua) return std::string();
        if (!lua->RunChunk(chunk)) {
            lua->SetResultText(std::string());
            if (!function.empty()) lua->CallFunction(function, {}, true);
        }
        return lua->ResultText();
    });
    // True means the tag is vetoed by a nonzero verdict. A failing filter reports its error and
    // lets the tag through.
    engine.SetTagFilter([weak](const CScriptBlock& tag, std::string& error) {
        auto lua = weak.lock();
        int veto = 0;
        if (!lua) return false;
        if (lua->CallTagFilter(tag, veto)) {
            error = lua->ResultText();
            return false;
        }
        return veto != 0;
    });
    engine.SetLuaHook([weak](CVelmora::ELuaHook hook, const std::string& file) {
        if (auto lua = weak.lock()) lua->RunHook(hook, file);
    });
    // The log holds UTF-8; Lua sees the engine's bytes.
    CVelmora* owner = &engine;
    // A failing filter's error is logged and the line kept. CLua removes that filter, so this log
    // line is not offered to it.
    engine.EngineLog().SetFilter([weak, owner](const std::string& line) {
        auto lua = weak.lock();
        int veto = 0;
        if (!lua) return false;
        if (lua->CallLogFilter(Utf8ToEngine(line, GetEngineCharset()), veto)) {
            owner->Log(1, "[Lua] LogFilter: " + lua->ResultText());
            return false;
        }
        return veto != 0;
    });
}

namespace {

constexpr struct {
    CVelmora::ELuaHook hook;
    ESlotKey key;
} kHandlerKeys[] = {
    {CVelmora::LUA_HOOK_ENTER_FRAME, ESlotKey::LUA_ENTER_FRAME},
    {CVelmora::LUA_HOOK_CLICK_WAIT_IN, ESlotKey::LUA_CLICK_WAIT_IN},
    {CVelmora::LUA_HOOK_CLICK_WAIT_OUT, ESlotKey::LUA_CLICK_WAIT_OUT},
    {CVelmora::LUA_HOOK_SAVE, ESlotKey::LUA_SAVE},
    {CVelmora::LUA_HOOK_LOAD, ESlotKey::LUA_LOAD},
    {CVelmora::LUA_HOOK_DEBUG_SKIP_OUT, ESlotKey::LUA_DEBUG_SKIP_OUT},
};

}  // namespace

// On reading, only a key present in the data and read without failure replaces the handler.
// Returns whether the serializer failed.
bool CLuaModule::SyncSlot(CSerializer& serializer) {
    for (const auto& entry : kHandlerKeys) {
        std::string name = m_lua->Handler(entry.hook);
        const bool found = serializer.HasField(KeyOf(entry.key));
        serializer.SyncString(KeyOf(entry.key), name);
        if (serializer.IsReading() && found && !serializer.Failed()) m_lua->SetHandler(entry.hook, name);
    }
    return serializer.Failed();
}

}  // namespace velmora
