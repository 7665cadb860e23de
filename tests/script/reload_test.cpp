// A script edited while the game runs: where the executor goes on in the new
// form, and that the variables stay.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "script/script_loader.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// The position stands at [var f.after], two tags under *a.
const char* const kBefore =
    "*top\n[var name=f.kept data=1]\n"
    "*a\n[var name=f.v data=1]\n[wait time=100000]\n[var name=f.after data=1]\n";

TEST(ScriptReload, ThePositionKeepsItsPlaceUnderItsLabel) {
    const struct {
        const char* what;
        const char* after;  // null: the file is gone
        uint32_t index;
    } cases[] = {
        {"the label's section still reaches it",
         "*top\n[var name=f.kept data=lost]\n"
         "*a\n[var name=f.v data=2]\n[wait time=100000]\n[var name=f.after data=2]\n",
         3},
        {"lines above the label moved it",
         "*top\n[var name=f.kept data=lost]\n[var name=f.more data=1]\n[var name=f.more data=2]\n"
         "*a\n[var name=f.v data=2]\n[wait time=100000]\n[var name=f.after data=2]\n",
         5},
        {"the section got shorter: the label's start",
         "*top\n[var name=f.kept data=lost]\n*a\n[var name=f.after data=3]\n*b\n[var name=f.b data=1]\n", 1},
        {"the label is gone: the nearest earlier one that is still there",
         "[var name=f.first data=1]\n*top\n[var name=f.kept data=lost]\n[var name=f.y data=1]\n*c\n", 1},
        {"no label left: the start", "*c\n[var name=f.c data=1]\n", 0},
        {"the file does not load: the old form goes on", nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::CTempDir game;
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(game.Path());
        auto platform = CreateHeadlessPlatform();
        {
            game.Write("main.iet", kBefore);
            CVelmora engine(*platform, nullptr);
            ASSERT_FALSE(engine.Boot(false));
            engine.UpdateFrame(1000);
            ASSERT_EQ(engine.Executor().Caret().index, 3u);  // *a is tag 1; the wait was tag 2
            if (c.after)
                game.Write("main.iet", c.after);
            else
                std::filesystem::remove(game / "main.iet");
            EXPECT_EQ(engine.Executor().ReloadScript("main.iet"), c.after == nullptr);
            EXPECT_EQ(engine.Executor().Caret().index, c.index);
            EXPECT_EQ(engine.Executor().Caret().file, "main.iet");
            EXPECT_EQ(engine.Variables().GetString("f.kept"), "1");
            EXPECT_EQ(engine.Variables().GetString("f.v"), "1");
            EXPECT_TRUE(engine.Executor().ReloadScript("other.iet"));  // not loaded: nothing to take
        }
        std::filesystem::current_path(previous);
    }
}

}  // namespace
}  // namespace velmora
