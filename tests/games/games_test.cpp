// Whole-engine runs that need more than an expect file can say: a game
// written by the test, values that depend on the machine.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

TEST(Games, SystemVariablesAtBoot) {
    auto r = test::RunGame(test::SourcePath("tests/games/waits"), 2);
    EXPECT_EQ(r.Var("s.engineversion"), "2386");
    EXPECT_EQ(r.Var("s.savedataversion"), "1002");
    EXPECT_EQ(r.Var("s.automodewait"), "1000");
    EXPECT_EQ(r.Var("s.datapath"), test::SourcePath("tests/games/waits"));
    EXPECT_NE(r.Var("s.copyright").find("SDL"), std::string::npos);
    EXPECT_EQ(r.Var("s.builddate").size(), 24u);
}

TEST(Games, CallNativeCopiesTheResultAndHandsItBack) {
    test::CTempDir game;
    // DEBUG_MODE=1 with DEBUG_LEVEL=1 sends the failed calls' messages to r.log, which is checked
    // below.
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    // The three script lines call a method that exists, a method the NATIVE_GREET module lacks,
    // and a library path that does not exist.
    game.Write("main.iet", std::string("[callnative module=\"") + NATIVE_GREET +
                               "\" method=Greet param=world result=f.greeting]\n"
                               "[callnative module=\"" +
                               NATIVE_GREET +
                               "\" method=Missing param=x result=f.missing]\n"
                               "[callnative module=\"/no/such/library.so\" method=Greet result=f.nolib]\n");
    auto r = test::RunGame(game.Path(), 10);
    // On failure the engine's error output is printed beside the exit code.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.greeting"), "hello, world");
    // A failed call still writes its result variable, as an empty string; a variable never written
    // would read "<unset>".
    EXPECT_EQ(r.Var("f.missing"), "");
    EXPECT_EQ(r.Var("f.nolib"), "");
    // Exactly two log lines, so the call that worked logs nothing.
    ASSERT_EQ(r.log.size(), 2u);
    // rfind(prefix, 0) == 0 is a starts-with test; only the start of each message is fixed, with
    // the tag's file and line.
    EXPECT_EQ(r.log[0].rfind("main.iet(2): [callnative] callnative: ", 0), 0u) << r.log[0];
    EXPECT_EQ(r.log[1].rfind("main.iet(3): [callnative] callnative: /no/such/library.so", 0), 0u) << r.log[1];
}

