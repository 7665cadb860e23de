// The speech back end tests can run anywhere: espeak-ng into a WAV file,
// and the choice of voice by the text's characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "speech/espeak_speech.h"
#include "speech/speech.h"
#include "support/test_support.h"

namespace velmora {
namespace {

uint32_t U32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The largest sample of a 16-bit mono file's data from byte from on.
int Peak(const std::string& b, size_t from) {
    int peak = 0;
    for (size_t i = from; i + 1 < b.size(); i += 2) {
        const int v = int16_t(uint16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
        peak = std::max(peak, v < 0 ? -v : v);
    }
    return peak;
}

TEST(SpeechLanguage, KanaOrKanjiMeanJapanese) {
    const struct {
        const char* text;
        const char* language;
    } cases[] = {
        {"Hello, world.", "en"},
        {"", "en"},
        {"こんにちは", "ja"},                // hiragana
        {"The カメラ", "ja"},                // katakana among Latin
        {"月", "ja"},                        // kanji alone
        {"ｶﾒﾗ", "ja"},                       // half-width katakana
        {"「」、。", "en"},                  // punctuation alone has no language
        {"Caf\xC3\xA9 na\xC3\xAFve", "en"},  // Latin with accents
        {"\xE3\x81", "en"},                  // a character cut short
    };
    for (const auto& c : cases) EXPECT_EQ(SpeechLanguage(c.text), c.language) << c.text;
}

TEST(EspeakFile, EachTextIsAppendedAndTheFileStaysValid) {
    test::CTempDir dir;
    std::string why;
    auto speech = OpenEspeak(dir / "voice.wav", why);
    ASSERT_TRUE(speech) << why;
    // espeak-ng has one synthesizer per process.
    std::string second;
    EXPECT_FALSE(OpenEspeak(dir / "other.wav", second));
    EXPECT_EQ(second, "espeak-ng is already in use");

    ASSERT_FALSE(speech->Speak("つきがきれいですね。", "ja", false, why)) << why;
    const std::string first = test::ReadFile(dir / "voice.wav");
    ASSERT_GT(first.size(), 44u);
    EXPECT_EQ(first.substr(0, 4), "RIFF");
    EXPECT_EQ(first.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(first, 4), first.size() - 8);
    EXPECT_EQ(U32(first, 16), 16u);
    EXPECT_EQ(U32(first, 20), 1u | 1u << 16);  // PCM, mono
    const uint32_t rate = U32(first, 24);
    EXPECT_GE(rate, 8000u);
    EXPECT_EQ(U32(first, 28), rate * 2);
    EXPECT_EQ(U32(first, 32), 2u | 16u << 16);  // 2 bytes a frame, 16 bits
    EXPECT_EQ(first.substr(36, 4), "data");
    EXPECT_EQ(U32(first, 40), first.size() - 44);
    // Speech, not silence: over half a second with real amplitude.
    EXPECT_GT(first.size() - 44, rate);
    EXPECT_GT(Peak(first, 44), 3000);

    // interrupt does not cut a file short: the next text follows whole.
    ASSERT_FALSE(speech->Speak("The moon is bright.", "en", true, why)) << why;
    const std::string both = test::ReadFile(dir / "voice.wav");
    EXPECT_GT(both.size(), first.size() + rate / 2);
    EXPECT_EQ(U32(both, 40), both.size() - 44);
    EXPECT_GT(Peak(both, first.size()), 3000);

    EXPECT_TRUE(speech->Speak("text", "no-such-voice", false, why));
    EXPECT_EQ(why, "espeak-ng has no voice \"no-such-voice\"");

    // Closed, espeak-ng can be opened again.
    speech.reset();
    EXPECT_TRUE(OpenEspeak(dir / "again.wav", why));
}

TEST(EspeakFile, AFileThatCannotBeMadeIsAnError) {
    test::CTempDir dir;
    std::string why;
    EXPECT_FALSE(OpenEspeak(dir / "missing/voice.wav", why));
    EXPECT_NE(why.find("cannot be written"), std::string::npos) << why;
    // Nothing was left open by the failure.
    EXPECT_TRUE(OpenEspeak(dir / "voice.wav", why)) << why;
}

TEST(CreateSpeech, WithoutAudioAndWithoutAFileNothingSpeaks) {
    std::string why;
    EXPECT_FALSE(CreateSpeech(std::string(), false, why));
    EXPECT_EQ(why, "no audio output in this run");
}

}  // namespace
}  // namespace velmora
