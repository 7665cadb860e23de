// Writes ".rft" pre-rendered font files from any selected font: one PNG per
// code of the version's ranges, spaces and codes without a glyph left
// without an entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

class CFont;

struct SRenderedFontOptions {
    int version = 1;    // 0-3
    bool utf8 = false;  // rft3 only: Unicode ranges and CHARSET "UTF-8"
    // Codes outside [first, last] get no entry (the whole ranges by default).
    int first = 0;
    int last = 0xFFFF;
    // Optional: false for codes the font has no glyph for.
    std::function<bool(int code)> hasGlyph;
};

// Renders every code through font (already selected; its code mode is set
// here to match the file) into data. Colour files (rft2, or rft3 with
// colour) hold white glyphs with coverage as alpha. True on failure.
bool WriteRenderedFont(CFont& font, const SRenderedFontOptions& options, std::string& data,
                       int* glyphCount = nullptr);

}  // namespace velmora
