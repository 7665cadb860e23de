// velmora-mja: the movies it makes play in the engine's reader (frames in
// name order, JPEG frames kept as they are, masks as alpha), its list shows
// them, and mismatched or unusable inputs and wrong usage are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/file.h"
#include "movie_media.h"
#include "support/test_support.h"
#include "video/mja_file.h"

namespace velmora {
namespace {

// Runs the built velmora-mja and returns its exit code and captured output.
test::SProcessResult Mja(const std::vector<std::string>& args) {
    return test::RunProcess(test::BuiltProgram("velmora-mja"), args);
}

TEST(MjaTool, MakesMoviesThatTheEngineReadsAndListsThem) {
    test::CTempDir dir;
    // Three 16 x 8 PNG frames, and three mask frames of grey 0, 128 and 255.
    test::WriteFrames(dir / "frames", 3, 16, 8);
    test::WriteMaskFrames(dir / "masks", {0, 128, 255}, 16, 8);
    // A JPEG frame among the PNG ones is stored as it is.
    const std::string jpeg =
        test::ReadFile(test::SourcePath("tests/fuzz/corpus/mja_fuzz/two.mja")).substr(12, 632);
    dir.Write("frames/frame-0003.jpg", jpeg);
    std::filesystem::create_directories(dir / "masks");
    // Copying a mask keeps four masks for four frames, so the size is the only mismatch reported.
    std::filesystem::copy_file(dir / "masks/frame-0002.png", dir / "masks/frame-0003.png");
    auto made = Mja({"create", "-r", "12", "--alpha", dir / "masks", "-o", dir / "m.mja", dir / "frames"});
    // The JPEG frame is 8 x 8: the tool names it.
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.err.find("frame-0003.jpg is 8 x 8, the first frame 16 x 8"), std::string::npos)
        << made.err;
    // A refused create leaves no movie file behind.
    EXPECT_FALSE(test::FileExists(dir / "m.mja"));
    // Taking out the extra frame and mask leaves three matching pairs for the second run.
    std::filesystem::remove(dir / "frames/frame-0003.jpg");
    std::filesystem::remove(dir / "masks/frame-0003.png");

    made = Mja({"create", "-r", "12", "--alpha", dir / "masks", "-o", dir / "m.mja", dir / "frames"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    CFile file;
    // OpenNative and Read return false on success; why holds the reason on failure.
    ASSERT_FALSE(file.OpenNative(dir / "m.mja"));
    CMjaIndex index;
    std::string why;
    ASSERT_FALSE(index.Read(file, why)) << why;
    // The -r 12 rate and the --alpha masks are stored in the index the engine reads.
    EXPECT_EQ(index.FrameRate(), 12u);
    EXPECT_TRUE(index.HasMask());
    EXPECT_EQ(index.Frames().size(), 3u);

    const auto list = Mja({"list", dir / "m.mja"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // rfind at position 0 checks that the listing starts with the rate, the mask flag, the frame
    // count and the start of the first frame's tab-separated line.
    EXPECT_EQ(list.out.rfind("rate 12\nmasks yes\nframes 3\n0\t12\t", 0), 0u) << list.out;
    // The frame size appears in each frame's line, here the line before frame 2's.
    EXPECT_NE(list.out.find("\t16x8\n2\t"), std::string::npos) << list.out;

    // A movie cut short is no movie the engine plays.
    dir.Write("cut.mja", test::ReadFile(dir / "m.mja").substr(0, 100));
    const auto cut = Mja({"list", dir / "cut.mja"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.err.find("the image runs past the end of the file"), std::string::npos) << cut.err;
}

// Exit 2 marks wrong usage, exit 1 inputs that cannot be used; each case also gives a fragment of
// its stderr.
TEST(MjaTool, RefusesWrongUsageAndUnusableInputs) {
    test::CTempDir dir;
    test::WriteFrames(dir / "frames", 2, 16, 8);
    // One mask frame for two picture frames, for the mask count case.
    test::WriteMaskFrames(dir / "masks", {0}, 16, 8);
    // notes holds no picture file at all, and broken holds a .png that is no picture.
    dir.Write("notes/readme.txt", "no pictures here");
    dir.Write("broken/frame.png", "not a picture");
    const struct {
        std::vector<std::string> args;
        int exit;
        const char* message;
    } cases[] = {
        {{}, 2, "usage:"},
        {{"pack"}, 2, "unknown command pack"},
        {{"create", dir / "frames"}, 2, "create needs -o MOVIE"},
        {{"create", "-r", "0", "-o", dir / "m.mja", dir / "frames"},
         2,
         "-r takes a frame rate from 1 to 1000"},
        {{"create", "-q", "101", "-o", dir / "m.mja", dir / "frames"}, 2, "-q takes a quality from 1 to 100"},
        {{"create", "-o", dir / "m.mja", dir / "nowhere"}, 1, "is no folder that can be read"},
        {{"create", "-o", dir / "m.mja", dir / "notes"}, 1, "holds no .png, .jpg or .jpeg frames"},
        {{"create", "-o", dir / "m.mja", dir / "broken"}, 1, "is no PNG or JPEG picture that can be read"},
        {{"create", "--alpha", dir / "masks", "-o", dir / "m.mja", dir / "frames"},
         1,
         "holds 1 mask frames for 2"},
        {{"list", dir / "frames/frame-0000.png"}, 1, "no MJA signature"},
    };
    // The expected message is printed when the exit code is wrong, and stderr when the message is
    // missing.
    for (const auto& c : cases) {
        const auto r = Mja(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Help goes to stdout with exit 0.
    const auto help = Mja({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("velmora-mja create"), std::string::npos);
}

}  // namespace
}  // namespace velmora
