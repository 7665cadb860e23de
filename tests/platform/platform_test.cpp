#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace velmora {
namespace {

TEST(VirtualClock, FrameTimes) {
    CVirtualClock clock;
    EXPECT_EQ(clock.NowMs(), 1000u);
    const std::pair<uint64_t, uint32_t> cases[] = {{0, 1000}, {1, 1016}, {2, 1033}, {3, 1050}, {59, 1983}, {60, 2000}};
    for (auto [frame, ms] : cases) {
        clock.SetFrame(frame);
        EXPECT_EQ(clock.NowMs(), ms) << frame;
    }
}

TEST(SpecialFolders, FollowXdgDirectories) {
    test::CTempDir dir;
    dir.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    std::string path;
    ASSERT_FALSE(GetSpecialFolderPath(0x05, path));
    EXPECT_EQ(path, dir / "Docs");
    ASSERT_FALSE(GetSpecialFolderPath(0x1A, path));
    EXPECT_EQ(path, dir / "data");
    ASSERT_FALSE(GetSpecialFolderPath(0x27, path));
    EXPECT_EQ(path, dir / "Pictures");  // not in user-dirs.dirs: the usual name
    EXPECT_TRUE(GetSpecialFolderPath(0x3FF, path));
}

TEST(NativeLibrary, LoadsAndFindsSymbols) {
    CNativeLibrary lib;
    ASSERT_FALSE(lib.Load("libm.so.6")) << lib.LastError();
    EXPECT_NE(lib.Symbol("cos"), nullptr);
    EXPECT_EQ(lib.Symbol("no_such_function_here"), nullptr);
    EXPECT_FALSE(lib.LastError().empty());
    CNativeLibrary missing;
    EXPECT_TRUE(missing.Load("libdoes-not-exist.so"));
    EXPECT_FALSE(missing.LastError().empty());
}

TEST(Headless, WindowAndMessageBox) {
    auto platform = CreateHeadlessPlatform();
    ASSERT_TRUE(platform->IsHeadless());
    ASSERT_NE(platform->VirtualClock(), nullptr);
    SWindowDesc desc;
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    auto window = platform->CreateWindow(desc);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->ClientWidth(), 640);
    EXPECT_EQ(window->Left(), (1920 - 640) / 2);
    testing::internal::CaptureStderr();
    platform->ShowMessageBox("cap", "line1\nline2", EMessageBoxIcon::Error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cap] line1\\nline2\n");
}

// As a window does, the headless platform passes typed text only while text
// input is on; keys arrive either way.
TEST(Headless, TextEventsOnlyWhileTextInputIsOn) {
    auto platform = CreateHeadlessPlatform();
    auto inject = [&](SWindowEvent::EType type, const char* text) {
        SWindowEvent e;
        e.type = type;
        e.key = 65;
        e.text = text;
        platform->InjectEvent(e);
    };
    inject(SWindowEvent::TextInput, "a");
    inject(SWindowEvent::KeyDown, "");
    EXPECT_FALSE(platform->IsTextInputOn());
    platform->StartTextInput();
    inject(SWindowEvent::TextEditing, "な");
    inject(SWindowEvent::TextInput, "名");
    platform->StopTextInput();
    inject(SWindowEvent::TextInput, "b");
    std::vector<SWindowEvent> events;
    platform->PollEvents(events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, SWindowEvent::KeyDown);
    EXPECT_EQ(events[1].text, "な");
    EXPECT_EQ(events[2].text, "名");
}

}  // namespace
}  // namespace velmora
