// The engine in a real window on a private X server, driven by real X input:
// presses and releases that the X server delivers as fast as a quick click,
// a touchpad tap or a fast key press does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace velmora {
namespace {

test::SProcessResult Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"30", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProcess("/usr/bin/timeout", all);
}

// A window manager on the private display: full screen is a request to it.
class CWindowManager {
public:
    CWindowManager() {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(500 * 1000);
    }
    ~CWindowManager() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

private:
    pid_t m_pid = -1;
};

// The colour of one pixel of the whole screen, as "rrggbb".
std::string ScreenPixel(const test::CTempDir& dir, int x, int y) {
    const std::string shot = dir / "screen.png";
    test::RunProcess("/usr/bin/import", {"-window", "root", shot});
    auto r = test::RunProcess(
        "/usr/bin/convert",
        {shot, "-format", "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
    std::string hex = r.out.substr(0, 6);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// Each press is released at once (xdotool's click and key), so press and
// release fall between the same two frames; every one must count, with
// either renderer; F11 switches to full screen, the picture scaled to fit
// between borders, and back.
TEST(RealInput, QuickClicksKeysAndFullScreen) {
    if (!test::XvfbDisplayProblem().empty()) GTEST_SKIP() << test::XvfbDisplayProblem();
    if (!test::FileExists("/usr/bin/xdotool") || !test::FileExists("/usr/bin/openbox"))
        GTEST_SKIP() << "xdotool and openbox are not installed";
    CWindowManager manager;
    for (const char* renderer : {"soft", "gpu"}) {
        SCOPED_TRACE(renderer);
        test::CTempDir game;
        game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
        game.Write("main.iet",
                   "[lyc id=0 width=320 height=240 color=0x3366cc][flip]\n*loop\n[@]\n[var name=f.clicks "
                   "data=\"$f.clicks+1\"]\n"
                   "[if estimate=\"$f.clicks>=6\"][exit][/if]\n[jump label=loop]\n");
        // Mesa keeps allocations for the life of the process behind frames
        // LeakSanitizer cannot name: no leak checks in the GPU run (as in
        // tests/gpu); the software run keeps them.
        const char* saved = std::getenv("ASAN_OPTIONS");
        const std::string previous = saved ? saved : "";
        if (std::string(renderer) == "gpu") setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        test::SProcessResult engine;
        std::thread run([&] {
            engine = test::RunProcess(test::BuiltProgram("velmora"),
                                      {"-game", game.Path(), "-renderer", renderer, "-frames", "1500",
                                       "-dumpvars", game / "vars.json"});
        });
        auto found = Xdotool({"search", "--sync", "--onlyvisible", "--classname", "velmora"});
        std::string window = found.out.substr(0, found.out.find('\n'));
        if (!window.empty()) {
            Xdotool({"windowactivate", "--sync", window});
            Xdotool({"mousemove", "--window", window, "160", "120"});
            Xdotool({"sleep", "0.5"});
            Xdotool({"click", "--repeat", "2", "--delay", "300", "1"});
            Xdotool({"key", "--delay", "300", "Return", "Return"});
            // Full screen and back, then a click where the picture now is.
            // 320 x 240 on a 1280 x 1024 screen: 1280 x 960 between bars of 32.
            Xdotool({"key", "F11"});
            Xdotool({"sleep", "0.5"});
            auto size = Xdotool({"getwindowgeometry", window});
            EXPECT_NE(size.out.find("1280x1024"), std::string::npos) << size.out;
            // The software renderer's picture, scaled with borders. (The GPU
            // renderer's swap under this X server does not always reach the
            // screen while the window manager resizes, so it is not looked at.)
            if (std::string(renderer) == "soft") {
                for (int tries = 0; tries < 10 && ScreenPixel(game, 640, 512) != "3366cc"; ++tries)
                    Xdotool({"sleep", "0.5"});
                EXPECT_EQ(ScreenPixel(game, 640, 512), "3366cc");
                EXPECT_EQ(ScreenPixel(game, 640, 40), "3366cc");
                EXPECT_EQ(ScreenPixel(game, 640, 16), "000000");
                EXPECT_EQ(ScreenPixel(game, 640, 1010), "000000");
            }
            Xdotool({"click", "1"});
            Xdotool({"key", "F11"});
            Xdotool({"sleep", "0.5"});
            size = Xdotool({"getwindowgeometry", window});
            EXPECT_NE(size.out.find("320x240"), std::string::npos) << size.out;
            Xdotool({"mousemove", "--window", window, "160", "120"});
            Xdotool({"click", "--delay", "300", "1"});
        }
        run.join();
        if (saved)
            setenv("ASAN_OPTIONS", previous.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        ASSERT_FALSE(window.empty()) << "no window appeared: " << found.err << engine.err;
        EXPECT_EQ(engine.exitCode, 0) << engine.err;
        const std::string vars = test::ReadFile(game / "vars.json");
        EXPECT_NE(vars.find("\"f.clicks\":\"6\""), std::string::npos) << vars;
    }
}

}  // namespace
}  // namespace velmora
