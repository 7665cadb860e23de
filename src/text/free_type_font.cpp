/*
 * Loads fonts through FreeType and turns their glyphs into one-byte coverage bitmaps.
 * CFreeTypeFont::Select passes CFaceCache::Get a loader that reads the named file through the file
 * factory and opens a COneFont. It then sets the pixel size and stores the baseline and line
 * metrics. GetGlyph maps the code to a character code, renders it through COneFont::Render and
 * turns the glyph's top into an offset from the cell top. Because faces are shared, GetGlyph
 * selects again when the cache generation has moved, and it resets the pixel size before each
 * render.
 */
#include "text/free_type_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>

#include "files/file.h"
#include "text/face_cache.h"

namespace velmora {

namespace {

// FreeType's own names for its errors, listed by its header (the library
// is built without FT_Error_String's texts).
struct SFreeTypeError {
    int code;
    const char* text;
};
// clang-format off
#undef FTERRORS_H_
// Clearing the include guard and defining these macros makes the FreeType errors header expand
// into an array of {code, text} pairs ending with {0, nullptr}.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const SFreeTypeError kFreeTypeErrors[] =
#include FT_ERRORS_H
    // clang-format on

    std::string ErrorText(FT_Error error) {
    // A linear search; the text check skips the closing null entry, and unknown codes get a
    // numeric message.
    for (const SFreeTypeError& e : kFreeTypeErrors)
        if (e.text && e.code == error) return std::string("FreeType: ") + e.text;
    return "FreeType error " + std::to_string(error);
}

}  // namespace

// Each COneFont owns its own FreeType library instance. FreeType reads the face straight from
// data's bytes, so the font keeps data alive in m_data.
std::shared_ptr<CFreeTypeFont::COneFont> CFreeTypeFont::COneFont::Open(
    std::shared_ptr<const std::string> data, int faceIndex, std::string* why) {
    if (!data || data->empty()) {
        if (why) *why = "the file is empty";
        return nullptr;
    }
    std::shared_ptr<COneFont> font(new COneFont());
    if (const FT_Error error = FT_Init_FreeType(&font->m_library)) {
        // Nulled so the destructor never frees a handle that was not made.
        font->m_library = nullptr;
        if (why) *why = ErrorText(error);
        return nullptr;
    }
    if (const FT_Error error =
            FT_New_Memory_Face(font->m_library, reinterpret_cast<const FT_Byte*>(data->data()),
                               static_cast<FT_Long>(data->size()), faceIndex, &font->m_face)) {
        font->m_face = nullptr;
        if (why) *why = ErrorText(error);
        return nullptr;
    }
    font->m_data = std::move(data);
    return font;
}

// The face is released before the library it belongs to.
CFreeTypeFont::COneFont::~COneFont() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
}

// Returns false when the size is already set and true on failure. It requests a cell height of
// size pixels in 26.6 units: size 16 gives 1024.
bool CFreeTypeFont::COneFont::SetPixelSize(int size) {
    if (size == m_pixelSize) return false;
    if (size <= 0) return true;
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_CELL;
    req.width = 0;
    req.height = FT_Long(size) * 64;
    req.horiResolution = 0;
    req.vertResolution = 0;
    if (FT_Request_Size(m_face, &req)) {
        // Bitmap-only faces have fixed sizes: take the first one.
        if (m_face->num_fixed_sizes <= 0 || FT_Select_Size(m_face, 0)) return true;
    }
    // Recorded only after success, so a failed request is tried again on the next call.
    m_pixelSize = size;
    return false;
}

// Scales the face's ascender from font units to pixels by the current ppem: ascender 1638 at 2048
// units per em and 16 ppem gives 12. Without units per em, it shifts the size's own 26.6 ascender
// to whole pixels.
int CFreeTypeFont::COneFont::Baseline() const {
    if (!m_face->size) return 0;
    if (m_face->units_per_EM == 0) return int(m_face->size->metrics.ascender >> 6);
    return int(long(m_face->ascender) * m_face->size->metrics.y_ppem / m_face->units_per_EM);
}

// Uses the OS/2 average width scaled to the current x ppem, or else half the pixel size, never
// below 1.
int CFreeTypeFont::COneFont::AverageWidth() const {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    if (os2 && os2->xAvgCharWidth > 0 && m_face->units_per_EM)
        return std::max(1,
                        int(long(os2->xAvgCharWidth) * m_face->size->metrics.x_ppem / m_face->units_per_EM));
    return std::max(1, m_pixelSize / 2);
}

// Without a charmap, codes are taken as glyph indices, valid below the glyph count.
bool CFreeTypeFont::COneFont::HasChar(uint32_t charcode) const {
    return m_face->charmap ? FT_Get_Char_Index(m_face, charcode) != 0
                           : charcode < uint32_t(m_face->num_glyphs);
}

// Outputs are offsets down from the cell top, given the ascent. The strikeout comes from the OS/2
// table when present, otherwise size / 16 (at least 1) and 30% of the ascent. Example: ascent 20
// with no table gives strikeOffset 20 - 6 = 14.
void CFreeTypeFont::COneFont::LineMetrics(int ascent, int& strikeSize, int& strikeOffset, int& underSize,
                                          int& underOffset) const {
    const int upem = m_face->units_per_EM;
    const long ppem = m_face->size ? m_face->size->metrics.y_ppem : 0;
    auto scale = [&](long v) { return upem ? int(v * ppem / upem) : 0; };
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    int soSize = 0, soPos = 0;
    if (os2 && os2->version != 0xFFFF) {
        soSize = scale(os2->yStrikeoutSize);
        soPos = scale(os2->yStrikeoutPosition);
    }
    if (soSize <= 0) soSize = std::max(1, m_pixelSize / 16);
    if (soPos <= 0) soPos = ascent * 3 / 10;
    int ulSize = scale(m_face->underline_thickness);
    if (ulSize <= 0) ulSize = std::max(1, m_pixelSize / 16);
    int ulPos = scale(m_face->underline_position);
    // A zero underline position becomes -1, putting the underline one pixel below the baseline.
    if (ulPos == 0) ulPos = -1;
    strikeSize = soSize;
    strikeOffset = ascent - soPos;
    underSize = ulSize;
    underOffset = ascent - ulPos;
}

