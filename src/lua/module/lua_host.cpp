/*
 * Owns a lua_State that a protected Setup fills with the libraries, the engine object, the
 * game-folder file wrappers, the counted pattern functions, Pluto and the socket core. Each entry
 * point pushes a small C trampoline and its arguments, then runs them through ProtectedCall under
 * MessageHandler. The outermost call resets the instruction, pattern-step and time budgets.
 * CountHook and CheckPatternSteps enforce these budgets through Stop, which keeps the first
 * message. Entry points return true on error, with the message in m_result.
 */
#include "lua/module/lua_host.h"

#include <lua.hpp>

#include "core/charset.h"
#include "core/encoding.h"
#include "files/file_system.h"
#include "lua/bounded_patterns.h"
#include "lua/module/wrap_common.h"
#include "lua/pluto.h"
#include "script/engine_log.h"

extern "C" int luaopen_socket_core(lua_State* L);

namespace velmora {

namespace {

// The registry key under which the state keeps its host.
char g_hostKey;

// The count hook runs every this many instructions.
constexpr int kHookStep = 1000;
// Call frames a traceback lists.
constexpr int kTracebackFrames = 24;

// Lua's own file functions take relative names from the game folder, as
// the engine's files do, without the process changing its working directory.
// Chunk names and the messages of failed opens keep the name as given; shell
// commands run in the game folder. Called with the game root.
const char kGameRootFiles[] = R"lua(
local root = ...
local slash = root:sub(-1) == "/" and "" or "/"
local function at(path)
    if type(path) == "string" and path ~= "" and path:sub(1, 1) ~= "/" then return root .. slash .. path end
    return path
end
local function given(message, path, full)
    if type(message) == "string" and full ~= path and message:sub(1, #full) == full then
        return path .. message:sub(#full + 1)
    end
    return message
end
local open = io.open
io.open = function(path, ...)
    local file, message, code = open(at(path), ...)
    if not file then return nil, given(message, path, at(path)), code end
    return file
end
for _, name in ipairs({"lines", "input", "output"}) do
    local f = io[name]
    io[name] = function(path, ...)
        if type(path) ~= "string" then return f(path, ...) end
        local file, message = open(at(path), name == "output" and "w" or "r")
        if not file then
            error("bad argument #1 to '" .. name .. "' (" .. given(message, path, at(path)) .. ")", 2)
        end
        file:close()
        return f(at(path), ...)
    end
end
local loadstring = loadstring
local function load(path)
    if type(path) ~= "string" then return nil end
    local file, message = open(at(path), "rb")
    if not file then return nil, "cannot open " .. given(message, path, at(path)) end
    local text = file:read("*a")
    file:close()
    -- A first line starting with '#' is skipped, its line break kept.
    if text:sub(1, 1) == "#" then text = text:gsub("^[^\n]*", "", 1) end
    return loadstring(text, "@" .. path)
end
local loadfile = loadfile
_G.loadfile = function(path)
    if type(path) ~= "string" then return loadfile(path) end
    return load(path)
end
local dofile = dofile
_G.dofile = function(path)
    if type(path) ~= "string" then return dofile(path) end
    local chunk, message = load(path)
    if not chunk then error(message, 0) end
    return chunk()
end
local remove, rename = os.remove, os.rename
os.remove = function(path)
    local ok, message, code = remove(at(path))
    if not ok then return nil, given(message, path, at(path)), code end
    return ok
end
os.rename = function(from, to)
    local ok, message, code = rename(at(from), at(to))
    if not ok then return nil, given(message, from, at(from)), code end
    return ok
end
local folder = "'" .. root:gsub("'", "'\\''") .. "'"
for _, t in ipairs({{os, "execute"}, {io, "popen"}}) do
    local f = t[1][t[2]]
    t[1][t[2]] = function(command, ...)
        if type(command) == "string" then command = "cd " .. folder .. " && " .. command end
        return f(command, ...)
    end
end
-- require: the "./" entries of package.path start at the game folder (a
-- miss is listed by the usual search that follows).
table.insert(package.loaders, 2, function(name)
    local file = name:gsub("%.", "/")
    for template in package.path:gmatch("[^;]+") do
        if template:sub(1, 2) == "./" then
            local path = template:gsub("%?", file)
            local handle = open(at(path), "r")
            if handle then
                handle:close()
                return assert(load(path))
            end
        end
    end
end)
)lua";

// The engine object: a userdata whose methods find the host in their upvalue.
int PushEngineTable(lua_State* L, const luaL_Reg* methods, CLua* host) {
    // Each method gets the host as light-userdata upvalue 1, and a later table overwrites a
    // same-named method from an earlier one.
    for (const luaL_Reg* m = methods; m->name; ++m) {
        lua_pushlightuserdata(L, host);
        lua_pushcclosure(L, m->func, 1);
        lua_setfield(L, -2, m->name);
    }
    return 0;
}

int EngineToString(lua_State* L) {
    lua_pushliteral(L, "CLua");
    return 1;
}

// Opens the libraries and makes the engine object; run by lua_cpcall so that
// running out of memory here is an error, not a panic.
int Setup(lua_State* L) {
    // lua_cpcall passes the host as a light userdata in argument 1.
    CLua* host = static_cast<CLua*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, &g_hostKey);
    lua_pushlightuserdata(L, host);
    lua_rawset(L, LUA_REGISTRYINDEX);
    luaL_openlibs(L);

    // The engine object is a 1-byte userdata, so scripts cannot set fields on it. Methods come
    // through __index, and __metatable makes getmetatable return "CLua" and setmetatable fail.
    lua_newuserdata(L, 1);
    lua_newtable(L);  // metatable
    lua_newtable(L);  // methods
    for (const luaL_Reg* table :
         {kScriptMethods, kFileMethods, kInputMethods, kGraphicsMethods, kSystemMethods})
        PushEngineTable(L, table, host);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, EngineToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushliteral(L, "CLua");
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, "velmora.engine");

