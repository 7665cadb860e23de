// Runs the velmora executable headless on small game directories.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velmora {
namespace {

std::string OneLine(std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

TEST(VelmoraRun, RunsFramesAndExits) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
    game.Write("main.iet", "hello\n");
    auto r = test::RunProcess(test::BuiltProgram("velmora"), {"-game", game.Path(), "-headless", "-frames", "10"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(VelmoraRun, MissingBootScriptShowsTheBootFailure) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nSAVEPATH=save\n");
    game.Write("root.pfs.001", "");
    auto r = test::RunProcess(test::BuiltProgram("velmora"), {"-game", game.Path(), "-headless", "-frames", "10"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string expected =
        "[起動エラー] " + OneLine("起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " +
                                  test::BuiltProgram("velmora") + " <OK>\nパッチファイル状況: \nホームディレクトリ: " +
                                  game.Path() + "\nセーブディレクトリ: " + game.Path() +
                                  "/save\n起動スクリプトパス: main.iet\n") +
        "\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(test::FileExists(game / "save"));

    // With root.pfs present it becomes the main pack path, and its patches are listed.
    game.Write("root.pfs", "");
    r = test::RunProcess(test::BuiltProgram("velmora"), {"-game", game.Path(), "-headless"});
    EXPECT_NE(r.err.find("パックファイルパス: " + game.Path() + "/root.pfs <OK>\\nパッチファイル状況: 1 \\n"),
              std::string::npos)
        << r.err;
}

TEST(VelmoraRun, ScreenSaverModes) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=My Saver\n");
    game.Write("main.iet", "");
    auto preview = test::RunProcess(test::BuiltProgram("velmora"), {"-game", game.Path(), "-headless", "-p"});
    EXPECT_EQ(preview.exitCode, 0);
    EXPECT_EQ(preview.err, "");
    auto config = test::RunProcess(test::BuiltProgram("velmora"), {"-game", game.Path(), "-headless"});
    EXPECT_EQ(config.exitCode, 0);
    EXPECT_EQ(config.err, "[] My Saver\n");
    auto run = test::RunProcess(test::BuiltProgram("velmora"),
                                {"-game", game.Path(), "-headless", "-s", "-frames", "3"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

TEST(VelmoraRun, RejectsABadFrameCount) {
    test::CTempDir game;
    auto r = test::RunProcess(test::BuiltProgram("velmora"), {"-game", game.Path(), "-headless", "-frames", "x"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("-frames"), std::string::npos);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(VelmoraRun, SoftwareRendererNeedsTheWholeSize) {
    test::CTempDir game;
    // The headless desktop is 1920 x 1080: this window would have to shrink.
    game.Write("system.ini", "[WINDOWS]\nWIDTH=2560\nHEIGHT=1440\n");
    game.Write("main.iet", "");
    auto r = test::RunProcess(test::BuiltProgram("velmora"), {"-game", game.Path(), "-headless", "-frames", "3"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "[] デスクトップ解像度が不足しているため起動できません。\n");
}

}  // namespace
}  // namespace velmora
