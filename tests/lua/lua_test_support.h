// An engine without a window, with the Lua module, booted on a script of the
// test's own, its log in a file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lua/module/lua_host.h"
#include "lua/module/lua_module.h"
#include "platform/platform.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "support/test_support.h"

namespace velmora::test {

class LuaTest : public ::testing::Test {
protected:
    void TearDown() override { m_engine.reset(); }

    void Boot(const std::string& script, SLuaLimits limits = {}) {
        m_game.Write("main.iet", script);
        SGameConfig config;
        config.gameDataPath = config.saveDataPath = m_game.Path();
        config.debugMode = 1;
        config.debugLevel = 3;
        m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, nullptr, m_game / "log.txt",
                                              std::make_shared<CGameContext>(config));
        auto module = std::make_shared<CLuaModule>(*m_engine, limits);
        m_lua = &module->Lua();
        m_engine->AddModule(module);
        ASSERT_FALSE(m_engine->Boot(false));
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) m_engine->UpdateFrame(m_now += 16);
    }
    // Runs code as the body of a function called with the engine object e;
    // true when it failed (the message is the host's result text).
    bool Run(const std::string& code) {
        if (m_lua->RunChunk("function test_body(e)\n" + code + "\nend")) return true;
        return m_lua->CallFunction("test_body", {});
    }
    std::string Log() const { return ReadFile(m_game / "log.txt"); }
    std::string Var(const std::string& name) { return m_engine->Variables().GetString(name); }

    CTempDir m_game;
    std::shared_ptr<IPlatform> m_platform = CreateHeadlessPlatform();
    std::unique_ptr<CVelmora> m_engine;
    CLua* m_lua = nullptr;
    uint32_t m_now = 1000;
};

}  // namespace velmora::test