    // Before the counted pattern functions, which only run inside a call
    // the engine makes: this chunk quotes the root with gsub as it starts.
    const std::string& root = host->Engine().Context().Files()->GameRoot();
    // With no game root, the file functions stay as the libraries define them.
    if (!root.empty()) {
        // A load error of the wrapper chunk becomes Setup's error, which the constructor stores.
        if (luaL_loadbuffer(L, kGameRootFiles, sizeof(kGameRootFiles) - 1, "=velmora") != 0) lua_error(L);
        lua_pushlstring(L, root.data(), root.size());
        lua_call(L, 1, 0);
    }

    // The host is the check's context, so pattern steps count against this CLua's budget.
    OpenBoundedPatterns(L, &CLua::CheckPatternSteps, host);

    OpenPluto(L);
    // The loaded module is left on the stack; the copy becomes the global and the original goes
    // into package.loaded.
    lua_pushcfunction(L, luaopen_socket_core);
    lua_call(L, 0, 1);
    // The global socket, and require "socket.core" finds what is open already.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_GLOBALSINDEX, "socket");
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "socket.core");
    return 0;
}

// Calls the function at a dotted name: arguments the engine object, the
// parameter table or nil, then the name's parts. Returns whether it was found.
int InvokeFunction(lua_State* L) {
    // Arguments from index 3 on are the name's parts. "a.b" starts at the globals, indexes "a",
    // then "b".
    const int parts = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (int i = 3; i <= parts; ++i) {
        // Only tables and values with a metatable can be indexed.
        if (!lua_istable(L, -1) && !lua_getmetatable(L, -1)) {
            lua_pushboolean(L, 0);
            return 1;
        }
        if (!lua_istable(L, -1)) lua_pop(L, 1);
        lua_pushvalue(L, i);
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }
    if (!lua_isfunction(L, -1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushvalue(L, 1);
    // A nil parameter table means the function gets only the engine object.
    if (lua_isnil(L, 2)) {
        lua_call(L, 1, 0);
    } else {
        lua_pushvalue(L, 2);
        lua_call(L, 2, 0);
    }
    lua_pushboolean(L, 1);
    return 1;
}

// Arguments: the filter table, the tag name, the engine object, the
// attributes. Returns the verdict as a number.
int InvokeTagFilter(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_gettable(L, 1);
    // A name without a function in the filter table gives verdict 0, which lets the tag through.
    if (!lua_isfunction(L, -1)) {
        lua_pushinteger(L, 0);
        return 1;
    }
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 4);
    lua_call(L, 2, 1);
    // lua_tointeger turns a result that is not a number into 0.
    lua_pushinteger(L, lua_tointeger(L, -1));
    return 1;
}

// Arguments: the filter function, the engine object, the line.
int InvokeLogFilter(lua_State* L) {
    // The stack already holds the function and its two arguments, so the call takes them as they
    // are.
    lua_call(L, 2, 1);
    lua_pushinteger(L, lua_tointeger(L, -1));
    return 1;
}

// Returns the message of a chunk that does not load (a syntax error has no
// traceback worth logging), nothing when it ran.
int LoadAndRun(lua_State* L) {
    size_t size;
    const char* bytes = lua_tolstring(L, 1, &size);
    const char* name = lua_tostring(L, 2);
    // The load message stays on top and is the single result. Run-time errors propagate to
    // ProtectedCall.
    if (luaL_loadbuffer(L, bytes, size, name) != 0) return 1;
    lua_call(L, 0, 0);
    return 0;
}

// label names the hook in the log, and clearOnError drops a handler that failed.
struct SHookInfo {
    const char* label;
    bool clearOnError;
};

// clang-format off
const SHookInfo kHooks[CLua::kHookCount] = {
    {"onEnterFrame", true},
    {"onClickWaitIn", false},
    {"onClickWaitOut", false},
    {"onSave", true},
    {"onLoad", true},
    {"luaOnDebugSkipOut", true},
};
// clang-format on

}  // namespace

