// pluto.persist and pluto.unpersist: round trips of every kind of value they
// keep, the values they refuse, and damaged data.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "lua/pluto.h"

namespace velmora {
namespace {

class PlutoTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        OpenPluto(L);
    }
    void TearDown() override { lua_close(L); }

    // Runs code; returns the error message, empty on success.
    std::string Run(const std::string& code) {
        // Loading and calling share one error path: whichever step fails leaves its message on top
        // of the stack, and that message is read and popped so the stack is balanced again for the
        // next Run.
        if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0) return std::string();
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }

    lua_State* L = nullptr;
};

TEST_F(PlutoTest, RoundTripsKeepValuesSharingCyclesMetatablesAndFunctions) {
    // clang-format off
    const struct { const char* name; const char* value; const char* check; } cases[] = {
        {"nil", "nil", "v == nil"},
        {"booleans", "{true, false}", "v[1] == true and v[2] == false"},
        {"numbers", "{0, -1.5, 1e300, -1/0, 2^53}", "v[1] == 0 and v[2] == -1.5 and v[3] == 1e300 and v[4] == -1/0 and v[5] == 2^53"},
        {"not a number", "0/0", "v ~= v"},
        {"string with zero bytes", "'a\\0b\\255'", "v == 'a\\0b\\255'"},
        {"long string", "string.rep('xyz', 100000)", "v == string.rep('xyz', 100000)"},
        {"keys of every kind", "{[1] = 'a', [2.5] = 'b', [true] = 'c', k = 'd', [''] = 'e'}",
         "v[1] == 'a' and v[2.5] == 'b' and v[true] == 'c' and v.k == 'd' and v[''] == 'e'"},
        {"shared table", "(function() local s = {n = 1} return {s, s, {s}} end)()",
         "v[1] == v[2] and v[3][1] == v[1] and v[1].n == 1"},
        {"cycle", "(function() local t = {} t.self = t t[t] = t return t end)()", "v.self == v and v[v] == v"},
        {"table as a key", "(function() local k = {} return {[k] = 'value', key = k} end)()", "v[v.key] == 'value'"},
        {"metatable", "setmetatable({}, {__index = function(t, k) return k .. '!' end})", "v.x == 'x!'"},
        {"shared metatable", "(function() local m = {__index = {n = 7}} return {setmetatable({}, m), setmetatable({}, m)} end)()",
         "getmetatable(v[1]) == getmetatable(v[2]) and v[2].n == 7"},
        {"table that is its own metatable", "(function() local t = {__index = {z = 3}} return setmetatable(t, t) end)()",
         "getmetatable(v) == v and v.z == 3"},
        {"function with upvalues", "(function() local n, step = 10, {by = 5} return function() n = n + step.by return n end end)()",
         "v() == 15 and v() == 20"},
        {"recursive local function", "(function() local function f(n) if n <= 1 then return 1 end return n * f(n - 1) end return f end)()",
         "v(5) == 120"},
        {"functions sharing a table", "(function() local s = {n = 0} return {inc = function() s.n = s.n + 1 end, get = function() return s.n end} end)()",
         "(function() v.inc() v.inc() return v.get() == 2 end)()"},
        {"deep nesting", "(function() local t = {} for i = 1, 150 do t = {t} end return t end)()",
         "(function() local n = 0 local t = v while t[1] do t = t[1] n = n + 1 end return n == 150 end)()"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case becomes one chunk: evaluate the value into v, persist it with an empty
        // permanents table, replace v with the unpersisted copy, then assert the check against the
        // copy only. For "cycle", v.self == v holds only if the self-reference came back as one
        // table and not as two.
        const std::string code =
            std::string("local v = ") + c.value +
            "\nlocal data = pluto.persist({}, v)\nv = pluto.unpersist({}, data)\nassert(" + c.check + ")";
        // Run returns an empty string on success, so any message, an assert's included, is
        // reported with the case's name.
        EXPECT_EQ(Run(code), "") << c.name;
    }
}

// Permanents stand in for values that cannot be written. Persist maps value to key and unpersist
// maps key to value. print appears twice, so both places must come back as the same permanent. An
// empty permanents table on unpersist must fail.
TEST_F(PlutoTest, PermanentsStandForValuesThatCannotBeWritten) {
    EXPECT_EQ(Run(R"(
        local data = pluto.persist({[print] = 'print', [io.stdout] = 2}, {print, io.stdout, print})
        local v = pluto.unpersist({print = print, [2] = io.stdout}, data)
        assert(v[1] == print and v[2] == io.stdout and v[3] == print)
        local ok, message = pcall(pluto.unpersist, {}, data)
        assert(not ok and message:find('missing from the permanents'))
    )"),
              "");
}

TEST_F(PlutoTest, ValuesThatCannotBePersistedAreErrors) {
    // clang-format off
    const struct { const char* value; const char* message; } cases[] = {
        {"coroutine.create(function() end)", "a thread value"},
        {"{nested = {print}}", "a C function"},
        {"io.stdout", "a userdata value"},
        {"{[{}] = newproxy()}", "a userdata value"},
        {"(function() local t = {} for i = 1, 500 do t = {t} end return t end)()", "nested too deeply"},
        {"setmetatable({}, {__index = print})", "a C function"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // pcall keeps persist's error and the assert proves the call really failed. error(message,
        // 0) rethrows without adding a position, so Run returns persist's own text, and that text
        // must begin with "pluto.persist: ".
        const std::string code = std::string("local ok, message = pcall(pluto.persist, {}, ") + c.value +
                                 ")\nassert(not ok, 'persisted')\nerror(message, 0)";
        const std::string message = Run(code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.value << ": " << message;
        EXPECT_EQ(message.find("pluto.persist: "), 0u) << message;
    }
    // The argument types are checked too: the permanents must be a table and the data a string.
    EXPECT_NE(Run("pluto.persist(nil, 1)").find("permanents must be a table"), std::string::npos);
    EXPECT_NE(Run("pluto.unpersist({}, 5)").find("data must be a string"), std::string::npos);
}

// A table with a metatable, a self-reference and a closure, so that the data holds every kind of
// record the earlier cases write.
TEST_F(PlutoTest, DamagedDataIsAnErrorAtEveryCut) {
    ASSERT_EQ(Run(R"(
        local t = setmetatable({name = 'lamp', list = {1, 2, 3}}, {__index = {x = 1}})
        t.self = t
        local n = 3
        t.fn = function(a) return a + n end
        data = pluto.persist({}, t)
    )"),
              "");
    // The data is read as a counted string through the C API, because it can hold zero bytes that
    // would cut a C string short.
    lua_getglobal(L, "data");
    size_t size;
    const char* bytes = lua_tolstring(L, -1, &size);
    const std::string data(bytes, size);
    lua_pop(L, 1);
    // Every proper prefix, from empty to one byte short, must be rejected. UnpersistData returns
    // true on error, and each call is followed by one pop, taking either the message or the value
    // it pushed.
    for (size_t cut = 0; cut < data.size(); ++cut) {
        EXPECT_TRUE(UnpersistData(L, std::string_view(data).substr(0, cut))) << cut;
        lua_pop(L, 1);
    }
    // The whole data succeeds. The same data with one extra byte fails with a fixed message, so
    // trailing input is not ignored.
    EXPECT_FALSE(UnpersistData(L, data));
    lua_pop(L, 1);
    EXPECT_TRUE(UnpersistData(L, data + "x"));
    EXPECT_STREQ(lua_tostring(L, -1), "pluto.unpersist: the data is damaged");
    lua_pop(L, 1);
    // Every single byte changed: an error or a value, never a crash.
    for (size_t i = 0; i < data.size(); ++i) {
        // Three masks for each byte: the low bit, the high bit and all bits. The result is not
        // checked; each call must return and leave one value to pop.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = data;
            damaged[i] = static_cast<char>(damaged[i] ^ flip);
            UnpersistData(L, damaged);
            lua_pop(L, 1);
        }
    }
}

}  // namespace
}  // namespace velmora
