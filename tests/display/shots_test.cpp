// Headless pictures: -shots writes the screen after each listed frame.
#include <gtest/gtest.h>

#include "files/file.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Runs the built program headless on a 64 x 48 game whose script holds only a comment. It draws
// one frame with the shot list "0", which must produce frame-00000.png and no file for frame 1.
TEST(Shots, ListedFramesAreWrittenAsPng) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\n");
    game.Write("main.iet", ";nothing to show\n");
    const std::string dir = game / "shots";
    const auto run =
        test::RunProcess(test::BuiltProgram("velmora"),
                         {"-game", game.Path(), "-headless", "-frames", "1", "-shots", "0", "-shotdir", dir});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    CFile file;
    // Open and Load return false on success.
    ASSERT_FALSE(file.Open(dir + "/frame-00000.png"));
    CSurface shot;
    ASSERT_FALSE(CPng().Load(shot, file));
    EXPECT_EQ(shot.Width(), 64);
    EXPECT_EQ(shot.Height(), 48);
    EXPECT_EQ(shot.PixelBits(), ISurface::PIXEL_BITS_24);
    // Nothing is drawn, so the saved screen is opaque black.
    EXPECT_EQ(shot.GetPixel(10, 10), 0xFF000000);  // a cleared screen
    EXPECT_FALSE(test::FileExists(dir + "/frame-00001.png"));
}

// Each argument set must exit with code 2 and mention -shots in its error output. The sets cover a
// list with an empty entry, a negative frame, and a list given without -shotdir.
TEST(Shots, BadListsAreRefused) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-shots", "1,,2", "-shotdir", "x"},
                                                 {"-shots", "-1", "-shotdir", "x"},
                                                 {"-shots", "3"}}) {
        std::vector<std::string> all = {"-headless", "-frames", "1"};
        all.insert(all.end(), args.begin(), args.end());
        const auto run = test::RunProcess(test::BuiltProgram("velmora"), all);
        // args[1] is the list value, printed when a case fails.
        EXPECT_EQ(run.exitCode, 2) << args[1];
        EXPECT_NE(run.err.find("-shots"), std::string::npos);
    }
}

}  // namespace
}  // namespace velmora
