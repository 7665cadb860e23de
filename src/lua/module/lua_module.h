// The Lua host as an engine module: it makes the state with the engine and
// hands the executor its Lua seams: lua blocks when a script loads, calllua
// and handler tags that name Lua functions, the tag filter before a tag
// runs, the log filter before a line is written, and the event hooks (enter
// frame, click waits, saving and loading, the end of a debug skip), and the
// chunks the debug server is sent. The state, its globals and the handler
// names outlive boot and reset.
#pragma once

#include <memory>

#include "lua/module/lua_limits.h"
#include "script/engine_module.h"
#include "script/script_host.h"

namespace velmora {

class CLua;

class CLuaModule : public IEngineModule, public IScriptHost {
public:
    explicit CLuaModule(CVelmora& engine, SLuaLimits limits = {});
    ~CLuaModule() override;

    CModuleDescriptor Describe() override;
    // Offers the script host, runs lua blocks for the script loader and the
    // game's handlers on the engine's events, and filters the log.
    void Connect(CEngineServices& services, CEngineEvents& events) override;

    bool CallFunction(const std::string& function, const CScriptBlock& tag, std::string& error) override;
    bool FilterTag(const CScriptBlock& tag, std::string& error) override;
    std::string RunRequest(const std::string& chunk, const std::string& function) override;

    CLua& Lua() { return *m_lua; }
    // The names of the Lua event handlers in a slot save.
    bool SyncSlot(CSerializer& serializer) override;

private:
    CVelmora& m_engine;
    // Shared with the seams' closures through weak pointers, so that a seam
    // reached after the module is gone does nothing.
    std::shared_ptr<CLua> m_lua;
    CEngineServices* m_services = nullptr;
    CEngineEvents* m_events = nullptr;
    int m_subscription = 0;
};

}  // namespace velmora