// Limits of zero or less take the defaults. The messages are built before the state exists, so
// they include the final numbers.
CLua::CLua(CVelmora& engine, SLuaLimits limits) : m_engine(engine), m_limits(limits) {
    const SLuaLimits defaults;
    if (m_limits.instructions <= 0) m_limits.instructions = defaults.instructions;
    if (m_limits.patternSteps <= 0) m_limits.patternSteps = defaults.patternSteps;
    if (m_limits.milliseconds <= 0) m_limits.milliseconds = defaults.milliseconds;
    m_instructionMessage = engine.Text("Lua の処理が長すぎるため中断しました。(命令数の上限: ") +
                           std::to_string(m_limits.instructions) + ")";
    m_patternMessage = engine.Text("Lua のパターン照合が長すぎるため中断しました。(照合の手数の上限: ") +
                       std::to_string(m_limits.patternSteps) + ")";
    m_timeMessage = engine.Text("Lua の処理が長すぎるため中断しました。(時間の上限: ") +
                    std::to_string(m_limits.milliseconds) + engine.Text(" ミリ秒)");
    m_state = luaL_newstate();
    if (!m_state) {
        // With no state, m_state stays null and each entry point reports an error.
        m_result = engine.Text("Lua の状態を作れませんでした。");
        return;
    }
    // A Setup error is kept in m_result, but the state stays open.
    if (lua_cpcall(m_state, Setup, this) != 0) {
        m_result = lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "";
        lua_pop(m_state, 1);
    }
    lua_sethook(m_state, CountHook, LUA_MASKCOUNT, kHookStep);
}

CLua::~CLua() {
    if (m_state) lua_close(m_state);
}

// Relies on Setup having stored the host under g_hostKey.
CLua& CLua::Of(lua_State* L) {
    lua_pushlightuserdata(L, &g_hostKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    CLua* host = static_cast<CLua*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *host;
}

void CLua::PushEngineObject(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "velmora.engine");
}

void CLua::Stop(const std::string& message) {
    // The first limit reached keeps its message; later ones do not overwrite it.
    if (m_stopped.empty()) m_stopped = message;
}

// lua_gethookcount gives the current interval, so each call adds the instructions run since the
// last one: 1000 normally, 1 after a stop.
void CLua::CountHook(lua_State* L, lua_Debug*) {
    CLua& host = Of(L);
    const int step = lua_gethookcount(L);
    host.m_instructions += step;
    if (host.m_instructions > host.m_limits.instructions) host.Stop(host.m_instructionMessage);
    if (std::chrono::steady_clock::now() > host.m_deadline) host.Stop(host.m_timeMessage);
    if (host.m_stopped.empty()) {
        // A new outer call clears m_stopped; if the interval was left at 1, this restores it to
        // kHookStep.
        if (step != kHookStep) lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStep);
        return;
    }
    // Past a limit every instruction raises, so that a loop around pcall
    // cannot catch the error each time and run on.
    if (step != 1) lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    lua_pushlstring(L, host.m_stopped.data(), host.m_stopped.size());
    lua_error(L);
}

// Shares the deadline and m_stopped with CountHook, so after either limit the pattern functions
// also stop at their next report.
const char* CLua::CheckPatternSteps(void* self, long long steps) {
    CLua& host = *static_cast<CLua*>(self);
    host.m_patternSteps += steps;
    if (host.m_patternSteps > host.m_limits.patternSteps) host.Stop(host.m_patternMessage);
    if (std::chrono::steady_clock::now() > host.m_deadline) host.Stop(host.m_timeMessage);
    return host.m_stopped.empty() ? nullptr : host.m_stopped.c_str();
}

