// Runs the velmora executable headless on small game directories.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform.h"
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
    EXPECT_EQ(r.exitCode, 1);
    const std::string expected =
        "[起動エラー] " +
        OneLine("起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " +
                test::BuiltProgram("velmora") + " <OK>\nパッチファイル状況: \nホームディレクトリ: " +
                game.Path() + "\nセーブディレクトリ: " + game.Path() + "/save\n起動スクリプトパス: main.iet" +
                " (main.iet is neither in the game folder nor in its archives)\n") +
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

// Broken games and unusable options: each gets its message (a message box of
// the engine followed by what the author can change, or one line naming the
// option) and a non-zero exit, 1 for a game that cannot start and 2 for the
// command line; a save folder that cannot be made is only reported.
TEST(VelmoraRun, BrokenGamesAndBadOptionsFailWithAMessage) {
    // Files of the game folder; a name ending in '/' is a folder, in '|' a
    // named pipe (which must never block the engine). '@' in the
    // arguments and the message stands for the game folder.
    using CFiles = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, std::string> ini = {"system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n"};
    const std::pair<std::string, std::string> boot = {"main.iet", "hello\n"};
    const std::string noWindow =
        "[起動エラー] "
        "ウィンドウの生成に失敗しました。\\nデスクトップ解像度が低すぎることが原因の可能性があります。";
    struct SCase {
        CFiles files;
        std::vector<std::string> args;  // after -game @ -headless -frames 3
        int exitCode;
        std::string err;  // a part of standard error
    } cases[] = {
        // Games that cannot start.
        {{ini},
         {},
         1,
         "起動スクリプトパス: main.iet (main.iet is neither in the game folder nor in its archives)\\n\n"},
        {{ini, {"main.iet/", ""}}, {}, 1, "起動スクリプトパス: main.iet (main.iet: Is a directory)\\n\n"},
        {{ini, {"main.iet|", ""}}, {}, 1, "起動スクリプトパス: main.iet (main.iet: not a regular file)\\n\n"},
        {{{"system.ini", "[WINDOWS]\nBOOT=\n"}, boot},
         {},
         1,
         "起動スクリプトパス:  (system.ini: BOOT is empty)\\n\n"},
        {{ini, {"root.pfs", "pf9 not really an archive"}},
         {},
         1,
         "<OK>\\nパッチファイル状況: \\nホームディレクトリ: @\\nセーブディレクトリ: @\\n起動スクリプトパス: "
         "main.iet "
         "(main.iet not found: @/root.pfs is not a pack archive, or it is truncated or damaged)\\n\n"},
        {{{"system.ini/", ""}, boot}, {}, 1, "velmora: cannot read system.ini (Is a directory)\n"},
        {{{"system.ini", "[WINDOWS]\nWIDTH=-5\n"}, boot},
         {},
         1,
         noWindow + " (system.ini: WIDTH and HEIGHT must be numbers of pixels from 1 up, not -5 and 600)\n"},
        {{{"system.ini", "[WINDOWS]\nWIDTH=wide\n"}, boot},
         {},
         1,
         noWindow + " (system.ini: WIDTH and HEIGHT must be numbers of pixels from 1 up, not 0 and 600)\n"},
        // The headless desktop is 1920 x 1080: this window would have to
        // shrink, which the software renderer cannot draw.
        {{{"system.ini", "[WINDOWS]\nWIDTH=2560\nHEIGHT=1440\n"}, boot},
         {},
         1,
         "[] デスクトップ解像度が不足しているため起動できません。 (system.ini: WIDTH=2560 and HEIGHT=1440 do "
         "not fit "
         "the desktop; the window could only be 1920 x 1080)\n"},
        // The game runs; saving will report its own failures.
        {{{"system.ini", "[WINDOWS]\nSAVEPATH=save\n"}, boot, {"save", "a file"}},
         {},
         0,
         "velmora: cannot create the save folder \"@/save\" (system.ini SAVEPATH: Not a directory)\n"},
        // Options that cannot be used.
        {{ini, boot},
         {"-frames", "99999999999999999999999"},
         2,
         "velmora: -frames needs a frame count from 0 to 9223372036854775807, not "
         "\"99999999999999999999999\"\n"},
        {{ini, boot}, {"-frames", "x"}, 2, "velmora: -frames needs a frame count"},
        {{ini, boot}, {"-frames", "-5"}, 2, "velmora: -frames needs a frame count"},
        {{ini, boot}, {"-game"}, 2, "velmora: -game needs a path\n"},
        {{ini, boot},
         {"-game", "@/main.iet"},
         2,
         "cannot enter the game directory \"@/main.iet\" (Not a directory)\n"},
        {{ini, boot},
         {"-shots", "1", "-shotdir", "@/main.iet"},
         2,
         "velmora: -shotdir \"@/main.iet\" is not a folder (Not a directory)\n"},
        {{ini, boot}, {"-log", "@"}, 2, "velmora: -log \"@\" cannot be written (Is a directory)\n"},
        {{ini, boot},
         {"-dumpvars", "@/none/vars.json"},
         2,
         "velmora: -dumpvars \"@/none/vars.json\" cannot be written (no folder @/none)\n"},
        {{ini, boot}, {"-input", "@"}, 2, "velmora: -input: cannot read @ (Is a directory)\n"},
        {{ini, boot},
         {"-input", "@/none.txt"},
         2,
         "velmora: -input: cannot read @/none.txt (No such file or directory)\n"},
        {{ini, boot},
         {"-input", "/dev/null"},
         2,
         "velmora: -input: cannot read /dev/null (not a regular file)\n"},
        {{ini, boot},
         {"-input", "@/main.iet"},
         2,
         "velmora: -input: @/main.iet: line 1: expected a frame number\n"},
        {{ini, boot}, {"-input"}, 2, "velmora: -input needs a path\n"},
        {{ini, boot}, {"-audioout"}, 2, "velmora: -audioout needs a path\n"},
        {{ini, boot}, {"-audioout", "@"}, 2, "velmora: -audioout \"@\" cannot be written (Is a directory)\n"},
        {{ini, boot},
         {"-audioout", "@/none/out.wav"},
         2,
         "velmora: -audioout \"@/none/out.wav\" cannot be written (no folder @/none)\n"},
    };
    for (const auto& c : cases) {
        test::CTempDir game;
        auto expand = [&](std::string text) {
            for (size_t at = text.find('@'); at != std::string::npos;
                 at = text.find('@', at + game.Path().size()))
                text.replace(at, 1, game.Path());
            return text;
        };
        for (const auto& [name, data] : c.files) {
            if (name.back() == '/')
                std::filesystem::create_directories(game / name);
            else if (name.back() == '|')
                ASSERT_EQ(mkfifo((game / name.substr(0, name.size() - 1)).c_str(), 0600), 0);
            else
                game.Write(name, data);
        }
        std::vector<std::string> args = {"-game", game.Path(), "-headless", "-frames", "3"};
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        const auto r = test::RunProcess(test::BuiltProgram("velmora"), args);
        SCOPED_TRACE(c.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(expand(c.err)), std::string::npos) << r.err;
    }
}

