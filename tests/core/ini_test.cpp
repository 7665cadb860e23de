/*
 * Checks CIni parsing and lookup over a table of UTF-8 cases, its integer and boolean conversion,
 * and Shift_JIS names whose trail bytes look like syntax.
 */
#include "core/ini.h"

#include <gtest/gtest.h>

#include "core/charset.h"

namespace velmora {
namespace {

struct SIniCase {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // null: missing
};

// The rows fix these rules: a repeated section replaces the earlier one whole, so B is gone, while
// a repeated key keeps its last value. Names are case-sensitive, and a backslash escapes '=' or
// ']' only in names.
TEST(Ini, Table) {
    const SIniCase cases[] = {
        SIniCase{"[W]\nA=1\n", "W", "A", "1"},
        SIniCase{"[W]\r\nA = spaced value \r\n", "W", "A", "spaced value"},
        SIniCase{"[W]\nA=b=c\n", "W", "A", "b=c"},
        SIniCase{"[W]\nA=x ; not a comment\n", "W", "A", "x ; not a comment"},
        SIniCase{"[W]\nA=\n", "W", "A", ""},
        SIniCase{"[W]\nA=last line", "W", "A", "last line"},
        SIniCase{"K=before\n[W]\nA=1\n", "", "K", "before"},
        SIniCase{"K=before\n[W]\nA=1\n", "W", "K", nullptr},
        SIniCase{"[W]\nA=1\nB=2\n[W]\nA=3\n", "W", "A", "3"},
        SIniCase{"[W]\nA=1\nB=2\n[W]\nA=3\n", "W", "B", nullptr},
        SIniCase{"[W]\nA=1\nA=2\n", "W", "A", "2"},
        SIniCase{"[W]\n; A=1\n", "W", "A", nullptr},
        SIniCase{"[W]\n  ;comment\n\tA=1\n", "W", "A", "1"},
        SIniCase{"[W]\nA\\=B=1\n", "W", "A=B", "1"},
        SIniCase{"[W\\]x]\nA=1\n", "W]x", "A", "1"},
        SIniCase{"[W]\na=1\n", "W", "A", nullptr},
        SIniCase{"[w]\nA=1\n", "W", "A", nullptr},
        SIniCase{"[W]\nA=c:\\path\\x\n", "W", "A", "c:\\path\\x"},
        SIniCase{"[W]\n=v\n", "W", "", "v"},
        SIniCase{"[W]\nNO_EQUALS", "W", "NO_EQUALS", nullptr},
        SIniCase{"[日本]\n名前=値\n", "日本", "名前", "値"},
    };
    // Each case gets a fresh CIni, and the default is one that no case expects, which tells a
    // missing key apart from an empty value.
    for (const auto& c : cases) {
        CIni ini(CHARSET_UTF8);
        ini.Parse(c.text);
        EXPECT_EQ(ini.GetString(c.section, c.key, "<missing>"), c.expected ? c.expected : "<missing>") << c.text;
    }
}

TEST(Ini, ConvertsIntegersAndBooleans) {
    CIni ini(CHARSET_UTF8);
    ini.Parse("[W]\nE=\nT=true\nY=yes\nTWO=2\nZERO=0\nNEG= -12px\nPLUS=+7\nBIG=99999999999\n");
    EXPECT_EQ(ini.GetInteger("W", "E", 800), 800);  // empty keeps the default
    EXPECT_EQ(ini.GetInteger("W", "MISSING", 5), 5);
    EXPECT_EQ(ini.GetInteger("W", "NEG", 0), -12);
    EXPECT_EQ(ini.GetInteger("W", "PLUS", 0), 7);
    // A non-number gives 0, not the default, and GetBoolean follows the same integer reading, so
    // "true" and "yes" are false.
    EXPECT_EQ(ini.GetInteger("W", "T", 9), 0);
    // A number too large for an int saturates at INT_MAX.
    EXPECT_EQ(ini.GetInteger("W", "BIG", 0), 2147483647);
    EXPECT_FALSE(ini.GetBoolean("W", "T", true));
    EXPECT_FALSE(ini.GetBoolean("W", "Y", true));
    EXPECT_TRUE(ini.GetBoolean("W", "TWO", false));
    EXPECT_FALSE(ini.GetBoolean("W", "ZERO", true));
    EXPECT_TRUE(ini.GetBoolean("W", "E", true));
}

TEST(Ini, StepsOverShiftJisTrailBytes) {
    // 0x95 0x5C is one Shift_JIS character whose trail byte is a backslash;
    // 0x83 0x5D has a ']' trail byte.
    const std::string section = "\x95\x5C\x83\x5D";
    const std::string key = "\x95\x5C";
    CIni ini(CHARSET_SJIS);
    ini.Parse("[" + section + "]\n" + key + "=v\n");
    // The lookup passes the same raw bytes, so both names must come through parsing whole.
    EXPECT_EQ(ini.GetString(section, key, "<missing>"), "v");
}

}  // namespace
}  // namespace velmora
