/*
 * Adapts the Lua host to the engine's module interface. The constructor makes the shared CLua, and
 * Connect wires it in as the script host, as the script loader's runner for lua blocks, as a
 * subscriber to engine events and as the log's filter. Each closure holds only a weak pointer, so
 * once the CLua is gone a seam does nothing and reports no failure. The destructor withdraws and
 * unsubscribes what Connect set up. Methods keep the host's convention that true means failure,
 * with the message passed out.
 */
#include "lua/module/lua_module.h"

#include "core/serializer.h"

#include "core/charset.h"
#include "core/encoding.h"
#include "lua/module/lua_host.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_services.h"
#include "script/script_loader.h"
#include "script/slot_keys.h"
#include "script/velmora.h"

namespace velmora {

CLuaModule::CLuaModule(CVelmora& engine, SLuaLimits limits)
    : m_engine(engine), m_lua(std::make_shared<CLua>(engine, limits)) {}

CLuaModule::~CLuaModule() {
    if (m_services) m_services->Withdraw<IScriptHost>(this);
    if (m_events) m_events->Unsubscribe(m_subscription);
}

CModuleDescriptor CLuaModule::Describe() {
    // lua and calllua are the executor's tags; the host serves them.
    return CModuleDescriptor("lua");
}

void CLuaModule::Connect(CEngineServices& services, CEngineEvents& events) {
    m_services = &services;
    services.Offer<IScriptHost>(this);
    std::weak_ptr<CLua> weak = m_lua;
    m_engine.Scripts().SetLuaRunner([weak](const std::string& chunk, std::string& error) {
        auto lua = weak.lock();
        if (!lua) return false;
        // RunChunk returns true on failure, so a success returns false here, and a failure copies
        // the host's message into error.
        if (!lua->RunChunk(chunk)) return false;
        error = lua->ResultText();
        return true;
    });
    m_events = &events;
    m_subscription = events.Subscribe([weak](EEngineEvent event, const std::string& file) {
        if (auto lua = weak.lock()) lua->RunHook(event, file);
    });
    // The log holds UTF-8; Lua sees the engine's bytes.
    CVelmora* owner = &m_engine;
    m_engine.EngineLog().SetFilter([weak, owner](const std::string& line) {
        auto lua = weak.lock();
        int veto = 0;
        if (!lua) return false;
        // The closure returns true to drop the line; a failing filter keeps the line and its error
        // is logged.
        if (lua->CallLogFilter(Utf8ToEngine(line, owner->Context().Charset()), veto)) {
            owner->Log(1, "[Lua] LogFilter: " + lua->ResultText());
            return false;
        }
        return veto != 0;
    });
}

bool CLuaModule::CallFunction(const std::string& function, const CScriptBlock& tag, std::string& error) {
    if (!m_lua->CallFunction(function, tag.Attributes())) return false;
    error = m_lua->ResultText();
    return true;
}

bool CLuaModule::FilterTag(const CScriptBlock& tag, std::string& error) {
    int veto = 0;
    // On failure veto goes unread and false is returned, so the tag is kept and the error is
    // passed out.
    if (m_lua->CallTagFilter(tag, veto)) {
        error = m_lua->ResultText();
        return false;
    }
    return veto != 0;
}

// A chunk the debug server was sent, then the function its path names.
std::string CLuaModule::RunRequest(const std::string& chunk, const std::string& function) {
    // The result text is cleared only after a successful chunk, so the caller gets an empty text
    // or the function call's error, and a failed chunk returns its own error.
    if (!m_lua->RunChunk(chunk)) {
        m_lua->SetResultText(std::string());
        if (!function.empty()) m_lua->CallFunction(function, {}, true);
    }
    return m_lua->ResultText();
}

namespace {

constexpr struct {
    EEngineEvent hook;
    ESlotKey key;
} kHandlerKeys[] = {
    {EEngineEvent::ENTER_FRAME, ESlotKey::LUA_ENTER_FRAME},
    {EEngineEvent::CLICK_WAIT_IN, ESlotKey::LUA_CLICK_WAIT_IN},
    {EEngineEvent::CLICK_WAIT_OUT, ESlotKey::LUA_CLICK_WAIT_OUT},
    {EEngineEvent::SAVE, ESlotKey::LUA_SAVE},
    {EEngineEvent::LOAD, ESlotKey::LUA_LOAD},
    {EEngineEvent::DEBUG_SKIP_OUT, ESlotKey::LUA_DEBUG_SKIP_OUT},
};

}  // namespace

bool CLuaModule::SyncSlot(CSerializer& serializer) {
    for (const auto& entry : kHandlerKeys) {
        std::string name = m_lua->Handler(entry.hook);
        const bool found = serializer.HasField(KeyOf(entry.key));
        serializer.SyncString(KeyOf(entry.key), name);
        // Reading applies only a field that was present before the sync and was read without
        // failure, so a save missing a key keeps the current handler.
        if (serializer.IsReading() && found && !serializer.Failed()) m_lua->SetHandler(entry.hook, name);
    }
    return serializer.Failed();
}

}  // namespace velmora
