/*
 * Checks how CGameWindow sizes its window on a headless platform whose desktop is 1920 x 1080. A
 * requested client size larger than the desktop is scaled down by one factor, so it keeps its
 * shape. With a fixed aspect, a resize drag is corrected from whichever side changed. Create
 * returns true on failure, so success is asserted with ASSERT_FALSE.
 */
#include "shell/game_window.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(GameWindow, ShrinksToTheDesktopKeepingTheShape) {
    auto platform = CreateHeadlessPlatform();  // a 1920 x 1080 desktop
    const struct {
        int w, h, expectW, expectH;
    } cases[] = {
        {1280, 720, 1280, 720},
        {1920, 1080, 1920, 1080},
        {2560, 1440, 1920, 1080},
        {3000, 1000, 1920, 640},
        {800, 2000, 432, 1080},
    };
    // 3000 x 1000 scales by 1920/3000 = 0.64 to 1920 x 640, and 800 x 2000 by 1080/2000 = 0.54 to
    // 432 x 1080; sizes that fit are kept as asked.
    for (const auto& c : cases) {
        CGameWindow window(*platform);
        SWindowDesc desc;
        desc.clientWidth = c.w;
        desc.clientHeight = c.h;
        ASSERT_FALSE(window.Create(desc));
        EXPECT_EQ(window.ClientWidth(), c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(window.ClientHeight(), c.expectH) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(window.AspectRatio(), float(c.w) / float(c.h));
    }
    CGameWindow none(*platform);
    SWindowDesc empty;
    empty.clientWidth = 0;
    // A zero width makes Create fail.
    EXPECT_TRUE(none.Create(empty));
}

TEST(GameWindow, FixedAspectFollowsTheSideThatChanged) {
    auto platform = CreateHeadlessPlatform();
    CGameWindow window(*platform);
    SWindowDesc desc;
    desc.clientWidth = 800;
    desc.clientHeight = 600;
    desc.style = EWindowStyle::Resizable;
    ASSERT_FALSE(window.Create(desc));
    EXPECT_FALSE(window.KeepAspect(1000, 700));  // not fixed: anything goes
    window.SetFixedAspect(true);
    // Back to 800 x 600, passed once to KeepAspect as the starting size; that call's result is not
    // checked.
    window.Window()->Reposition(0, 0, 800, 600, desc.style);
    window.KeepAspect(800, 600);
    // 800 x 600 is 4:3, so a width of 1000 gives 1000 * 3 / 4 = 750, and a height of 900 then
    // gives 900 * 4 / 3 = 1200.
    EXPECT_TRUE(window.KeepAspect(1000, 600));  // width dragged: height follows
    EXPECT_EQ(window.ClientWidth(), 1000);
    EXPECT_EQ(window.ClientHeight(), 750);
    EXPECT_TRUE(window.KeepAspect(1000, 900));  // height dragged: width follows
    EXPECT_EQ(window.ClientWidth(), 1200);
    EXPECT_EQ(window.ClientHeight(), 900);
    // A size that already has the fixed shape needs no change, so the result is false.
    EXPECT_FALSE(window.KeepAspect(1200, 900));

    window.ToggleFullScreen();
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_EQ(window.ClientWidth(), 1920);
    EXPECT_FALSE(window.KeepAspect(1920, 1080));  // full screen is the desktop's shape
    window.ToggleFullScreen();
    // Leaving full screen brings back the windowed 1200 x 900.
    EXPECT_EQ(window.ClientWidth(), 1200);
}

}  // namespace
}  // namespace velmora
