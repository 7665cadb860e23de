// velmora-font writes .rft files of every version that the engine's
// pre-rendered font reads back with the same glyphs FreeType draws.
#include <gtest/gtest.h>

#include <cstring>

#include "core/charset.h"
#include "support/test_support.h"
#include "text_fixture.h"

namespace velmora {
namespace {

// Each test runs the built velmora-font and reads what it wrote through text services set up at
// 640 x 480 with the SJIS character set; dir holds the written files.
class VelmoraFontTool : public ::testing::Test {
protected:
    test::SProcessResult Run(const std::vector<std::string>& args) {
        return test::RunProcess(test::BuiltProgram("velmora-font"), args);
    }
    test::CTempDir dir;
    test::STextServices services{640, 480, CHARSET_SJIS};
};

TEST_F(VelmoraFontTool, EveryVersionReadsBackWithFreeTypesGlyphs) {
    // One row per written file: the -v version, an optional -c charset, the inclusive code range,
    // the code mode the engine reads it with, the code looked up, and whether the file should hold
    // colour glyphs (only the version 2 row).
    struct SCase {
        std::string version, charset, range;
        int codeMode;
        int code;  // "あ" in the file's codes
        bool color;
    } cases[] = {
        {"0", "", "0x82A0-0x82A2", CHARSET_SJIS, 0x82A0, false},
        {"1", "", "0x82A0-0x82A2", CHARSET_SJIS, 0x82A0, false},
        {"2", "", "0x82A0-0x82A2", CHARSET_SJIS, 0x82A0, true},
        {"3", "sjis", "0x82A0-0x82A2", CHARSET_SJIS, 0x82A0, false},
        {"3", "utf8", "0x3042-0x3044", CHARSET_UTF8, 0x3042, false},
    };
    // The expected picture is FreeType's own glyph of the same face at size 20 in SJIS; Select and
    // GetGlyph return false on success.
    CFreeTypeFont reference(services.files);
    reference.SetCodeMode(CHARSET_SJIS);
    ASSERT_FALSE(reference.Select(test::kGothicFile, 128, 20, false, false, false));
    CFont::SGlyph want;
    ASSERT_FALSE(reference.GetGlyph(0x82A0, want));
    // FreeType's bitmap is placed into a zero-filled advance x cellHeight cell at its left and top
    // offsets, because the rendered font's glyph is compared from the cell's corner; with advance
    // 20, top 3 and left 1, FreeType's row 0 starts at cell[3 * 20 + 1] = 61.
    std::vector<uint8_t> cell(size_t(want.advance) * want.cellHeight, 0);
    for (int y = 0; y < want.rows; ++y)
        std::memcpy(&cell[size_t(want.top + y) * want.advance + want.left], want.pixels + y * want.pitch,
                    size_t(want.width));

    for (const auto& c : cases) {
        // The file is written as, say, V3utf8_20.rft, but Select is given dir / "V3utf8" with size
        // 20, so the engine finds the file from face and size.
        const std::string name = "V" + c.version + c.charset;
        std::vector<std::string> args = {"-v",
                                         c.version,
                                         "-s",
                                         "20",
                                         "--range",
                                         c.range,
                                         "-o",
                                         dir / (name + "_20.rft"),
                                         test::kGothicFile};
        // The charset flag goes in front of the other arguments, and only the version 3 rows give
        // one.
        if (!c.charset.empty()) args.insert(args.begin(), {"-c", c.charset});
        const auto r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An inclusive range of three codes, such as 0x82A0-0x82A2, gives three glyphs.
        EXPECT_NE(r.out.find("3 glyphs"), std::string::npos) << r.out;

        CRenderedFont font(services.loaders, services.files);
        font.SetCodeMode(c.codeMode);
        ASSERT_FALSE(font.Select(dir / name, 128, 20, false, false, false)) << name;
        EXPECT_EQ(font.Color(), c.color) << name;
        // Only version 3 files are checked for underline metrics; at size 20 the position must lie
        // below pixel row 10.
        if (c.version == "3") {
            EXPECT_GT(font.UnderlineSize(), 0) << name;
            EXPECT_GT(font.UnderlinePosition(), 10) << name;
        }
        CFont::SGlyph g;
        ASSERT_FALSE(font.GetGlyph(c.code, g)) << name;
        ASSERT_EQ(g.advance, want.advance) << name;
        ASSERT_EQ(g.cellHeight, 20) << name;
        // Colour glyphs are compared by their alpha byte p[3], grey ones by p[0]; bytesPerPixel
        // steps between pixels, pitch between rows.
        int differences = 0;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                const uint8_t* p = g.pixels + y * g.pitch + x * g.bytesPerPixel;
                differences += (c.color ? p[3] : p[0]) != cell[size_t(y) * g.advance + x];
            }
        EXPECT_EQ(differences, 0) << name;
        // Outside the range, and the ideographic space, have no entry.
        EXPECT_TRUE(font.GetGlyph(c.code + 3, g)) << name;
        ASSERT_FALSE(font.GetGlyph(c.codeMode == CHARSET_SJIS ? 0x8140 : 0x3000, g)) << name;
        // The space is found but has no pixels to draw.
        EXPECT_EQ(g.pixels, nullptr);
    }
}

// --family names an installed face instead of a face file; here version 1 at size 12 over 'A' to
// 'B'.
TEST_F(VelmoraFontTool, InstalledFamilyAndUsage) {
    auto r = Run(
        {"-v", "1", "-s", "12", "--range", "0x41-0x42", "-o", dir / "F_12.rft", "--family", "DejaVu Sans"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    CRenderedFont font(services.loaders, services.files);
    font.SetCodeMode(CHARSET_SJIS);
    ASSERT_FALSE(font.Select(dir / "F", 128, 12, false, false, false));
    CFont::SGlyph g;
    // 'A' is 0x41, the first code of the range.
    EXPECT_FALSE(font.GetGlyph('A', g));

    EXPECT_EQ(Run({"--help"}).exitCode, 0);
    // The help text names the FACE_SIZE.rft pattern that Select relies on.
    EXPECT_NE(Run({"--help"}).out.find("FACE_SIZE.rft"), std::string::npos);
    // Usage errors exit with 2: an unknown version 4, and -c given with version 1.
    EXPECT_EQ(Run({"-v", "4", "-s", "12", "-o", dir / "x.rft", test::kGothicFile}).exitCode, 2);
    EXPECT_EQ(Run({"-v", "1", "-s", "12", "-c", "utf8", "-o", dir / "x.rft", test::kGothicFile}).exitCode, 2);
    // A face file that cannot be opened exits with 1, apart from usage errors.
    EXPECT_EQ(Run({"-v", "1", "-s", "12", "-o", dir / "x.rft", dir / "missing.ttf"}).exitCode, 1);
}

}  // namespace
}  // namespace velmora
