// Whole-engine runs of the small games in this folder.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora
