#include "core/charset.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/native_path.h"

namespace velmora {
namespace {

TEST(Charset, LeadBytes) {
    struct {
        int charset;
        unsigned char b;
        size_t length;
    } cases[] = {
        {CHARSET_SJIS, 0x41, 1},  {CHARSET_SJIS, 0x80, 1},  {CHARSET_SJIS, 0x81, 2},
        {CHARSET_SJIS, 0x9F, 2},  {CHARSET_SJIS, 0xA0, 1},  {CHARSET_SJIS, 0xDF, 1},
        {CHARSET_SJIS, 0xE0, 2},  {CHARSET_SJIS, 0xFC, 2},  {CHARSET_SJIS, 0xFD, 1},
        {CHARSET_EUCJP, 0xA0, 1}, {CHARSET_EUCJP, 0xA1, 2}, {CHARSET_EUCJP, 0xF4, 2},
        {CHARSET_EUCJP, 0xF5, 1}, {CHARSET_EUCJP, 0x8E, 2}, {CHARSET_UTF8, 0x7F, 1},
        {CHARSET_UTF8, 0xC3, 2},  {CHARSET_UTF8, 0xE3, 3},  {CHARSET_UTF8, 0xF0, 4},
        {CHARSET_UTF8, 0x80, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharLength(c.charset, c.b), c.length) << c.charset << " " << int(c.b);
}

TEST(Charset, NeverStepsPastTheEnd) {
    EXPECT_EQ(CharLengthAt(CHARSET_UTF8, "a\xE3\x81", 1), 2u);
    EXPECT_EQ(CharLengthAt(CHARSET_SJIS, "\x81", 0), 1u);
    EXPECT_EQ(CharLengthAt(CHARSET_SJIS, "", 0), 0u);
}

// A lead byte takes only bytes that can continue its character, so a stray
// one never swallows the delimiter or line feed after it.
TEST(Charset, TakesOnlyBytesThatBelongToTheCharacter) {
    struct {
        int charset;
        const char* text;
        size_t length;
    } cases[] = {
        {CHARSET_UTF8, "\xE9]", 1},    {CHARSET_UTF8, "\xE3\x81]", 2}, {CHARSET_SJIS, "\x95]", 2},
        {CHARSET_SJIS, "\x82\n", 1},   {CHARSET_SJIS, "\x82\"", 1},    {CHARSET_SJIS, "\x82\x7F", 1},
        {CHARSET_SJIS, "\x82\x40", 2}, {CHARSET_EUCJP, "\xA4]", 1},    {CHARSET_EUCJP, "\xA4\xA2", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(CharLengthAt(c.charset, c.text, 0), c.length) << c.text;
}

TEST(Charset, WellFormedUtf8) {
    struct {
        const char* bytes;
        size_t length;
    } cases[] = {
        {"a", 1},
        {"\xC3\xA9", 2},
        {"\xE3\x81\x82", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\x80", 0},              // a stray continuation byte
        {"\xE9]", 0},             // Latin-1 before a delimiter
        {"\xC0\x80", 0},          // overlong
        {"\xE0\x80\x80", 0},      // overlong
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xE3\x81", 0},          // cut
        {"\xFF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8CharLength(c.bytes, 0), c.length) << c.bytes;
}

TEST(Charset, UpperCasesAsciiOnly) {
    EXPECT_EQ(AsciiUpper("utf-8", CHARSET_UTF8), "UTF-8");
    // The trail byte 0x61 ('a') of a Shift_JIS character stays as it is.
    EXPECT_EQ(AsciiUpper("a\x81\x61z", CHARSET_SJIS), "A\x81\x61Z");
}

TEST(Encoding, ShiftJisRoundTrip) {
    const std::string utf8 = "起動エラー ABC";
    std::string sjis = Utf8ToEngine(utf8, CHARSET_SJIS);
    EXPECT_EQ(sjis, "\x8B\x4E\x93\xAE\x83\x47\x83\x89\x81\x5B ABC");
    EXPECT_EQ(EngineToUtf8(sjis, CHARSET_SJIS), utf8);
    std::string out;
    EXPECT_TRUE(ConvertEncoding("CP932", "UTF-8", "\x81", out));
}

TEST(NativePath, KeepsShiftJisTrailBackslash) {
    // "表" is 0x95 0x5C in Shift_JIS.
    EXPECT_EQ(ToNativePath("save\\\x95\x5C\\a.dat", CHARSET_SJIS), "save/表/a.dat");
    EXPECT_EQ(NormalizeSeparators("bg/a.png", CHARSET_UTF8), "bg\\a.png");
}

}  // namespace
}  // namespace velmora
