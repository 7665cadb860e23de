// Text speed: glyphs rasterised into the atlas per second at 24 px against a
// bare FreeType render loop over the same characters, and laying out and
// drawing a full 1280 x 720 page of Japanese text with every glyph cached.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/encoding.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "render/soft/gdi_renderer.h"
#include "text/font.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/linkable_text_layer.h"
#include "text/rendered_font.h"
#include "text/system_font.h"

namespace velmora {
namespace {

// The engine's font renderer and the bare FreeType loop both open this one face file, so the two
// benchmarks rasterise the same outlines at the same size.
const char* const kFace = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// The first-level kanji of Shift_JIS: distinct characters a story uses.
std::vector<int> KanjiCodes(size_t count) {
    std::vector<int> codes;
    // Walks lead bytes 0x88 to 0x98 and trail bytes 0x40 to 0xFC, skipping 0x7F: 17 × 188 = 3196
    // candidates. A code is kept only when CodeToUnicode gives it a non-zero value, and both loops
    // stop once count codes are collected, so the result holds at most count codes and may hold
    // fewer.
    for (int lead = 0x88; lead <= 0x98 && codes.size() < count; ++lead)
        for (int trail = 0x40; trail <= 0xFC && codes.size() < count; ++trail)
            if (trail != 0x7F && CodeToUnicode(CHARSET_SJIS, lead * 256 + trail))
                codes.push_back(lead * 256 + trail);
    return codes;
}

// Bundles what a font renderer needs. The glyph cache is kept here as well as being handed to each
// renderer, so a benchmark can clear it or read RasterisedCount directly.
struct SServices {
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    // Every benchmark here draws Shift_JIS text.
    std::shared_ptr<CVelmoraPackFileFactory> files =
        std::make_shared<CVelmoraPackFileFactory>(std::make_shared<CFileSystem>(CHARSET_SJIS));
    std::shared_ptr<CFontRenderer::CGlyphCache> glyphs = std::make_shared<CFontRenderer::CGlyphCache>();
    explicit SServices(int w, int h) { renderer->InitializeSize(w, h); }
    // Each call builds a new font renderer over three font sources, in this order, and shares the
    // struct's drawing renderer and glyph cache with it.
    std::shared_ptr<CFontRenderer> FontRenderer() {
        auto loaders = CImageLoaders::CreateDefault(files);
        return std::make_shared<CFontRenderer>(
            std::vector<std::shared_ptr<CFont>>{std::make_shared<CFreeTypeFont>(files),
                                                std::make_shared<CRenderedFont>(loaders, files),
                                                std::make_shared<CSystemFont>()},
            renderer, CHARSET_SJIS, glyphs);
    }
};

void RasteriseIntoAtlas(benchmark::State& state) {
    SServices services(64, 64);
    auto fr = services.FontRenderer();
    fr->Select(kFace, 24, false, false, false, false);
    const std::vector<int> codes = KanjiCodes(2000);
    for (auto _ : state) {
        // Clearing the cache outside the timed region makes each iteration rasterise every code
        // again instead of finding it cached.
        state.PauseTiming();
        services.glyphs->Clear();
        state.ResumeTiming();
        for (int code : codes) benchmark::DoNotOptimize(fr->RenderGlyph(code, 0xFFFFFF, 0, 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
    services.glyphs->Clear();
}
BENCHMARK(RasteriseIntoAtlas)->Unit(benchmark::kMillisecond);

// The baseline: FreeType alone renders the same characters at the same size.
void FreeTypeAlone(benchmark::State& state) {
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Face(library, kFace, 0, &face);
    // The fields are type, width, height and the two resolutions. The height is 24 px in 26.6
    // fixed point (24 × 64 = 1536). A zero width and zero resolutions make FreeType use the height
    // for both axes at its default resolution, where points equal pixels.
    FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_CELL, 0, 24 * 64, 0, 0};
    FT_Request_Size(face, &req);
    std::vector<uint32_t> chars;
    // Converts the same Shift_JIS codes to Unicode, because FT_Get_Char_Index looks characters up
    // through the face's charmap and not by engine code.
    for (int code : KanjiCodes(2000)) chars.push_back(CodeToUnicode(CHARSET_SJIS, code));
    for (auto _ : state)
        for (uint32_t c : chars) {
            // Loads and renders each glyph to a bitmap without hinting, in one call. The bitmap
            // buffer goes to DoNotOptimize so the render cannot be dropped.
            FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chars.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(FreeTypeAlone)->Unit(benchmark::kMillisecond);

// A full page: 51 characters a line, 28 lines, with ruby-free body text.
void FullPageCached(benchmark::State& state) {
    SServices services(1280, 720);
    CLinkableTextLayer layer(services.renderer, services.FontRenderer(), std::make_shared<CTweenRegistry>());
    CFontProperty property(CHARSET_SJIS);
    property.face = kFace;
    property.SetAttributes(
        {{"left", "20"}, {"top", "20"}, {"width", "1240"}, {"height", "680"}, {"rubysize", "0"}});
    layer.SetProperty(property);
    const std::string sentence = Utf8ToEngine(
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
        "ニャーニャー泣いていた事だけは記憶している。「吾輩はここで始めて人間というものを見た。」",
        CHARSET_SJIS);
    std::string page;
    while (page.size() < 2 * 51 * 28 - sentence.size()) page += sentence;
    std::string rest;
    layer.AddText(page, &rest);  // rasterises every glyph once
    CMatrix2D identity;
    // One untimed prepare and draw finishes the warm-up, so the timed loop starts with a full
    // glyph cache.
    layer.Prepare(identity, 1);
    layer.Draw(identity, 1);
    // Baseline for the rasterised counter: any glyph the cache rasterises after this point was
    // rasterised inside the timed loop.
    const long long rasterised = services.glyphs->RasterisedCount();
    int chars = 0;
    // Each iteration rebuilds the whole page: it clears the layer, adds and lays out the text
    // again, prepares, clears the frame buffer and draws.
    for (auto _ : state) {
        layer.ClearNow();
        layer.AddText(page, &rest);
        layer.Prepare(identity, 1);
        services.renderer->Clear();
        layer.Draw(identity, 1);
        chars = layer.CharCount();
    }
    state.counters["chars"] = chars;
    state.counters["rasterised"] = double(services.glyphs->RasterisedCount() - rasterised);
    state.SetItemsProcessed(int64_t(state.iterations()) * chars);
}
BENCHMARK(FullPageCached)->Unit(benchmark::kMicrosecond);

// The same page drawn again in later frames (layout and placed cells kept).
void FullPageRedraw(benchmark::State& state) {
    SServices services(1280, 720);
    CLinkableTextLayer layer(services.renderer, services.FontRenderer(), std::make_shared<CTweenRegistry>());
    CFontProperty property(CHARSET_SJIS);
    property.face = kFace;
    property.SetAttributes(
        {{"left", "20"}, {"top", "20"}, {"width", "1240"}, {"height", "680"}, {"rubysize", "0"}});
    layer.SetProperty(property);
    std::string text;
    // 1428 characters, with every seventh one (i % 7 == 6) a full stop, giving 204 stops and 1224
    // copies of one kanji, so only two distinct glyphs are drawn.
    for (int i = 0; i < 51 * 28; ++i) text += Utf8ToEngine(i % 7 == 6 ? "。" : "猫", CHARSET_SJIS);
    std::string rest;
    // The text is added once, before the loop. Each timed iteration only clears the frame buffer,
    // prepares and draws, so the layout is kept.
    layer.AddText(text, &rest);
    CMatrix2D identity;
    for (auto _ : state) {
        services.renderer->Clear();
        layer.Prepare(identity, 1);
        layer.Draw(identity, 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * layer.CharCount());
}
BENCHMARK(FullPageRedraw)->Unit(benchmark::kMicrosecond);

// Layout alone (units, blocks, lines, alignment), no drawing.
void FullPageLayoutOnly(benchmark::State& state) {
    SServices services(1280, 720);
    CLinkableTextLayer layer(services.renderer, services.FontRenderer(), std::make_shared<CTweenRegistry>());
    CFontProperty property(CHARSET_SJIS);
    property.face = kFace;
    property.SetAttributes(
        {{"left", "20"}, {"top", "20"}, {"width", "1240"}, {"height", "680"}, {"rubysize", "0"}});
    layer.SetProperty(property);
    std::string text;
    // The same 1428-character page as the redraw benchmark, with a different kanji.
    for (int i = 0; i < 51 * 28; ++i) text += Utf8ToEngine(i % 7 == 6 ? "。" : "漢", CHARSET_SJIS);
    std::string rest;
    layer.AddText(text, &rest);
    // Each iteration clears the layer, adds the text again and finishes the layout, with no
    // Prepare or Draw, so drawing stays out of the figure.
    for (auto _ : state) {
        layer.ClearNow();
        layer.AddText(text, &rest);
        layer.FinishLayout();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * layer.CharCount());
}
BENCHMARK(FullPageLayoutOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
