// Whole-engine runs of the layer and tween tags: pictures taken headless at
// chosen frames are compared with golden pictures byte for byte (the
// software renderer and the virtual clock make them exact).
#include <gtest/gtest.h>

#include "graphics/surface.h"
#include "support/game_run.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// The shot of a frame against tests/games/golden/GOLDEN.png.
void ExpectGolden(const std::string& shotDir, int frame, const std::string& golden) {
    test::CompareShotWithGolden(test::ShotPath(shotDir, frame),
                                test::SourcePath("tests/games/golden/" + golden + ".png"));
}

TEST(LayerTags, SceneOnTheBackPageShowsAfterFlip) {
    test::CTempDir shots;
    auto r = test::RunGame(test::SourcePath("tests/games/layerscene"), 31,
                           {"-shots", "2,12,18,30", "-shotdir", shots.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Built but not flipped: nothing on screen.
    for (int x = 0; x < 64; x += 4) EXPECT_EQ(test::ShotPixel(shots.Path(), 2, x, 4), 0u);
    const std::pair<std::pair<int, int>, uint32_t> after[] = {
        {{0, 0}, 0xFF0000},   {{7, 7}, 0xFF0000},    // red from FF0000; the clip of three numbers is ignored
        {{12, 4}, 0x7F7F7F},                         // 80FFFFFF over black
        {{20, 4}, 0x00FF00},                         // the refused lyc left the green layer
        {{28, 4}, 0xFFFF00},                         // the second lyc at one id
        {{36, 12}, 0x00FFFF}, {{36, 4}, 0},          // grp.x renamed to moved.inner.x, moved at top 8
        {{42, 4}, 0x0000FE},  {{50, 4}, 0xFE0000},   // mirrored arrow: blue now on the left
        {{4, 20}, 0xC86432},  {{12, 20}, 0x7C7C7C},  // the same image, one copy grey (124)
        {{17, 20}, 0x00FE00}, {{22, 20}, 0},         // 8-bit mask: left half shown
    };
    for (const auto& [at, colour] : after)
        EXPECT_EQ(test::ShotPixel(shots.Path(), 12, at.first, at.second), colour)
            << at.first << "," << at.second;
    ExpectGolden(shots.Path(), 12, "layerscene-flip");
    // The root's alpha waits for the commit...
    ExpectGolden(shots.Path(), 18, "layerscene-flip");
    // ...then every layer draws at 128/255 over a black screen: red is
    // (128 * 255) >> 8.
    EXPECT_EQ(test::ShotPixel(shots.Path(), 30, 4, 4), 0x7F0000u);
    ExpectGolden(shots.Path(), 30, "layerscene-half");
    EXPECT_EQ(r.Var("f.shown"), "1");
    EXPECT_TRUE(
        r.LogHas("main.iet(13): [lyc] 指定されたファイルは見つからないか、非対応形式です。(mask32.png: "
                 "8ビットの画像ではありません)"));
}

// Left edge of the first run of a colour on row y, -1 when absent.
int LeftOf(const std::string& dir, int frame, int y, uint32_t colour) {
    CSurface shot;
    if (test::LoadPicture(test::ShotPath(dir, frame), shot)) return -2;
    for (int x = 0; x < shot.Width(); ++x)
        if ((static_cast<uint32_t>(shot.GetPixel(x, y)) & 0xFFFFFF) == colour) return x;
    return -1;
}

TEST(LayerTags, TweensOnTheVirtualClock) {
    test::CTempDir shots;
    auto r = test::RunGame(test::SourcePath("tests/games/tweenscene"), 121,
                           {"-shots", "5,31,61,101,102,120", "-shotdir", shots.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& d = shots.Path();
    struct Case {
        int frame, y;
        uint32_t colour;
        int left;
    } cases[] = {
        {5, 52, 0x00FFFF, 14},  // late frame: the second run starts 14 ms in
        {31, 4, 0xFF0000, 20},   {31, 12, 0x00FF00, 30},  {31, 20, 0x0000FF, 5},  // linear, out quad, in
                                                                                  // cubic
        {31, 36, 0xFFFF00, 0},   {31, 52, 0x00FFFF, 50},  // yoyo 1 back at 0, loop done
        {61, 4, 0xFF0000, 40},   {61, 12, 0x00FF00, 40},  {61, 20, 0x0000FF, 40},  {61, 36, 0xFFFF00, 0},
        {61, 44, 0xFF00FF, 40},  // yoyo 1 ends at from, yoyo 2 at to
        {101, 4, 0xFF0000, 0},   {101, 12, 0x00FF00, 36}, {101, 20, 0x0000FF, 40},  // a sequence
        {102, 12, 0x00FF00, 0},  {102, 20, 0x0000FF, 0},                            // finished whole
        {101, 20, 0x808080, 64}, {101, 28, 0x808080, -1},  // the endless loop finished at top 20
        {120, 60, 0xFF8000, 16}, {120, 44, 0x8000FF, -1},  // sync kept its layer; delete removed one
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeftOf(d, c.frame, c.y, c.colour), c.left) << "frame " << c.frame << " row " << c.y;
    EXPECT_EQ(test::ShotPixel(d, 31, 4, 28), 0x7F7F7Fu);  // in-out quad alpha half-way
    EXPECT_EQ(test::ShotPixel(d, 61, 4, 28), 0xFFFFFFu);
    for (int frame : {5, 31, 61, 101, 102, 120})
        ExpectGolden(d, frame, "tweenscene-" + std::to_string(frame));
    EXPECT_EQ(r.Var("f.synced"), "1");
}

TEST(LayerTags, SaveEditAndLookupMessages) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nDEBUG_MODE=1\nDEBUG_LEVEL=1\nSAVEPATH=saves\n");
    game.Write("main.iet",
               "[lyc id=g.a width=8 height=4 color=0x336699]\n"
               "[lysave id=g.a file=shots/one]\n"
               "[lysave id=g.a file=two.bmp.png]\n"
               "[lysave id=nothing file=x]\n"
               "[lysave id=g file=x]\n"
               "[lyedit id=g mode=gray]\n"
               "[lyedit id=nothing mode=gray]\n"
               "[lyedit id=g.a mode=blend file=missing.png]\n"
               "[lyprop id=nothing left=1]\n"
               "[lyprop id=~nothing left=1]\n"
               "[lyrename id=nothing to=x]\n"
               "[lytween id=nothing param=left]\n"
               "[lytweendel id=nothing]\n"
               "[lydrag id=nothing]\n"
               "[lydel id=nothing]\n"
               "[lytween id=g.a param=width from=1 to=2]\n");
    auto r = test::RunGame(game.Path(), 3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    CSurface saved;
    ASSERT_FALSE(test::LoadPicture(game / "saves/shots/one.png", saved));
    EXPECT_EQ(saved.Width(), 8);
    EXPECT_EQ(saved.Height(), 4);
    EXPECT_EQ(saved.GetPixel(7, 3) & 0xFFFFFF, 0x336699);
    EXPECT_TRUE(test::FileExists(game / "saves/two.bmp.png"));
    const char* notFound = "指定されたレイヤーが見つかりません。";
    const std::pair<int, std::string> expected[] = {
        {4, std::string("[lysave] ") + notFound},
        {5, "[lysave] このレイヤーにはサーフェイスがありません。"},
        {6, "[lyedit] このレイヤーにはサーフェイスがありません。"},
        {7, std::string("[lyedit] ") + notFound},
        {8, "[lyedit] 指定されたファイルは見つからないか、非対応形式です。(missing.png: ファイルが見つかりません)"},
        {9, std::string("[lyprop] ") + notFound},
        {10, std::string("[lyprop] ") + notFound},
        {11, std::string("[lyrename] ") + notFound},
        {12, std::string("[lytween] ") + notFound},
        {13, std::string("[lytweendel] ") + notFound},
        {14, std::string("[lydrag] ") + notFound},
    };
    for (const auto& [line, text] : expected)
        EXPECT_TRUE(r.LogHas("main.iet(" + std::to_string(line) + "): " + text)) << line;
    // lydel of a missing layer and a tween of an unknown property say nothing.
    EXPECT_EQ(r.log.size(), std::size(expected)) << r.log.back();
}

}  // namespace
}  // namespace velmora