// Builds a traceback only when log level 3 is enabled. It stores it in m_traceback, restores the
// stack and returns the error value unchanged.
int CLua::MessageHandler(lua_State* L) {
    CLua& host = Of(L);
    if (!host.m_engine.EngineLog().Enabled(3)) return 1;
    lua_Debug ar;
    const int top = lua_gettop(L);
    lua_pushliteral(L, "stack traceback:");
    for (int level = 1; level <= kTracebackFrames && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Snl", &ar);
        if (ar.currentline > 0)
            lua_pushfstring(L, "\n\t%s:%d:", ar.short_src, ar.currentline);
        else
            lua_pushfstring(L, "\n\t%s:", ar.short_src);
        if (ar.name)
            lua_pushfstring(L, " in function '%s'", ar.name);
        else if (*ar.what == 'm')
            lua_pushliteral(L, " in main chunk");
        else if (*ar.what == 'C')
            lua_pushliteral(L, " in a C function");
        else
            lua_pushfstring(L, " in function <%s:%d>", ar.short_src, ar.linedefined);
        // Folds the frame's two pieces into the growing text, so one string stays above top
        // however many frames there are.
        lua_concat(L, 3);
    }
    lua_concat(L, lua_gettop(L) - top);
    size_t size;
    const char* text = lua_tolstring(L, -1, &size);
    host.m_traceback.assign(text, size);
    lua_settop(L, top);
    return 1;
}

// Puts the handler below the function. A nested call (Lua into the engine, then into Lua) shares
// the outer budget, because only depth 0 resets it. On success the results stay on the stack.
bool CLua::ProtectedCall(int nargs, int nresults) {
    lua_State* L = m_state;
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, MessageHandler);
    lua_insert(L, base);
    if (m_callDepth++ == 0) {
        m_instructions = 0;
        m_patternSteps = 0;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.milliseconds);
        m_stopped.clear();
        // Restores the normal interval in case an earlier stopped call left it at 1.
        lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStep);
    }
    m_traceback.clear();
    const int status = lua_pcall(L, nargs, nresults, base);
    --m_callDepth;
    lua_remove(L, base);
    if (status == 0) return false;
    if (lua_isstring(L, -1)) {
        size_t size;
        const char* text = lua_tolstring(L, -1, &size);
        m_result.assign(text, size);
    } else {
        // An error value that is not a string is recorded as its type in parentheses, such as
        // "(table)".
        m_result = std::string("(") + luaL_typename(L, -1) + ")";
    }
    lua_pop(L, 1);
    if (!m_traceback.empty()) m_engine.Log(3, "[Lua] " + m_traceback);
    return true;
}

bool CLua::RunChunk(const std::string& text) {
    // The text also serves as the chunk name.
    return RunFile(text, text);
}

bool CLua::RunFile(const std::string& bytes, const std::string& chunkName) {
    if (!m_state) return true;
    lua_pushcfunction(m_state, LoadAndRun);
    lua_pushlstring(m_state, bytes.data(), bytes.size());
    lua_pushlstring(m_state, chunkName.data(), chunkName.size());
    // LoadAndRun returns the load message or nothing; with one result requested, nothing becomes
    // nil.
    if (ProtectedCall(2, 1)) return true;
    const bool failed = !lua_isnil(m_state, -1);
    if (failed) m_result = lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "";
    lua_pop(m_state, 1);
    return failed;
}

bool CLua::CallFunction(const std::string& name, const CScriptBlock::CAttributes& params, bool emptyTable) {
    if (!m_state) return true;
    lua_State* L = m_state;
    lua_pushcfunction(L, InvokeFunction);
    PushEngineObject(L);
    // emptyTable passes an empty table instead of nil when there are no parameters.
    if (params.empty() && emptyTable)
        lua_newtable(L);
    else if (params.empty())
        lua_pushnil(L);
    else
        PushAttributes(L, params);
    // The name's parts, split at '.' outside multi-byte characters.
    const int charset = m_engine.Context().Charset();
    // The engine object and the parameter value are already pushed.
    int count = 2;
    size_t start = 0;
    for (size_t i = 0; i <= name.size();) {
        if (i == name.size() || name[i] == '.') {
            // Room for this part and the message handler.
            if (!lua_checkstack(L, 2)) {
                // Pops the trampoline, its two arguments and each part pushed so far.
                lua_pop(L, count + 1);
                m_result = m_engine.Text("指定されたfunctionが見つかりません");
                return true;
            }
            lua_pushlstring(L, name.data() + start, i - start);
            ++count;
            start = ++i;
            continue;
        }
        // Advances by whole characters, so a '.' byte inside a multi-byte character is not a
        // separator.
        i += CharLengthAt(charset, name, i);
    }
    if (ProtectedCall(count, 1)) return true;
    const bool found = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!found) m_result = m_engine.Text("指定されたfunctionが見つかりません");
    return !found;
}

