// Opens the input as a game's font file, found through the file layer by name
// and shared through the face cache, and uses it every way the engine uses a
// face: glyph cells of each style and code mode in the glyph cache at a few
// sizes, text laid out and drawn in a text layer, and a pre-rendered font
// written from it, whose glyphs must read back as the cells they came from.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/charset.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "motion/tween.h"
#include "render/soft/gdi_renderer.h"
#include "scratch_file.h"
#include "text/face_cache.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/rendered_font.h"
#include "text/rendered_font_writer.h"
#include "text/text_layer.h"

namespace {

using namespace velmora;

// Spaces, letters with and without descenders, kana, kanji, a half-width
// katakana, a symbol, a lone surrogate and the edges of each mode's codes.
struct SModeCodes {
    int mode;
    std::vector<int> codes;
};
const SModeCodes kCodes[] = {
    {CHARSET_UTF8, {0x20, 0x41, 0x67, 0x3000, 0x3042, 0x6F22, 0x263A, 0xD83D, 0xFFFF}},
    {CHARSET_SJIS, {0x20, 0x8140, 0x82A0, 0x8ABF, 0xB1, 0xFCFC}},
    {CHARSET_EUCJP, {0xA4A2, 0x8EB1}},
};

struct SStyle {
    bool bold, italic, underline, strikeout, shadow, outline;
};
const SStyle kStyles[] = {
    {false, false, false, false, false, false}, {true, true, true, true, false, false},
    {false, false, false, false, true, false},  {false, false, true, false, false, true},
    {false, false, false, true, true, true},
};

// Sizes of two atlas size classes (size / 8): every class costs a new page
// for each input.
constexpr int kSizes[] = {24, 31, 7, 1};
constexpr int kTextSize = 24, kRubySize = 7;

// Each size sees every code once, the styles taking turns.
void RenderCells(CFontRenderer& fonts, const std::string& face) {
    size_t turn = 0;
    for (int size : kSizes)
        for (const auto& [mode, codes] : kCodes)
            for (int code : codes) {
                const SStyle& s = kStyles[turn++ % std::size(kStyles)];
                if (fonts.Select(face, size, s.bold, s.italic, s.underline, s.strikeout)) return;
                fonts.SetShadow(s.shadow);
                fonts.SetOutline(s.outline);
                fonts.SetCharset(mode);
                fonts.RenderGlyph(code, 0xFFE0C0, 0x000080, 0x802000);
            }
}

void DrawText(const std::shared_ptr<CGdiRenderer>& renderer, const std::shared_ptr<CFontRenderer>& fonts,
              const std::string& face) {
    for (bool vertical : {false, true}) {
        auto layer = std::make_shared<CTextLayer>(renderer, fonts, std::make_shared<CTweenRegistry>());
        layer->SetCharset(CHARSET_UTF8);
        CFontProperty p;
        p.face = p.rubyFace = face;
        p.width = 64;
        p.height = 48;
        p.size = kTextSize;
        p.rubySize = kRubySize;
        p.kerning = 1;
        p.align = CFontProperty::ALIGN_EQUALIZE;
        p.style = CFontProperty::STYLE_SHADOW | CFontProperty::STYLE_UNDERLINE;
        p.vertical = vertical;
        layer->SetProperty(p);
        layer->AddUnit("漢字", "かんじ");
        layer->PrintText("Ag y「あ」。\u3000W");
        layer->NewLine();
        layer->PrintText("gy");
        CMatrix2D identity;
        layer->Prepare(identity, 1);
        layer->Draw(identity, 1);
    }
}

// A pre-rendered font of a few codes of each kind of file, read back: every
// glyph found must be the cell it was written from, pixel for pixel.
void WriteAndReadBack(const std::string& face, const std::shared_ptr<CFileFactory>& files,
                      const std::shared_ptr<CImageLoaders>& loaders) {
    struct SFile {
        int version;
        bool utf8;
        int first, last;
    };
    // No spaces: they read back as blank cells whether they have an entry or not.
    for (const SFile& f :
         {SFile{1, false, 0x41, 0x43}, SFile{2, false, 0x82A0, 0x82A1}, SFile{3, true, 0x3001, 0x3003}}) {
        CFreeTypeFont source(files);
        if (source.Select(face, 128, 24, false, false, false)) return;
        std::string data;
        WriteRenderedFont(source, {f.version, f.utf8, f.first, f.last, nullptr}, data);
        const std::string file = face + "_24.rft";
        if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
            std::fwrite(data.data(), 1, data.size(), out);
            std::fclose(out);
        }
        CRenderedFont copy(loaders, files);
        copy.SetCodeMode(f.utf8 ? CHARSET_UTF8 : CHARSET_SJIS);
        const bool opened = !copy.Select(face, 128, 24, false, false, false);
        for (int code = f.first; opened && code <= f.last; ++code) {
            CFont::SGlyph g, back;
            if (source.GetGlyph(code, g) || !g.pixels || g.advance <= 0 || g.cellHeight <= 0) continue;
            // Cells too large for an image have no entry.
            if (copy.GetGlyph(code, back)) continue;
            if (back.advance != g.advance || back.cellHeight != g.cellHeight) std::abort();
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const uint8_t* s = g.pixels + size_t(y) * g.pitch + size_t(x) * g.bytesPerPixel;
                    const uint8_t* d = back.pixels + size_t(g.top + y) * back.pitch +
                                       size_t(g.left + x) * back.bytesPerPixel;
                    if (s[g.bytesPerPixel - 1] != d[back.bytesPerPixel - 1]) std::abort();
                }
        }
        std::remove(file.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto renderer = [] {
        auto r = std::make_shared<CGdiRenderer>();
        r->InitializeSize(64, 48);
        return r;
    }();
    static auto files = std::make_shared<CVelmoraPackFileFactory>(std::make_shared<CFileSystem>());
    static auto loaders = CImageLoaders::CreateDefault(files);
    fuzz::CScratchFile scratch(data, size);
    if (scratch.Path().empty()) return 0;
    const std::string& face = scratch.Path();
    auto fonts = std::make_shared<CFontRenderer>(
        std::vector<std::shared_ptr<CFont>>{std::make_shared<CFreeTypeFont>(files)}, renderer, CHARSET_UTF8,
        nullptr);
    RenderCells(*fonts, face);
    DrawText(renderer, fonts, face);
    WriteAndReadBack(face, files, loaders);
    CFaceCache::Clear();
    CRenderedFontFile::ClearRememberedCharsets();
    return 0;
}
