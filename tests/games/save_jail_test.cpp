// Scripts write only into the save folder: lysave, save and the file tag's
// copy and delete refuse every path that leaves it (load reads nothing
// outside it either, and says it would have read), name it in the log, and
// touch nothing outside. A save without a file name is an error too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Every file below dir, relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(dir).generic_string());
    return files;
}

TEST(SaveJail, WritesThatLeaveTheSaveFolderAreRefused) {
    test::CTempDir dir;
    const std::string outside = dir / "outside";
    std::string outsideBackslashed = outside;  // lysave names its file with the engine's separators
    std::replace(outsideBackslashed.begin(), outsideBackslashed.end(), '/', '\\');
    const char* const kNote = ": セーブフォルダーの外には書き込めません)";
    const char* const kReadNote = ": セーブフォルダーの外からは読み込めません)";
    // The tag, and the end of its log line after "[tag] " (empty: written).
    // Scripts escape a backslash with another.
    const std::pair<std::string, std::string> cases[] = {
        {"[lysave id=a file=kept\\\\in]", ""},
        {"[lysave id=a file=../x1]", "指定されたファイルが開けません。(..\\x1.png" + std::string(kNote)},
        {"[lysave id=a file=..\\\\..\\\\x2]",
         "指定されたファイルが開けません。(..\\..\\x2.png" + std::string(kNote)},
        {"[lysave id=a file=kept/../../x3]",
         "指定されたファイルが開けません。(kept\\..\\..\\x3.png" + std::string(kNote)},
        {"[lysave id=a file=\"" + outside + "/x4\"]",
         "指定されたファイルが開けません。(" + outsideBackslashed + "\\x4.png" + kNote},
        {"[lysave id=a file=C:\\\\x5]", "指定されたファイルが開けません。(C:\\x5.png" + std::string(kNote)},
        {"[file command=copy src=system.ini dst=save\\\\copy.ini]", ""},
        {"[file command=copy src=system.ini dst=x6.ini]",
         "書き込み先ファイルが作成できません。(x6.ini" + std::string(kNote)},
        {"[file command=copy src=system.ini dst=save/../../x7.ini]",
         "書き込み先ファイルが作成できません。(save/../../x7.ini" + std::string(kNote)},
        {"[file command=copy src=system.ini dst=\"" + outside + "/x8.ini\"]",
         "書き込み先ファイルが作成できません。(" + outside + "/x8.ini" + kNote},
        {"[file command=delete target=main.iet]", "ファイルを削除できません。(main.iet" + std::string(kNote)},
        {"[file command=delete target=save\\\\..\\\\system.ini]",
         "ファイルを削除できません。(save\\..\\system.ini" + std::string(kNote)},
        {"[save file=kept/s1.dat]", ""},
        {"[save file=../x9.dat]", "セーブデータを書き込めませんでした。(..\\x9.dat" + std::string(kNote)},
        {"[load file=\"" + outside + "/x10.dat\"]",
         "セーブデータを読み込めませんでした。(" + outsideBackslashed + "\\x10.dat" + kReadNote},
        {"[load file=../x11.dat]",
         "セーブデータを読み込めませんでした。(..\\x11.dat" + std::string(kReadNote)},
        {"[save file=\"\"]", "セーブデータを書き込めませんでした。(file の指定が必要です)"},
    };
    std::string script = "[lyc id=a width=2 height=2 color=0xff0000]\n";
    for (const auto& [tag, logged] : cases) script += tag + "\n";
    dir.Write("game/system.ini",
              "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nSAVEPATH=save\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    dir.Write("game/main.iet", script);
    std::filesystem::create_directories(outside);

    auto r = test::RunGame(dir / "game", 3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t refused = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& [tag, logged] = cases[i];
        if (logged.empty()) continue;
        ++refused;
        const std::string name = tag.substr(1, tag.find(' ') - 1);
        EXPECT_TRUE(r.LogHas("main.iet(" + std::to_string(i + 2) + "): [" + name + "] " + logged))
            << tag << "\n"
            << testing::PrintToString(r.log);
    }
    EXPECT_EQ(r.log.size(), refused);
    // The global files come from the exit save.
    EXPECT_EQ(FilesBelow(dir.Path()),
              (std::set<std::string>{"game/main.iet", "game/system.ini", "game/save/kept/in.png",
                                     "game/save/copy.ini", "game/save/kept/s1.dat", "game/save/saveg.dat",
                                     "game/save/system.dat"}));
}

}  // namespace
}  // namespace velmora
