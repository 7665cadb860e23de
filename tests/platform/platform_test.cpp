/*
 * Exercises the platform layer through its public calls: the virtual clock's frame timing,
 * special-folder lookup from XDG settings, shared-library loading and symbol lookup, and the
 * headless platform's window, message box and text-input filtering. These calls return false on
 * success and true on failure with a reason in why, so ASSERT_FALSE marks an expected success.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/shared_library.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace velmora {
namespace {

TEST(VirtualClock, FrameTimes) {
    CVirtualClock clock;
    EXPECT_EQ(clock.NowMs(), 1000u);
    // The clock starts at 1000 ms and each frame adds 1000/60 ms, rounded down: frame 59 is 1000 +
    // 59000/60 = 1983.33, so 1983, and frame 60 lands exactly on 2000.
    const std::pair<uint64_t, uint32_t> cases[] = {{0, 1000}, {1, 1016},  {2, 1033},
                                                   {3, 1050}, {59, 1983}, {60, 2000}};
    for (auto [frame, ms] : cases) {
        clock.SetFrame(frame);
        EXPECT_EQ(clock.NowMs(), ms) << frame;
    }
}

TEST(SpecialFolders, FollowXdgDirectories) {
    test::CTempDir dir;
    dir.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    // These variables stay set for the rest of the process, and the $HOME inside user-dirs.dirs
    // expands to the temporary directory.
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

TEST(SharedLibrary, OpensFindsSymbolsAndSaysWhyNot) {
    CSharedLibrary lib(CSharedLibrary::ELifetime::OBJECT);
    std::string why;
    ASSERT_FALSE(lib.Open("libm.so.6", why)) << why;
    EXPECT_NE(lib.Symbol("cos", why), nullptr);
    EXPECT_EQ(lib.Symbol("no_such_function_here", why), nullptr);
    EXPECT_NE(why.find("no_such_function_here"), std::string::npos) << why;
    double (*cosine)(double) = nullptr;
    // Resolve stores the found address in the typed pointer and returns false; for a missing
    // symbol it returns true and names the library and the symbol in why.
    EXPECT_FALSE(lib.Resolve(cosine, "cos", why));
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_TRUE(lib.Resolve(cosine, "no_such_function_here", why));
    EXPECT_EQ(why, "libm.so.6 has no no_such_function_here");
    CSharedLibrary missing;
    why.clear();
    EXPECT_TRUE(missing.Open("libdoes-not-exist.so", why));
    EXPECT_NE(why.find("libdoes-not-exist.so"), std::string::npos) << why;
}

TEST(SharedLibrary, OpenOnceSetsUpOnceAndRepeatsTheFirstAnswer) {
    CSharedLibrary lib;
    int setups = 0;
    auto failingSetup = [&setups](const CSharedLibrary&, std::string& why) {
        ++setups;
        why = "setup failed";
        return true;
    };
    // Every call repeats the first call's failure and message, and the setup counter shows that
    // the setup ran only once.
    for (int call = 0; call < 3; ++call) {
        std::string why;
        EXPECT_TRUE(lib.OpenOnce("libm.so.6", why, failingSetup)) << call;
        EXPECT_EQ(why, "setup failed") << call;
    }
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(lib.IsOpen());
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
    // The headless window is centred on a screen 1920 wide: (1920 - 640) / 2 = 640.
    EXPECT_EQ(window->Left(), (1920 - 640) / 2);
    testing::internal::CaptureStderr();
    platform->ShowMessageBox("cap", "line1\nline2", EMessageBoxIcon::Error);
    // The box goes to stderr on one line: the caption in brackets, then the text with each newline
    // written as a backslash and n.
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
    // Of the five injected events, both TextInputs sent while text input was off are dropped. The
    // KeyDown, the TextEditing and the TextInput sent in between remain, in order.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, SWindowEvent::KeyDown);
    EXPECT_EQ(events[1].text, "な");
    EXPECT_EQ(events[2].text, "名");
}

}  // namespace
}  // namespace velmora
