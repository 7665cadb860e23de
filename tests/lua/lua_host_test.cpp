// The Lua host and the engine object's methods, driven from Lua code in an
// engine without a window.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/input.h"
#include "lua/lua_test_support.h"
#include "platform/clipboard.h"
#include "script/engine_log.h"
#include "script/velmora.h"

namespace velmora::test {
namespace {

// Each chunk passes a bad argument to one engine method. The method must log "Lua: " plus its
// message and let the chunk finish; where the call sits in assert(... == nil), it must also return
// nil.
TEST_F(LuaTest, WrongArgumentsAreLoggedAndNeverRaised) {
    // Some methods log under another name: enqueueTag uses tag's message and restoreFontCache uses
    // loadFontCache's. debugSkip gives the same not-found message for an unknown label and for an
    // empty table.
    Boot("[stop]");
    // clang-format off
    const struct { const char* code; const char* message; } cases[] = {
        {"e:tag(5)", "tagの引数が不正です"},
        {"e:tag{x = 1}", "tagの引数が不正です"},
        {"e:enqueueTag(true)", "tagの引数が不正です"},
        {"e:debug{data = 1}", "debugの引数が不正です"},
        {"e:debug{data = 'x', colour = 1}", "debugの引数が不正です"},
        {"e:debugSkip('x')", "debugSkipの引数が不正です"},
        {"e:debugSkip{label = 'nowhere'}",
         "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください"},
        {"e:debugSkip{}",
         "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください"},
        {"e:setHttpResponse(1)", "setHttpResponseの引数が不正です"},
        {"assert(e:var(1) == nil)", "varの引数が不正です"},
        {"e:setTagFilter(print)", "setTagFilterの引数が不正です"},
        {"e:setLogFilter({})", "setLogFilterの引数が不正です"},
        {"e:setScriptStatus('1')", "setScriptStatusの引数が不正です"},
        {"e:setScriptStack{file = 1}", "setScriptStackの引数が不正です"},
        {"e:setScriptStack{file = 'nowhere.iet'}", "setScriptStackの引数が不正です"},
        {"assert(e:getScriptBlock('main.iet') == nil)", "getScriptBlockの引数が不正です"},
        {"assert(e:getScriptBlock{file = 'main.iet', index = 9} == nil)",
         "getScriptBlockの引数が不正です。指定されたブロックは見つかりません"},
        {"e:setEventHandler{onSave = print}", "setEventHandlerの引数が不正です"},
        {"e:include(1)", "includeの引数が不正です"},
        {"e:include('missing.lua')", "includeで対象のファイルが見つかりません"},
        {"assert(e:file('missing.txt') == nil)", "指定されたファイルが見つかりません"},
        {"assert(e:isFileExists() == nil)", "isFileExistsの引数が不正です"},
        {"e:setMagicPath{'alias'}", "setMagicPathの引数が不正です"},
        {"e:restoreFontCache(1)", "loadFontCacheの引数が不正です"},
        {"e:bindSurface(1)", "bindSurfaceの引数が不正です"},
        {"e:unbindSurface(1)", "unbindSurfaceの引数が不正です"},
        {"assert(e:isPush('a') == nil)", "isPushの引数が不正です"},
        {"assert(e:isDecide() == nil)", "isDecideの引数が不正です"},
        {"e:setUseMultiTouch('1')", "setUseMultiTouchの引数が不正です"},
        {"e:setFlickSensitivity('1')", "setFlickSensitivityの引数が不正です"},
        {"e:overrideKey{key = 300}", "overrideKeyの引数が不正です"},
        {"e:overrideKey{status = 'on'}", "overrideKeyの引数が不正です"},
        {"e:writeClipboard(1)", "writeClipboardの引数が不正です"},
        {"assert(e:convertEncoding{to = 'latin1', source = 'x'} == nil)", "convertEncodingの引数が不正です"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Run returns false when the chunk ends without an error, so a raised error fails the
        // case.
        EXPECT_FALSE(Run(c.code)) << c.code << ": " << m_lua->ResultText();
        // The "Lua: " prefix and the newline pin the message to the end of a log line.
        EXPECT_NE(Log().find("Lua: " + std::string(c.message) + "\n"), std::string::npos) << c.code;
    }
}

TEST_F(LuaTest, CallFunctionFollowsDottedNamesAndPassesTheEngineFirst) {
    Boot("[stop]");
    ASSERT_FALSE(m_lua->RunChunk(R"(
        shop = {items = {buy = function(e, p)
            got = tostring(e) .. " " .. type(p) .. " " .. p.item .. " " .. p["function"]
        end}}
        function alone(...) count = select('#', ...) end
        notfunction = {}
    )"));
    // CallFunction returns false on success. The params arrive as the second argument, the
    // "function" key included, and the engine object prints as "CLua". Together these give "CLua
    // table lamp shop.items.buy 1".
    EXPECT_FALSE(m_lua->CallFunction("shop.items.buy", {{"function", "shop.items.buy"}, {"item", "lamp"}}));
    // With no params only the engine is passed, so alone sees one argument and count is 1.
    EXPECT_FALSE(m_lua->CallFunction("alone", {}));
    EXPECT_FALSE(Run("e:tag{'var', name = 'f.got', data = got .. ' ' .. count}"));
    EXPECT_EQ(Var("f.got"), "CLua table lamp shop.items.buy 1");

    // An unknown global, a missing middle table, a value that is not a function, and a path
    // running past a function each return true with the same not-found message.
    for (const char* missing : {"nowhere", "shop.nothing.buy", "notfunction", "shop.items.buy.more"}) {
        EXPECT_TRUE(m_lua->CallFunction(missing, {})) << missing;
        EXPECT_EQ(m_lua->ResultText(), "指定されたfunctionが見つかりません") << missing;
    }
    // A runtime error is the result, with its position.
    ASSERT_FALSE(m_lua->RunChunk("function broken(e)\n  error('boom')\nend"));
    // The error sits on the chunk's second line, so the result carries ":2: boom".
    EXPECT_TRUE(m_lua->CallFunction("broken", {}));
    EXPECT_NE(m_lua->ResultText().find(":2: boom"), std::string::npos) << m_lua->ResultText();
    // A metatable on the globals that raises on unknown names is only an error.
    ASSERT_FALSE(
        m_lua->RunChunk("setmetatable(_G, {__index = function(t, k) error('undeclared ' .. k) end})"));
    // The raising __index fires while the name is looked up. CallFunction must return that error
    // as its result rather than let it escape.
    EXPECT_TRUE(m_lua->CallFunction("undeclared_name", {}));
    EXPECT_NE(m_lua->ResultText().find("undeclared undeclared_name"), std::string::npos);
}

// This filter drops every var tag it is asked about, yet the blocks built by tag and enqueueTag
// are never put to it.
TEST_F(LuaTest, TagMethodsBuildTagsThatTheFilterNeverSees) {
    Boot("[stop]");
    ASSERT_FALSE(Run(R"(
        e:setTagFilter{var = function(e, p) return 1 end}
        e:tag{'var', name = 'f.x', data = 10.7, skipped = true}
        e:tag{'var', name = 'f.negative', data = -2.5}
        e:enqueueTag{'var', name = 'f.queued', data = 'later'}
    )"));
    // Numeric data is floored: 10.7 gives "10" and -2.5 gives "-3", where truncation would give
    // "-2".
    EXPECT_EQ(Var("f.x"), "10");
    EXPECT_EQ(Var("f.negative"), "-3");
    // enqueueTag does not run the tag. It leaves one block on the caret's queue, with a negative
    // line because no script line stands behind it.
    ASSERT_EQ(m_engine->Executor().Caret().queue.size(), 1u);
    EXPECT_EQ(m_engine->Executor().Caret().queue.front().Get("data"), "later");
    EXPECT_LT(m_engine->Executor().Caret().queue.front().GetLine(), 0);
    // A script's own tag is dropped by the filter; a restored one is not asked.
    m_engine->Executor().RunTag(CScriptBlock("var", {{"name", "f.script"}, {"data", "1"}}, 3), false);
    EXPECT_EQ(Var("f.script"), "");
    // With true the tag counts as restored and runs without asking the filter.
    m_engine->Executor().RunTag(CScriptBlock("var", {{"name", "f.restored"}, {"data", "1"}}, 3), true);
    EXPECT_EQ(Var("f.restored"), "1");
}

TEST_F(LuaTest, FilterErrorsAreLoggedAndTheTagRuns) {
    Boot("[stop]");
    // The expected position shows that code given to Run is loaded as a chunk beginning "function
    // test_body(e)", with the code on its second line, hence ":2:".
    ASSERT_FALSE(Run("e:setTagFilter{var = function(e, p) error('bad filter') end}"));
    m_engine->Executor().RunTag(CScriptBlock("var", {{"name", "f.ran"}, {"data", "1"}}, 3), false);
    // The filter raised, yet the tag still ran; the error went to the log under "[Lua] TagFilter
    // var: ".
    EXPECT_EQ(Var("f.ran"), "1");
    EXPECT_NE(Log().find("[Lua] TagFilter var: [string \"function test_body(e)...\"]:2: bad filter"),
              std::string::npos)
        << Log();
}

// The filter returns 1 to drop a line and 0 to keep it. When it raises, the failing line is kept,
// the error is logged, and the filter is removed, so the later secret line is no longer dropped.
TEST_F(LuaTest, LogFilterSuppressesLinesAndIsDroppedWhenItFails) {
    Boot("[stop]");
    ASSERT_FALSE(Run(R"(
        e:setLogFilter(function(e, line)
            e:debug('seen by the filter')
            if line:find('secret') then return 1 end
            if line:find('explode') then error('filter failed') end
            return 0
        end)
    )"));
    m_engine->Log(1, "a secret line");
    m_engine->Log(1, "an open line");
    m_engine->Log(1, "explode");
    m_engine->Log(1, "another secret line");
    const std::string log = Log();
    EXPECT_EQ(log.find("a secret line"), std::string::npos);
    EXPECT_NE(log.find("an open line\n"), std::string::npos);
    // A debug call made from inside the filter still reaches the log.
    EXPECT_NE(log.find("Lua: seen by the filter\n"), std::string::npos);
    EXPECT_NE(log.find("[Lua] LogFilter: "), std::string::npos);
    EXPECT_NE(log.find("explode\n"), std::string::npos);
    // This secret line is kept because the filter was removed after it failed on "explode".
    EXPECT_NE(log.find("another secret line\n"), std::string::npos);
}

TEST_F(LuaTest, DebugWritesWithTheCallersPositionUnlessRaw) {
    Boot("[stop]");
    // The debug call in dbg.lua is on the file's third line.
    m_game.Write("dbg.lua", "local e = ...\nfunction dbg(e)\n  e:debug('from a file')\nend\n");
    ASSERT_FALSE(Run(R"(
        e:include('dbg.lua')
        dbg(e)
        e:debug{data = 'raw line', raw = true}
        e:debug{data = 'too detailed', level = 4}
        e:debug('from a string chunk')
    )"));
    const std::string log = Log();
    // A call from a file is prefixed with the file name and its line in parentheses. Position 0
    // means it is the log's first line.
    EXPECT_EQ(log.find("dbg.lua(3): from a file\n"), 0u) << log;
    // With raw = true only the data is written, on a line of its own.
    EXPECT_NE(log.find("\nraw line\n"), std::string::npos);
    // Level 4 is past what this log keeps, so the line is dropped.
    EXPECT_EQ(log.find("too detailed"), std::string::npos);
    // From a string chunk the prefix is "Lua: " instead of a position.
    EXPECT_NE(log.find("\nLua: from a string chunk\n"), std::string::npos);
}

// include runs a file in the shared globals. An error inside it is logged as "Lua: " with file and
// line, the calling chunk goes on, and whatever the file set before the error stays.
TEST_F(LuaTest, IncludeRunsFilesAndLogsTheirErrors) {
    Boot("[stop]");
    m_game.Write("lib/util.lua", "function twice(n) return n * 2 end\n");
    m_game.Write("bad.lua", "x = 1\nerror('broken include')\n");
    ASSERT_FALSE(Run(R"(
        e:include('lib/util.lua')
        e:include('bad.lua')
        e:tag{'var', name = 'f.twice', data = twice(21) .. ' ' .. x}
    )"));
    // twice(21) is 42, and x = 1 survives the failed include.
    EXPECT_EQ(Var("f.twice"), "42 1");
    EXPECT_NE(Log().find("Lua: bad.lua:2: broken include\n"), std::string::npos) << Log();
}

TEST_F(LuaTest, FilesAndPathAliasesGoThroughTheFileLayer) {
    Boot("[stop]");
    // 14 bytes: "bytes" (5), one zero byte (1) and "and more" (8).
    m_game.Write("data/readme.txt", std::string("bytes\0and more", 14));
    // setMagicPath{'docs', 'data'} makes ':docs' stand for data, written here with a backslash.
    ASSERT_FALSE(Run(R"(
        e:setMagicPath{'docs', 'data'}
        local text = e:file(':docs\\readme.txt')
        e:tag{'var', name = 'f.size', data = #text}
        e:tag{'var', name = 'f.exists', data = tostring(e:isFileExists('data/readme.txt')) .. ' ' ..
                                               tostring(e:isFileExists('data/none.txt'))}
        e:setMagicPath{'docs', ''}
        e:tag{'var', name = 'f.gone', data = tostring(e:isFileExists(':docs\\readme.txt'))}
    )"));
    // A length of 14 shows e:file returns the whole content, past the zero byte.
    EXPECT_EQ(Var("f.size"), "14");
    EXPECT_EQ(Var("f.exists"), "true false");
    // Setting the alias to '' removes it, so the aliased path no longer resolves.
    EXPECT_EQ(Var("f.gone"), "false");
}

// Lua's own file functions take relative names from the game folder, never
// from wherever the process was started, and name files as the game did.
TEST_F(LuaTest, LuasFileFunctionsStartInTheGameFolder) {
    Boot("[stop]");
    // Standard Lua's loadfile skips a first line that starts with '#', so twice(21) returns 42.
    m_game.Write("lib/twice.lua", "#!shebang line\nreturn 2 * ...");
    m_game.Write("mods/greet.lua", "return 'hello'");
    // A syntax error, so loadfile returns nil and a message that must begin "broken.lua:1:".
    m_game.Write("broken.lua", "x = = 1");
    // Adding './mods/?.lua' to package.path lets require('greet') find mods/greet.lua from the
    // game folder.
    ASSERT_FALSE(Run(R"(
        local out = assert(io.open('note.txt', 'w'))
        out:write('first\nsecond\n')
        out:close()
        local lines = {}
        for line in io.lines('note.txt') do lines[#lines + 1] = line end
        local twice = loadfile('lib/twice.lua')
        local _, missing = io.open('none.txt')
        local _, unloadable = loadfile('broken.lua')
        package.path = './mods/?.lua;' .. package.path
        assert(os.rename('note.txt', 'renamed.txt'))
        os.execute('pwd -P > where.txt')
        e:tag{'var', name = 'f.lines', data = table.concat(lines, ',')}
        e:tag{'var', name = 'f.twice', data = twice(21) .. ' ' .. dofile('mods/greet.lua')}
        e:tag{'var', name = 'f.require', data = require('greet')}
        e:tag{'var', name = 'f.missing', data = missing}
        e:tag{'var', name = 'f.unloadable', data = unloadable}
        e:tag{'var', name = 'f.removed', data = tostring(os.remove('renamed.txt'))}
    )")) << Log();
    EXPECT_EQ(Var("f.lines"), "first,second");
    EXPECT_EQ(Var("f.twice"), "42 hello");
    EXPECT_EQ(Var("f.require"), "hello");
    // The message names the file as the script wrote it, not as an absolute path.
    EXPECT_EQ(Var("f.missing"), "none.txt: No such file or directory");
    EXPECT_EQ(Var("f.unloadable").rfind("broken.lua:1:", 0), 0u) << Var("f.unloadable");
    EXPECT_EQ(Var("f.removed"), "true");
    // os.remove returned true, and the file is gone from the game folder.
    EXPECT_FALSE(test::FileExists(m_game / "renamed.txt"));
    // A shell started by os.execute also begins in the game folder: pwd -P prints its canonical
    // path.
    EXPECT_EQ(test::ReadFile(m_game / "where.txt"),
              std::filesystem::canonical(m_game.Path()).string() + "\n");
    // Yet the process's own working directory is not left as the game folder.
    EXPECT_NE(std::filesystem::current_path(), std::filesystem::canonical(m_game.Path()));
}

// Counted from 0, the blocks are var f.a, wait, var f.skipped, var f.b and stop.
TEST_F(LuaTest, ExecutorStateIsReadAndSet) {
    Boot(
        "[var name=f.a data=1]\n[wait time=5000]\n[var name=f.skipped data=1]\n[var name=f.b "
        "data=2]\n[stop]");
    // One frame runs f.a and halts at the 5000 ms wait.
    Frames(1);
    ASSERT_FALSE(Run(R"(
        local block = e:getScriptBlock{file = 'main.iet', index = 0}
        local waits = e:getScriptWaitReason()
        local stack = e:getScriptStack()
        e:tag{'var', name = 'f.block', data = block.command .. ' ' .. block.line .. ' ' .. block.parameter.name}
        e:tag{'var', name = 'f.wait', data = e:getScriptStatus() .. ' ' .. tostring(waits.time ~= nil)}
        e:tag{'var', name = 'f.stack', data = #stack .. ' ' .. stack[1].file .. ' ' .. stack[1].index}
        e:enqueueTag{'var', name = 'f.q', data = 1}
        stack = e:getScriptStack()
        e:tag{'var', name = 'f.queue', data = stack[1].reservedCommands[0].command}
        e:setScriptStack{file = 'main.iet', index = 3}
        e:setScriptStatus(0)
    )"));
    EXPECT_EQ(Var("f.block"), "var 1 f.a");
    // While the wait runs, the status reads 4 and the wait reasons include time.
    EXPECT_EQ(Var("f.wait"), "4 true");
    // One frame is on the stack, in main.iet, at index 2: the block after the wait.
    EXPECT_EQ(Var("f.stack"), "1 main.iet 2");
    // reservedCommands is indexed from 0, so the queued tag is at [0].
    EXPECT_EQ(Var("f.queue"), "var");
    // setScriptStack moved to index 3 and status 0 ended the wait, so this frame runs f.b and the
    // queued f.q. f.skipped at index 2 never runs.
    Frames(1);
    EXPECT_EQ(Var("f.b"), "2");
    EXPECT_EQ(Var("f.skipped"), "");
    EXPECT_EQ(Var("f.q"), "1");
}

// status is a bit set: 1 + 4 makes isPush and isDownEdge true while isDown and isDecide stay
// false, and 2 alone means down.
TEST_F(LuaTest, KeyOverridesForceTheQueriesForOneFrame) {
    Boot("[stop]");
    // Without a key the override covers every key, 13 and 300 alike, and status -1 clears the
    // overrides.
    ASSERT_FALSE(Run(R"(
        e:overrideKey{key = 65, status = 1 + 4}
        e:tag{'var', name = 'f.a', data = tostring(e:isPush(65)) .. tostring(e:isDown(65)) ..
                                           tostring(e:isDownEdge(65)) .. tostring(e:isDecide(65))}
        e:overrideKey{status = 2}
        e:tag{'var', name = 'f.all', data = tostring(e:isDown(13)) .. tostring(e:isDown(300))}
        e:overrideKey{status = -1}
        e:tag{'var', name = 'f.cleared', data = tostring(e:isDown(13))}
        e:overrideKey{key = 13, status = 2}
    )"));
    EXPECT_EQ(Var("f.a"), "truefalsetruefalse");
    EXPECT_EQ(Var("f.all"), "truetrue");
    EXPECT_EQ(Var("f.cleared"), "false");
    Frames(1);
    // An override lasts one frame, so the last one, key 13 down, is gone after the next frame.
    EXPECT_FALSE(m_engine->Input().IsDown(13));
}

TEST_F(LuaTest, ClockRandomEncodingAndClipboard) {
    Boot("[stop]");
    // All 20000 draws must be integers in 0..65535, with the lowest below 100 and the highest
    // above 65435.
    ASSERT_FALSE(Run(R"(
        local low, high = 65535, 0
        for i = 1, 20000 do
            local r = e:random()
            assert(r == math.floor(r) and r >= 0 and r <= 65535)
            low, high = math.min(low, r), math.max(high, r)
        end
        e:tag{'var', name = 'f.random', data = tostring(low < 100 and high > 65435)}
        e:tag{'var', name = 'f.now', data = e:now()}
        local sjis = e:convertEncoding{from = 'utf8', to = 'sjis', source = 'あ'}
        e:tag{'var', name = 'f.sjis', data = string.format('%02x%02x', sjis:byte(1, 2))}
        local text = e:convertEncoding{from = 'utf8', to = 'sjis', source = '日本語の文章です。これは変換の試験です。'}
        e:tag{'var', name = 'f.back', data = e:convertEncoding{to = 'utf8', source = text}}
        e:writeClipboard('copied text')
    )"));
    EXPECT_EQ(Var("f.random"), "true");
    // In this fixture e:now() is expected to read 1000.
    EXPECT_EQ(Var("f.now"), "1000");
    // あ in Shift_JIS is the two bytes 0x82 0xa0.
    EXPECT_EQ(Var("f.sjis"), "82a0");
    // Converting with to but no from turns the Shift_JIS text back into the same UTF-8.
    EXPECT_EQ(Var("f.back"), "日本語の文章です。これは変換の試験です。");
    EXPECT_EQ(ReadClipboardText(*m_platform), "copied text");
}

// setEventHandler maps event names to names of global functions. onClickWait sets the
// click-wait-in handler, and an unknown key passes without an error.
TEST_F(LuaTest, HooksRunWithTheirArgumentsAndFailingOnesAreForgotten) {
    Boot("[stop]");
    ASSERT_FALSE(Run(R"(
        calls = {}
        function record(e, p) calls[#calls + 1] = tostring(e) .. ':' .. (p and p.file or '-') end
        function fail(e) error('hook failed') end
        e:setEventHandler{onClickWait = 'record', onSave = 'record', onLoad = 'fail', unknown = 'x'}
    )"));
    EXPECT_EQ(m_lua->Handler(EEngineEvent::CLICK_WAIT_IN), "record");
    ASSERT_FALSE(Run("e:setEventHandler{onClickWaitIn = 'fail'}"));
    // A later call replaces the handler for that event.
    EXPECT_EQ(m_lua->Handler(EEngineEvent::CLICK_WAIT_IN), "fail");
    ASSERT_FALSE(Run("e:setEventHandler{onClickWaitIn = 'record', onClickWaitOut = 'fail'}"));

    // record receives the engine and a table whose file is the saved name: "CLua:save01.dat".
    m_engine->Events().Emit(EEngineEvent::SAVE, "save01.dat");
    // Entering a click wait runs the in-handler with no table, hence "CLua:-".
    m_engine->Executor().SetWaitReason(CVelmora::WAIT_CLICK);
    // Leaving the click wait runs the out-handler; it fails, and the failure is logged.
    m_engine->Executor().SetWaitReason(CVelmora::WAIT_NONE);
    m_engine->Executor().SetWaitReason(CVelmora::WAIT_NONE);  // not from a click wait: no hook
    // The first load runs fail, which drops the handler, so the second load calls nothing.
    m_engine->Events().Emit(EEngineEvent::LOAD, "save01.dat");
    m_engine->Events().Emit(EEngineEvent::LOAD, "save01.dat");
    ASSERT_FALSE(Run("e:tag{'var', name = 'f.calls', data = table.concat(calls, ' ')}"));
    // Only record's two calls appear; the failing hooks add nothing.
    EXPECT_EQ(Var("f.calls"), "CLua:save01.dat CLua:-");

    const std::string log = Log();
    EXPECT_NE(log.find("[Lua] onClickWaitOut fail: "), std::string::npos) << log;
    // A failing load handler runs once; a failing click-wait handler stays.
    EXPECT_EQ(log.find("[Lua] onLoad fail: "), log.rfind("[Lua] onLoad fail: "));
    EXPECT_NE(log.find("[Lua] onLoad fail: "), std::string::npos);
    EXPECT_EQ(m_lua->Handler(EEngineEvent::LOAD), "");
    // The failing click-wait-out handler is kept, unlike the load handler.
    EXPECT_EQ(m_lua->Handler(EEngineEvent::CLICK_WAIT_OUT), "fail");
}

// Each loop must be stopped with the too-long message, even inside pcall, a coroutine, a calllua
// tag's function or a gsub callback. The summing loop after it must then finish, so every call
// starts with a fresh instruction budget.
TEST_F(LuaTest, RunawayCodeIsStoppedAndTheNextCallHasItsBudget) {
    Boot("[stop]", {.instructions = 2000000});
    // clang-format off
    const char* loops[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) co()",
        "e:tag{'calllua', ['function'] = 'test_spin'} while true do end",
        "string.rep('x', 10):gsub('x', function() while true do end end)",
    };
    // clang-format on
    ASSERT_FALSE(m_lua->RunChunk("function test_spin(e) while true do end end"));
    for (const char* loop : loops) {
        EXPECT_TRUE(Run(loop)) << loop;
        EXPECT_NE(m_lua->ResultText().find("Lua の処理が長すぎるため中断しました。"), std::string::npos)
            << loop << ": " << m_lua->ResultText();
        // 100000 turns of a few instructions each stay well under the 2000000 budget.
        EXPECT_FALSE(Run("local n = 0 for i = 1, 100000 do n = n + i end")) << m_lua->ResultText();
    }
}

// Each pattern must end its call with the limit message, which names the step limit. A pcall that
// catches the error cannot keep its loop going, and a match nested in a gsub callback draws on the
// same budget.
TEST_F(LuaTest, PatternMatchingIsBoundedAndTheNextCallHasItsBudget) {
    Boot("[stop]", {.patternSteps = 20000000});
    const std::string limit = "Lua のパターン照合が長すぎるため中断しました。(照合の手数の上限: 20000000)";
    // clang-format off
    const char* patterns[] = {
        "string.rep('a', 4000):find('.-.-.-.-b')",
        "string.rep('a', 4000):match('(.-)(.-)(.-)(.-)b')",
        "for w in string.rep('a', 4000):gmatch('.-.-.-b') do end",
        "string.rep('a', 4000):gsub('.-.-.-b', '')",
        "string.rep('a', 4000):find('.*.*.*.*b')",
        "string.rep('(', 30000):find('%b()')",
        // A plain search that compares almost the whole needle at every place.
        "string.rep('a', 1000000):find(string.rep('a', 100000) .. 'b', 1, true)",
        // Caught each time, the error still ends the call.
        "while true do pcall(string.find, string.rep('a', 4000), '.-.-.-.-b') end",
        // A replacement function that matches again shares the caller's budget.
        "string.rep('a', 100):gsub('.', function() return string.rep('a', 2000):find('.-.-.-b') end)",
    };
    // clang-format on
    for (const char* code : patterns) {
        EXPECT_TRUE(Run(code)) << code;
        EXPECT_EQ(m_lua->ResultText(), limit) << code;
        // A small match right after must work; select(3, ...) picks find's first capture, "key".
        EXPECT_FALSE(Run("assert(select(3, ('key = value'):find('(%w+) = (%w+)')) == 'key')"))
            << m_lua->ResultText();
    }
    // A pattern nested past what the C stack holds is an error, not a crash.
    EXPECT_TRUE(Run("string.rep('a', 100000):match(string.rep('a?', 100000))"));
    EXPECT_NE(m_lua->ResultText().find("pattern too complex"), std::string::npos) << m_lua->ResultText();
}

TEST_F(LuaTest, TimeSpentInCFunctionsIsBounded) {
    // Few instructions, each a long call into C: only the clock sees it (when
    // the count hook runs, every thousand instructions).
    Boot("[stop]", {.milliseconds = 300});
    // 2000 loop turns are few instructions, but each string.rep builds 100000 bytes in C. Only the
    // 300 ms clock can stop it, and the message names that limit.
    EXPECT_TRUE(Run("for i = 1, 2000 do local s = string.rep('x', 100000) end"));
    EXPECT_EQ(m_lua->ResultText(), "Lua の処理が長すぎるため中断しました。(時間の上限: 300 ミリ秒)");
    // A single large rep after the stop must succeed, so the clock starts again for each call.
    EXPECT_FALSE(Run("local s = string.rep('x', 1000000)")) << m_lua->ResultText();
}

TEST_F(LuaTest, AHugeErrorIsLoggedCutWithTheCountOfWhatWasLeftOut) {
    Boot("[stop]");
    // Level 0 raises the error with no position, so the logged line holds only the repeated text.
    ASSERT_FALSE(
        m_lua->RunChunk("function huge(e, p) error(string.rep(p.text, 5 * 1024 * 1024 / #p.text), 0) end"));
    // A cut never splits a character.
    for (const std::string text : {"x", "あ"}) {
        // Each round runs huge through a calllua tag with its own text and reads the line that
        // round logged.
        m_engine->Executor().RunTag(CScriptBlock("calllua", {{"function", "huge"}, {"text", text}}, 3),
                                    false);
        const std::string log = Log();
        const std::string tag = "[calllua] ";
        // The last "[calllua] " in the log starts this round's line.
        const size_t start = log.rfind(tag);
        ASSERT_NE(start, std::string::npos) << text;
        // The text after the tag, up to the line's newline.
        const std::string line = log.substr(start + tag.size(), log.find('\n', start) - start - tag.size());
        const std::string end = " バイト省略)";
        const size_t note = line.rfind("…(");
        ASSERT_NE(note, std::string::npos) << line.substr(0, 100);
        ASSERT_TRUE(line.ends_with(end)) << line.substr(note);
        const std::string kept = line.substr(0, note);
        // The number after "…(" is the count of bytes left out.
        const long long cut = std::stoll(line.substr(note + std::string("…(").size()));
        // kept must hold whole copies of text, so a three-byte あ is never split.
        ASSERT_EQ(kept.size() % text.size(), 0u) << text;
        std::string repeated;
        while (repeated.size() < kept.size()) repeated += text;
        EXPECT_TRUE(kept == repeated) << text;
        // The whole message is the largest multiple of text's size not over 5 MiB: 5242880 bytes
        // for "x", and 1747626 × 3 = 5242878 for "あ".
        const long long whole = 5 * 1024 * 1024 / text.size() * text.size();
        EXPECT_EQ(static_cast<long long>(kept.size()) + cut, whole) << text;
        // The line's own start (its place) and the kept text fill the limit.
        const size_t lineStart = log.rfind('\n', start) + 1;
        EXPECT_LE(start + tag.size() - lineStart + kept.size(), CEngineLog::kMaxLineBytes) << text;
        // The cut falls at most 2 bytes short of kMaxLineBytes, the most a character boundary in
        // three-byte text can take back.
        EXPECT_GT(start + tag.size() - lineStart + kept.size(), CEngineLog::kMaxLineBytes - 3) << text;
    }
}

// The failed call's traceback is written to the log under "[Lua] " and names the function that
// raised.
TEST_F(LuaTest, TracebackIsLoggedAtLevelThree) {
    Boot("[stop]");
    ASSERT_FALSE(m_lua->RunChunk("function inner() error('deep') end\nfunction outer(e) inner() end"));
    EXPECT_TRUE(m_lua->CallFunction("outer", {}));
    const std::string log = Log();
    EXPECT_NE(log.find("[Lua] stack traceback:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("in function 'inner'"), std::string::npos) << log;
}

// The socket core functions are globals, and require('socket.core') returns that same table.
TEST_F(LuaTest, SocketCoreIsOpen) {
    Boot("[stop]");
    ASSERT_FALSE(Run(R"(
        assert(type(socket.tcp) == 'function' and type(socket.udp) == 'function')
        assert(type(socket.select) == 'function' and type(socket.gettime) == 'function')
        assert(require('socket.core') == socket)
    )")) << m_lua->ResultText();
}

}  // namespace
}  // namespace velmora::test
