// takess and savess: the screen as it was last drawn, written scaled as PNG
// into the save folder; nothing before the first capture; sizes below 1
// refused.
#include <gtest/gtest.h>

#include "graphics/surface.h"
#include "support/game_run.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace velmora {
namespace {

TEST(TransitionTags, SavessWritesTheCaptureScaled) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nDEBUG_MODE=1\nDEBUG_LEVEL=1\nSAVEPATH=saves\n");
    game.Write("main.iet",
               "[savess file=early]\n"
               "[lyc id=l width=16 height=16 color=0xFF0000]\n"
               "[lyc id=r width=16 height=16 color=0x0000FF]\n"
               "[lyprop id=r left=16]\n"
               "[flip]\n"
               // The next frame: the screen of frame 0 is there to take.
               "[wait time=10]\n"
               "[takess]\n"
               // Scenes change after the capture; the capture stays.
               "[lydel id=l]\n"
               "[flip]\n"
               "[wait time=10]\n"
               "[savess file=thumb width=8 height=4]\n"
               "[savess file=full]\n"
               "[savess file=strip\\\\deep.png height=2]\n"
               "[savess file=bad width=0]\n"
               "[savess file=bad height=-3]\n");
    const auto r = test::RunGame(game.Path(), 5);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct Written {
        const char* file;
        int width, height;
    } written[] = {{"saves/thumb.png", 8, 4}, {"saves/full.png", 32, 16}, {"saves/strip/deep.png", 32, 2}};
    for (const Written& w : written) {
        CSurface saved;
        ASSERT_FALSE(test::LoadPicture(game / w.file, saved)) << w.file;
        EXPECT_EQ(saved.Width(), w.width) << w.file;
        EXPECT_EQ(saved.Height(), w.height) << w.file;
        // Without alpha: the PNG is RGB.
        EXPECT_EQ(saved.PixelBits(), ISurface::PIXEL_BITS_24) << w.file;
        EXPECT_EQ(saved.GetPixel(0, 0) & 0xFFFFFF, 0xFF0000) << w.file;
        EXPECT_EQ(saved.GetPixel(w.width - 1, w.height - 1) & 0xFFFFFF, 0x0000FF) << w.file;
    }
    EXPECT_FALSE(test::FileExists(game / "saves/early.png"));
    EXPECT_FALSE(test::FileExists(game / "saves/bad.png"));
    EXPECT_TRUE(
        r.LogHas("main.iet(1): [savess] takess で画面を取り込む前の savess です。何も書き込みません。"));
    EXPECT_TRUE(r.LogHas("main.iet(14): [savess] 不正なパラメータです。"));
    EXPECT_TRUE(r.LogHas("main.iet(15): [savess] 不正なパラメータです。"));
    EXPECT_EQ(r.log.size(), 3u) << r.log.back();
}

}  // namespace
}  // namespace velmora
