// The engine headless with -renderer gpu (a hidden window under Xvfb) draws
// the pictures it draws with -renderer soft; in a real window, the window
// shows what it drew.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "files/file.h"
#include "gpu_fixture.h"
#include "graphics/png.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class VelmoraGpu : public test::CGpuFixture {};

// The largest difference of a colour channel between the shots of one
// frame of a game, run once with each renderer; -1 when a run or a shot
// failed. skip leaves out pixels that are known to differ.
int LargestDifference(const std::string& game, int frames, const std::vector<int>& shots, int frame,
                      bool (*skip)(int x, int y) = nullptr) {
    test::CTempDir soft, gpu;
    std::string list;
    for (int shot : shots) list += (list.empty() ? "" : ",") + std::to_string(shot);
    for (const auto& [renderer, dir] : {std::pair{"soft", &soft}, std::pair{"gpu", &gpu}}) {
        const auto r =
            test::RunGame(game, frames, {"-renderer", renderer, "-shots", list, "-shotdir", dir->Path()});
        EXPECT_EQ(r.exitCode, 0) << renderer << ": " << r.err;
        if (r.exitCode != 0) return -1;
    }
    CSurface a, b;
    CFile fa, fb;
    if (fa.Open(test::ShotPath(soft.Path(), frame)) || fb.Open(test::ShotPath(gpu.Path(), frame)) ||
        CPng().Load(a, fa) || CPng().Load(b, fb) || a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            if (skip && skip(x, y)) continue;
            const uint32_t p = uint32_t(a.GetPixel(x, y)), q = uint32_t(b.GetPixel(x, y));
            for (int c = 0; c < 24; c += 8)
                largest = std::max(largest, std::abs(int((p >> c) & 255) - int((q >> c) & 255)));
        }
    std::printf("%s frame %d: largest difference %d\n", game.c_str(), frame, largest);
    return largest;
}

TEST_F(VelmoraGpu, HeadlessGpuShotsMatchTheSoftwareRenderer) {
    const std::string game = test::SourcePath("tests/games/layerscene");
    // The mirrored arrow is resampled: the software renderer samples half a
    // source pixel off the pixel centres (its colour edge moves).
    auto arrow = [](int x, int y) { return x >= 40 && x < 56 && y < 8; };
    for (int frame : {12, 30}) {
        const int largest = LargestDifference(game, 31, {frame}, frame, arrow);
        EXPECT_GE(largest, 0) << frame;
        EXPECT_LE(largest, 2) << frame;
    }
}

// Both kinds of transition part-way (the cross-fade half-way, the rule with a
// hard and with a soft edge) and the animation frames.
TEST_F(VelmoraGpu, TransitionsAndAnimationsMatchTheSoftwareRenderer) {
    const struct {
        const char* game;
        int frames, shot;
    } cases[] = {
        {"crossfade", 61, 30}, {"rulewipe", 91, 30}, {"rulewipe", 91, 90},
        {"anime", 43, 42},     {"anime", 43, 6},
    };
    for (const auto& c : cases) {
        const int largest =
            LargestDifference(test::SourcePath("tests/games/") + c.game, c.frames, {c.shot}, c.shot);
        EXPECT_GE(largest, 0) << c.game << " " << c.shot;
        EXPECT_LE(largest, 2) << c.game << " " << c.shot;
    }
}

TEST_F(VelmoraGpu, AWindowShowingTextClosesCleanly) {
    // The glyph cache's atlas pages are GPU textures: they must go before
    // the GL context does.
    test::CTempDir saves;
    const auto r = test::RunProcess(
        test::BuiltProgram("velmora"),
        {"-game", test::SourcePath("tests/games/messages"), "-frames", "10", "-savedir", saves.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Small changes are copied into the window alone, large ones swapped whole;
// after both, the window holds exactly the last frame.
TEST_F(VelmoraGpu, AWindowShowsTheLastFrameAfterPartCopiesAndSwaps) {
    test::CTempDir shots, saves, grab;
    constexpr int kShot = 120;  // the scene stands still from frame 80 on
    const std::string program = test::BuiltProgram("velmora"),
                      game = test::SourcePath("tests/games/partshow"), frame = std::to_string(kShot);
    std::vector<std::string> args = {program,  "-game",    game,        "-renderer",  "gpu",
                                     "-shots", frame,      "-shotdir",  shots.Path(), "-frames",
                                     "100000", "-savedir", saves.Path()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The shot is the frame as drawn; once it loads, the window was shown it.
    CSurface expected;
    bool exited = false;
    for (int i = 0; i < 1200 && !exited; ++i) {
        CFile file;
        if (!file.Open(test::ShotPath(shots.Path(), kShot)) && !CPng().Load(expected, file)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        exited = waitpid(pid, nullptr, WNOHANG) == pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto tree = test::RunProcess("/usr/bin/xwininfo", {"-root", "-tree"});
    const std::string capture = grab.Path() + "/window.png";
    const auto imported = test::RunProcess("/usr/bin/import", {"-window", "root", "png24:" + capture});
    if (!exited) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_FALSE(exited) << "the engine ended before frame " << kShot;
    ASSERT_EQ(expected.Width(), 320) << "no shot of frame " << kShot;
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // The game's window, by its size, and where it is on the screen.
    std::smatch where;
    ASSERT_TRUE(std::regex_search(tree.out, where, std::regex(R"(320x240\+(\d+)\+(\d+))"))) << tree.out;
    const int left = std::stoi(where[1]), top = std::stoi(where[2]);
    CSurface screen;
    CFile file;
    ASSERT_FALSE(file.Open(capture) || CPng().Load(screen, file));
    int wrong = 0;
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if ((uint32_t(expected.GetPixel(x, y)) & 0xFFFFFF) !=
                    (uint32_t(screen.GetPixel(left + x, top + y)) & 0xFFFFFF) &&
                wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": window " << std::hex
                              << (uint32_t(screen.GetPixel(left + x, top + y)) & 0xFFFFFF) << ", frame "
                              << (uint32_t(expected.GetPixel(x, y)) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
}

TEST_F(VelmoraGpu, UnknownRendererIsRefused) {
    const auto r = test::RunGame(test::SourcePath("tests/games/layerscene"), 1, {"-renderer", "metal"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("-renderer needs soft or gpu, not \"metal\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora
