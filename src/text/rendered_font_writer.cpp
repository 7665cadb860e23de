/*
 * Builds an rft file in memory from any CFont. It first lays out a zero-filled index covering
 * every code of the version's ranges, then, for each accepted code, draws the glyph into a
 * cell-sized 8-bit or 32-bit surface, saves it as PNG, appends it and fills its index entry. Codes
 * that are skipped keep a zero entry, which CRenderedFont::GetGlyph treats as having no glyph. The
 * result is true only for a version outside 0 to 3.
 */
#include "text/rendered_font_writer.h"

#include <cstring>

#include "core/charset.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "text/font.h"
#include "text/rendered_font.h"

namespace velmora {

namespace {
// Writes v little-endian into the four bytes at at, matching LoadU32 in the reader.
void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}
}  // namespace

bool WriteRenderedFont(CFont& font, const SRenderedFontOptions& options, std::string& data, int* glyphCount) {
    if (options.version < 0 || options.version > 3) return true;
    // UTF-8 applies only to version 3 and colour only to version 2. Version 2 uses the v1 ranges,
    // but its signature digit stays '2' so the reader marks it as colour.
    const bool utf8 = options.version == 3 && options.utf8;
    const bool color = options.version == 2;
    font.SetCodeMode(utf8 ? CHARSET_UTF8 : CHARSET_SJIS);
    const std::vector<SRftRange>& ranges = RftRanges(options.version, utf8);
    size_t entries = 0;
    for (const SRftRange& r : ranges) entries += size_t(r.Count());
    // For v1 the ranges hold 94 + 63 + 7869 + 2661 + 2493 = 13180 codes, so the index takes 4 + 8
    // * 13180 = 105444 bytes before any glyph.
    data.assign(4 + 8 * entries, '\0');
    std::memcpy(data.data(), "rft", 3);
    data[3] = char('0' + options.version);
    int written = 0;
    size_t entry = 0;
    CPng png;
    for (const SRftRange& r : ranges) {
        for (int code = r.first; code <= r.last; ++code, ++entry) {
            const size_t at = 4 + 8 * entry;
            // Code 0 occurs only in the rft3 ranges. Its offset is the current end of data, which
            // is where the text is about to be appended.
            if (code == 0) {
                // rft3: the property text in place of code 0.
                std::string text = "[FONT]\r\nSTRIKEOUT_SIZE=" + std::to_string(font.StrikeoutSize()) +
                                   "\r\nSTRIKEOUT_POSITION=" + std::to_string(font.StrikeoutPosition()) +
                                   "\r\nUNDERSCORE_SIZE=" + std::to_string(font.UnderlineSize()) +
                                   "\r\nUNDERSCORE_POSITION=" + std::to_string(font.UnderlinePosition()) +
                                   "\r\nCOLOR_32=0\r\nCHARSET=" + (utf8 ? "UTF-8" : "SHIFT_JIS") + "\r\n";
                PutU32(data, at, uint32_t(data.size()));
                PutU32(data, at + 4, uint32_t(text.size()));
                data += text;
                continue;
            }
            if (code < options.first || code > options.last) continue;
            // In Shift_JIS mode, codes of 0x80 and above that map to no Unicode character are
            // skipped.
            if (!utf8 && code >= 0x80 && !CodeToUnicode(CHARSET_SJIS, code)) continue;
            if (options.hasGlyph && !options.hasGlyph(code)) continue;
            CFont::SGlyph g;
            // Glyphs with no pixels, such as blank spaces, are skipped along with failures and
            // empty cells.
            if (font.GetGlyph(code, g) || !g.pixels || g.advance <= 0 || g.cellHeight <= 0) continue;
            CSurface cell;
            if (cell.Create(g.advance, g.cellHeight, color ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_8,
                            0))
                continue;
            cell.Clear();
            const int bpp = color ? 4 : 1;
            // The glyph is copied into the cell at its left and top offsets and clipped at the
            // cell's right and bottom edges.
            for (int y = 0; y < g.rows && g.top + y < g.cellHeight; ++y) {
                uint8_t* line = cell.Line(g.top + y);
                for (int x = 0; x < g.width && g.left + x < g.advance; ++x) {
                    const uint8_t* s = g.pixels + size_t(y) * g.pitch + size_t(x) * g.bytesPerPixel;
                    // A four-byte source contributes its alpha and any other source its first
                    // byte; in colour mode that value becomes the alpha of a white pixel.
                    const uint8_t c = g.bytesPerPixel == 4 ? s[3] : s[0];
                    uint8_t* d = line + size_t(g.left + x) * bpp;
                    if (color)
                        d[0] = d[1] = d[2] = 255, d[3] = c;
                    else
                        d[0] = c;
                }
            }
            SPngMemoryBuffer buffer;
            // The cell is saved at compression level 9; a failed save leaves this code's entry at
            // zero.
            if (png.Save(cell, buffer, 9)) continue;
            // The offset is taken before appending, so it points at the PNG that follows.
            PutU32(data, at, uint32_t(data.size()));
            PutU32(data, at + 4, uint32_t(buffer.size));
            data.append(reinterpret_cast<const char*>(buffer.data.get()), buffer.size);
            ++written;
        }
    }
    if (glyphCount) *glyphCount = written;
    return false;
}

}  // namespace velmora
