// The Lua host: one Lua 5.1 state for the engine's whole life, with the
// standard libraries, the engine object that every Lua function the engine
// calls receives first, the pluto module and LuaSocket's core.
//
// Every call into Lua is a protected call run by a small C function, so a
// Lua error never unwinds through C++ objects, and each call from the engine
// has its limits (SLuaLimits): Lua instructions, steps of pattern matching
// (which runs in C, out of the count hook's reach) and time, which the count
// hook reads every thousand instructions. Code that runs past one is stopped
// with an error naming the limit instead of freezing the game. The bindings
// (wrap_*.cpp) see the engine through this class; no engine header includes
// Lua's.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "core/script_block.h"
#include "lua/module/lua_limits.h"
#include "script/engine_events.h"
#include "script/velmora.h"

struct lua_State;
struct lua_Debug;

namespace velmora {

class CLua {
public:
    // The state and its libraries are made here; the engine must outlive it.
    explicit CLua(CVelmora& engine, SLuaLimits limits = {});
    virtual ~CLua();
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    CVelmora& Engine() { return m_engine; }
    lua_State* State() { return m_state; }

    // ---- What the engine asks; each returns true on failure with the
    // message in the result text.
    // Runs text as one chunk, named by the text itself.
    bool RunChunk(const std::string& text);
    // Runs the bytes of a Lua file; chunkName is "@" and its path.
    bool RunFile(const std::string& bytes, const std::string& chunkName);
    // Calls the function at the dotted name with the engine object and, when
    // params is not empty or emptyTable is set, a table of them (internal
    // names left out).
    bool CallFunction(const std::string& name, const CScriptBlock::CAttributes& params,
                      bool emptyTable = false);
    // The tag filter's verdict on tag in veto (non-zero drops the tag).
    bool CallTagFilter(const CScriptBlock& tag, int& veto);
    // The log filter's verdict on one line; a failing filter is removed.
    bool CallLogFilter(const std::string& line, int& veto);

    // The last error of a chunk or call, or the text setHttpResponse set.
    const std::string& ResultText() const { return m_result; }
    void SetResultText(std::string text) { m_result = std::move(text); }

    // ---- Event handlers: function names for CallFunction, empty when unset.
    static constexpr int kHookCount = 6;
    void SetHandler(EEngineEvent hook, std::string name) {
        m_handlers[static_cast<size_t>(hook)] = std::move(name);
    }
    const std::string& Handler(EEngineEvent hook) const { return m_handlers[static_cast<size_t>(hook)]; }
    // Calls the hook's handler; file is the save file of the save and load
    // hooks. An error is logged, and some hooks then forget their handler.
    void RunHook(EEngineEvent hook, const std::string& file);

    // ---- For the bindings: caller is the Lua thread running the method.
    // Writes message to the engine log at level, after two spaces per call
    // stack entry and, unless raw, the position of the calling Lua code.
    void Log(lua_State* caller, int level, const std::string& message, bool raw);
    // Logs a message of our own (UTF-8) at level 1 with the position.
    void ReportError(lua_State* caller, const char* utf8);
    // The file and current line of the Lua code that called a method, when
    // that code came from a file; false otherwise.
    static bool CallerFile(lua_State* caller, std::string& file, int& line);
    // The tag and log filters: the value on top of the stack is taken.
    void TakeTagFilter();
    void TakeLogFilter();

    // The pattern functions' check (TPatternCheck) on the steps they took.
    static const char* CheckPatternSteps(void* self, long long steps);

    // Pushes the engine object.
    void PushEngineObject(lua_State* L);
    // The host a state belongs to.
    static CLua& Of(lua_State* L);

private:
    static int MessageHandler(lua_State* L);
    static void CountHook(lua_State* L, lua_Debug* ar);
    // Sets the error of the first limit reached; every later check of the
    // same call from the engine raises it too, so that pcall cannot go on.
    void Stop(const std::string& message);
    // Calls the function below nargs arguments in protected mode within the
    // limits; leaves nresults values, or on failure none with
    // the message in the result text.
    bool ProtectedCall(int nargs, int nresults);
    void ClearRef(int& ref);

    CVelmora& m_engine;
    lua_State* m_state = nullptr;
    std::string m_result;
    int m_engineObject = -2;  // registry references; LUA_NOREF is -2
    int m_tagFilter = -2;
    int m_logFilter = -2;
    std::array<std::string, kHookCount> m_handlers;

    SLuaLimits m_limits;
    long long m_instructions = 0;
    long long m_patternSteps = 0;
    std::chrono::steady_clock::time_point m_deadline;
    int m_callDepth = 0;
    bool m_inLogFilter = false;
    std::string m_instructionMessage;
    std::string m_patternMessage;
    std::string m_timeMessage;
    // The error of the limit reached in this call; empty while within them.
    std::string m_stopped;
    std::string m_traceback;
};

}  // namespace velmora
