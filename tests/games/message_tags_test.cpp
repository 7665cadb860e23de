// Whole-engine runs of the message tags: text on a message layer, click
// waits, overflow continuation, the layer-name and font stacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/file.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

test::SGameResult PlayGame(const std::string& game, int frames, const std::string& input,
                           const std::vector<std::string>& extra = {}) {
    test::CTempDir dir;
    std::vector<std::string> args = {"-input", dir.Write("input.txt", input)};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::RunGame(test::SourcePath("tests/games/" + game), frames, args);
}

test::SGameResult PlayMessages(int frames, const std::string& input,
                               const std::vector<std::string>& extra = {}) {
    return PlayGame("messages", frames, input, extra);
}

// The shot of a frame equals a golden picture (checked by eye when made;
// VELMORA_UPDATE_GOLDEN=1 stores the shot instead).
void ExpectGolden(const std::string& shotDir, int frame, const std::string& golden) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
    const std::string shotPath = shotDir + name;
    const std::string goldenPath = test::SourcePath("tests/games/golden/" + golden + ".png");
    if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
        std::filesystem::copy_file(shotPath, goldenPath, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    CSurface shot, expected;
    CFile shotFile, goldenFile;
    ASSERT_FALSE(shotFile.Open(shotPath) || CPng().Load(shot, shotFile)) << "frame " << frame;
    ASSERT_FALSE(goldenFile.Open(goldenPath) || CPng().Load(expected, goldenFile)) << golden;
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    int differences = 0;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x)
            if ((shot.GetPixel(x, y) & 0xFFFFFF) != (expected.GetPixel(x, y) & 0xFFFFFF)) ++differences;
    EXPECT_EQ(differences, 0) << golden;
}