bool CLua::CallTagFilter(const CScriptBlock& tag, int& veto) {
    veto = 0;
    // With no filter the tag passes without error.
    if (!m_state || m_tagFilter == LUA_NOREF) return false;
    lua_State* L = m_state;
    lua_pushcfunction(L, InvokeTagFilter);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_tagFilter);
    lua_pushlstring(L, tag.GetName().data(), tag.GetName().size());
    PushEngineObject(L);
    PushAttributes(L, tag.Attributes());
    if (ProtectedCall(4, 1)) return true;
    veto = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return false;
}

bool CLua::CallLogFilter(const std::string& line, int& veto) {
    veto = 0;
    // A line the filter itself logs is not offered to it again.
    if (!m_state || m_logFilter == LUA_NOREF || m_inLogFilter) return false;
    lua_State* L = m_state;
    lua_pushcfunction(L, InvokeLogFilter);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_logFilter);
    PushEngineObject(L);
    lua_pushlstring(L, line.data(), line.size());
    m_inLogFilter = true;
    const bool failed = ProtectedCall(3, 1);
    m_inLogFilter = false;
    if (failed) {
        // A failing log filter is removed, so it is not run again.
        ClearRef(m_logFilter);
        return true;
    }
    veto = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return false;
}

void CLua::ClearRef(int& ref) {
    if (ref != LUA_NOREF) luaL_unref(m_state, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

// Takes the value on top of the stack, replacing any earlier filter.
void CLua::TakeTagFilter() {
    ClearRef(m_tagFilter);
    m_tagFilter = luaL_ref(m_state, LUA_REGISTRYINDEX);
}

void CLua::TakeLogFilter() {
    ClearRef(m_logFilter);
    m_logFilter = luaL_ref(m_state, LUA_REGISTRYINDEX);
}

void CLua::RunHook(EEngineEvent hook, const std::string& file) {
    const size_t index = static_cast<size_t>(hook);
    // A copy, because the handler itself may change m_handlers during the call.
    const std::string name = m_handlers[index];
    if (name.empty()) return;
    CScriptBlock::CAttributes params;
    if (hook == EEngineEvent::SAVE || hook == EEngineEvent::LOAD) params["file"] = file;
    if (!CallFunction(name, params)) return;
    m_engine.Log(1, std::string("[Lua] ") + kHooks[index].label + " " + name + ": " + m_result);
    // The handler is cleared only if it is still the one that failed, so a handler that replaced
    // itself keeps its replacement.
    if (kHooks[index].clearOnError && m_handlers[index] == name) m_handlers[index].clear();
}

bool CLua::CallerFile(lua_State* caller, std::string& file, int& line) {
    lua_Debug ar;
    // Level 1 is the Lua function that called into C. Only chunks loaded from a file (source
    // starting with '@') yield a file name.
    if (!lua_getstack(caller, 1, &ar) || !lua_getinfo(caller, "Sl", &ar) || !ar.source || ar.source[0] != '@')
        return false;
    file = ar.source + 1;
    line = ar.currentline;
    return true;
}

void CLua::Log(lua_State* caller, int level, const std::string& message, bool raw) {
    if (!m_engine.EngineLog().Enabled(level)) return;
    std::string prefix;
    if (!raw) {
        std::string file;
        int line = 0;
        // For example "main.lua(12): ", or "Lua: " when the caller is not a file.
        prefix = CallerFile(caller, file, line) ? file + "(" + std::to_string(line) + "): " : "Lua: ";
    }
    m_engine.Log(level, prefix + message);
}

void CLua::ReportError(lua_State* caller, const char* utf8) {
    // The text passes through engine.Text and is logged at level 1 with the caller's file and
    // line.
    Log(caller, 1, m_engine.Text(utf8), false);
}

}  // namespace velmora
