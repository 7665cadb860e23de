// Whole-engine runs of the small games in this folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "files/file.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

TEST(Games, FlowTagsRunToTheEndOfTheBootScript) {
    auto r = test::RunGame(test::SourcePath("tests/games/flow"), 600);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::pair<const char*, const char*> expected[] = {
        {"f.count", "3"},          {"f.total", "30"},           {"f.after_call", "30"},
        {"f.skipped", "<unset>"},  {"f.branch", "b"},           {"f.in_macro_a", "1"},
        {"f.in_macro_b", "two words"}, {"f.a_local", "1"},      {"f.a_after_macro", "0"},
        {"f.tagged", "yes, really"},   {"f.x", "5"},            {"f.expanded", "5"},
        {"f.twice", "done"},       {"f.end", "1"},              {"a", "<unset>"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(r.Var(name), value) << name;
    EXPECT_TRUE(r.LogHas("main.iet(15): [tag] パラメータが不正です。"));
    EXPECT_TRUE(r.LogHas("main.iet(16): [jump] 指定された場所は見つかりません。"));
    EXPECT_TRUE(r.LogHas("main.iet(17): [unknowntag] 未知のタグ、または未定義のマクロです。"));
    EXPECT_TRUE(r.LogHas("main.iet(19): printed"));
    EXPECT_TRUE(r.LogHas("main.iet(20): [var data=\"$f.x\"(5) name=\"f.expanded\"]"));
    // Inside the macro the call stack is one deep: two spaces.
    EXPECT_TRUE(r.LogHas("  macro.iet(2): [var data=\"$a\"(1) name=\"f.in_macro_a\"]"));
}

// Runs a game with an input replay.
test::SGameResult Play(const char* game, int frames, const std::string& input) {
    test::CTempDir dir;
    const std::string file = dir.Write("input.txt", input);
    return test::RunGame(test::SourcePath(std::string("tests/games/") + game), frames, {"-input", file});
}

TEST(Games, AutoModeEndsTheClickWaitAfterTheDelay) {
    // The page is shown at frame 1 (1016 ms): the wait ends once 2016 ms have passed.
    auto before = Play("automode", 62, "");
    EXPECT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.Var("f.before"), "1");
    EXPECT_EQ(before.Var("f.after"), "<unset>");
    EXPECT_EQ(before.Var("s.status.automode"), "1");
    auto after = Play("automode", 63, "");
    EXPECT_EQ(after.Var("f.after"), "1");
    // A click stops auto mode (role 10 with stop by click).
    auto stopped = Play("automode", 120, "10 click 5 5\n");
    EXPECT_EQ(stopped.Var("s.status.automode"), "0");
    EXPECT_EQ(stopped.Var("f.after"), "<unset>");
}

TEST(Games, ClicksAdvanceClickWaits) {
    auto r = Play("automode", 30, "");  // auto mode not yet past its delay
    EXPECT_EQ(r.Var("f.after"), "<unset>");
    auto w = Play("waits", 40, "");
    EXPECT_EQ(w.Var("f.timed"), "<unset>");
    w = Play("waits", 62, "");  // 2016 ms > 2000 ms
    EXPECT_EQ(w.Var("f.timed"), "1");
    EXPECT_EQ(w.Var("f.clicked"), "<unset>");
    w = Play("waits", 70, "65 click 1 1\n");  // input 1: a click ends the timed wait early
    EXPECT_EQ(w.Var("f.clicked"), "1");
    EXPECT_EQ(w.Var("s.clickskip"), "1");
}

TEST(Games, CommandSkipStopsAtTheFirstUnreadTag) {
    // Frame 2: a click runs the page again (read text); frame 4: Shift starts command skip.
    auto r = Play("skipping", 40, "2 click 1 1\n4 key 16\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.pass"), "2");
    EXPECT_EQ(r.Var("f.unread"), "1");
    EXPECT_EQ(r.Var("f.end"), "<unset>");
    EXPECT_EQ(r.Var("s.status.commandskip"), "0");
    EXPECT_EQ(r.Var("s.status.alreadyread"), "0");
}

TEST(Games, ControlSkipWhileCtrlIsHeld) {
    const std::string hold = "3 down 17\n10 up 17\n";
    auto held = Play("controlskip", 8, hold);
    EXPECT_EQ(held.Var("s.status.controlskip"), "1");
    // Skipping passes one click wait a frame: frames 3 to 7.
    EXPECT_EQ(held.Var("f.count"), "6");
    auto released = Play("controlskip", 20, hold);
    EXPECT_EQ(released.Var("s.status.controlskip"), "0");
    EXPECT_EQ(released.Var("f.count"), "8");
    EXPECT_EQ(Play("controlskip_off", 8, hold).Var("s.status.controlskip"), "0");
}

