#include "widgets/text_edit.h"

#include <gtest/gtest.h>

#include "core/charset.h"

namespace velmora {
namespace {

// Text from the platform: only well-formed characters that the engine
// charset can store reach the line.
TEST(TextEdit, KeepsOnlyWhatCanBeStored) {
    struct SCase {
        int charset;
        const char* typed;
        const char* kept;
    };
    const SCase cases[] = {
        {CHARSET_UTF8, "名前", "名前"},
        {CHARSET_UTF8,
         "a\xff"
         "b\xe5\x90"
         "c",
         "abc"},  // a stray byte, a cut sequence
        {CHARSET_UTF8,
         "\xc0\xaf"
         "d\xed\xa0\x80"
         "e",
         "de"},                                          // overlong, surrogate
        {CHARSET_UTF8, "x\ny\tz\x7f\xc2\x85!", "xyz!"},  // control characters
        {CHARSET_SJIS, "名前😀é", "名前"},                // CP932 has neither
        {CHARSET_UTF8, "名前😀é", "名前😀é"},
    };
    for (const SCase& c : cases) {
        CTextEdit edit(c.charset, 100);
        edit.Insert(c.typed);
        EXPECT_EQ(edit.Text(), c.kept) << c.typed;
        EXPECT_EQ(edit.Caret(), edit.Length());
    }
}

TEST(TextEdit, StopsAtItsLimits) {
    CTextEdit counted(CHARSET_UTF8, 3);
    counted.Insert("abcdef");
    counted.Insert("g");
    EXPECT_EQ(counted.Text(), "abc");

    // The box fits four characters: typing stops at the fifth, even after
    // the caret moved back.
    CTextEdit fitted(CHARSET_UTF8, 100, [](std::string_view text) { return text.size() <= 4; });
    fitted.Insert("abcdef");
    EXPECT_EQ(fitted.Text(), "abcd");
    fitted.Key(CTextEdit::KEY_HOME);
    fitted.Insert("x");
    EXPECT_EQ(fitted.Text(), "abcd");
    EXPECT_EQ(fitted.Caret(), 0u);
}

TEST(TextEdit, EditingKeys) {
    CTextEdit edit(CHARSET_UTF8, 100);
    edit.SetText("名前です");
    struct SStep {
        int key;
        const char* text;
        size_t caret;
    };
    const SStep steps[] = {
        {CTextEdit::KEY_BACKSPACE, "名前で", 3},
        {CTextEdit::KEY_LEFT, "名前で", 2},
        {CTextEdit::KEY_DELETE, "名前", 2},
        {CTextEdit::KEY_DELETE, "名前", 2},  // nothing after the caret
        {CTextEdit::KEY_HOME, "名前", 0},
        {CTextEdit::KEY_BACKSPACE, "名前", 0},  // nothing before it
        {CTextEdit::KEY_RIGHT, "名前", 1},
        {CTextEdit::KEY_END, "名前", 2},
        {CTextEdit::KEY_RIGHT, "名前", 2},
    };
    for (const SStep& s : steps) {
        EXPECT_TRUE(edit.Key(s.key));
        EXPECT_EQ(edit.Text(), s.text) << s.key;
        EXPECT_EQ(edit.Caret(), s.caret) << s.key;
    }
    EXPECT_FALSE(edit.Key(65));
    edit.Key(CTextEdit::KEY_LEFT);
    edit.Insert("の");
    EXPECT_EQ(edit.Text(), "名の前");
}

TEST(TextEdit, CompositionStaysApartFromTheText) {
    CTextEdit edit(CHARSET_UTF8, 100);
    edit.Insert("a");
    edit.SetComposition("なまえ", 9);
    EXPECT_TRUE(edit.Composing());
    EXPECT_EQ(edit.Composition().size(), 3u);
    EXPECT_EQ(edit.CompositionCursor(), 3u);  // clamped to the composition
    EXPECT_EQ(edit.Text(), "a");
    edit.SetComposition("", 0);
    edit.Insert("名前");
    EXPECT_FALSE(edit.Composing());
    EXPECT_EQ(edit.Text(), "a名前");
}

}  // namespace
}  // namespace velmora
