// Where paths that scripts write to land: inside the save folder, whatever
// their spelling, or nowhere.
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/native_path.h"

namespace velmora {
namespace {

TEST(JailedNativePath, EverySpellingThatLeavesTheFolderIsRefused) {
    const std::string folder = "/games/jeu é/save";
    struct Case {
        const char* path;
        int charset;
        const char* landsAt;  // null: refused
    } cases[] = {
        {"shot.png", CHARSET_UTF8, "/games/jeu é/save/shot.png"},
        {"a/b\\c.png", CHARSET_UTF8, "/games/jeu é/save/a/b/c.png"},
        {"a\\..\\b.png", CHARSET_UTF8, "/games/jeu é/save/b.png"},
        {"./a//b", CHARSET_UTF8, "/games/jeu é/save/a/b"},
        {"/games/jeu é/save/in.png", CHARSET_UTF8, "/games/jeu é/save/in.png"},
        {"..\\in.png", CHARSET_UTF8, nullptr},
        {"../../x", CHARSET_UTF8, nullptr},
        {"a/../../x", CHARSET_UTF8, nullptr},
        {"a\\..\\..\\save\\..\\x", CHARSET_UTF8, nullptr},
        {"../save2/x", CHARSET_UTF8, nullptr},
        {"/games/jeu é/save2/x", CHARSET_UTF8, nullptr},  // shares the folder's leading characters
        {"/etc/x", CHARSET_UTF8, nullptr},
        {"\\etc\\x", CHARSET_UTF8, nullptr},
        {"\\\\server\\share\\x", CHARSET_UTF8, nullptr},
        {"C:\\x", CHARSET_UTF8, nullptr},
        {"c:x", CHARSET_UTF8, nullptr},
        {"", CHARSET_UTF8, nullptr},
        {".", CHARSET_UTF8, nullptr},
        {"a/..", CHARSET_UTF8, nullptr},
        // "表" is 0x95 0x5C in Shift_JIS: its trail byte is no separator...
        {"\x95\x5C..\\x", CHARSET_SJIS, "/games/jeu é/save/表../x"},
        {"a\\\x95\x5C", CHARSET_SJIS, "/games/jeu é/save/a/表"},
        // ...and the separators after it still count.
        {"\x95\x5C\\..\\..\\x", CHARSET_SJIS, nullptr},
        // A lead byte that UTF-8 does not continue cannot hide the '\' after it.
        {"\xC3\\..\\..\\x", CHARSET_UTF8, nullptr},
    };
    for (const Case& c : cases) {
        std::string native = "untouched";
        const bool refused = JailedNativePath(c.path, c.charset, folder, folder, native);
        EXPECT_EQ(refused, c.landsAt == nullptr) << c.path;
        EXPECT_EQ(native, c.landsAt ? c.landsAt : "untouched") << c.path;
    }
}

TEST(JailedNativePath, RelativePathsStartAtTheBase) {
    std::string native;
    EXPECT_FALSE(JailedNativePath("save\\x.dat", CHARSET_UTF8, "/g", "/g/save/", native));
    EXPECT_EQ(native, "/g/save/x.dat");
    EXPECT_TRUE(JailedNativePath("x.dat", CHARSET_UTF8, "/g", "/g/save", native));
}

TEST(SaveFolderPath, ReadsTheFoldersOfTheConfiguration) {
    SGameConfig config;
    config.gameDataPath = "/g";
    config.saveDataPath = "/g/save";
    std::string native;
    EXPECT_FALSE(SaveFolderPath(config, "x.png", CHARSET_UTF8, EWriteBase::SAVE_FOLDER, native));
    EXPECT_EQ(native, "/g/save/x.png");
    EXPECT_FALSE(SaveFolderPath(config, "save/x.png", CHARSET_UTF8, EWriteBase::GAME_FOLDER, native));
    EXPECT_EQ(native, "/g/save/x.png");
    EXPECT_TRUE(SaveFolderPath(config, "x.png", CHARSET_UTF8, EWriteBase::GAME_FOLDER, native));
}

}  // namespace
}  // namespace velmora
