// The engine headless with -renderer gpu (a hidden window under Xvfb) draws
// the pictures it draws with -renderer soft.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "files/file.h"
#include "gpu_fixture.h"
#include "graphics/png.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class VelmoraGpu : public test::CGpuFixture {};

TEST_F(VelmoraGpu, HeadlessGpuShotsMatchTheSoftwareRenderer) {
    const std::string game = test::SourcePath("tests/games/layerscene");
    test::CTempDir soft, gpu;
    for (const auto& [renderer, dir] : {std::pair{"soft", &soft}, std::pair{"gpu", &gpu}}) {
        const auto r =
            test::RunGame(game, 31, {"-renderer", renderer, "-shots", "12,30", "-shotdir", dir->Path()});
        ASSERT_EQ(r.exitCode, 0) << renderer << ": " << r.err;
    }
    for (const char* frame : {"00012", "00030"}) {
        CSurface a, b;
        CFile fa, fb;
        const std::string name = std::string("/frame-") + frame + ".png";
        ASSERT_FALSE(fa.Open(soft / name.substr(1)));
        ASSERT_FALSE(fb.Open(gpu / name.substr(1)));
        ASSERT_FALSE(CPng().Load(a, fa));
        ASSERT_FALSE(CPng().Load(b, fb));
        ASSERT_EQ(a.Width(), b.Width());
        ASSERT_EQ(a.Height(), b.Height());
        int largest = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) {
                // The mirrored arrow is resampled: the software renderer samples
                // half a source pixel off the pixel centres (its colour edge moves).
                if (x >= 40 && x < 56 && y < 8) continue;
                const uint32_t p = uint32_t(a.GetPixel(x, y)), q = uint32_t(b.GetPixel(x, y));
                for (int c = 0; c < 24; c += 8)
                    largest = std::max(largest, std::abs(int((p >> c) & 255) - int((q >> c) & 255)));
            }
        std::printf("layerscene frame %s: largest difference %d\n", frame, largest);
        EXPECT_LE(largest, 2) << frame;
    }
}

TEST_F(VelmoraGpu, AWindowShowingTextClosesCleanly) {
    // The glyph cache's atlas pages are GPU textures: they must go before
    // the GL context does.
    const auto r = test::RunProcess(test::BuiltProgram("velmora"),
                                    {"-game", test::SourcePath("tests/games/messages"), "-frames", "10"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(VelmoraGpu, UnknownRendererIsRefused) {
    const auto r = test::RunGame(test::SourcePath("tests/games/layerscene"), 1, {"-renderer", "metal"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("-renderer needs soft or gpu, not \"metal\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora
