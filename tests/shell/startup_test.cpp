/*
 * Table tests for the start-up helpers: the command-line parser, system.ini loading, the choice of
 * main pack, game directory and save folder, save folder creation, and the boot failure message.
 * Each helper is called directly on inputs built in a temporary directory, and no engine is run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/charset.h"
#include "shell/command_line.h"
#include "shell/configuration.h"
#include "shell/startup.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using CArgs = std::map<std::string, std::string>;

TEST(CommandLine, Table) {
    // Options start with '-' and take the next argument as their value unless it is also an
    // option; other arguments are keyed by position from "0"; a repeated option keeps its last
    // value.
    const std::pair<std::vector<std::string>, CArgs> cases[] = {
        {{}, {}},
        {{"-fsr", "-s"}, {{"fsr", ""}, {"s", ""}}},
        {{"save1", "a b"}, {{"0", "save1"}, {"1", "a b"}}},
        {{"-game", "/abs/dir", "-headless"}, {{"game", "/abs/dir"}, {"headless", ""}}},
        {{"/abs/path"}, {{"0", "/abs/path"}}},
        {{"-fsr", "/s"}, {{"fsr", "/s"}}},  // only '-' starts an option here
        {{"-x", "1", "-x", "2"}, {{"x", "2"}}},
        {{"a", "-o", "v", "b"}, {{"0", "a"}, {"o", "v"}, {"1", "b"}}},
        {{"-P"}, {{"P", ""}}},
        {{"-o", ""}, {{"o", ""}}},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(ParseCommandLine(args), expected);
}

struct SConfigCase {
    const char* ini;
    const char* variable;
    const char* expected;  // integers and booleans as decimal text
};

// Renders the named field as text so one table holds every kind of field; an unknown name returns
// text no case expects, which fails that case.
std::string Read(const SGameConfig& config, const std::string& name) {
    if (name == "charset") return std::to_string(config.charset);
    if (name == "ini.Boot") return config.boot;
    if (name == "ini.Width") return std::to_string(config.width);
    if (name == "ini.Height") return std::to_string(config.height);
    if (name == "ini.SavePathCSIDL") return std::to_string(config.savePathCsidl);
    if (name == "ini.Frameless") return config.frameless ? "1" : "0";
    if (name == "ini.SideCut") return config.sideCut ? "1" : "0";
    return "unknown field " + name;
}

TEST(Configuration, Table) {
    // Missing keys give 800 x 600, main.iet and -1. An empty WIDTH keeps the default, but an empty
    // BOOT stays empty. FRAMELESS is read as a number, so true gives 0 and 2 gives 1.
    const SConfigCase cases[] = {
        {"", "ini.Width", "800"},
        {"", "ini.Height", "600"},
        {"", "ini.Boot", "main.iet"},
        {"", "ini.SavePathCSIDL", "-1"},
        {"[WINDOWS]\nWIDTH=\n", "ini.Width", "800"},
        {"[WINDOWS]\nWIDTH=1280\n", "ini.Width", "1280"},
        {"[WINDOWS]\nBOOT=\n", "ini.Boot", ""},
        {"[WINDOWS]\nBOOT=start.iet\n", "ini.Boot", "start.iet"},
        {"[WINDOWS]\nFRAMELESS=true\n", "ini.Frameless", "0"},
        {"[WINDOWS]\nFRAMELESS=2\n", "ini.Frameless", "1"},
        {"[WINDOWS]\nSIDECUT=1\n", "ini.SideCut", "1"},
        {"WIDTH=1024\n[WINDOWS]\n", "ini.Width", "800"},
        {"[WINDOWS]\nWIDTH=1024\n[WINDOWS]\nHEIGHT=10\n", "ini.Width", "800"},
        {"[windows]\nWIDTH=1024\n", "ini.Width", "800"},
        {"", "charset", "2"},
        {"[WINDOWS]\nCHARSET=\n", "charset", "2"},
        {"[WINDOWS]\nCHARSET=utf-8\n", "charset", "2"},
        {"[WINDOWS]\nCHARSET=UTF-8\n", "charset", "2"},
        {"[WINDOWS]\nCHARSET=SJIS\n", "charset", "0"},
        {"[WINDOWS]\nCHARSET=Shift_JIS\n", "charset", "0"},
        {"[WINDOWS]\nCHARSET=UTF8\n", "charset", "0"},
    };
    // WIDTH is expected to stay 800 when it comes before any section, sits in a lower-case
    // section, or sits in a [WINDOWS] followed by a second one. Only the hyphenated UTF-8
    // spelling, in either case, gives the default charset.
    for (const auto& c : cases) {
        std::string text = c.ini;
        EXPECT_EQ(Read(LoadConfiguration(&text), c.variable), c.expected) << c.ini << " / " << c.variable;
    }
    // With no text at all, the defaults still apply.
    EXPECT_EQ(LoadConfiguration(nullptr).boot, "main.iet");
}

TEST(MainPackPath, Probes) {
    test::CTempDir dir;
    const std::string exe = dir / "bin/game.exe";
    dir.Write("bin/game.exe", "x");
    EXPECT_EQ(ChooseMainPackPath(exe, dir.Path()), exe);  // neither archive: the executable itself
    dir.Write("root.pfs", "x");
    EXPECT_EQ(ChooseMainPackPath(exe, dir.Path()), dir / "root.pfs");
    // The archive named after the executable's stem, game.pfs for game.exe, is the one chosen.
    dir.Write("game.pfs", "x");
    EXPECT_EQ(ChooseMainPackPath(exe, dir.Path()), dir / "game.pfs");  // wins over root.pfs
}

TEST(GameDirectory, OptionExecutableDirectoryOrCurrent) {
    test::CTempDir dir;
    dir.Write("bin/velmora", "x");
    // The -game directory loses its trailing slash; without it, the executable's folder is chosen
    // only once it holds system.ini.
    EXPECT_EQ(ChooseGameDirectory(dir / "g/", dir / "bin/velmora"), dir / "g");
    EXPECT_NE(ChooseGameDirectory("", dir / "bin/velmora"), dir / "bin");
    dir.Write("bin/system.ini", "");
    EXPECT_EQ(ChooseGameDirectory("", dir / "bin/velmora"), dir / "bin");
}

TEST(SaveDataPath, ResolvedAndCreated) {
    test::CTempDir dir;
    // An empty SAVEPATH with CSIDL -1 is the game folder itself, and a relative one is joined to
    // it; the 0x1A case roots the path under XDG_DATA_HOME, with backslashes becoming folders.
    EXPECT_EQ(ResolveSaveDataPath(dir.Path(), "", -1, CHARSET_UTF8), dir.Path());
    EXPECT_EQ(ResolveSaveDataPath(dir.Path(), "save", -1, CHARSET_UTF8), dir / "save");
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    EXPECT_EQ(ResolveSaveDataPath(dir.Path(), "Studio\\Game", 0x1A, CHARSET_UTF8), dir / "xdg/Studio/Game");
    // Only SAVEPATH is in the engine charset ("表" in Shift_JIS, its trail byte
    // a backslash); the game folder keeps a name Shift_JIS cannot hold.
    EXPECT_EQ(ResolveSaveDataPath(dir / "jeu é", "\x95\x5C\\save", -1, CHARSET_SJIS), dir / "jeu é/表/save");

    // Both separators split folders, so this path is three levels deep.
    const std::string nested = ResolveSaveDataPath(dir.Path(), "save\\deep/er", -1, CHARSET_UTF8);
    std::string why;
    // Success returns false; the folders are made, and the probe file named dummy is not left
    // behind.
    EXPECT_FALSE(CreateSaveDirectory(nested, why)) << why;
    EXPECT_TRUE(test::FileExists(dir / "save/deep/er"));
    EXPECT_FALSE(test::FileExists(dir / "save/deep/er/dummy"));
    // A file of the probe's name belongs to the player.
    dir.Write("save/deep/er/dummy", "mine");
    EXPECT_FALSE(CreateSaveDirectory(nested, why)) << why;
    EXPECT_EQ(test::ReadFile(dir / "save/deep/er/dummy"), "mine");
    // A file where a folder must go.
    EXPECT_TRUE(CreateSaveDirectory(dir / "save/deep/er/dummy/x", why));
    EXPECT_EQ(why, "Not a directory");
}

TEST(BootFailureMessage, ListsPathsAndPatches) {
    test::CTempDir dir;
    const std::string pack = dir / "root.pfs";
    // Patch files are the pack's name plus a numbered suffix; each one found is listed and
    // followed by a space.
    dir.Write("root.pfs.000", "");
    dir.Write("root.pfs.002", "");
    std::filesystem::create_directories(dir / "root.pfs.001");  // a folder is no patch
    // With no pack file the path is marked <NG>, and an empty reason adds nothing after the script
    // path.
    EXPECT_EQ(BuildBootFailureMessage(pack, "/g", "/s", "main.iet", ""),
              "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + pack +
                  " <NG>\nパッチファイル状況: 0 2 \nホームディレクトリ: /g\nセーブディレクトリ: /s\n"
                  "起動スクリプトパス: main.iet\n");
    dir.Write("root.pfs", "");
    // The reason follows the script's path on its line.
    EXPECT_NE(BuildBootFailureMessage(pack, "/g", "/s", "main.iet", "why").find(" <OK>\n"),
              std::string::npos);
    EXPECT_TRUE(BuildBootFailureMessage(pack, "/g", "/s", "main.iet", "why").ends_with("main.iet (why)\n"));
}

}  // namespace
}  // namespace velmora
