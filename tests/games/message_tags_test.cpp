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

test::SGameResult PlayMessages(int frames, const std::string& input,
                               const std::vector<std::string>& extra = {}) {
    test::CTempDir dir;
    std::vector<std::string> args = {"-input", dir.Write("input.txt", input)};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::RunGame(test::SourcePath("tests/games/messages"), frames, args);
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
}

}  // namespace
}  // namespace velmora
