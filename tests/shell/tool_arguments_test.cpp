// The command lines of the engine and the authors' tools: the usage and the
// version on standard output, wrong usage in one line; and paths that are no
// files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/standard_options.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// --help, -h and --version are answered before anything else runs, on
// standard output with exit 0, wherever they stand; an unknown option of
// our own is one line on standard error naming it, with the hint, exit 2.
TEST(ToolArguments, EveryProgramAnswersHelpVersionAndUnknownOptionsAlike) {
    // One temporary folder serves every program, and the arguments point into it, so any work that
    // started would leave something there for the final emptiness check to catch.
    test::CTempDir dir;
    const struct {
        const char* program;
        const char* usage;                // a part of the usage text
        std::vector<std::string> before;  // arguments that would otherwise start work
    } programs[] = {
        {"velmora", "-game DIR", {"-game", dir.Path(), "-headless"}},
        {"velmora-pack", "velmora-pack create", {"create", "-v", "0", "-o", dir / "out.pfs", dir.Path()}},
        {"velmora-script", "velmora-script [-charset sjis|utf8] lint DIR", {"lint", dir.Path()}},
        {"velmora-font",
         "FACE_SIZE.rft",
         {"-v", "1", "-s", "12", "-o", dir / "out.rft", "--family", "IPAGothic"}},
        {"velmora-mja", "velmora-mja create", {"create", "-o", dir / "out.mja", dir.Path()}},
        {"velmora-monitor", "--timeout SECONDS", {"--timeout", "1"}},
    };
    // Help is asked after the arguments that would start work, the version before them, and the
    // unknown option after them, so where an option stands cannot change the result.
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        const std::string program = test::BuiltProgram(p.program);
        for (const char* option : {"--help", "-h"}) {
            std::vector<std::string> args = p.before;
            args.push_back(option);
            // Help goes only to standard output with exit 0, and shows the usage line, the
            // program's own usage and a mention of --version.
            const auto help = test::RunProcess(program, args);
            EXPECT_EQ(help.exitCode, 0) << option;
            EXPECT_NE(help.out.find("usage:"), std::string::npos) << help.out;
            EXPECT_NE(help.out.find(p.usage), std::string::npos) << help.out;
            EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
            EXPECT_EQ(help.err, "");
        }
        auto args = p.before;
        args.insert(args.begin(), "--version");
        const auto version = test::RunProcess(program, args);
        EXPECT_EQ(version.exitCode, 0);
        // The version line is the program's name, one space and the shared version, with nothing
        // on standard error.
        EXPECT_EQ(version.out, std::string(p.program) + " " + VelmoraVersion() + "\n");
        EXPECT_EQ(version.err, "");

        args = p.before;
        args.push_back("--frobnicate");
        // --frobnicate is an option none of the programs knows; its message must be exactly one
        // line on standard error, with exit 2.
        const auto unknown = test::RunProcess(program, args);
        EXPECT_EQ(unknown.exitCode, 2);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err,
                  std::string(p.program) + ": unknown option --frobnicate (see " + p.program + " --help)\n");
    }
    // Nothing was started: no output, no save folder, no archive.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // The version is the project's: three numbers.
    EXPECT_EQ(std::count(VelmoraVersion(), VelmoraVersion() + std::strlen(VelmoraVersion()), '.'), 2);
}

// Each tool must name the path and why it cannot be used: a folder, a missing file, /dev/null or a
// pipe where a file is read, and a folder or a missing parent where one is written.
TEST(ToolArguments, PathsThatAreNoFilesGetAMessageAndExitOne) {
    test::CTempDir dir;
    dir.Write("game/system.ini", "[WINDOWS]\n");
    dir.Write("game/main.iet", "hello\n");
    std::filesystem::create_directories(dir / "folder");
    // A named pipe, which the tools must refuse as not a regular file.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // '@' stands for the temporary folder; nothing may appear at @/out.
    struct SCase {
        const char* tool;
        std::vector<std::string> args;
        std::string err;  // a part of standard error
    } cases[] = {
        {"velmora-script", {"dump", "@/folder"}, "velmora-script: cannot read @/folder (Is a directory)\n"},
        {"velmora-script",
         {"dump", "@/none.iet"},
         "velmora-script: cannot read @/none.iet (No such file or directory)\n"},
        {"velmora-script",
         {"dump", "/dev/null"},
         "velmora-script: cannot read /dev/null (not a regular file)\n"},
        {"velmora-script", {"dump", "@/pipe"}, "velmora-script: cannot read @/pipe (not a regular file)\n"},
        {"velmora-script",
         {"compile", "@/folder", "@/out"},
         "velmora-script: cannot read @/folder (Is a directory)\n"},
        {"velmora-script",
         {"compile", "@/game/main.iet", "@/folder"},
         "velmora-script: cannot write @/folder"},
        {"velmora-font",
         {"-v", "1", "-s", "12", "-o", "@/out", "@/folder"},
         "velmora-font: cannot read @/folder (Is a directory)\n"},
        {"velmora-font",
         {"-v", "1", "-s", "12", "-o", "@/out", "@/none.ttf"},
         "velmora-font: cannot read @/none.ttf (No such file or directory)\n"},
        {"velmora-pack", {"list", "@/folder"}, "velmora-pack: cannot open @/folder (Is a directory)\n"},
        {"velmora-pack",
         {"verify", "@/none.pfs"},
         "velmora-pack: cannot open @/none.pfs (No such file or directory)\n"},
        {"velmora-pack",
         {"extract", "@/folder", "@/out"},
         "velmora-pack: cannot open @/folder (Is a directory)\n"},
        {"velmora-pack",
         {"create", "-v", "0", "-o", "@/folder", "@/game"},
         "velmora-pack: cannot write @/folder (Is a directory)\n"},
        {"velmora-pack",
         {"create", "-v", "0", "-o", "@/none/out.pfs", "@/game"},
         "velmora-pack: cannot write @/none/out.pfs (No such file or directory)\n"},
        {"velmora-pack",
         {"create", "-v", "0", "-o", "@/out", "--append-to", "@/folder", "@/game"},
         "velmora-pack: cannot read the executable @/folder\n"},
        {"velmora-pack",
         {"create", "-v", "0", "-o", "@/out", "--append-to", "@/pipe", "@/game"},
         "velmora-pack: cannot read the executable @/pipe\n"},
        {"velmora-pack",
         {"create", "-v", "0", "-o", "@/out", "@/game/main.iet"},
         "velmora-pack: @/game/main.iet is not a directory\n"},
    };
    // Replaces each '@' by the folder path; the next search starts after the inserted path, so an
    // '@' inside the path itself is not replaced again. With the path /t, "@/a @/b" becomes "/t/a
    // /t/b".
    auto expand = [&](std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.Path().size()))
            text.replace(at, 1, dir.Path());
        return text;
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        // Each tool gets its arguments with the folder filled in, and its messages name the paths
        // as they were given.
        const auto r = test::RunProcess(test::BuiltProgram(c.tool), args);
        SCOPED_TRACE(std::string(c.tool) + " " + c.args.front() + ": " + c.err);
        // Every path problem exits 1, unlike command-line misuse, which exits 2.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // The expected text only has to appear within standard error, so a message like cannot
        // write @/folder is checked up to the path, and its reason may vary.
        EXPECT_NE(r.err.find(expand(c.err)), std::string::npos) << r.err;
        // No case may leave an output at @/out or put anything into the folder, even where a later
        // step would have written there.
        EXPECT_FALSE(test::FileExists(dir / "out"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    }
}

}  // namespace
}  // namespace velmora
