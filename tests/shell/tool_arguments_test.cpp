// The authors' tools given a folder, a missing file or a device where they
// read or write a file: a message naming the path and the reason, exit 1,
// never a signal, and no output left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace velmora {
namespace {

TEST(ToolArguments, PathsThatAreNoFilesGetAMessageAndExitOne) {
    test::CTempDir dir;
    dir.Write("game/system.ini", "[WINDOWS]\n");
    dir.Write("game/main.iet", "hello\n");
    std::filesystem::create_directories(dir / "folder");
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
    auto expand = [&](std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.Path().size()))
            text.replace(at, 1, dir.Path());
        return text;
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        const auto r = test::RunProcess(test::BuiltProgram(c.tool), args);
        SCOPED_TRACE(std::string(c.tool) + " " + c.args.front() + ": " + c.err);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(expand(c.err)), std::string::npos) << r.err;
        EXPECT_FALSE(test::FileExists(dir / "out"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    }
}

}  // namespace
}  // namespace velmora