TEST(MessageTags, PrintWaitsAtClicksAndOverflowContinuesOnAFreshPage) {
    // Before any click: the first page is shown and the script waits at @.
    test::CTempDir shots;
    auto first = PlayMessages(4, "", {"-shots", "3", "-shotdir", shots.Path()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.Var("f.first"), "1");
    EXPECT_EQ(first.Var("f.second"), "<unset>");
    EXPECT_EQ(first.Var("s.current_message_layer"), "msg");
    EXPECT_EQ(first.Var("s.overflowed"), "<unset>");
    EXPECT_TRUE(first.LogHas("main.iet(4): [chgmsg] メッセージレイヤーが msg に変更されました。"));
    ExpectGolden(shots.Path(), 3, "messages-page");

    // One click: rp clears the page; the long print overflows and waits,
    // showing the part that fitted, before its rest.
    auto overflow = PlayMessages(11, "5 click 1 1\n", {"-shots", "10", "-shotdir", shots.Path()});
    EXPECT_EQ(overflow.Var("f.second"), "1");
    EXPECT_EQ(overflow.Var("s.overflowed"), "1");
    EXPECT_EQ(overflow.Var("f.continued"), "<unset>");
    EXPECT_TRUE(overflow.LogHas("main.iet(12): [print] メッセージレイヤーがあふれました。(eight nine ten)"));
    ExpectGolden(shots.Path(), 10, "messages-overflow");

    // A second click clears the page and prints the rest.
    auto rest = PlayMessages(14, "5 click 1 1\n10 click 1 1\n");
    EXPECT_EQ(rest.Var("f.continued"), "1");
    EXPECT_TRUE(rest.LogHas("main.iet(12): [print data=\"eight nine ten\"]"));
    EXPECT_EQ(rest.Var("f.end"), "<unset>");
}

TEST(MessageTags, UnmatchedClosersAndTooWideWordsAreReported) {
    auto end = PlayMessages(20, "5 click 1 1\n10 click 1 1\n15 click 1 1\n");
    ASSERT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(end.Var("f.end"), "1");
    // /chgmsg returns to layer 0; a second one has nothing to pop.
    EXPECT_EQ(end.Var("s.current_message_layer"), "0");
    EXPECT_TRUE(end.LogHas("main.iet(15): [/chgmsg] メッセージレイヤーが 0 に変更されました。"));
    EXPECT_TRUE(end.LogHas(
        "main.iet(16): [/chgmsg] 対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは 0 です。"));
    // font stack=0 replaced the only entry, so /font has nothing to pop.
    EXPECT_TRUE(end.LogHas("main.iet(18): [/font] 対になるfontタグが見つかりません。"));
    // A word wider than the box is dropped with its rest.
    EXPECT_TRUE(
        end.LogHas("main.iet(20): [print] このシナリオブロックは単体で一行に収まらないため無視されます。"
                   "(Supercalifragilisticexpialidocious)"));
    // Ruby cannot nest, and /ruby needs its ruby.
    EXPECT_TRUE(end.LogHas("main.iet(22): [ruby] rubyタグは二重にできません。"));
    EXPECT_TRUE(end.LogHas("main.iet(24): [/ruby] 対になるrubyタグが見つかりません。"));
}

TEST(MessageTags, CharactersFadeInOneAfterAnotherAndTheGlyphFollowsTheText) {
    // Each character starts 100 ms after the one before and fades in over
    // 200 ms; the ruby appears across the time of its base characters.
    test::CTempDir shots;
    auto run = PlayGame("reveal", 71, "", {"-shots", "20,70", "-shotdir", shots.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.Var("f.shown"), "1");
    EXPECT_EQ(run.Var("f.after"), "<unset>");
    ExpectGolden(shots.Path(), 20, "reveal-during");
    // Fully shown: the glyph stands 4 pixels right of and 2 above the end of the text.
    ExpectGolden(shots.Path(), 70, "reveal-glyph");
}

TEST(MessageTags, AClickDuringTheAppearanceShowsTheTextAndKeepsTheWait) {
    test::CTempDir shots;
    auto clicked = PlayGame("reveal", 30, "10 click 1 1\n", {"-shots", "29", "-shotdir", shots.Path()});
    EXPECT_EQ(clicked.Var("s.clickskip"), "1");
    EXPECT_EQ(clicked.Var("f.after"), "<unset>");
    ExpectGolden(shots.Path(), 29, "reveal-glyph");
    auto next = PlayGame("reveal", 32, "10 click 1 1\n30 click 1 1\n");
    EXPECT_EQ(next.Var("f.after"), "1");
}

TEST(MessageTags, ALayeredMessageLayerIsDrawnInTheTreeOrder) {
    test::CTempDir shots;
    auto run = PlayGame("layered", 5, "", {"-shots", "4", "-shotdir", shots.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectGolden(shots.Path(), 4, "layered");
}

TEST(MessageTags, WaitsSkippingAndAutoMode) {
    // wait input=2 time=1000 from 1000 ms ends past 2000 ms (frame 61).
    auto before = PlayGame("textwaits", 61, "");
    ASSERT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.Var("f.waited"), "<unset>");
    // In that same frame: exec turns skip on, the second wait returns at
    // once, and exec with mode 0 turns skip off again.
    auto skipped = PlayGame("textwaits", 62, "");
    EXPECT_EQ(skipped.Var("f.waited"), "1");
    EXPECT_EQ(skipped.Var("f.skipon"), "1");
    EXPECT_EQ(skipped.Var("f.skipwait"), "1");
    EXPECT_EQ(skipped.Var("f.skipoff"), "0");
    // Auto mode waits for the page to be shown (four characters, the last
    // one starting after 900 ms and done after 1100 ms) and then for
    // s.automodewait (1000 ms): about 2.1 s after the click wait at 2016 ms.
    auto shown = PlayGame("textwaits", 182, "");
    EXPECT_EQ(shown.Var("f.auto"), "<unset>");
    auto advanced = PlayGame("textwaits", 192, "");
    EXPECT_EQ(advanced.Var("f.auto"), "1");
}

}  // namespace
}  // namespace velmora
