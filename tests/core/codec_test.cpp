/*
 * Checks hashing and text codecs against fixed expected outputs: SHA-1, HMAC-SHA1 and CRC-32 by
 * known answers, then Base64, URL coding, numeric character references, hex digits and JSON string
 * escaping by table.
 */
#include <gtest/gtest.h>

#include "core/hash.h"
#include "core/hex.h"
#include "core/text_codec.h"

namespace velmora {
namespace {

// Writes two lowercase hex digits per byte, high nibble first: byte 0xA9 gives "a9".
std::string Hex(const CSha1Digest& d) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

TEST(Hash, Sha1AndHmacKnownAnswers) {
    EXPECT_EQ(Hex(Sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Hex(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // RFC 2202 test cases 1, 2 and 6 (a key longer than one block).
    EXPECT_EQ(Hex(HmacSha1(std::string(20, '\x0b'), "Hi There")), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(Hex(HmacSha1("Jefe", "what do ya want for nothing?")), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(Hex(HmacSha1(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
}

TEST(Hash, Crc32CheckValue) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    // The third argument continues a previous CRC, so "1234" followed by "56789" must equal the
    // CRC of all nine bytes.
    uint32_t running = Crc32("1234", 4);
    EXPECT_EQ(Crc32("56789", 5, running), 0xCBF43926u);
}

TEST(TextCodec, Table) {
    const struct {
        std::string (*fn)(std::string_view);
        std::string in, out;
    } cases[] = {
        {Base64Encode, "", ""},
        {Base64Encode, "f", "Zg=="},
        {Base64Encode, "fo", "Zm8="},
        {Base64Encode, "foobar", "Zm9vYmFy"},
        {Base64Encode, "\xff\xfe", "//4="},
        {UrlEncode, "a b/~", "a%20b%2F~"},
        {UrlEncode, "-._~AZaz09", "-._~AZaz09"},
        {UrlEncode, "\xe3\x81\x82", "%E3%81%82"},
        {UrlDecode, "a+b%41", "a bA"},
        {UrlDecode, "%e3%81%82", "\xe3\x81\x82"},
        {UrlDecode, "50%", "50%"},
        {UrlDecode, "x%4", "x%4"},
        {UrlDecode, "%4G", "\x04"},
        {CharacterReferencesToUtf8, "&#12354;&#x3042;&#X3042;", "あああ"},
        {CharacterReferencesToUtf8, "a&amp;b", "a&amp;b"},
        {CharacterReferencesToUtf8, "&#65;x", "Ax"},
        {CharacterReferencesToUtf8, "&#65601;", "A"},  // modulo 65536
        {CharacterReferencesToUtf8, "end&#65", "endA"},
    };
    // The rows show that UrlDecode keeps an incomplete escape such as "50%" or "x%4" as it is,
    // that only numeric references convert, and that a reference missing its ';' at the end of
    // input still converts.
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

// Each rejected character sits right next to a digit or letter range in ASCII, such as '/' and ':'
// around the digits, so an off-by-one range check fails here.
TEST(TextCodec, HexValueTakesBothCasesAndNothingNextToThem) {
    const std::pair<char, int> cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},    {'/', -1},
        {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {'\x80', -1}, {' ', -1},
    };
    for (const auto& [c, value] : cases) EXPECT_EQ(HexValue(c), value) << c;
}

}  // namespace
}  // namespace velmora

#include "core/json.h"

namespace velmora {
namespace {

TEST(Json, StringsAlwaysParse) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"a\nb\tc\x0b", "\"a\\nb\\tc\\u000b\""},
        {"日本", "\"日本\""},
        {"bad\x81z", "\"bad\xEF\xBF\xBDz\""},
        {"\xE3\x81", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
    };
    // JsonString escapes quotes, backslashes and controls, and replaces each byte of malformed
    // UTF-8 with the same three-byte replacement sequence; the cut pair and the overlong pair each
    // give two.
    for (const auto& [in, out] : cases) EXPECT_EQ(JsonString(in), out);
}

}  // namespace
}  // namespace velmora
