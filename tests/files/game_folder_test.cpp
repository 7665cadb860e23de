// A Shift_JIS game in a folder whose name Shift_JIS cannot hold: it boots
// loose and packed, and writes its saves into its own save folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "files/file.h"
#include "files/native_file.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(GameFolder, ShiftJisGameInAFolderNamedOutsideShiftJis) {
    const char* const kSystemIni =
        "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nCHARSET=SJIS\nSAVEPATH=save\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n";
    const char* const kMain =
        "[lyc id=a width=4 height=2 color=0x336699]\n"
        "[lysave id=a file=shots/one]\n"
        "[file command=copy src=system.ini dst=save/copy.ini]\n"
        "[var name=f.saved system=file_exists file=copy.ini save=1]\n"
        "[var name=f.booted data=1]\n";
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "loose");
        test::CTempDir dir;
        const std::string game = dir / "jeu é";
        if (packed) {
            dir.Write("src/system.ini", kSystemIni);
            dir.Write("src/main.iet", kMain);
            std::filesystem::create_directories(game);
            auto r = test::RunProcess(test::BuiltProgram("velmora-pack"),
                                      {"create", "-v", "9", "-o", game + "/root.pfs", dir / "src"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        } else {
            dir.Write("jeu é/system.ini", kSystemIni);
            dir.Write("jeu é/main.iet", kMain);
        }
        auto r = test::RunGame(game, 3);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.Var("f.booted"), "1");
        EXPECT_EQ(r.Var("f.saved"), "1");
        EXPECT_TRUE(r.log.empty()) << r.log.front();
        EXPECT_TRUE(test::FileExists(game + "/save/shots/one.png"));
        EXPECT_TRUE(test::FileExists(game + "/save/copy.ini"));
        // Nothing beside the game folder: no save folder under a garbled name.
        EXPECT_EQ(Names(dir.Path()),
                  (packed ? std::set<std::string>{"jeu é", "src"} : std::set<std::string>{"jeu é"}));
    }
}

// A named pipe or a folder where a game file is expected fails at once: an
// open that waited for a writer would freeze the game for good.
TEST(GameFolder, PipesAndFoldersAreNoFiles) {
    test::CTempDir dir;
    std::filesystem::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    dir.Write("file", "data");
    const struct {
        const char* name;
        bool opens;
    } cases[] = {{"file", true}, {"pipe", false}, {"folder", false}, {"none", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        CFile file;
        EXPECT_EQ(!file.OpenNative(path), c.opens);
        std::string data, why;
        EXPECT_EQ(!ReadNativeFile(path, data, why), c.opens) << why;
        std::FILE* f = OpenNativeRegular(path, why);
        EXPECT_EQ(f != nullptr, c.opens) << why;
        if (f) std::fclose(f);
    }
}

}  // namespace
}  // namespace velmora