// A message box without a display: one line for a log, its own lines for a
// person at a terminal, where a closing line break would only add an empty
// line.
TEST(VelmoraRun, MessageBoxesAsText) {
    const struct {
        const char* text;
        bool lineBreaks;
        const char* expected;
    } cases[] = {
        {"a\n\nb\n", false, "[c] a\\n\\nb\\n\n"},
        {"a\n\nb\n", true, "[c] a\n\nb\n"},
        {"a\nb", true, "[c] a\nb\n"},
        {"\n", true, "[c] \n"},
        {"", false, "[c] \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMessageBox("c", c.text, c.lineBreaks), c.expected) << c.text;
}

// Runs velmora with a pseudo-terminal as its standard output and error, as
// from a person's shell; returns what the terminal showed, line feeds as
// '\n', and the exit status.
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args) {
    int terminal = -1;
    const std::string program = test::BuiltProgram("velmora");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return {"forkpty failed", -1};
    std::string shown;
    char buffer[4096];
    // The terminal reports an error once the program has closed its side.
    for (ssize_t n; (n = read(terminal, buffer, sizeof(buffer))) > 0;) shown.append(buffer, size_t(n));
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(VelmoraRun, StartupFailuresOnATerminalKeepTheirLineBreaks) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\n");
    const auto [shown, status] = RunOnTerminal({"-game", game.Path(), "-headless"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(shown.find("[起動エラー] 起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\n起動スクリプトパス: main.iet (main.iet is neither"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n');
    EXPECT_NE(shown[shown.size() - 2], '\n') << "no empty line after the message";
}

}  // namespace
}  // namespace velmora
