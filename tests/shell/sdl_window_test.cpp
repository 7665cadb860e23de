// The game window in a real SDL window on a private X server.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "shell/game_window.h"
#include "support/xvfb.h"

namespace velmora {
namespace {

// Lets the X server and SDL settle after a change of size or mode.
void Settle(IPlatform& platform) {
    std::vector<SWindowEvent> events;
    for (int i = 0; i < 20; ++i) {
        platform.PollEvents(events);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(SdlWindow, FullScreenAndAspect) {
    if (!test::XvfbDisplayProblem().empty()) GTEST_SKIP() << test::XvfbDisplayProblem();
    auto platform = CreateSdlPlatform();
    ASSERT_TRUE(platform) << "no SDL video on the private display";
    int desktopWidth, desktopHeight;
    platform->GetDesktopSize(desktopWidth, desktopHeight);
    EXPECT_EQ(desktopWidth, 1280);
    EXPECT_EQ(desktopHeight, 1024);

    CGameWindow window(*platform);
    SWindowDesc desc;
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    desc.style = EWindowStyle::Resizable;
    ASSERT_FALSE(window.Create(desc));
    Settle(*platform);
    EXPECT_EQ(window.ClientWidth(), 640);
    EXPECT_EQ(window.ClientHeight(), 480);

    window.ToggleFullScreen();
    Settle(*platform);
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_EQ(window.ClientWidth(), 1280);
    EXPECT_EQ(window.ClientHeight(), 1024);
    window.ToggleFullScreen();
    Settle(*platform);
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.ClientWidth(), 640);
    EXPECT_EQ(window.ClientHeight(), 480);

    // A drag that only widened the window: the height follows the width.
    window.SetFixedAspect(true);
    window.Window()->Reposition(window.Window()->Left(), window.Window()->Top(), 800, 480, EWindowStyle::Resizable);
    Settle(*platform);
    EXPECT_TRUE(window.KeepAspect(window.ClientWidth(), window.ClientHeight()));
    Settle(*platform);
    EXPECT_EQ(window.ClientWidth(), 800);
    EXPECT_EQ(window.ClientHeight(), 600);

    // Larger than the desktop: shrunk to fit with the same shape.
    CGameWindow large(*platform);
    desc.clientWidth = 2560;
    desc.clientHeight = 1600;
    ASSERT_FALSE(large.Create(desc));
    Settle(*platform);
    EXPECT_EQ(large.ClientWidth(), 1280);
    EXPECT_EQ(large.ClientHeight(), 800);
}

}  // namespace
}  // namespace velmora
