// The pattern functions that count their work answer as Lua 5.1's own: a
// table of calls runs in a state with Lua's functions and in one with ours,
// and each call's results (or its error) must be the same.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lua/bounded_patterns.h"

namespace velmora {
namespace {

// Each line a chunk; the escapes are Lua's.
const char* const kCalls[] = {
    R"~(return ("hello world"):find("o w"))~",
    R"~(return ("hello world"):find("o", 6))~",
    R"~(return ("hello world"):find("l+"))~",
    R"~(return ("hello"):find("l", -2))~",
    R"~(return ("hello"):find("", 10))~",
    R"~(return ("hello"):find("", -10))~",
    R"~(return ("hello"):find("lo", "4"))~",
    R"~(return (12345):find("3"))~",
    R"~(return ("a.b"):find(".", 1, true))~",
    R"~(return ("a+b"):find("+", 1, true))~",
    R"~(return ("a+b"):find("a+"))~",
    R"~(return ("a\0b"):find("\0", 1, true))~",
    R"~(return ("a\0b\0c"):gsub("%z", "0"))~",
    R"~(return ("key = value"):match("(%w+)%s*=%s*(%w+)"))~",
    R"~(return ("  trim me  "):match("^%s*(.-)%s*$"))~",
    R"~(return ("f(a(b)c)d"):match("%b()"))~",
    R"~(return ("f(a(b)c"):match("%b()"))~",
    R"~(return ("THE (quick) fox"):find("%f[%a]%a+", 5))~",
    R"~(return ("hello"):match("()ll()"))~",
    R"~(return ("abcabc"):match("(a)(b)(c)%1%2%3"))~",
    R"~(return ("x = 'q'"):match("(['\"])(.-)%1"))~",
    R"~(return ("[test]"):match("%[(.*)%]"))~",
    R"~(return ("caf\195\169!"):match("[\128-\255]+"))~",
    R"~(return ("x-y_z!"):match("[%w_-]+"))~",
    R"~(return ("a]b"):match("[]]"))~",
    R"~(return ("a^b"):match("[b^]+"))~",
    R"~(return ("a-z"):match("[a%-]+"))~",
    R"~(return ("A1 b2,\t\1"):gsub("%A", "."))~",
    R"~(return ("A1 b2,\t\1"):gsub("[%D%S]", "."))~",
    R"~(return ("A1 b2,\t\1"):gsub("%W", "."))~",
    R"~(return ("A1 b2,\t\1"):gsub("[%l%p%c]", "."))~",
    R"~(return ("A1 b2,\t\1fF"):gsub("[^%x%u]", "."))~",
    R"~(return ("hello"):match(".-$"))~",
    R"~(return ("hello"):match("h?e?x?llo"))~",
    R"~(return ("aaa"):match("a-b"))~",
    R"~(return ("xxx"):find("x*$"))~",
    R"~(return ("end$"):find("$", 1, true))~",
    R"~(return ("a$b"):match("a$b"))~",
    R"~(return ("^ab"):match("a^"))~",
    R"~(return ("a1b2c3"):gsub("%d", "#"))~",
    R"~(return ("hello world"):gsub("(%w+)", "<%1>"))~",
    R"~(return ("hello"):gsub("", "-"))~",
    R"~(return ("abc"):gsub("%w", "%0%0", 2))~",
    R"~(return ("abc"):gsub("^a", "x"))~",
    R"~(return ("aaa"):gsub("^a", "x"))~",
    R"~(return ("$name is $age"):gsub("%$(%w+)", {name = "Mio", age = 17}))~",
    R"~(return ("1 2 3"):gsub("%d", function(d) return d * 2 end))~",
    R"~(return ("1 2 3"):gsub("%d", function(d) if d == "2" then return false end return "x" end))~",
    R"~(return ("abc"):gsub("b", "%%"))~",
    R"~(return ("abc"):gsub("b", "100%"))~",
    R"~(return ("abc"):gsub("(b)()", "%2%1"))~",
    R"~(return ("abc"):gsub("b", 7))~",
    R"~(local t = {} for k, v in ("a=1, b=2, c=3"):gmatch("(%w+)=(%w+)") do t[#t + 1] = k .. v end return table.concat(t, ","))~",
    R"~(local t = {} for w in ("one two  three"):gmatch("%a*") do t[#t + 1] = "[" .. w .. "]" end return table.concat(t))~",
    R"~(local t = {} for p in ("abc"):gmatch("()") do t[#t + 1] = p end return table.concat(t, ","))~",
    R"~(local t = {} for w in ("^a^b"):gmatch("^%a") do t[#t + 1] = w end return table.concat(t, ","))~",
    R"~(local t = {} for w in string.gfind("a b", "%a") do t[#t + 1] = w end return table.concat(t))~",
    R"~(local f = ("ab"):gmatch(".") return f(), f(), f(), f())~",
    R"~(return ("a"):rep(40):match(("(a)"):rep(32)))~",
    // Errors, message for message.
    R"~(return ("a"):rep(40):match(("(a)"):rep(33)))~",
    R"~(return ("abc"):find("%"))~",
    R"~(return ("abc"):find("[a"))~",
    R"~(return ("abc"):find("[a%"))~",
    R"~(return ("abc"):find("(a"))~",
    R"~(return ("abc"):find("a)"))~",
    R"~(return ("abc"):find("%1"))~",
    R"~(return ("abc"):find("(a%1)"))~",
    R"~(return ("abc"):find("%b"))~",
    R"~(return ("abc"):find("%fa"))~",
    R"~(return ("abc"):gsub("b", true))~",
    R"~(return ("abc"):gsub("(b)", "%2"))~",
    R"~(return ("abc"):gsub("b", function() return {} end))~",
    R"~(return ("abc"):find())~",
    R"~(return string.match(nil, "a"))~",
    R"~(return ("abc"):gmatch())~",
};

// Runs inside the state under test with the table of chunks as its one argument. Each chunk is
// compiled under the name "call" and run in pcall, and show turns the status and every result into
// one string, e.g. "ok|number:5|number:7" for ("hello world"):find("o w"). select("#") counts
// trailing nils, so each returned nil is kept. Values go through tostring, so each chunk must
// return values that print alike in both states. A chunk that fails to compile raises through
// assert and ends the whole run.
const char kRunner[] = R"(
    local calls = ...
    local function show(ok, ...)
        local parts = {ok and "ok" or "error"}
        for i = 1, select("#", ...) do
            local v = select(i, ...)
            parts[#parts + 1] = type(v) .. ":" .. tostring(v)
        end
        return table.concat(parts, "|")
    end
    local out = {}
    for i, code in ipairs(calls) do
        out[i] = show(pcall(assert(loadstring(code, "call"))))
    end
    return out
)";

// The callback never returns a message, so the counting functions never stop and the comparison is
// about results alone.
const char* NeverStop(void*, long long) {
    return nullptr;
}

// Returns one string per chunk in kCalls, in order. If the runner fails to load or raises, it
// returns a single entry holding that message instead, which the test's size checks then print.
// When bounded, the counting pattern functions are opened after the standard library.
std::vector<std::string> RunCalls(bool bounded) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (bounded) OpenBoundedPatterns(L, NeverStop, nullptr);
    std::vector<std::string> answers;
    if (luaL_loadstring(L, kRunner) != 0) {
        answers.push_back(lua_tostring(L, -1));
        lua_close(L);
        return answers;
    }
    // The chunks go in as an array 1..n, the form that ipairs in the runner walks.
    lua_newtable(L);
    for (size_t i = 0; i < std::size(kCalls); ++i) {
        lua_pushstring(L, kCalls[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    // One argument (the chunk table) goes in and one result (the out table) comes back.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        answers.push_back(lua_tostring(L, -1));
        lua_close(L);
        return answers;
    }
    for (size_t i = 0; i < std::size(kCalls); ++i) {
        lua_rawgeti(L, -1, static_cast<int>(i + 1));
        size_t size = 0;
        // Taking the length keeps a result that holds a zero byte whole. A slot that is not a
        // string reads as "(none)".
        const char* text = lua_tolstring(L, -1, &size);
        answers.emplace_back(text ? std::string(text, size) : std::string("(none)"));
        lua_pop(L, 1);
    }
    lua_close(L);
    return answers;
}

// Both runs finish before any comparison. A failed run's only entry is its error, which front()
// prints.
TEST(BoundedPatterns, AnswerAsLuasOwnFunctions) {
    const std::vector<std::string> lua = RunCalls(false);
    const std::vector<std::string> ours = RunCalls(true);
    ASSERT_EQ(lua.size(), std::size(kCalls)) << lua.front();
    ASSERT_EQ(ours.size(), std::size(kCalls)) << ours.front();
    // The chunk's text is the failure message, so a mismatch names its call.
    for (size_t i = 0; i < lua.size(); ++i) EXPECT_EQ(ours[i], lua[i]) << kCalls[i];
}

// Counts the steps reported and stops past a budget.
struct SBudget {
    // Total of every step reported in the state; nothing resets it between chunks.
    long long used = 0;
    // Spend answers with a message only once used is strictly above this.
    long long limit = 0;
    // How many times Spend was called.
    int asked = 0;
};

// Adds each report to the running total and stops the match once the total passes the limit. With
// a limit of 1000000, a total of exactly 1000000 still returns nullptr; the next report that
// carries it over returns "out of steps".
const char* Spend(void* context, long long steps) {
    auto& budget = *static_cast<SBudget*>(context);
    budget.used += steps;
    ++budget.asked;
    return budget.used > budget.limit ? "out of steps" : nullptr;
}

// Both chunks run in one state against one SBudget, so the second chunk's checks read a total that
// already includes the first.
TEST(BoundedPatterns, StepsGrowWithTheWorkAndTheCheckStopsIt) {
    SBudget budget{0, 1000000, 0};
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenBoundedPatterns(L, Spend, &budget);
    auto run = [&](const char* code) {
        // run returns the error text, or "" on success, and empties the stack so the next chunk
        // starts clean.
        const int status = luaL_dostring(L, code);
        std::string message = status && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return message;
    };
    // A linear search costs about one step a byte.
    EXPECT_EQ(run("assert(string.rep('a', 10000):find('[b]') == nil)"), "");
    // '[b]' never matches 10000 'a's, so the search above tries each start once and its total must
    // land between 10000 and 100000.
    EXPECT_GT(budget.used, 10000);
    EXPECT_LT(budget.used, 100000);
    // A backtracking one runs into the budget and is an error.
    EXPECT_EQ(run("string.rep('a', 4000):find('.-.-.-b')"), "out of steps");
    // Three lazy '.-' before a 'b' that never comes make the work grow with about the cube of the
    // length, far past the budget. The error text is the callback's message itself, with no
    // position added.
    EXPECT_GT(budget.used, budget.limit);
    // The total may pass the limit, but by less than 2 * kPatternCheckSteps, so the counting
    // functions must report and check at least that often.
    EXPECT_LT(budget.used, budget.limit + 2 * kPatternCheckSteps);
    lua_close(L);
}

}  // namespace
}  // namespace velmora
