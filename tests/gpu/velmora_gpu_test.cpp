// The engine headless with -renderer gpu (a hidden window under Xvfb) draws
// the pictures it draws with -renderer soft.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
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

TEST_F(VelmoraGpu, UnknownRendererIsRefused) {
    const auto r = test::RunGame(test::SourcePath("tests/games/layerscene"), 1, {"-renderer", "metal"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("-renderer needs soft or gpu, not \"metal\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora
