// Whole-engine runs that need more than an expect file can say: a game
// written by the test, values that depend on the machine.
#include <gtest/gtest.h>

#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

TEST(Games, SystemVariablesAtBoot) {
    auto r = test::RunGame(test::SourcePath("tests/games/waits"), 2);
    EXPECT_EQ(r.Var("s.engineversion"), "2386");
    EXPECT_EQ(r.Var("s.savedataversion"), "1002");
    EXPECT_EQ(r.Var("s.automodewait"), "1000");
    EXPECT_EQ(r.Var("s.datapath"), test::SourcePath("tests/games/waits"));
    EXPECT_NE(r.Var("s.copyright").find("SDL"), std::string::npos);
    EXPECT_EQ(r.Var("s.builddate").size(), 24u);
}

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
