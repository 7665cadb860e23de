/*
 * Runs the built velmora-script program as a child process and checks three of its commands. dump
 * prints a script's parsed tags, labels and warnings as one line of JSON. compile writes a
 * compiled script that dumps the same way as its source. lint walks a game directory, including
 * pack archives, and reports broken scripts, unresolved jump and call targets, and file names that
 * match only when letter case is ignored. Each test writes its inputs into a fresh temporary
 * directory, and -charset chooses how script bytes are read.
 */
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/encoding.h"
#include "files/pack_writer.h"
#include "support/test_support.h"

namespace velmora {
namespace {

std::string Tool() {
    return test::BuiltProgram("velmora-script");
}

test::SProcessResult RunTool(const std::vector<std::string>& args) {
    return test::RunProcess(Tool(), args);
}

// The dump without its warnings, to compare a script with its compiled form.
std::string WithoutWarnings(const std::string& json) {
    // find returns npos when there is no warnings key, and substr then keeps the whole text, so
    // only tags and labels take part in the comparison.
    return json.substr(0, json.find(",\"warnings\":"));
}

TEST(ScriptTool, DumpsTheParsedForm) {
    test::CTempDir dir;
    // tag.ini maps positional arguments to attribute names: for bg, argument 0 becomes file and
    // argument 1 becomes time, which is why "bg black,500" dumps as file=black, time=500.
    dir.Write("tag.ini", "[bg]\n0=file\n1=time\n");
    const std::string path =
        dir.Write("a.iet", "*start\nbg black,500\n[if exp=\"f.a==1\"]\\\"x\\\"[/if]\n[else]");
    auto r = RunTool({"dump", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"tags\":["
              "{\"name\":\"bg\",\"line\":2,\"attrs\":{\"file\":\"black\",\"time\":\"500\"}},"
              "{\"name\":\"if\",\"line\":3,\"attrs\":{\"\\u000bindex\":\"3\",\"exp\":\"f.a==1\"}},"
              "{\"name\":\"print\",\"line\":3,\"attrs\":{\"data\":\"\\\"x\\\"\"}}],"
              "\"labels\":{\"start\":0},"
              "\"warnings\":[\"(4): else に対応する if が見つかりません。\"]}\n");
}

TEST(ScriptTool, CompiledScriptsDumpAlike) {
    test::CTempDir dir;
    dir.Write("tag.ini", "[bg]\n0=file\n");
    struct {
        const char* source;
        const char* charset;
    } cases[] = {
        {"*a\n[if exp=1]\xE3\x81\x82[elseif exp=2]B[else]C[/if]\n*b\n[loop]\n@[/loop]bg "
         "x\n[lua]q=1[/lua]\n*end\n",
         "utf8"},
        {"\xE8\xA1\xA8[x a=\xE8\xA1\xA8 b=\"\xE3\x83\xAA]\"]\n*\xE3\x83\xA9\xE3\x83\x99\xE3\x83\xAB\n"
         "\xE3\x83\xA9[\xE8\xA1\xA8]",
         "sjis"},
        {"", "utf8"},
    };
    // Cases: block tags, loops, @-lines and a lua block in UTF-8; a Shift_JIS script; and an empty
    // script.
    for (const auto& c : cases) {
        const bool sjis = std::string(c.charset) == "sjis";
        // Sources in this file are UTF-8. The sjis case is converted to the engine's Shift_JIS
        // bytes before writing, so the tool really reads Shift_JIS.
        const std::string source = sjis ? Utf8ToEngine(c.source, CHARSET_SJIS) : c.source;
        const std::string in = dir.Write("in.iet", source), out = dir / "out.iet";
        auto text = RunTool({"-charset", c.charset, "dump", in});
        ASSERT_EQ(text.exitCode, 0);
        auto compile = RunTool({"-charset", c.charset, "compile", in, out});
        ASSERT_EQ(compile.exitCode, 0) << compile.err;
        auto compiled = RunTool({"-charset", c.charset, "dump", out});
        ASSERT_EQ(compiled.exitCode, 0);
        EXPECT_EQ(WithoutWarnings(compiled.out), WithoutWarnings(text.out)) << c.source;
        // Stops two empty dumps from passing as alike. For sjis, the dump must hold the same UTF-8
        // bytes the source used, so the JSON comes out in UTF-8 whatever the input charset.
        EXPECT_NE(WithoutWarnings(text.out).find(sjis ? "\xE8\xA1\xA8" : "{"), std::string::npos);
    }
}

TEST(ScriptTool, KeepsJsonValid) {
    test::CTempDir dir;
    // 0xC3 before '(' is a stray byte of its own.
    auto r = RunTool({"dump", dir.Write("bad.iet", "\x01\xC3(")});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("\"data\":\"\\u0001\xEF\xBF\xBD(\""), std::string::npos) << r.out;
    // A missing input exits 1, an unknown command 2, and --help 0.
    EXPECT_EQ(RunTool({"dump", dir / "missing.iet"}).exitCode, 1);
    EXPECT_EQ(RunTool({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(RunTool({"--help"}).exitCode, 0);
}

TEST(ScriptTool, LintsAGame) {
    test::CTempDir dir;
    // Cases: a jump into a subdirectory and a call to an existing label resolve; nowhere and
    // gone.iet do not; file=$f.x names a variable and is not reported; packed and scene/s resolve
    // only through the pack archives.
    dir.Write(
        "main.iet",
        "*start\n[jump file=sub/b label=here]\n[call label=start]\n[jump label=nowhere]\n"
        "[call file=gone.iet]\n[jump file=$f.x]\n[jump file=packed label=p]\n[jump file=scene/s label=s]\n");
    dir.Write("sub/b.iet", "*here\n[/if]\n");
    CPackWriter root(2);
    root.AddData("packed.iet", "*p\n[jump file=main label=missing]");
    // Write returns false on success.
    ASSERT_FALSE(root.Write(dir / "root.pfs"));
    CPackWriter scene(6);
    scene.AddData("s.iet", "*s\n[/loop]");
    ASSERT_FALSE(scene.Write(dir / "scene.pfs"));

    auto r = RunTool({"lint", dir.Path()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Paths are printed with backslashes. The missing label inside the packed script is reported
    // against packed.iet, though the target is main.iet.
    EXPECT_EQ(r.out,
              "scene\\s.iet(2): /loop に対応する loop が見つかりません。\n"
              "sub\\b.iet(2): /if に対応する if が見つかりません。\n"
              "main.iet(4): jump: label \"nowhere\" not found in \"main.iet\"\n"
              "main.iet(5): call: file \"gone.iet\" not found\n"
              "packed.iet(2): jump: label \"missing\" not found in \"main.iet\"\n");

    // A game whose only jump resolves prints nothing and exits 0.
    test::CTempDir clean;
    clean.Write("main.iet", "*a\n[jump label=a]\n");
    r = RunTool({"lint", clean.Path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
}

TEST(ScriptTool, LintNamesFilesFoundOnlyByIgnoringLetterCase) {
    test::CTempDir dir;
    // Only names with a wrong case are reported, with the name found on disk and its added
    // extension: .iet for jump, .png for lyc and trans. An exact match, a variable name, the
    // rubyface value and the Shift_JIS directory name are not reported.
    dir.Write("main.iet",
              "[jump file=Scenes/Intro label=start]\n"
              "[lyc id=bg file=BG/Room01]\n"
              "[lyc id=ok file=bg/room01.png]\n"
              "[lyc id=jp file=画像/背景]\n"
              "[lyc id=x file=$f.name]\n"
              "[font face=Fonts/Body.TTF rubyface=IPAGothic]\n");
    dir.Write("scenes/intro.iet", "*start\n[trans rule=RULE/wipe]\n");
    dir.Write("bg/room01.png", "png");
    dir.Write("rule/wipe.png", "png");
    dir.Write("fonts/body.ttf", "ttf");
    // A name in Shift_JIS on disk is the same name, not a mistake of the author.
    dir.Write(Utf8ToEngine("画像/背景.png", CHARSET_SJIS), "png");
    auto r = RunTool({"lint", dir.Path()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(
        r.out,
        "main.iet(1): jump: file=\"Scenes/Intro\" is found only by ignoring letter case, as "
        "\"scenes/intro.iet\"\n"
        "main.iet(2): lyc: file=\"BG/Room01\" is found only by ignoring letter case, as \"bg/room01.png\"\n"
        "main.iet(6): font: face=\"Fonts/Body.TTF\" is found only by ignoring letter case, as "
        "\"fonts/body.ttf\"\n"
        "scenes\\intro.iet(2): trans: rule=\"RULE/wipe\" is found only by ignoring letter case, as "
        "\"rule/wipe.png\"\n");
}

TEST(ScriptTool, LintFailsOnBrokenScripts) {
    // The shared tail of the messages for an unclosed bracket or quote.
    const std::string dropped = " が見つからないため、このタグは無視されます。";
    struct {
        const char* charset;
        const char* source;
        std::string out;  // empty: a clean script
    } cases[] = {
        {"utf8", "[lyc id=a\n[lyc id=b]\n", "main.iet(1): [lyc に対応する ]" + dropped},
        {"utf8", "[x a=\"1]\n[y]\n", "main.iet(1): [x a=\" に対応する \"" + dropped},
        {"utf8", "[if exp=1]\n", "main.iet(1): if に対応する /if が見つかりません。"},
        {"utf8", "\n[loop]\n", "main.iet(2): loop に対応する /loop が見つかりません。"},
        {"utf8", "/* open\n", "main.iet(1): /* に対応する */ が見つかりません。"},
        {"utf8", "[r]caf\xE9[r]\n", "main.iet(1): UTF-8 として読めないバイトがあります。(0xE9)"},
        // Shift_JIS text ("表") in a UTF-8 game, and in a Shift_JIS one.
        {"utf8", "[r]\x95\x5C[r]\n", "main.iet(1): UTF-8 として読めないバイトがあります。(0x95)"},
        {"sjis", "[r]\x95\x5C[r]\n", ""},
    };
    for (const auto& c : cases) {
        test::CTempDir dir;
        dir.Write("main.iet", c.source);
        auto r = RunTool({"-charset", c.charset, "lint", dir.Path()});
        // A clean script must exit 0 with no output. Otherwise the script exits 1 and prints
        // exactly one message line ending in a newline.
        EXPECT_EQ(r.exitCode, c.out.empty() ? 0 : 1) << c.source;
        EXPECT_EQ(r.out, c.out.empty() ? c.out : c.out + "\n") << c.source;
    }
}

}  // namespace
}  // namespace velmora
