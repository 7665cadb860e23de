/*
 * Feeds source text to CVelmoraParser and checks the parsed script: Show renders the tags as one
 * line, ShowLines renders their line numbers, and each table case compares both tags and warnings.
 * The cases cover text, escapes and comments, attribute parsing, labels, if and loop blocks turned
 * into jump indices, line tags defined by a tag ini, insertion rules, Lua blocks, Shift_JIS trail
 * bytes, broken input, and who owns tag texts. The last two tests write, read and truncate the
 * compiled binary form.
 */
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/encoding.h"
#include "script/compiled_script.h"
#include "script/velmora_parser.h"

namespace velmora {
namespace {

// Tags as one line: name(key=value,...) separated by spaces; the vertical tab
// of internal names is shown as "\v".
std::string Show(const std::vector<CScriptBlock>& tags) {
    // Swaps each 0x0B byte for a backslash and v, so the parser's internal names such as vindex
    // and vgoto can be written in the expected strings.
    auto vt = [](const std::string& s) {
        std::string shown;
        for (char c : s) shown += c == '\x0B' ? std::string("\\v") : std::string(1, c);
        return shown;
    };
    std::string out;
    for (const auto& tag : tags) {
        if (!out.empty()) out += ' ';
        out += vt(tag.GetName());
        // Attributes print in the order Attributes() yields them; the expected strings list the
        // keys sorted, as in lyc(0=7,file=a b.png,id=1).
        if (!tag.Attributes().empty()) {
            out += '(';
            bool first = true;
            for (const auto& [k, v] : tag.Attributes()) {
                if (!first) out += ',';
                first = false;
                out += vt(k) + "=" + v;
            }
            out += ')';
        }
    }
    return out;
}

std::string ShowLines(const std::vector<CScriptBlock>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        if (!out.empty()) out += ' ';
        out += std::to_string(tag.GetLine());
    }
    return out;
}

// Each section names a line tag and its numbered keys name the positional arguments, so [bg] with
// 0=file and 1=time reads bg black,500 as file=black, time=500.
std::shared_ptr<const CIni> TagIni(const std::string& text) {
    auto ini = std::make_shared<CIni>(CHARSET_UTF8);
    ini->Parse(text);
    return ini;
}

// A null ini means there is no tag settings file, and the line-tag warnings below tell that case
// apart from a missing entry.
CParsedScript Parse(const std::string& text, std::shared_ptr<const CIni> ini = nullptr,
                    int charset = CHARSET_UTF8) {
    CVelmoraParser parser(std::move(ini), charset);
    parser.SetSource(text);
    parser.Parse();
    return parser.TakeResult();
}

// Worked cases: ';' starts a comment unless escaped, a repeated attribute keeps the last value
// (a=2), positional words get keys from 0, a tab in text vanishes, leading spaces go unless
// escaped, and a bare @ becomes a tag of its own.
TEST(Parser, TagsAndText) {
    struct {
        const char* source;
        const char* tags;
    } cases[] = {
        {"Hello[r]World", "print(data=Hello) r print(data=World)"},
        {"\xE3\x81\x82; b", "print(data=\xE3\x81\x82)"},
        {"\xE3\x81\x82\\; b", "print(data=\xE3\x81\x82; b)"},
        {"\xE3\x81\x82// x\n\xE3\x81\x84", "print(data=\xE3\x81\x82) print(data=\xE3\x81\x84)"},
        {"\xE3\x81\x82/* x\ny */\xE3\x81\x84", "print(data=\xE3\x81\x82\xE3\x81\x84)"},
        {"a; b", "print(data=a)"},
        {"a\\; b", "print(data=a; b)"},
        {"\xE3\x81\x82/\xE3\x81\x84", "print(data=\xE3\x81\x82/\xE3\x81\x84)"},
        {"1\t2", "print(data=12)"},
        {"   1 2 ", "print(data=1 2 )"},
        {"   \n", ""},
        {"  \\  1", "print(data=  1)"},
        {"\\ ", "print(data= )"},
        {"\\[x\\]\\@\\\\", "print(data=[x]@\\)"},
        {"1@2", "print(data=1) @ print(data=2)"},
        {"[lyc id=1 file=\"a b.png\" 7]", "lyc(0=7,file=a b.png,id=1)"},
        {"[x a=1 a=2]", "x(a=2)"},
        {"[x  a = 1\n b=\"2\n]\"\n\t3 ]", "x(0=3,a=1,b=2\n])"},
        {"[x a=\\\"q\\]]", "x(a=\"q])"},
        {"[x a=]", "x(a=)"},
        {"[x =1 b]", "x(0=b)"},
        {"[x a=1 ;c]\n b=2]", "x(a=1,b=2)"},
        {"[]", ""},
        {"[x]\r\n[y]\r\n", "x y"},
        {"\\*1", "print(data=*1)"},
        {"1*2", "print(data=1*2)"},
    };
    for (const auto& c : cases) {
        // Letter lines off, so that text may start with a letter.
        CParsedScript s = Parse(std::string("[&linetag allow=0]") + c.source);
        EXPECT_EQ(Show(s.tags), c.tags) << c.source;
        EXPECT_TRUE(s.warnings.empty()) << c.source;
    }
}

TEST(Parser, LinesOfTags) {
    CParsedScript s = Parse("1\n[a\nb=1\n]2\n\n@\n[lua]x\ny[/lua]3");
    EXPECT_EQ(Show(s.tags), "print(data=1) a(b=1) print(data=2) @ lua(script=x\ny) print(data=3)");
    EXPECT_EQ(ShowLines(s.tags), "1 4 4 6 7 8");
}

TEST(Parser, Labels) {
    // A label maps to the index of the next tag: start is 0 at first, then the repeated *start at
    // the end points past the last tag, at 2; mid|title keeps the bar, and *a b,c keeps only a.
    CParsedScript s = Parse("*start\n[a]\n*mid|title\n[b]\n*end\n*start\n");
    ASSERT_EQ(s.tags.size(), 2u);
    EXPECT_EQ(s.labels.at("start"), 2u);  // a repeated label replaces the earlier one
    EXPECT_EQ(s.labels.at("mid|title"), 1u);
    EXPECT_EQ(s.labels.at("end"), 2u);
    EXPECT_EQ(Parse("*start\n[a]").labels.at("start"), 0u);
    EXPECT_EQ(Parse("*a b,c\r\n[x]").labels.at("a"), 0u);
}

TEST(Parser, StructuredBlocks) {
    struct {
        const char* source;
        const char* tags;
        std::vector<std::string> warnings;
    } cases[] = {
        {"[if exp=1]A[elseif exp=2]B[else]C[/if]D",
         "if(\\vindex=3,exp=1) print(data=A) \\vgoto(\\vindex=7) elseif(\\vindex=6,exp=2) print(data=B) "
         "\\vgoto(\\vindex=7) print(data=C) print(data=D)",
         {}},
        {"[loop exp=1]A[/loop]B",
         "loop(\\vindex=3,exp=1) print(data=A) \\vgoto(\\vindex=0) print(data=B)",
         {}},
        {"[if exp=1]A[/if]B", "if(\\vindex=2,exp=1) print(data=A) print(data=B)", {}},
        {"[if]A[if]B[else]C[/if][/if]",
         "if(\\vindex=6) print(data=A) if(\\vindex=5) print(data=B) \\vgoto(\\vindex=6) print(data=C)",
         {}},
        {"[loop][loop][/loop][/loop]",
         "loop(\\vindex=4) loop(\\vindex=3) \\vgoto(\\vindex=1) \\vgoto(\\vindex=0)",
         {}},
        {"[if]A", "if print(data=A)", {"(1): if に対応する /if が見つかりません。"}},
        {"[else]", "", {"(1): else に対応する if が見つかりません。"}},
        {"\n[elseif]", "", {"(2): elseif に対応する if が見つかりません。"}},
        {"[/if][/loop]",
         "",
         {"(1): /if に対応する if が見つかりません。", "(1): /loop に対応する loop が見つかりません。"}},
        {"[if][else][else][elseif][/if]",
         "if(\\vindex=2) \\vgoto(\\vindex=2)",
         {"(1): else の次に else がきています。", "(1): else の次に elseif がきています。"}},
    };
    // Traced for the first case: 0 is if pointing to 3, the elseif; 1 is A; 2 is a vgoto to 7; 3
    // is elseif pointing to 6; 4 is B; 5 is a vgoto to 7; 6 is C; 7 is D. else and /if leave no
    // tag, and a loop ends in a vgoto back to its head.
    for (const auto& c : cases) {
        CParsedScript s = Parse(c.source);
        EXPECT_EQ(Show(s.tags), c.tags) << c.source;
        EXPECT_EQ(s.warnings, c.warnings) << c.source;
    }
}

TEST(Parser, LineTags) {
    auto ini = TagIni("[bg]\n0=file\n1=time\n[if]\n0=exp\n");
    struct {
        const char* source;
        std::shared_ptr<const CIni> ini;
        const char* tags;
        std::vector<std::string> warnings;
    } cases[] = {
        {"bg black,500\n", ini, "bg(file=black,time=500)", {}},
        {"bg  a b , c\r\n", ini, "bg(file=a b ,time= c)", {}},
        {"bg\nbg\r\n[x]", nullptr, "bg bg x", {}},
        {"  bg a", ini, "print(data=bg a)", {}},
        {"bg a,b,c",
         ini,
         "",
         {"(1): "
          "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
          "不足しているため、無視されます。"}},
        {"\nfg a\n",
         ini,
         "",
         {"(2): "
          "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
          "不足しているため、無視されます。"}},
        {"bg black",
         nullptr,
         "",
         {"(1): "
          "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。"}},
        {"if 1\n1\n[/if]\n", ini, "if(\\vindex=2,exp=1) print(data=1)", {}},
        // With the default settings a line that starts with a letter is a line tag.
        {"Hello[r]World", nullptr, "Hello[r]World", {}},
        {"[&linetag allow=0]bg black\n", nullptr, "print(data=bg black)", {}},
        {"[&linetag allow=1 prefix=#]bg a\n#bg a\n*l\n", ini, "print(data=bg a) bg(file=a)", {}},
        {"[&linetag allow=1 prefix=#]\n[&linetag allow=1]\nbg a\n", ini, "bg(file=a)", {}},
        {"&autoinsert\n", nullptr, "", {}},
        {"[&what]", nullptr, "", {"(1): 未知のプリプロセッサ &what が見つかりました。無視されます。"}},
    };
    // Spaces inside arguments are kept (file=a b , time= c), a line with leading spaces stays
    // text, too many arguments for the ini drop the line, and a prefix setting makes only prefixed
    // lines tags until a later setting gives none.
    for (const auto& c : cases) {
        CParsedScript s = Parse(c.source, c.ini);
        EXPECT_EQ(Show(s.tags), c.tags) << c.source;
        EXPECT_EQ(s.warnings, c.warnings) << c.source;
    }
    EXPECT_EQ(ShowLines(Parse("\nbg a,b\n[x]", ini).tags), "2 3");
}

TEST(Parser, Insertions) {
    struct {
        const char* source;
        const char* tags;
        std::vector<std::string> warnings;
    } cases[] = {
        {"[&autoinsert target=blankline command=\"[p]\"]1\n\n2", "print(data=1) p print(data=2)", {}},
        {"[&autoinsert target=linehead command=\"[h]\"]\n1\n[x]2\n", "h print(data=1) x print(data=2)", {}},
        {"[&autoinsert target=lineend command=@]1\n2[x]\n3",
         "print(data=1) @ print(data=2) x print(data=3)",
         {}},
        {"[&scpsupport mode=add command=@][&scpsupport mode=add char=\xE3\x80\x8D command=w]"
         "1\n\xE3\x80\x8C\xE3\x80\x8D\n",
         "print(data=1) @ print(data=\xE3\x80\x8C\xE3\x80\x8D) w",
         {}},
        {"[&scpsupport mode=addsp command=a][&scpsupport mode=add command=@b]1\n", "print(data=1) a @", {}},
        {"[&scpsupport mode=add command=a][&scpsupport]1\n", "print(data=1)", {}},
        {"[&scpsupport mode=add command=a][&scpsupport mode=init]1\n", "print(data=1)", {}},
        {"[&scpsupport command=a]1\n", "print(data=1)", {"(1): &scpsupport modeパラメータが不正です。"}},
        // Inserted text does not trigger insertions of its own.
        {"[&autoinsert target=lineend command=\"x\n\"][&autoinsert target=blankline command=b]1\n",
         "print(data=1) print(data=x)",
         {}},
        // An insertion that changes its own setting is parsed as it was.
        {"[&autoinsert target=lineend command=\"[&autoinsert target=lineend command=@][e]\"]1\n2\n",
         "print(data=1) e print(data=2) @",
         {}},
        {"[&autoinsert target=blankline command=other]\n", "", {}},
        // Carriage returns and tabs leave a line blank; a comment does not.
        {"[&autoinsert target=blankline command=\"[p]\"]1\r\n\r\n\t\n;c\n2",
         "print(data=1) p p print(data=2)",
         {}},
    };
    // Traced: target=lineend command=@ puts @ after each line with text, so 1, 2[x] and 3 give 1 @
    // 2 x 3; a bare [&scpsupport] or mode=init drops the rules added before it.
    for (const auto& c : cases) {
        CParsedScript s = Parse(c.source);
        EXPECT_EQ(Show(s.tags), c.tags) << c.source;
        EXPECT_EQ(s.warnings, c.warnings) << c.source;
    }
}

TEST(Parser, LuaBlocks) {
    // The text [/lu' .. "a]" never forms [/lua], and ; and -- inside Lua stay code.
    CParsedScript s = Parse("[lua]x = '[/lu' .. \"a]\"\n -- ;not a comment\n[/lua]A[lua]\nrest");
    EXPECT_EQ(Show(s.tags),
              "lua(script=x = '[/lu' .. \"a]\"\n -- ;not a comment\n) print(data=A) lua(script=\nrest)");
    // Shift_JIS: the trail byte of 0x8B5B is '[', so "[/lua]" cannot start there.
    s = Parse("[lua]\x8B[/lua]x[/lua]", nullptr, CHARSET_SJIS);
    EXPECT_EQ(Show(s.tags), "lua(script=\x8B[/lua]x)");
}

TEST(Parser, ShiftJisTrailBytes) {
    // 0x955C ("表") and 0x8E5D have trail bytes '\' and ']'.
    const std::string hyou = "\x95\x5C", ri = "\x8E\x5D";
    // Neither trail byte ends a tag or escapes anything, so the attributes and the text keep both
    // two-byte characters whole.
    CParsedScript s =
        Parse(hyou + "[x a=" + ri + " b=\"" + hyou + "\"]" + hyou + "\n" + hyou + ri, nullptr, CHARSET_SJIS);
    EXPECT_EQ(Show(s.tags), "print(data=" + hyou + ") x(a=" + ri + ",b=" + hyou + ") print(data=" + hyou +
                                ") print(data=" + hyou + ri + ")");
    EXPECT_TRUE(s.warnings.empty());
    // A lead byte before a byte that cannot be a trail byte stands alone.
    s = Parse("[x a=\"\x82\"]\x82\n[y]", nullptr, CHARSET_SJIS);
    EXPECT_EQ(Show(s.tags), "x(a=\x82) print(data=\x82) y");
    EXPECT_EQ(ShowLines(s.tags), "1 1 2");
    // In UTF-8 the same bytes are delimiters (0x95 is a stray byte).
    s = Parse("\x95\\[x]");
    EXPECT_EQ(Show(s.tags), "print(data=\x95[x])");
    EXPECT_EQ(s.warnings, std::vector<std::string>{"(1): UTF-8 として読めないバイトがあります。(0x95)"});
}

TEST(Parser, BrokenInputEnds) {
    for (const char* source :
         {"[x a=\"", "/* x", "[lua]", "\\", "[x ;", "\xE3", "A\xE3\n[x]", "*", "&", "[x /*"}) {
        CParsedScript s = Parse(source);
        for (const auto& tag : s.tags) EXPECT_FALSE(tag.GetName().empty());
    }
    // A truncated multi-byte character never swallows the line feed.
    CParsedScript s = Parse("1\xE3\n[x]");
    EXPECT_EQ(Show(s.tags), "print(data=1\xE3) x");
    EXPECT_EQ(ShowLines(s.tags), "1 2");
}

// Whatever a script leaves open, and bytes that are no UTF-8, are warned
// about with their line, and what follows them is not swallowed.
TEST(Parser, WarnsAboutBrokenSource) {
    // Per case: an unclosed [ drops that tag and parsing resumes at the next [; a quote left open
    // hides everything after it; a byte that isn't UTF-8 stays in the value while the warning
    // names it in hex.
    const std::string dropped = " が見つからないため、このタグは無視されます。";
    const std::string bad = "UTF-8 として読めないバイトがあります。";
    struct {
        const char* source;
        const char* tags;
        std::vector<std::string> warnings;
    } cases[] = {
        {"[lyc id=a\n[lyc id=b]", "lyc(id=b)", {"(1): [lyc に対応する ]" + dropped}},
        {"[x a=1 [y]Z", "y print(data=Z)", {"(1): [x に対応する ]" + dropped}},
        {"[x", "", {"(1): [x に対応する ]" + dropped}},
        {"[x a", "", {"(1): [x に対応する ]" + dropped}},
        {"[", "", {"(1): [ に対応する ]" + dropped}},
        {"A\n[x\n a=\"1]\n[y]\nB", "print(data=A)", {"(3): [x a=\" に対応する \"" + dropped}},
        {"A/* x\n[y]", "print(data=A)", {"(1): /* に対応する */ が見つかりません。"}},
        {"[x /*", "", {"(1): /* に対応する */ が見つかりません。", "(1): [x に対応する ]" + dropped}},
        {"[lua]x = 1\n", "lua(script=x = 1\n)", {"(1): [lua] に対応する [/lua] が見つかりません。"}},
        {"[if exp=1]\n[loop]\nA\n[if][/if]",
         "if(exp=1) loop print(data=A) if(\\vindex=4)",
         {"(1): if に対応する /if が見つかりません。", "(2): loop に対応する /loop が見つかりません。"}},
        // Text saved as Latin-1 or Shift_JIS: the byte never takes the ']' with it.
        {"[x a=\xE9]B", "x(a=\xE9) print(data=B)", {"(1): " + bad + "(0xE9)"}},
        {"caf\xE9[r]", "print(data=caf\xE9) r", {"(1): " + bad + "(0xE9)"}},
        {"[x a=\"\xC2\"]", "x(a=\xC2)", {"(1): " + bad + "(0xC2)"}},
        {"[x a=\xE3\x81]", "x(a=\xE3\x81)", {"(1): " + bad + "(0xE3 0x81)"}},
        {"\xC0\x80", "print(data=\xC0\x80)", {"(1): " + bad + "(0xC0 0x80)"}},
        // One warning a line.
        {"\x80[x]\n\xF8]\xFF",
         "print(data=\x80) x print(data=\xF8]\xFF)",
         {"(1): " + bad + "(0x80)", "(2): " + bad + "(0xF8)"}},
        // Comments and Lua code are not read as characters.
        {"; caf\xE9\n/* \xE9 */[x]", "x", {}},
        {"[lua]\xE9[/lua]", "lua(script=\xE9)", {}},
        {"\xE3\x81\x82[x a=\xF0\x9F\x98\x80]", "print(data=\xE3\x81\x82) x(a=\xF0\x9F\x98\x80)", {}},
    };
    for (const auto& c : cases) {
        CParsedScript s = Parse(std::string("[&linetag allow=0]") + c.source);
        EXPECT_EQ(Show(s.tags), c.tags) << c.source;
        EXPECT_EQ(s.warnings, c.warnings) << c.source;
    }
    // The tag after the open one keeps its own line.
    EXPECT_EQ(ShowLines(Parse("[lyc id=a\n\n[lyc id=b]").tags), "3");
}

TEST(Parser, ShiftJisWarnings) {
    CParsedScript s = Parse("[else]", nullptr, CHARSET_SJIS);
    ASSERT_EQ(s.warnings.size(), 1u);
    // Warnings come out in the script's charset, so they are turned back into UTF-8 before
    // comparing.
    EXPECT_EQ(EngineToUtf8(s.warnings[0], CHARSET_SJIS), "(1): else に対応する if が見つかりません。");
}

// A parsed script's tags view its arena; copies own their texts, so they
// outlive the script, and changing a tag never touches the arena's texts.
TEST(Parser, CopiedTagsOutliveTheirScript) {
    // Over a megabyte: the arena takes huge-page chunks, and one value is
    // larger than a chunk's quarter.
    std::string source = "[a x=1 b=\"two words\" 3]" + std::string(1 << 20, 'y') + "\n[lua]" +
                         std::string(600 << 10, '-') + "[/lua]@";
    std::vector<CScriptBlock> copies;
    {
        CParsedScript script = CVelmoraParser::ParseScript(source, nullptr, CHARSET_UTF8);
        // Four tags: a, the long text, the Lua block and @.
        ASSERT_EQ(Show({script.tags[0]}), "a(0=3,b=two words,x=1)");
        ASSERT_EQ(script.tags.size(), 4u);
        copies = script.tags;
        CParsedScript shared = script;  // shares the arena, owns copies of the tags
        // Set gives the tag a value of its own; the arena text that shared and copies were taken
        // from stays as parsed.
        script.tags[0].Set("x", "changed");
        script.tags[0].Set("y", script.tags[0].Get("b"));
        EXPECT_EQ(Show({script.tags[0]}), "a(0=3,b=two words,x=changed,y=two words)");
        EXPECT_EQ(shared.tags, copies);
        // Dropping script leaves the arena to shared alone, and the 1 << 20 byte text (1,048,576)
        // must still read in full.
        script = CParsedScript();
        EXPECT_EQ(shared.tags[1].Get("data").size(), 1u << 20);
    }
    EXPECT_EQ(Show({copies[0]}), "a(0=3,b=two words,x=1)");
    // c_str must give a NUL-terminated string the copy owns, not a view into the arena that is now
    // gone.
    EXPECT_STREQ(copies[0].Get("b").c_str(), "two words");
    EXPECT_EQ(copies[1].Get("data"), std::string(1 << 20, 'y'));
    EXPECT_EQ(copies[2].Get("script"), std::string(600 << 10, '-'));
    EXPECT_EQ(copies[3].GetName(), "@");
    // A missing attribute reads as empty.
    EXPECT_EQ(copies[3].Get("none"), "");
}

TEST(CompiledScript, RoundTrip) {
    // Labels inside the if, and two labels on one index (*c and *d, both at the end), go through
    // the binary form.
    CParsedScript s = Parse("*a\n[if x=1]A[else]*b\nB[/if]\n*c\n*d\n");
    std::string data = WriteCompiledScript(s);
    ASSERT_TRUE(IsCompiledScript(data));
    CParsedScript r = ReadCompiledScript(data);
    EXPECT_EQ(r.tags, s.tags);
    EXPECT_EQ(r.labels, s.labels);
}

TEST(CompiledScript, ReadsCutAndOddData) {
    // u32 copies the value's bytes in host order; str writes a u32 length, the bytes and a NUL.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto str = [&](const std::string& s) { return u32(uint32_t(s.size())) + s + '\0'; };
    std::string head = std::string("KZTz", 4) + '\0';
    // A repeated attribute keeps its first value; unknown kinds are skipped.
    std::string data = head + u32(4) + u32(7) + str("skip") + u32(1) + str("l") + u32(0) + str("t") + u32(9) +
                       u32(2) + str("a") + str("1") + str("a") + str("2") + u32(1) + str("end");
    CParsedScript s = ReadCompiledScript(data);
    ASSERT_EQ(s.tags.size(), 1u);
    EXPECT_EQ(Show(s.tags), "t(a=1)");
    EXPECT_EQ(s.tags[0].GetLine(), 9);
    EXPECT_EQ(s.labels.at("l"), 0u);
    EXPECT_EQ(s.labels.at("end"), 1u);
    // Cut anywhere: no crash, values past the end stay empty.
    for (size_t n = 0; n <= data.size(); ++n) ReadCompiledScript(data.substr(0, n));
    // The last 12 bytes are the last label record: its kind (4) plus str("end") (4 + 3 + 1); the
    // tag before it survives.
    s = ReadCompiledScript(data.substr(0, data.size() - 12));
    ASSERT_EQ(s.tags.size(), 1u);
    EXPECT_EQ(Show(s.tags), "t(a=1)");
    // Counts far beyond the data do not make the reader produce empty records.
    s = ReadCompiledScript(head + u32(0xFFFFFFFF) + u32(0) + str("t") + u32(1) + u32(0xFFFFFFFF));
    EXPECT_EQ(s.tags.size(), 1u);
    // Only the four-byte header passes: one byte short or one byte more both fail.
    EXPECT_FALSE(IsCompiledScript("KZT"));
    EXPECT_TRUE(IsCompiledScript("KZT1"));
    EXPECT_FALSE(IsCompiledScript("KZT11"));
}

}  // namespace
}  // namespace velmora