TEST(Games, GetFontListsTheInstalledFamiliesAsFontconfigDoesAndUnknownOperationsAreLogged) {
    test::CTempDir game;
    game.Write("system.ini",
               "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n");
    game.Write("main.iet",
               "[var name=f.nothing system=get_everything]\n"
               "[var name=f.all system=get_font]\n"
               "[var name=f.mono system=get_font monospace=1]\n"
               "[var name=f.vertical system=get_font vertical=1]\n"
               "[var name=f.full system=fullscreen]\n"
               "[var name=f.min system=minimize]\n");
    auto r = test::RunGame(game.Path(), 3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // listed reads an engine array stored as PREFIX.size plus PREFIX.0 to PREFIX.(size-1) into a
    // set, so order does not count; for example f.all.size=2 reads f.all.0 and f.all.1.
    const auto listed = [&](const std::string& prefix) {
        std::set<std::string> names;
        // If the size variable reads "<unset>", std::stoi throws and the test fails.
        const int size = std::stoi(r.Var(prefix + ".size"));
        for (int i = 0; i < size; ++i) names.insert(r.Var(prefix + "." + std::to_string(i)));
        return names;
    };
    // fcList runs fc-list for the family field of every font matching pattern, where ":" matches
    // all fonts, and turns its output into the same kind of set.
    const auto fcList = [](const std::string& pattern) {
        std::set<std::string> names;
        std::istringstream lines(test::RunProcess("/usr/bin/fc-list", {pattern, "family"}).out);
        for (std::string line; std::getline(lines, line);) {
            // A family with several names lists them separated by commas.
            std::istringstream parts(line);
            for (std::string name; std::getline(parts, name, ',');)
                if (!name.empty()) names.insert(name);
        }
        return names;
    };
    const std::set<std::string> all = listed("f.all");
    // The expected list is the machine's own fontconfig answer, so the test follows whatever fonts
    // are installed, and IPAGothic must be one of them.
    EXPECT_EQ(all, fcList(":"));
    EXPECT_TRUE(all.count("IPAGothic"));
    const std::set<std::string> mono = listed("f.mono");
    EXPECT_EQ(mono, fcList(":spacing=mono"));
    EXPECT_TRUE(mono.count("DejaVu Sans Mono"));
    // DejaVu Sans is proportional, so a correct monospace filter leaves it out while keeping
    // DejaVu Sans Mono.
    EXPECT_FALSE(mono.count("DejaVu Sans"));
    EXPECT_EQ(r.Var("f.vertical.size"), "0");  // no vertical-writing variants here
    EXPECT_EQ(r.Var("f.full"), "0");
    EXPECT_EQ(r.Var("f.min"), "0");
    // An operation of no one's writes nothing; at level 3 the log says so.
    EXPECT_EQ(r.Var("f.nothing"), "<unset>");
    EXPECT_TRUE(
        r.LogHas("main.iet(1): [var] systemパラメータの値が不明なため、何もしません。(get_everything)"));
}

// A font file that is there but FreeType cannot read (Debian's DejaVu Sans
// cut in half, bytes that are no font, an empty file) is named in the log
// with FreeType's reason, at the tag that asked for it, once; the text
// still shows in an installed face.
TEST(Games, DamagedFontFilesAreLoggedAndTheTextFallsBack) {
    const std::string dejavu = test::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // A reference font under 1000 bytes, or none at all, means the package is missing, and the
    // test stops here.
    ASSERT_GT(dejavu.size(), 1000u) << "fonts-dejavu-core is not installed";
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=160\nHEIGHT=80\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n");
    // Half of a real font, so FreeType sees a valid start but truncated tables.
    game.Write("cut.ttf", dejavu.substr(0, dejavu.size() / 2));
    // 4000 bytes of one repeated value, with no font header.
    game.Write("garbage.ttf", std::string(4000, '\x5A'));
    game.Write("empty.ttf", "");
    game.Write("main.iet",
               "[fontdefault face=cut.ttf size=16 left=4 top=4 width=150 height=56]\n"
               "[chgmsg id=msg]\n"
               "[print data=\"ab\"]\n"
               "[print data=\"cd\"]\n"
               "[font face=garbage.ttf]\n"
               "[print data=\"ef\"]\n"
               "[font face=empty.ttf]\n"
               "[print data=\"gh\"]\n"
               "[var name=f.done data=1]\n");
    auto r = test::RunGame(game.Path(), 3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.done"), "1");
    // Every damaged file must produce this message, followed by "(FILE: REASON".
    const std::string fallback = "フォントファイルが使えないため、ほかのフォントで表示します。";
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"cut.ttf", "FreeType: "},
        {"garbage.ttf", "FreeType: unknown file format"},
        {"empty.ttf", "the file is empty"},
    };
    // cut.ttf is used by two prints yet must appear in exactly one line, and that line must start
    // with "main.iet(" so it names the tag.
    for (const auto& c : cases) {
        int lines = 0;
        for (const std::string& line : r.log)
            if (line.find(fallback + "(" + c.file + ": ") != std::string::npos) {
                ++lines;
                EXPECT_NE(line.find(c.why), std::string::npos) << line;
                EXPECT_EQ(line.rfind("main.iet(", 0), 0u) << line;
            }
        EXPECT_EQ(lines, 1) << c.file << "\n" << testing::PrintToString(r.log);
    }
}

}  // namespace
}  // namespace velmora