bool CFreeTypeFont::COneFont::Render(uint32_t charcode, bool embolden, bool oblique, SGlyph& g) {
    // The same mapping as HasChar: without a charmap the code is the glyph index.
    const FT_UInt index = m_face->charmap ? FT_Get_Char_Index(m_face, charcode) : FT_UInt(charcode);
    // Tries the outline first so that emboldening and the size check can apply; on failure it
    // loads again with embedded bitmaps allowed.
    if (FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
        if (FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING)) return true;
    }
    FT_GlyphSlot slot = m_face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (embolden) FT_GlyphSlot_Embolden(slot);
        if (oblique) FT_GlyphSlot_Oblique(slot);
    }
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // A damaged or hostile face can carry control points far outside its em square; rendering
        // those would allocate a bitmap of gigabytes. No real glyph spans more than a few ems.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Example: size 20 allows 320 pixels, 20480 in 26.6 units; the floor of 64 pixels covers
        // tiny sizes.
        const long limit = long(std::max(64, m_pixelSize * 16)) << 6;
        if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit) return true;
    }
    // Bitmap glyphs are already rendered; outlines become 8-bit antialiased coverage.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return true;
    const FT_Bitmap& bm = slot->bitmap;
    const int w = int(bm.width), rows = int(bm.rows);
    g = SGlyph();
    // Rounds the 26.6 advance to whole pixels: 800, which is 12.5 pixels, gives 13.
    g.advance = int((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.width = w;
    g.rows = rows;
    g.top = slot->bitmap_top;  // the caller turns this into an offset from the cell top
    // Empty glyphs such as spaces still return their advance, with no bitmap rows.
    if (w == 0 || rows == 0) {
        g.width = g.rows = 0;
        return false;
    }
    // Every pixel mode becomes one byte of coverage with positive pitch.
    m_scratch.assign(size_t(w) * rows, 0);
    for (int y = 0; y < rows; ++y) {
        // A negative pitch means rows are stored bottom-up, so they are read from the end to keep
        // the output top-down.
        const uint8_t* src = bm.pitch >= 0 ? bm.buffer + size_t(y) * bm.pitch
                                           : bm.buffer + size_t(rows - 1 - y) * size_t(-bm.pitch);
        uint8_t* dst = m_scratch.data() + size_t(y) * w;
        switch (bm.pixel_mode) {
            case FT_PIXEL_MODE_GRAY:
                if (bm.num_grays == 256)
                    std::memcpy(dst, src, size_t(w));
                else
                    for (int x = 0; x < w; ++x)
                        dst[x] = uint8_t(std::min(255, src[x] * 255 / std::max(1, int(bm.num_grays) - 1)));
                break;
            case FT_PIXEL_MODE_MONO:
                // One bit per pixel, most significant bit first.
                for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                break;
            case FT_PIXEL_MODE_BGRA:
                // Colour glyphs keep only their alpha as coverage.
                for (int x = 0; x < w; ++x) dst[x] = src[x * 4 + 3];
                break;
            default:
                // Any other pixel mode fails the glyph.
                return true;
        }
    }
    // Points into m_scratch, valid until the next Render on this face.
    g.pixels = m_scratch.data();
    g.pitch = w;
    g.bytesPerPixel = 1;
    return false;
}

CFreeTypeFont::CFreeTypeFont(std::shared_ptr<CFileFactory> files, TProblemSink problems)
    : m_files(std::move(files)), m_problems(std::move(problems)) {}

// Returns false at once when the same face and size are held and the face cache generation is
// unchanged. Read and open failures of a file that did open are reported once per name through the
// problem sink.
bool CFreeTypeFont::Select(const std::string& name, int /*charset*/, int size, bool, bool, bool) {
    if (m_face && name == m_name && size == m_size && m_generation == CFaceCache::Generation()) return false;
    if (size <= 0 || size > 255 || name.empty()) return true;
    std::shared_ptr<COneFont> face = CFaceCache::Get(name, [&]() -> std::shared_ptr<COneFont> {
        if (!m_files) return nullptr;
        std::shared_ptr<CFile> file = m_files->Create();
        if (!file || file->Open(name)) return nullptr;
        // The name is a file from here on: why it cannot be used is told.
        auto data = std::make_shared<std::string>();
        const bool failed = file->ReadAll(*data);
        file->Close();
        std::string why = "the file cannot be read";
        std::shared_ptr<COneFont> opened = failed ? nullptr : COneFont::Open(std::move(data), 0, &why);
        if (!opened && m_problems && m_reported.insert(name).second) m_problems(name, why);
        return opened;
    });
    if (!face) return true;
    // Checked before anything is stored, so a size the face cannot take leaves the previous
    // selection in place.
    if (face->SetPixelSize(size)) return true;
    m_face = face;
    m_generation = CFaceCache::Generation();
    m_name = name;
    m_size = uint8_t(size);
    // Metrics are computed at this size and kept, since other users of the shared face may resize
    // it later.
    m_baseline = face->Baseline();
    face->LineMetrics(m_baseline, m_strikeoutSize, m_strikeoutPosition, m_underlineSize, m_underlinePosition);
    return false;
}

// Returns true on failure.
bool CFreeTypeFont::GetGlyph(int code, SGlyph& glyph) {
    // The font file was read again since this font took its face.
    if (m_face && m_generation != CFaceCache::Generation()) {
        const std::string name = m_name;
        m_face.reset();
        // Selecting again goes through the face cache to pick up the reread face; on failure no
        // face is held.
        if (Select(name, 0, m_size, false, false, false)) return true;
    }
    if (!m_face) return true;
    // Another user of the shared face may have changed its size.
    if (m_face->SetPixelSize(m_size)) return true;
    uint32_t charcode = uint32_t(code);
    // Codes below 0x80 pass through unchanged. Other codes go through CodeToUnicode unless the
    // code mode is 2, and a zero result keeps the raw code.
    if (m_codeMode != 2 && code >= 0x80) {
        const uint32_t u = CodeToUnicode(m_codeMode, code);
        if (u) charcode = u;
    }
    if (m_face->Render(charcode, false, false, glyph)) return true;
    // The cell is the selected size tall. The top changes from height above the baseline to rows
    // below the cell top: baseline 12 and top 10 give 2.
    glyph.cellHeight = m_size;
    glyph.top = m_baseline - glyph.top;
    Normalize(glyph);
    return false;
}

}  // namespace velmora
