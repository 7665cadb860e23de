// A script edited while the game runs: where the executor goes on in the new
// form, that the variables stay, and that a form an editor is still writing
// is not taken.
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
        bool kept = false;  // the old form goes on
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
        {"the file does not load: the old form goes on", nullptr, 3, true},
        // Forms an editor may leave between two writes: the old form goes on.
        {"cut inside a tag", "*top\n[var name=f.kept data=lost]\n*a\n[var name=f.v data=2]\n[wait ti", 3,
         true},
        {"cut inside a quote",
         "*top\n[var name=f.kept data=lost]\n*a\n[var name=f.v data=2]\n[wait time=\"10", 3, true},
        {"emptied", "", 3, true},
        {"the label it stands under is gone",
         "[var name=f.first data=1]\n*top\n[var name=f.kept data=lost]\n[var name=f.y data=1]\n*c\n", 3,
         true},
        {"cut where a line ends, before its place",
         "*top\n[var name=f.kept data=lost]\n*a\n[var name=f.v data=2]\n[wait time=100000]\n", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::CTempDir game;
        auto platform = CreateHeadlessPlatform();
        {
            game.Write("main.iet", kBefore);
            SGameConfig config;
            config.gameDataPath = config.saveDataPath = game.Path();
            CVelmora engine(*platform, nullptr, nullptr, std::string(),
                            std::make_shared<CGameContext>(config));
            ASSERT_FALSE(engine.Boot(false));
            engine.UpdateFrame(1000);
            ASSERT_EQ(engine.Executor().Caret().index, 3u);  // *a is tag 1; the wait was tag 2
            if (c.after)
                game.Write("main.iet", c.after);
            else
                std::filesystem::remove(game / "main.iet");
            std::string why;
            EXPECT_EQ(engine.Executor().ReloadScript("main.iet", why), c.kept);
            EXPECT_EQ(why.empty(), !c.kept) << why;
            // The old form's tag 3 is [var name=f.after data=1].
            const CScriptBlock* next = engine.Executor().NextTag();
            ASSERT_NE(next, nullptr);
            if (c.kept) EXPECT_EQ(std::string(next->Get("data")), "1");
            EXPECT_EQ(engine.Executor().Caret().index, c.index);
            EXPECT_EQ(engine.Executor().Caret().file, "main.iet");
            EXPECT_EQ(engine.Variables().GetString("f.kept"), "1");
            EXPECT_EQ(engine.Variables().GetString("f.v"), "1");
            EXPECT_TRUE(engine.Executor().ReloadScript("other.iet", why));  // not loaded: nothing to take
            EXPECT_TRUE(why.empty());
        }
    }
}

}  // namespace
}  // namespace velmora
