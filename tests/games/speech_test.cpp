// Self-voicing end to end: the voicing game run headless with its speech
// written by -speechout. The log names the voice and the text each page was
// read with; the file holds what espeak-ng said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

uint32_t U32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

bool Ends(const std::string& line, const std::string& end) {
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

TEST(SelfVoicing, PagesLinksAndTheKeyIntoTheSpeechFile) {
    test::CTempDir dir;
    for (const char* name : {"system.ini", "main.iet"})
        dir.Write(std::string("game/") + name,
                  test::ReadFile(test::SourcePath(std::string("tests/games/voicing/") + name)));
    const std::string input = dir.Write("input.txt",
                                        "10 click 300 100\n"  // to the English page
                                        "20 click 300 100\n"  // to the link
                                        "30 move 45 12\n"     // onto the link
                                        "40 click 45 12\n"    // through the skipped page to "Read again"
                                        "60 key 86\n"         // V: off
                                        "70 click 300 100\n"  // "Not read"
                                        "80 click 300 100\n");
    const std::string wav = dir / "speech.wav";
    test::SGameResult r =
        test::RunGame(dir / "game", 90, {"-speechout", wav, "-input", input, "-savedir", dir / "save"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.end"), "1");
    EXPECT_EQ(r.Var("s.selfvoicing"), "0");

    // Each line read, in order: the ruby reading in place of its base, the
    // wrapped English page as one sentence, the link's page and the link.
    const std::vector<std::string> read = {
        "self-voicing (voice ja): つきがきれいですね。",
        "self-voicing (voice en): The moon is bright tonight over the quiet hill.",
        "self-voicing (voice en): Go there",
        "self-voicing (voice en): there",
        "self-voicing (voice en): Read again",
        "self-voicing off",
    };
    auto at = r.log.begin();
    for (const std::string& line : read) {
        at = std::find_if(at, r.log.end(), [&](const std::string& l) { return Ends(l, line); });
        ASSERT_NE(at, r.log.end()) << "no \"" << line << "\" in order in:\n" << testing::PrintToString(r.log);
    }
    // Nothing is read while skipping, nor once it is off.
    for (const std::string& l : r.log) {
        if (l.rfind("self-voicing", 0) != 0) continue;
        EXPECT_EQ(l.find("Skipped words"), std::string::npos) << l;
        EXPECT_EQ(l.find("Not read"), std::string::npos) << l;
    }

    const std::string bytes = test::ReadFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(U32(bytes, 40), bytes.size() - 44);
    const uint32_t rate = U32(bytes, 24);
    // Five texts make seconds of speech with real amplitude in it.
    EXPECT_GT(bytes.size() - 44, size_t(rate) * 2 * 3);
    int peak = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const int v = int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        peak = std::max(peak, v < 0 ? -v : v);
    }
    EXPECT_GT(peak, 3000);

    // V saved the choice: the next start stays silent despite SELF_VOICING=1.
    test::SGameResult again =
        test::RunGame(dir / "game", 5, {"-speechout", dir / "again.wav", "-savedir", dir / "save"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.Var("s.selfvoicing"), "0");
    for (const std::string& l : again.log) EXPECT_EQ(l.find("self-voicing (voice"), std::string::npos) << l;
}

TEST(SelfVoicing, TheDialogAndItsFocus) {
    test::CTempDir dir;
    dir.Write("game/system.ini",
              "[WINDOWS]\nWIDTH=480\nHEIGHT=320\nDEBUG_MODE=1\nDEBUG_LEVEL=3\nSELF_VOICING=1\n");
    dir.Write("game/main.iet",
              "[dialog title=\"確認\" message=\"もう一度遊びますか？\" varname=f.answer]\n"
              "[dialog title=\"Question\" message=\"Play again?\" varname=f.again textfield=f.name]\n");
    // Escape answers the first; in the second Tab moves the focus from the box
    // to OK and on to Cancel.
    const std::string input = dir.Write("input.txt", "40 key 27\n90 key 9\n100 key 9\n");
    test::SGameResult r = test::RunGame(
        dir / "game", 110, {"-speechout", dir / "speech.wav", "-input", input, "-savedir", dir / "save"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.answer"), "0");
    const std::vector<std::string> read = {
        "self-voicing (voice ja): 確認 / もう一度遊びますか？ / OK",
        "self-voicing (voice en): Question / Play again? / Text box",
        "self-voicing (voice en): OK",
        "self-voicing (voice en): Cancel",
    };
    auto at = r.log.begin();
    for (const std::string& line : read) {
        at = std::find_if(at, r.log.end(), [&](const std::string& l) { return Ends(l, line); });
        ASSERT_NE(at, r.log.end()) << "no \"" << line << "\" in order in:\n" << testing::PrintToString(r.log);
    }
}

}  // namespace
}  // namespace velmora