TEST(Games, RightClickSubroutineUnwindsToLeave) {
    // Right click calls rclick.iet, which calls further; the second right
    // click unwinds to its "leave" section, which returns to the main script.
    auto r = Play("rightclick", 20, "3 down 2\n4 up 2\n7 down 2\n8 up 2\n12 click 1 1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.rc"), "1");
    EXPECT_EQ(r.Var("f.inner"), "1");
    EXPECT_EQ(r.Var("f.left"), "1");
    EXPECT_EQ(r.Var("f.after"), "1");
}

TEST(Games, HideModeSwallowsTheClickThatShowsTheWindowAgain) {
    const std::string input = "3 key 32\n6 click 1 1\n";
    EXPECT_EQ(Play("hide", 10, input).Var("f.after"), "<unset>");
    EXPECT_EQ(Play("hide", 15, input + "10 click 1 1\n").Var("f.after"), "1");
}

TEST(Games, AvoidModeFreezesTheExecutor) {
    const std::string input = "2 key 80\n40 key 80\n";
    auto frozen = Play("avoid", 38, input);
    EXPECT_EQ(frozen.Var("s.status.avoid"), "1");
    EXPECT_EQ(frozen.Var("f.after"), "<unset>");  // the 100 ms wait is long over, but frozen
    auto thawed = Play("avoid", 43, input);
    EXPECT_EQ(thawed.Var("s.status.avoid"), "0");
    EXPECT_EQ(thawed.Var("f.after"), "1");
}

TEST(Games, CloseButtonEndsTheGame) {
    auto r = Play("automode", 100, "5 close\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.Var("f.after"), "<unset>");
}

TEST(Games, SystemVariablesAtBoot) {
    auto r = Play("waits", 2, "");
    EXPECT_EQ(r.Var("s.engineversion"), "2386");
    EXPECT_EQ(r.Var("s.savedataversion"), "1002");
    EXPECT_EQ(r.Var("s.automodewait"), "1000");
    EXPECT_EQ(r.Var("s.datapath"), test::SourcePath("tests/games/waits"));
    EXPECT_NE(r.Var("s.copyright").find("SDL"), std::string::npos);
    EXPECT_EQ(r.Var("s.builddate").size(), 24u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(Games, ResetStartsOverAfterItsFade) {
    // Frame 0 resets; the fade ends after a second (frame 61 at 2016 ms).
    auto during = test::RunGame(test::SourcePath("tests/games/reset"), 40);
    EXPECT_EQ(during.Var("g.runs"), "1");
    EXPECT_EQ(during.Var("f.local"), "<unset>");  // deleted by the reset
    auto after = test::RunGame(test::SourcePath("tests/games/reset"), 70);
    EXPECT_EQ(after.Var("g.runs"), "2");
    EXPECT_EQ(after.Var("f.local"), "1");
    EXPECT_EQ(after.Var("f.done"), "1");
    // A click cuts the fade short.
    test::CTempDir dir;
    auto clicked = test::RunGame(test::SourcePath("tests/games/reset"), 12,
                                 {"-input", dir.Write("input.txt", "5 click 1 1\n")});
    EXPECT_EQ(clicked.Var("g.runs"), "2");
    EXPECT_EQ(clicked.Var("s.clickskip"), "1");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(Games, CallNativeCopiesTheResultAndHandsItBack) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    game.Write("main.iet", std::string("[callnative module=\"") + NATIVE_GREET +
                               "\" method=Greet param=world result=f.greeting]\n"
                               "[callnative module=\"" + NATIVE_GREET +
                               "\" method=Missing param=x result=f.missing]\n"
                               "[callnative module=\"/no/such/library.so\" method=Greet result=f.nolib]\n");
    auto r = test::RunGame(game.Path(), 10);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.greeting"), "hello, world");
    EXPECT_EQ(r.Var("f.missing"), "");
    EXPECT_EQ(r.Var("f.nolib"), "");
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0].rfind("main.iet(2): [callnative] callnative: ", 0), 0u) << r.log[0];
    EXPECT_EQ(r.log[1].rfind("main.iet(3): [callnative] callnative: /no/such/library.so", 0), 0u) << r.log[1];
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(Games, VarTagOperationsAndMessages) {
    test::CTempDir copy;
    // Run from a copy: the game writes into its save directory.
    std::filesystem::copy(test::SourcePath("tests/games/vartag"), copy.Path(),
                          std::filesystem::copy_options::recursive);
    auto r = test::RunGame(copy.Path(), 5, {"-x", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::pair<const char*, const char*> expected[] = {
        {"f.sum", "15"},
        {"f.ex.size", "2"},
        {"f.ex.0", "x,y"},
        {"f.ex.1", "z"},
        {"f.empty.size", "1"},
        {"f.empty.0", ""},
        {"f.semi.size", "4"},
        {"f.semi.3", ""},
        {"f.im", "x,y+z"},
        {"f.imempty", ""},
        {"f.sub", "cde"},
        {"f.subbad", "<unset>"},
        {"f.subneg", "<unset>"},
        {"f.len", "9"},
        {"f.find", "2"},
        {"f.nofind", "-1"},
        {"f.url", "a%20b%2F~"},
        {"f.unurl", "a bA"},
        {"f.b64", "Zm9vYmFy"},
        {"f.hmacshort", ""},
        {"f.back", "日本"},
        {"f.conv", "日本"},
        {"f.detected", "日本語の文章です。これは自動判定のための少し長い文章で、ひらがなとカタカナと漢字が入っています。"},
        {"f.noto", "<unset>"},
        {"f.badto", "<unset>"},
        {"f.ref", "あい"},
        {"f.crc", "cbf43926"},
        {"f.crcx", "0xCBF43926"},
        {"f.nocrc", ""},
        {"f.exists", "1"},
        {"f.notexists", "0"},
        {"f.missing_time", "never"},
        {"f.os", "windows"},
        {"f.w", "320"},
        {"f.r", "3"},
        {"f.exe.x", "1"},
        {"f.exe.headless", ""},
        {"f.del.a", "<unset>"},
        {"f.had", "0"},
        {"f.macro", "1"},
        {"f.copied", "1"},
        {"f.deleted", "0"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(r.Var(name), value) << name;
    // HMAC-SHA1("12345678901234567890", "abc"), Base64: 28 characters ending in '='.
    EXPECT_EQ(r.Var("f.hmac").size(), 28u);
    EXPECT_EQ(r.Var("f.copytime").find('-'), 4u);
    EXPECT_TRUE(std::regex_match(r.Var("f.fmt"), std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d(\|\d{1,2}){5}\|y)")))
        << r.Var("f.fmt");
    const char* messages[] = {
        "main.iet(11): [var] positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。",
        "main.iet(12): [var] positionパラメータまたはlengthパラメータに負の値が設定されています。",
        "main.iet(26): [var] 変換先文字コード(to)の指定がありません。",
        "main.iet(27): [var] 変換先文字コード(to)の指定が不正です。",
        "main.iet(47): [extramacro] 未知のタグ、または未定義のマクロです。",
        "main.iet(50): [file] ファイルが見つかりません。",
    };
    for (const char* line : messages) EXPECT_TRUE(r.LogHas(line)) << line;
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The blue-green-red pixel of a written screen shot.
uint32_t ShotPixel(const std::string& path, int x, int y) {
    CFile file;
    CSurface surface;
    if (file.Open(path) || CPng().Load(surface, file)) return 0xDEADBEEF;
    const uint8_t* p = surface.Line(y) + x * surface.BytesPerPixel();
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

TEST(Games, HideModeFadesItsLayers) {
    test::CTempDir shots, input;
    // Space at frame 3 hides; the fade takes a second. A click at frame 100 shows again.
    auto r = test::RunGame(test::SourcePath("tests/games/hidefade"), 180,
                           {"-input", input.Write("in.txt", "3 key 32\n100 click 40 40\n"), "-shots", "2,90,179",
                            "-shotdir", shots.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ShotPixel(shots / "frame-00002.png", 4, 4), 0xFFFFFFu);
    EXPECT_EQ(ShotPixel(shots / "frame-00090.png", 4, 4), 0x000000u);
    EXPECT_EQ(ShotPixel(shots / "frame-00179.png", 4, 4), 0xFFFFFFu);
}

TEST(Games, LayerInfo) {
    auto r = test::RunGame(test::SourcePath("tests/games/layerinfo"), 3);
    const std::pair<const char*, const char*> expected[] = {
        {"f.one.left", "5"},      {"f.one.top", "7"},         {"f.one.width", "30"},
        {"f.one.height", "20"},   {"f.one.alpha", "128"},     {"f.one.xscale", "50"},
        {"f.one.yscale", "100"},  {"f.one.rotate", "90"},     {"f.one.visible", "1"},
        {"f.none.left", "<unset>"}, {"f.map.a.b.left", "5"},  {"f.map.c.id", "c"},
        {"f.list.0.id", "a"},     {"f.list.1.id", "a.b"},     {"f.list.size", "3"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(r.Var(name), value) << name;
}

}  // namespace
}  // namespace velmora
