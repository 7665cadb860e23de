// Loose files of games written on Windows: names found whatever their letter
// case, Shift_JIS names on disk found from UTF-8 or Shift_JIS spellings, the
// choice between names that differ only in case, and listings that follow
// the folder when files come and go.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "core/charset.h"
#include "core/encoding.h"
#include "files/file_system.h"
#include "files/loose_file_resolver.h"
#include "files/velmora_pack_file.h"
#include "support/test_support.h"

namespace velmora {
namespace {

std::string Sjis(const std::string& utf8) {
    return Utf8ToEngine(utf8, CHARSET_SJIS);
}

class LooseFileResolverTest : public ::testing::Test {
protected:
    // Relative paths start at the game folder.
    void SetUp() override {
        m_resolver.SetRoot(m_game.Path());
        m_resolver.SetLogger([this](int level, const std::string& text) {
            m_log.push_back(std::to_string(level) + " " + text);
        });
    }

    test::CTempDir m_game;
    CLooseFileResolver m_resolver;
    std::vector<std::string> m_log;
};

TEST_F(LooseFileResolverTest, FindsNamesByCharactersWhateverTheirCase) {
    m_game.Write("bg/room01.png", "room");
    m_game.Write("Scenes/Intro.IET", "intro");
    m_game.Write("caf\xC3\xA9/\xEF\xBC\xA1.txt", "latin-1 and full-width");  // café/Ａ.txt
    m_game.Write(Sjis("画像/背景.png"), "sjis");
    m_game.Write(Sjis("画像/Ｂｉｇ.png"), "sjis, full-width letters");
    using M = CLooseFileResolver::EMatch;
    const struct {
        std::string spelled;
        M match;
        std::string found;
    } cases[] = {
        {"bg/room01.png", M::MATCH_EXACT, "bg/room01.png"},
        {"BG/Room01.PNG", M::MATCH_CASE, "bg/room01.png"},
        {"./bg/../BG/ROOM01.png", M::MATCH_CASE, "./bg/../bg/room01.png"},
        {"scenes/intro.iet", M::MATCH_CASE, "Scenes/Intro.IET"},
        {"CAF\xC3\x89/\xEF\xBD\x81.TXT", M::MATCH_CASE, "caf\xC3\xA9/\xEF\xBC\xA1.txt"},  // CAFÉ/ａ.TXT
        {"画像/背景.png", M::MATCH_CHARSET, Sjis("画像/背景.png")},                       // UTF-8 spelling
        {Sjis("画像/背景.png"), M::MATCH_EXACT, Sjis("画像/背景.png")},  // Shift_JIS spelling
        {"画像/背景.PNG", M::MATCH_CASE, Sjis("画像/背景.png")},
        {"画像/ｂｉｇ.png", M::MATCH_CASE, Sjis("画像/Ｂｉｇ.png")},
        {"bg/room02.png", M::MATCH_NONE, ""},
        {"bg/room01.png/x", M::MATCH_NONE, ""},
        {"nothing/room01.png", M::MATCH_NONE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelled);
        std::string found;
        EXPECT_EQ(m_resolver.Resolve(c.spelled, found), c.match);
        if (c.match != M::MATCH_NONE) EXPECT_EQ(found, c.found);
    }
    // Absolute paths are looked up from the root.
    std::string found;
    EXPECT_EQ(m_resolver.Resolve(m_game / "BG/ROOM01.PNG", found), M::MATCH_CASE);
    EXPECT_EQ(found, m_game / "bg/room01.png");
    EXPECT_TRUE(m_log.empty());
}

TEST_F(LooseFileResolverTest, NamesThatDifferOnlyInCaseTakeTheExactOneElseTheFirstInByteOrder) {
    m_game.Write("se/click.OGG", "lower");
    m_game.Write("se/Click.ogg", "upper");
    m_game.Write("se/CLICK.ogg", "all upper");
    std::string found;
    EXPECT_EQ(m_resolver.Resolve("se/click.OGG", found), CLooseFileResolver::MATCH_EXACT);
    EXPECT_EQ(found, "se/click.OGG");
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_resolver.Resolve("SE/click.ogg", found), CLooseFileResolver::MATCH_CASE);
    EXPECT_EQ(found, "se/CLICK.ogg");  // "CLICK" < "Click" < "click" byte by byte
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0],
              "3 se/click.ogg: 大文字と小文字だけが異なる名前が 3 個あります。se/CLICK.ogg を開きます。");
}

TEST_F(LooseFileResolverTest, ListingsFollowFilesThatComeAndGo) {
    m_game.Write("bg/a.png", "a");
    std::string found;
    EXPECT_EQ(m_resolver.Resolve("BG/A.png", found), CLooseFileResolver::MATCH_CASE);
    EXPECT_EQ(m_resolver.Resolve("BG/Later.png", found), CLooseFileResolver::MATCH_NONE);
    // A file made after the folder was listed is found.
    m_game.Write("bg/later.png", "later");
    EXPECT_EQ(m_resolver.Resolve("BG/Later.png", found), CLooseFileResolver::MATCH_CASE);
    EXPECT_EQ(found, "bg/later.png");
    // A folder made after its parent was listed too.
    m_game.Write("new/x.png", "x");
    EXPECT_EQ(m_resolver.Resolve("NEW/X.PNG", found), CLooseFileResolver::MATCH_CASE);
    // A file renamed: the stale listing still answers; a refresh tells the truth.
    std::filesystem::rename(m_game / "bg/later.png", m_game / "bg/Renamed.png");
    std::filesystem::rename(m_game / "bg/Renamed.png", m_game / "bg/LATER.png");
    EXPECT_EQ(m_resolver.Resolve("bg/later.png", found, true), CLooseFileResolver::MATCH_CASE);
    EXPECT_EQ(found, "bg/LATER.png");
}

TEST_F(LooseFileResolverTest, PackFilesOpenLooseFilesOfAnyCaseBeforeArchivesInEitherCharset) {
    m_game.Write("BG/Room01.png", "loose room");
    m_game.Write(Sjis("画像/背景.png"), "loose sjis");
    for (const int charset : {CHARSET_UTF8, CHARSET_SJIS}) {
        SCOPED_TRACE(charset);
        auto files = std::make_shared<CFileSystem>(charset, m_game.Path());
        const std::pair<std::string, std::string> cases[] = {
            {"bg\\room01.PNG", "loose room"},
            {"bg/ROOM01.png", "loose room"},
            {Utf8ToEngine("画像\\背景.PNG", charset), "loose sjis"},
        };
        for (const auto& [path, content] : cases) {
            CVelmoraPackFile file(files);
            ASSERT_FALSE(file.Open(path)) << path;
            std::string data;
            ASSERT_FALSE(file.ReadAll(data));
            EXPECT_EQ(data, content);
            EXPECT_EQ(file.GetArchivePath(), "");
        }
        CVelmoraPackFile missing(files);
        EXPECT_TRUE(missing.Open("bg\\room02.png"));
    }
}

}  // namespace
}  // namespace velmora
