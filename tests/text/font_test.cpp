/*
 * Checks the font layer: decoding character codes in each charset, how a face name resolves to a
 * font file, a pre-rendered rft file or an installed family, the shared face cache, FreeType glyph
 * metrics, rft formats and damaged rft files, and the glyph cell renderer with its shadow,
 * outline, underline, page cache and atlas. Most tests write their fonts into a CTempDir and draw
 * through the fixture's services, so renderers made in one test share services.glyphs and its
 * counts. Return values follow the engine rule that true means failure.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/charset.h"
#include "files/pack_file.h"
#include "files/pack_writer.h"
#include "support/test_support.h"
#include "text/face_cache.h"
#include "text/font.h"
#include "text_fixture.h"

namespace velmora {
namespace {

using test::BuildRft;
using test::CTempDir;
using test::PngBytes;
using test::STextServices;

// Reads a pixel as 0xAARRGGBB, truncating the float coordinates that cell rectangles use.
uint32_t Pixel(ISurface& s, float x, float y) {
    return uint32_t(s.GetPixel(int(x), int(y)));
}

class FontTest : public ::testing::Test {
protected:
    // Services sized 640 x 480 and decoding Shift_JIS; dir holds the font files each test writes.
    STextServices services{640, 480, CHARSET_SJIS};
    CTempDir dir;
};

TEST_F(FontTest, DecodeCharFollowsTheLeadByteRuleOfEachMode) {
    // Each case gives the code expected and the bytes consumed. A Shift_JIS lead byte such as 0x81
    // or 0xE0 takes the next byte too, 0xA1 stands alone, and a lead byte with nothing after it
    // gives itself with length 1, as does a UTF-8 sequence cut short.
    struct SCase {
        int mode;
        std::string text;
        int code;
        size_t length;
    } cases[] = {
        {CHARSET_SJIS, "\x81\x40x", 0x8140, 2},
        {CHARSET_SJIS, "\xE0\x40", 0xE040, 2},
        {CHARSET_SJIS, "\xA1x", 0xA1, 1},
        {CHARSET_SJIS, "A", 'A', 1},
        {CHARSET_SJIS, "\x82", 0x82, 1},
        {CHARSET_EUCJP, "\xA4\xA2", 0xA4A2, 2},
        {CHARSET_EUCJP, "\x8E\xB1", 0x8EB1, 2},
        {CHARSET_UTF8, "\xE3\x81\x82", 0x3042, 3},
        {CHARSET_UTF8, "\xF0\x9F\x98\x80", 0xD83D, 4},
        {CHARSET_UTF8, "\xE3\x81", 0xE3, 1},
    };
    for (const auto& c : cases) {
        size_t len = 0;
        EXPECT_EQ(DecodeCharCode(c.mode, c.text, &len), c.code) << c.text;
        EXPECT_EQ(len, c.length) << c.text;
    }
}

TEST_F(FontTest, FaceIsTriedAsFontFileThenPreRenderedFileThenInstalledFamily) {
    // Face is a real font file sharing its stem with Face_24.rft, so the font file must win; Only
    // has just the rft file.
    std::filesystem::copy_file(test::kDejaVuFile, dir / "Face");
    const std::string rft = BuildRft(1, {{'A', PngBytes(12, 24, false, [](int, int) { return 255; })}});
    dir.Write("Face_24.rft", rft);
    dir.Write("Only_24.rft", rft);
    struct SCase {
        std::string face;
        int listIndex;
    } cases[] = {{dir / "Face", 0}, {dir / "Only", 1}, {"IPAGothic", 2}, {"DejaVu Sans", 2}};
    for (const auto& c : cases) {
        // A fresh renderer per case, so no earlier selection carries over.
        auto fr = services.FontRenderer();
        ASSERT_FALSE(fr->Select(c.face, 24, false, false, false, false)) << c.face;
        EXPECT_EQ(fr->SelectedFont(), fr->Fonts()[size_t(c.listIndex)]) << c.face;
    }
    // The pre-rendered file exists only for size 24.
    auto fr = services.FontRenderer();
    // With no Only_20.rft the name falls through to the installed-family entry.
    ASSERT_FALSE(fr->Select(dir / "Only", 20, false, false, false, false));
    EXPECT_EQ(fr->SelectedFont(), fr->Fonts()[2]);
}

TEST_F(FontTest, FacesAndPreRenderedFilesComeFromTheArchive) {
    CPackWriter writer(5);  // scrambled index and data
    writer.AddFile("fonts\\arch.ttf", test::kDejaVuFile);
    writer.AddData("fonts\\pre_24.rft",
                   BuildRft(1, {{'A', PngBytes(11, 24, false, [](int, int) { return 255; })}}));
    // Write returns true on failure, with the reason in Error().
    ASSERT_FALSE(writer.Write(dir / "game.pfs")) << writer.Error();
    services.fileSystem->SetMainPackPath(dir / "game.pfs");
    auto fr = services.FontRenderer();
    ASSERT_FALSE(fr->Select("fonts\\arch.ttf", 24, false, false, false, false));
    EXPECT_EQ(fr->SelectedFont(), fr->Fonts()[0]);
    const auto cell = fr->RenderGlyph('W', 0xFFFFFF, 0, 0);
    EXPECT_GT(cell.rect.width, 15);
    // The archive entry is stored with a backslash, yet the name with a slash finds it.
    ASSERT_FALSE(fr->Select("fonts/pre", 24, false, false, false, false));
    EXPECT_EQ(fr->SelectedFont(), fr->Fonts()[1]);
    // 11 is the width of the archived rft's 'A' picture, so this glyph came from that file.
    EXPECT_EQ(fr->RenderGlyph('A', 0xFFFFFF, 0, 0).rect.width, 11);
}

TEST_F(FontTest, WindowsJapaneseFaceNamesFindAJapaneseFamily) {
    // Two Japanese face names as Shift_JIS bytes; each must map to an installed file whose path
    // contains "ipa" or "japanese".
    for (const char* face :
         {"\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", "\x82\x6c\x82\x72 \x96\xbe\x92\xa9"}) {
        int index = 0;
        const std::string file = CSystemFont::MatchFile(face, CHARSET_SJIS, index);
        EXPECT_TRUE(file.find("ipa") != std::string::npos || file.find("japanese") != std::string::npos)
            << file;
        CSystemFont font;
        font.SetCodeMode(CHARSET_SJIS);
        ASSERT_FALSE(font.Select(face, 128, 24, false, false, false));
        CFont::SGlyph g;
        ASSERT_FALSE(font.GetGlyph(0x82A0, g));  // あ
        EXPECT_GT(g.width, 10);
        // At size 24 a full-width glyph advances at most 25 pixels and its cell is exactly 24
        // high.
        EXPECT_LE(g.advance, 25);
        EXPECT_EQ(g.cellHeight, 24);
    }
    // The installed family set holds the Japanese names too.
    EXPECT_TRUE(CSystemFont::InstalledFamilies().count("IPAGothic"));
}

// Face cache calls are static, so entries outlive each font; the key matches no font path used in
// these tests.
TEST(FaceCacheTest, KeepsOpenedFacesAndTriesFailedOpensAgain) {
    const std::string key = "face cache test\n0";
    int opens = 0;
    auto fail = [&] {
        ++opens;
        return CFaceCache::TFace();
    };
    // An opener that returns an empty face is not cached: the second Get calls it again and Find
    // sees nothing.
    EXPECT_EQ(CFaceCache::Get(key, fail), nullptr);
    EXPECT_EQ(CFaceCache::Get(key, fail), nullptr);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(CFaceCache::Find(key), nullptr);

    auto data = std::make_shared<const std::string>(test::ReadFile(test::kGothicFile));
    auto open = [&] {
        ++opens;
        return CFreeTypeFont::COneFont::Open(data);
    };
    const CFaceCache::TFace face = CFaceCache::Get(key, open);
    ASSERT_NE(face, nullptr);
    // A successful open is stored, so the second Get reuses it and opens stays at 3.
    EXPECT_EQ(CFaceCache::Get(key, open), face);
    EXPECT_EQ(CFaceCache::Find(key), face);
    EXPECT_EQ(opens, 3);
    // Cleared, the cache opens the face anew; the old face stays usable.
    CFaceCache::Clear();
    EXPECT_EQ(CFaceCache::Find(key), nullptr);
    EXPECT_NE(CFaceCache::Get(key, open), face);
    EXPECT_EQ(opens, 4);
    // The face from before Clear is still held by this pointer and can set a size; false means
    // success.
    EXPECT_FALSE(face->SetPixelSize(12));
}

TEST_F(FontTest, FreeTypeGlyphsSitOnTheBaselineOfTheCell) {
    std::filesystem::copy_file(test::kGothicFile, dir / "gothic.ttf");
    CFreeTypeFont font(services.files);
    font.SetCodeMode(CHARSET_SJIS);
    ASSERT_FALSE(font.Select(dir / "gothic.ttf", 128, 24, false, false, false));
    // At size 24 the baseline lies strictly between 16 and 24 pixels below the cell top.
    EXPECT_GT(font.Baseline(), 16);
    EXPECT_LT(font.Baseline(), 24);
    CFont::SGlyph a, y, kanji;
    ASSERT_FALSE(font.GetGlyph('a', a));
    ASSERT_FALSE(font.GetGlyph('y', y));
    ASSERT_FALSE(font.GetGlyph(0x8ABF, kanji));  // 漢, from Shift_JIS
    EXPECT_EQ(a.top + a.rows, font.Baseline() + (a.top + a.rows - font.Baseline()));
    // The bottom of 'a' (top + rows) sits within one pixel of the baseline, while 'y' reaches
    // below it.
    EXPECT_NEAR(a.top + a.rows, font.Baseline(), 1);
    EXPECT_GT(y.top + y.rows, font.Baseline());  // the descender
    EXPECT_EQ(kanji.advance, 24);
    EXPECT_GT(kanji.width, 18);
    // Faces are shared by name.
    CFreeTypeFont other(services.files);
    other.SetCodeMode(CHARSET_SJIS);
    ASSERT_FALSE(other.Select(dir / "gothic.ttf", 128, 12, false, false, false));
    EXPECT_NE(CFaceCache::Find(dir / "gothic.ttf"), nullptr);
    ASSERT_FALSE(font.GetGlyph(0x8ABF, kanji));  // re-applies its own size
    EXPECT_EQ(kanji.advance, 24);
    // A file that is not a font fails.
    dir.Write("junk.ttf", "not a font at all");
    // Select reports failure (true) for a file whose bytes are not a font.
    EXPECT_TRUE(font.Select(dir / "junk.ttf", 128, 24, false, false, false));
}

TEST_F(FontTest, AFontFileReadAgainIsTheFaceOfTheNextGlyph) {
    // DejaVu's 'i' is compared below with IPAGothic's, whose advance at size 24 is 12.
    std::filesystem::copy_file(test::kDejaVuFile, dir / "face.ttf");
    CFreeTypeFont font(services.files);
    font.SetCodeMode(CHARSET_SJIS);
    ASSERT_FALSE(font.Select(dir / "face.ttf", 128, 24, false, false, false));
    CFont::SGlyph before, after;
    ASSERT_FALSE(font.GetGlyph('i', before));
    // The author saves another font under the name (IPAGothic's Latin is half-width).
    std::filesystem::copy_file(test::kGothicFile, dir / "face.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_FALSE(font.GetGlyph('i', after));
    EXPECT_EQ(after.advance, before.advance);  // kept until the file is said to have changed
    // Forget returns false when it removes the entry and true when nothing is cached under the
    // name, as the second call shows.
    EXPECT_FALSE(CFaceCache::Forget(dir / "face.ttf"));
    EXPECT_TRUE(CFaceCache::Forget(dir / "face.ttf"));
    // The next glyph reopens the file and caches the new face again.
    ASSERT_FALSE(font.GetGlyph('i', after));
    EXPECT_EQ(after.advance, 12);
    EXPECT_NE(after.advance, before.advance);
    EXPECT_NE(CFaceCache::Find(dir / "face.ttf"), nullptr);
}

TEST_F(FontTest, PreRenderedSpacesNeedNoEntry) {
    // A 10 x 20 picture whose left five columns have full coverage.
    const std::string a = PngBytes(10, 20, false, [](int x, int) { return x < 5 ? 255 : 0; });
    // Format 0 with an entry for 'A' only.
    dir.Write("R_20.rft", BuildRft(0, {{'A', a}}));
    CRenderedFont font(services.loaders, services.files);
    font.SetCodeMode(CHARSET_SJIS);
    ASSERT_FALSE(font.Select(dir / "R", 128, 20, false, false, false));
    // Without a property block the strikeout size is 0.
    EXPECT_EQ(font.StrikeoutSize(), 0);
    CFont::SGlyph g;
    ASSERT_FALSE(font.GetGlyph('A', g));
    EXPECT_EQ(g.advance, 10);
    EXPECT_EQ(g.cellHeight, 20);
    EXPECT_EQ(g.bytesPerPixel, 1);
    // One byte per pixel: pixels[0] is in the covered left half and pixels[9], the end of the
    // first row, is in the empty right half.
    EXPECT_EQ(g.pixels[0], 255);
    EXPECT_EQ(g.pixels[9], 0);
    // rft0 has no entry for the ideographic space; it still advances by the size.
    ASSERT_FALSE(font.GetGlyph(0x8140, g));
    EXPECT_EQ(g.advance, 20);
    EXPECT_EQ(g.pixels, nullptr);
    // The ASCII space has no entry either and advances 10 at size 20; 'B' has none and fails.
    ASSERT_FALSE(font.GetGlyph(' ', g));
    EXPECT_EQ(g.advance, 10);
    EXPECT_TRUE(font.GetGlyph('B', g));
}

TEST_F(FontTest, Rft3Utf8RangesAndProperties) {
    const std::string narrow = PngBytes(7, 16, false, [](int, int) { return 200; });
    const std::string wide = PngBytes(13, 16, false, [](int, int) { return 200; });
    const std::string props =
        "[FONT]\nSTRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=8\nUNDERSCORE_SIZE=1\nUNDERSCORE_POSITION=14\nCHARSET="
        "UTF-8\n";
    // Format 3 with Unicode ranges (the true) and a property block setting strikeout and underline
    // metrics.
    dir.Write("U_16.rft", BuildRft(3, {{0xD7FF, narrow}, {0xE000, wide}}, true, props));
    // The entry of 0xE000 follows code 0, the 94 ASCII codes and the 55168 of 0x80-0xD7FF.
    EXPECT_EQ(RftIndexOf(RftRanges(3, true), 0xE000), 1 + 94 + 55168);
    // 0xD800 lies in the gap after 0xD7FF and has no entry.
    EXPECT_EQ(RftIndexOf(RftRanges(3, true), 0xD800), -1);
    // In the Shift_JIS ranges 0x8140 comes after code 0, the 94 ASCII codes and 63 further
    // entries.
    EXPECT_EQ(RftIndexOf(RftRanges(3, false), 0x8140), 1 + 94 + 63);
    CRenderedFont font(services.loaders, services.files);
    font.SetCodeMode(CHARSET_UTF8);
    ASSERT_FALSE(font.Select(dir / "U", 128, 16, false, false, false));
    EXPECT_EQ(font.StrikeoutSize(), 2);
    EXPECT_EQ(font.StrikeoutPosition(), 8);
    EXPECT_EQ(font.UnderlineSize(), 1);
    EXPECT_EQ(font.UnderlinePosition(), 14);
    CFont::SGlyph g;
    ASSERT_FALSE(font.GetGlyph(0xE000, g));
    EXPECT_EQ(g.advance, 13);
    ASSERT_FALSE(font.GetGlyph(0xD7FF, g));
    EXPECT_EQ(g.advance, 7);
    // 0x3000 has no entry yet still advances by the size, 16.
    ASSERT_FALSE(font.GetGlyph(0x3000, g));
    EXPECT_EQ(g.advance, 16);
}

TEST_F(FontTest, Rft3CharsetIsRememberedByFileNameUntilCleared) {
    const std::string glyph = PngBytes(7, 16, false, [](int, int) { return 200; });
    // Rewrites the same M_16.rft, declaring UTF-8 or Shift_JIS and storing the glyph under that
    // charset's code.
    auto write = [&](bool utf8) {
        const std::string props = std::string("[FONT]\nCHARSET=") + (utf8 ? "UTF-8" : "SHIFT_JIS") + "\n";
        dir.Write("M_16.rft", BuildRft(3, {{utf8 ? 0x3042 : 0x82A0, glyph}}, utf8, props));  // あ
    };
    auto found = [&](int mode, int code) {
        CRenderedFont font(services.loaders, services.files);
        font.SetCodeMode(mode);
        CFont::SGlyph g;
        return !font.Select(dir / "M", 128, 16, false, false, false) && !font.GetGlyph(code, g);
    };
    write(true);
    EXPECT_TRUE(found(CHARSET_UTF8, 0x3042));
    write(false);
    EXPECT_FALSE(found(CHARSET_SJIS, 0x82A0));  // looked up in the remembered Unicode ranges
    CRenderedFontFile::ClearRememberedCharsets();
    // After clearing, the file's own SHIFT_JIS property is read again and the code is found.
    EXPECT_TRUE(found(CHARSET_SJIS, 0x82A0));
}

TEST_F(FontTest, DamagedRftFilesFailCleanly) {
    std::string good = BuildRft(1, {{'A', PngBytes(4, 4, false, [](int, int) { return 9; })}});
    std::string pastEnd = good;
    pastEnd[4 + 8 * 32] = char(0xF0);  // offset of 'A' beyond the file
    std::string badImage = BuildRft(1, {{'A', "not an image"}});
    // Each file must fail either in Select or at the first glyph: a wrong signature, a file
    // shorter than a signature, an offset past the end, and entry bytes that are no image.
    for (const auto& [name, data] : std::map<std::string, std::string>{{"Sig_8.rft", "rft9" + good.substr(4)},
                                                                       {"Short_8.rft", "rf"},
                                                                       {"End_8.rft", pastEnd},
                                                                       {"Img_8.rft", badImage}}) {
        dir.Write(name, data);
        CRenderedFont font(services.loaders, services.files);
        font.SetCodeMode(CHARSET_SJIS);
        CFont::SGlyph g;
        const std::string face = dir / name.substr(0, name.find('_'));
        // The || short-circuits, so GetGlyph runs only when Select succeeded.
        EXPECT_TRUE(font.Select(face, 128, 8, false, false, false) || font.GetGlyph('A', g)) << name;
    }
}

class GlyphCellTest : public FontTest {
protected:
    // A font whose 'A' is a 4 x 6 cell with a 2 x 2 block of coverage 128 at (1, 1).
    std::shared_ptr<CFontRenderer> BlockFont(const std::string& props = std::string()) {
        const std::string a = PngBytes(
            4, 6, false, [](int x, int y) { return (x == 1 || x == 2) && (y == 1 || y == 2) ? 128 : 0; });
        // Format 3 with Shift_JIS ranges; 'A' has the same code in either charset.
        dir.Write("B_6.rft", BuildRft(3, {{'A', a}}, false, props));
        auto fr = services.FontRenderer();
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_FALSE(fr->Select(dir / "B", 6, false, false, false, false));
        return fr;
    }
};

TEST_F(GlyphCellTest, PlainGlyphIsWrittenInTheTextColour) {
    auto fr = BlockFont();
    auto cell = fr->RenderGlyph('A', 0x102030, 0, 0);
    ASSERT_FALSE(cell.Empty());
    EXPECT_EQ(cell.rect.width, 4);
    EXPECT_EQ(cell.rect.height, 6);
    ISurface& page = *cell.surface;
    // Coverage 128 becomes alpha 0x80 over the exact text colour; the untouched corner stays fully
    // transparent.
    EXPECT_EQ(Pixel(page, cell.rect.left + 1, cell.rect.top + 1), 0x80102030u);
    EXPECT_EQ(Pixel(page, cell.rect.left, cell.rect.top), 0u);
}

TEST_F(GlyphCellTest, ShadowAndOutlineAreCompositedExactly) {
    auto fr = BlockFont();
    fr->SetShadow(true);
    auto cell = fr->RenderGlyph('A', 0xFFFFFF, 0x000000, 0);
    // The one-pixel shadow offset grows the 4 x 6 cell to 5 x 7.
    ASSERT_EQ(cell.rect.width, 5);
    ASSERT_EQ(cell.rect.height, 7);
    ISurface& page = *cell.surface;
    const float l = cell.rect.left, t = cell.rect.top;
    // Glyph only: coverage 128 over nothing: alpha 128, 255*128/256 = 127, * 255 / 128 = 253.
    EXPECT_EQ(Pixel(page, l + 1, t + 1), 0x80FDFDFDu);
    // Shadow only (offset 1): black with alpha 128.
    EXPECT_EQ(Pixel(page, l + 3, t + 3), 0x80000000u);
    // Glyph over shadow: alpha 128 + (128*127 >> 8) = 191; channel 127 * 255 / 191 = 169.
    EXPECT_EQ(Pixel(page, l + 2, t + 2), 0xBFA9A9A9u);

    fr->SetShadow(false);
    fr->SetOutline(true);
    auto out = fr->RenderGlyph('A', 0xFFFFFF, 0, 0x0000FF);
    // Width 6 is the 4-pixel cell plus two pixels of outline.
    ASSERT_EQ(out.rect.width, 6);
    ISurface& p2 = *out.surface;
    const float ol = out.rect.left, ot = out.rect.top;
    // The outline spreads one pixel around the glyph shifted by one.
    EXPECT_EQ(Pixel(p2, ol + 1, ot + 1), 0x800000FFu);
    EXPECT_EQ(Pixel(p2, ol + 4, ot + 4), 0x800000FFu);
    // Shifted by one the block covers (2..3, 2..3) and its one-pixel ring reaches 4, so (5, 5)
    // stays empty.
    EXPECT_EQ(Pixel(p2, ol + 5, ot + 5), 0u);
    // Glyph over outline: alpha 191; blue ((255*128>>8)*127>>8)=63 + 127 = 190 -> 253, others 127 -> 169.
    EXPECT_EQ(Pixel(p2, ol + 2, ot + 2), 0xBFA9A9FDu);
}

TEST_F(GlyphCellTest, ColourOrStyleMakesANewCellAndUnderlinedSpacesAreDrawn) {
    auto fr = BlockFont("[FONT]\nUNDERSCORE_SIZE=1\nUNDERSCORE_POSITION=5\n");
    const auto white = fr->RenderGlyph('A', 0xFFFFFF, 0, 0);
    // The same glyph and colours return the very same cell, while a new colour gets a cell of its
    // own.
    EXPECT_EQ(fr->RenderGlyph('A', 0xFFFFFF, 0, 0).rect, white.rect);
    const auto red = fr->RenderGlyph('A', 0xFF0000, 0, 0);
    EXPECT_NE(red.rect, white.rect);
    const long long before = services.glyphs->RasterisedCount();
    // Asking for red again is a cache hit, so nothing new is rasterised.
    fr->RenderGlyph('A', 0xFF0000, 0, 0);
    EXPECT_EQ(services.glyphs->RasterisedCount(), before);

    const auto space = fr->RenderGlyph(' ', 0xFFFFFF, 0, 0);
    ASSERT_FALSE(space.Empty());
    EXPECT_EQ(space.rect.width, 3);  // (6 + 1) / 2
    // Row 5 is the underline row, but without the underline style it stays empty.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(*space.surface, space.rect.left + x, space.rect.top + 5), 0u);

    // The fifth Select flag turns on underline, which gives the same space a different cell.
    ASSERT_FALSE(fr->Select(dir / "B", 6, false, false, true, false));
    const auto under = fr->RenderGlyph(' ', 0xFFFFFF, 0, 0);
    ASSERT_NE(under.rect, space.rect);
    for (int x = 0; x < 3; ++x) {
        // Underline size 1 at position 5 fills row 5 with opaque white and leaves row 4 clear.
        EXPECT_EQ(Pixel(*under.surface, under.rect.left + x, under.rect.top + 5), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(*under.surface, under.rect.left + x, under.rect.top + 4), 0u);
    }
    // Code 0 yields an empty cell.
    EXPECT_TRUE(fr->RenderGlyph(0, 0xFFFFFF, 0, 0).Empty());
}

TEST_F(GlyphCellTest, GlyphCacheKeepsItsPageBoundForgettingTheLeastRecentlyUsedPage) {
    auto fr = BlockFont();
    // A 2 MiB limit, against a loop that creates 4 MiB of pages beyond the first, forces older
    // pages out.
    services.glyphs->SetLimit(2 * 1048576);
    const auto hot = fr->RenderGlyph('A', 0x000001, 0, 0);  // looked up after every new glyph
    const long long firstPage = services.glyphs->PageBytes();
    CFontRenderer::CClippedSurface held;  // the first cell of the second page, as a text layer keeps it
    uint32_t heldColour = 0;
    // Each new colour is a new cell; the loop ends once four more pages' worth of bytes were
    // created.
    for (uint32_t colour = 2; services.glyphs->PageBytes() < firstPage + 4 * 1048576; ++colour) {
        const auto cell = fr->RenderGlyph('A', colour, 0, 0);
        ASSERT_FALSE(cell.Empty());
        // Keeps the first cell that landed off the hot glyph's page.
        if (!heldColour && cell.surface != hot.surface) {
            held = cell;
            heldColour = colour;
        }
        ASSERT_LE(services.glyphs->CachedPageBytes(), 2 * 1048576);
        // Looking up the hot glyph after each draw makes its page the most recently used, so
        // eviction never takes it.
        ASSERT_EQ(fr->RenderGlyph('A', 0x000001, 0, 0).surface, hot.surface);
    }
    // The hot glyph kept its page without being drawn again; the held one's
    // page was forgotten, so asking for it draws it again, while the cell
    // handed out before keeps its pixels.
    const long long rasterised = services.glyphs->RasterisedCount();
    EXPECT_EQ(fr->RenderGlyph('A', 0x000001, 0, 0).rect, hot.rect);
    EXPECT_EQ(services.glyphs->RasterisedCount(), rasterised);
    const auto again = fr->RenderGlyph('A', heldColour, 0, 0);
    EXPECT_EQ(services.glyphs->RasterisedCount(), rasterised + 1);
    EXPECT_NE(again.surface, held.surface);
    EXPECT_EQ(Pixel(*again.surface, again.rect.left + 1, again.rect.top + 1), 0x80000000u | heldColour);
    EXPECT_EQ(Pixel(*held.surface, held.rect.left + 1, held.rect.top + 1), 0x80000000u | heldColour);
    // A limit of 0 restores the default.
    services.glyphs->SetLimit(0);
    EXPECT_EQ(services.glyphs->Limit(), CFontRenderer::kDefaultGlyphCacheBytes);
}

TEST_F(FontTest, AtlasPacksShelvesWithOnePixelGaps) {
    long long pages = 0;
    // pages counts the bytes of pages the atlas creates: 1048576 per 512 x 512 page at four bytes
    // a pixel.
    CFontRenderer::CAtlas atlas(services.renderer, &pages);
    CFontRenderer::CClippedSurface c;
    struct SStep {
        int w, h;
        float x, y;
    } steps[] = {{100, 20, 0, 0},   {200, 30, 101, 0},
                 {210, 10, 302, 0}, {2, 5, 0, 31},  // 302 + 211 > 512: a new shelf below the tallest (30) + 1
                 {510, 8, 0, 37},   {10, 480, 0, 46 - 0}};
    // Each cell goes right of the previous one after a one-pixel gap, 0 + 100 + 1 = 101 then 101 +
    // 200 + 1 = 302; a new shelf starts one pixel below the tallest cell, giving 31, then 31 + 5 +
    // 1 = 37, then 37 + 8 + 1 = 46.
    for (const auto& s : steps) {
        // The last step belongs on the next page and is checked after the loop.
        if (s.h == 480) break;
        ASSERT_FALSE(atlas.Allocate(s.w, s.h, c));
        EXPECT_EQ(c.rect.left, s.x);
        EXPECT_EQ(c.rect.top, s.y);
    }
    EXPECT_EQ(pages, 1048576);
    const auto firstPage = atlas.Page();
    ASSERT_FALSE(atlas.Allocate(10, 480, c));  // 46 + 480 > 512: a new page
    EXPECT_NE(c.surface, firstPage);
    EXPECT_EQ(c.rect.top, 0);
    EXPECT_EQ(pages, 2 * 1048576);
    // 513 is wider than a 512-pixel page, so it cannot fit anywhere and fails.
    EXPECT_TRUE(atlas.Allocate(513, 4, c));
}

TEST_F(FontTest, RestoredCacheRendersWithoutNewPages) {
    std::filesystem::copy_file(test::kGothicFile, dir / "g.ttf");
    auto fr = services.FontRenderer();
    ASSERT_FALSE(fr->Select(dir / "g.ttf", 24, false, false, false, false));
    const std::string text =
        "\x82\xa0\x82\xa2\x82\xa4"
        "Abc";
    std::vector<CFontRenderer::CClippedSurface> cells;
    // Decodes one character at a time; len says how far to step.
    for (size_t i = 0, len = 0; i < text.size(); i += len)
        cells.push_back(fr->RenderGlyph(fr->DecodeChar(text.substr(i), &len), 0xFFFFFF, 0x202020, 0));
    ISurface& page = *cells[0].surface;
    // A point inside the first 24-pixel cell, kept to compare with the restored pixels.
    const uint32_t probe = Pixel(page, cells[0].rect.left + 12, cells[0].rect.top + 12);
    // Save writes page 0 as 0.png and the cell table as index.dat.
    services.glyphs->Save(dir.Path() + "/cache/");
    EXPECT_TRUE(test::FileExists(dir / "cache/0.png"));
    EXPECT_TRUE(test::FileExists(dir / "cache/index.dat"));

    services.glyphs->Clear();
    // Restore reloads pages and cells, so every glyph drawn before is found without rasterising or
    // a new page.
    services.glyphs->Restore(dir.Path() + "/cache/", services.files, services.renderer);
    EXPECT_EQ(services.glyphs->Cells().size(), cells.size());
    const long long pages = services.glyphs->PageBytes(), rasterised = services.glyphs->RasterisedCount();
    auto fr2 = services.FontRenderer();
    ASSERT_FALSE(fr2->Select(dir / "g.ttf", 24, false, false, false, false));
    for (size_t i = 0, len = 0, n = 0; i < text.size(); i += len, ++n) {
        const auto cell = fr2->RenderGlyph(fr2->DecodeChar(text.substr(i), &len), 0xFFFFFF, 0x202020, 0);
        // Same characters and style, so each cell comes back at its saved rectangle.
        EXPECT_EQ(cell.rect, cells[n].rect);
    }
    EXPECT_EQ(services.glyphs->PageBytes(), pages);
    EXPECT_EQ(services.glyphs->RasterisedCount(), rasterised);
    const auto restored = fr2->RenderGlyph(0x82A0, 0xFFFFFF, 0x202020, 0);
    EXPECT_EQ(Pixel(*restored.surface, restored.rect.left + 12, restored.rect.top + 12), probe);

    // A damaged index adds nothing and does not crash.
    services.glyphs->Clear();
    dir.Write("bad/0.png", test::ReadFile(dir / "cache/0.png"));
    // An intact page beside a damaged index.
    dir.Write("bad/index.dat", std::string("\xff\xff\xff\x7f", 4) + "abc");
    services.glyphs->Restore(dir.Path() + "/bad/", services.files, services.renderer);
    EXPECT_TRUE(services.glyphs->Cells().empty());
}

}  // namespace
}  // namespace velmora
