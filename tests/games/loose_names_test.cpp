// A game unpacked from a Windows archive: its files have Shift_JIS names on
// disk, which its scripts spell in Shift_JIS or in UTF-8 (and in any case).
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/encoding.h"
#include "support/game_run.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Runs once per script charset; the script writes .PNG while the file on disk ends in .png, so the
// lookup must also ignore case.
TEST(LooseNames, ShiftJisNamesOnDiskAreFoundFromEitherSpelling) {
    const std::string red = test::ReadFile(test::SourcePath("tests/games/anime/red.png"));
    for (const int charset : {CHARSET_SJIS, CHARSET_UTF8}) {
        SCOPED_TRACE(charset);
        test::CTempDir game, shots;
        // sjis turns UTF-8 text into Shift_JIS bytes, used for the names on disk and for the
        // called scenario's text.
        const auto sjis = [](const std::string& utf8) { return Utf8ToEngine(utf8, CHARSET_SJIS); };
        // CHARSET=SJIS is written only for the Shift_JIS pass.
        game.Write("system.ini", std::string("[WINDOWS]\nWIDTH=16\nHEIGHT=8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n") +
                                     (charset == CHARSET_SJIS ? "CHARSET=SJIS\n" : ""));
        game.Write("main.iet", Utf8ToEngine("[lyc id=bg file=画像/背景.PNG][flip]\n"
                                            "[call file=シナリオ label=start]\n"
                                            "[var name=f.done data=1]\n"
                                            "[wait time=100000]\n",
                                            charset));
        game.Write(sjis("画像/背景.png"), red);
        // The call tag names this file without its .iet extension.
        game.Write(sjis("シナリオ.iet"), sjis("*start\n[var name=f.scenario data=1]\n[return]\n"));
        auto r = test::RunGame(game.Path(), 2, {"-shots", "1", "-shotdir", shots.Path()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.Var("f.scenario"), "1");
        EXPECT_EQ(r.Var("f.done"), "1");
        // An empty log means neither lookup reported a missing file.
        EXPECT_TRUE(r.log.empty()) << r.log.front();
        // Red at (2, 2) shows that red.png, stored under its Shift_JIS name, loaded as the
        // background.
        EXPECT_EQ(test::ShotPixel(shots.Path(), 1, 2, 2), 0xFF0000u);
    }
}

}  // namespace
}  // namespace velmora
