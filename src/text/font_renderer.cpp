/*
 * Rasterises characters into coloured glyph cells and caches them. Select picks the first font
 * that takes a face and size. RenderGlyph looks a (face, colours, code, size, style) key up in the
 * shared CGlyphCache; on a miss it asks the selected font for coverage, reserves a cell on the
 * CAtlas of the size class (size / 8), and paints shadow, outline, fill and line decorations into
 * it. Each lookup or allocation stamps the page in m_pageUses with a rising clock, and Trim drops
 * the cells of the least recently used pages once the tracked pages pass the byte limit. Save
 * writes the referenced pages as PNG files plus a little-endian index, and Restore reads that
 * layout back.
 */
#include "text/font_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/charset.h"
#include "core/native_path.h"
#include "display/renderer.h"
#include "files/file.h"
#include "files/native_file.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "text/font.h"

namespace velmora {

namespace {

// Bytes of one atlas page: 512 x 512 pixels at 4 bytes each, 1 048 576 bytes. Trim and
// CachedPageBytes count pages in these units, so the 64 MiB default holds 64 pages.
constexpr long long kPageBytes = 512LL * 512 * 4;

// The low byte of rgb goes to p[0], the next to p[1] and the third to p[2], with alpha in p[3];
// the top byte of rgb is ignored.
inline void PutPixel(uint8_t* p, uint32_t rgb, int alpha) {
    p[0] = uint8_t(rgb);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb >> 16);
    p[3] = uint8_t(alpha);
}

// Colour C with coverage c over a straight-alpha pixel, in integers.
inline void Composite(uint8_t* p, uint32_t rgb, int c) {
    const int a = p[3];
    // The new alpha is c plus the old alpha scaled by what c leaves. With a = 128 and c = 128: na
    // = 128 + (128 * 127 >> 8) = 128 + 63 = 191.
    const int na = c + ((a * (255 - c)) >> 8);
    // The new alpha is zero only when c is 0 and the old alpha is 0 or 1; returning here keeps the
    // division below from seeing zero.
    if (na <= 0) return;
    const int C[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        // Premultiplies the old channel by its alpha and scales it by 255 - c, then adds the new
        // colour premultiplied by c, giving a premultiplied sum.
        const int v = ((((p[i] * a) >> 8) * (255 - c)) >> 8) + C[i] * c / 256;
        // Dividing by the new alpha returns the channel to straight alpha; the clamp keeps
        // rounding from wrapping past 255.
        p[i] = uint8_t(std::min(255, v * 255 / na));
    }
    p[3] = uint8_t(na);
}

// Packs the first three bytes of a 4-byte glyph pixel into the same rgb layout that PutPixel and
// Composite unpack, so colour glyphs keep their own colours.
inline uint32_t GlyphRgb(const uint8_t* g) {
    return uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16;
}

// Appends v little-endian, low byte first; Save's index and Restore's readU32 both rely on this
// order.
void WriteU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}
// Appends the float's raw bit pattern, so Restore gets the identical value back through memcpy.
void WriteF32(std::string& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    WriteU32(out, v);
}

}  // namespace

// Mixes the face string's hash with the four numeric key fields in turn, multiplying by a large
// odd constant and folding in high bits. It covers every field operator== compares, so equal keys
// hash alike.
size_t CFontRenderer::SCacheKeyHash::operator()(const SCacheKey& k) const {
    size_t h = std::hash<std::string>()(k.face);
    for (uint32_t v : {k.color, k.shadowColor, k.outlineColor, k.word})
        h = (h ^ v) * 1099511628211ULL + (h >> 29);
    return h;
}

// ---- Glyph cache

CFontRenderer::CGlyphCache::CGlyphCache(long long limit) {
    // Goes through SetLimit so that a non-positive limit falls back to the default here just as it
    // does in later calls.
    SetLimit(limit);
}

// Dropping m_atlases means the next RenderGlyph starts a fresh page for each size class.
// m_pageBytes is not reset, so PageBytes keeps counting every page ever made.
void CFontRenderer::CGlyphCache::Clear() {
    m_cells.clear();
    m_atlases.clear();
    m_pageUses.clear();
}

// Trimming at once lets a lowered limit take effect before the next page is made.
void CFontRenderer::CGlyphCache::SetLimit(long long bytes) {
    m_limit = bytes > 0 ? bytes : kDefaultGlyphCacheBytes;
    Trim();
}

long long CFontRenderer::CGlyphCache::CachedPageBytes() const {
    // Counts only pages still tracked in m_pageUses, unlike m_pageBytes, which also counts pages
    // since trimmed or cleared.
    return static_cast<long long>(m_pageUses.size()) * kPageBytes;
}

// Runs after a new page appears and after a restore, dropping the cells of one page per pass while
// the tracked pages exceed the limit. Example: with a 3 MiB limit and four tracked pages, one page
// goes.
void CFontRenderer::CGlyphCache::Trim() {
    auto& uses = m_pageUses;
    while (static_cast<long long>(uses.size()) * kPageBytes > m_limit) {
        // The least recently used page that no atlas is still filling.
        const ISurface* oldest = nullptr;
        uint64_t oldestUse = 0;
        for (const auto& [page, use] : uses) {
            bool filling = false;
            // A page an atlas is still filling would receive cells from the next Allocate, so it
            // is never chosen.
            for (const auto& [size, atlas] : m_atlases) filling = filling || atlas.Page().get() == page;
            // On equal stamps the first page met in the unordered map's order is kept as the
            // choice.
            if (!filling && (!oldest || use < oldestUse)) {
                oldest = page;
                oldestUse = use;
            }
        }
        // Only pages being filled remain, so the loop ends even though the count may still be over
        // the limit.
        if (!oldest) return;
        // Text already laid out keeps its cells: they hold the page.
        std::erase_if(m_cells, [oldest](const auto& entry) { return entry.second.surface.get() == oldest; });
        // Only the tracking entry goes here; the surface itself lives on while cells handed out
        // earlier still hold it.
        uses.erase(oldest);
    }
}

// Counts cells before and after erasing. Atlases and page uses are left alone, so those pages stay
// tracked until Trim drops them.
bool CFontRenderer::CGlyphCache::ForgetFace(const std::string& face) {
    const size_t before = m_cells.size();
    std::erase_if(m_cells, [&](const auto& entry) { return entry.first.face == face; });
    return m_cells.size() == before;
}

// ---- Atlas

CFontRenderer::CAtlas::CAtlas(std::shared_ptr<IGraphicsRenderer> renderer, long long* pageBytes)
    : m_renderer(std::move(renderer)), m_pageBytes(pageBytes) {}

// Tells the old page it is finished before dropping this atlas's reference, then makes and clears
// a new 512 x 512 32-bit surface. Returns true when there is no renderer or the surface cannot be
// made, leaving the atlas with no page.
bool CFontRenderer::CAtlas::NewPage() {
    if (m_page) m_page->OnFinished();
    m_page.reset();
    std::shared_ptr<ISurface> page = m_renderer ? m_renderer->CreateSurface() : nullptr;
    if (!page || page->Create(kPageSize, kPageSize, ISurface::PIXEL_BITS_32, 0)) return true;
    page->Clear();
    m_page = std::move(page);
    // A new page starts with an empty first shelf at its top-left corner.
    m_x = m_shelfTop = m_shelfHeight = 0;
    // Adds to the cache's m_pageBytes through the pointer that RenderGlyph handed in.
    if (m_pageBytes) *m_pageBytes += kPageBytes;
    return false;
}

// Packs cells left to right on a shelf. A cell that would pass the right edge moves to a new shelf
// below the tallest cell so far, plus one spacing row. Example: cells 10 x 20 and then 8 x 12 land
// at (0,0) and (11,0); the next shelf then starts at y 21.
bool CFontRenderer::CAtlas::Allocate(int w, int h, CClippedSurface& cell) {
    // A cell larger than a page is refused rather than given a page of its own.
    if (w <= 0 || h <= 0 || w > kPageSize || h > kPageSize) return true;
    if (!m_page && NewPage()) return true;
    if (m_x + w > kPageSize) {
        m_shelfTop += m_shelfHeight + 1;
        m_x = 0;
        m_shelfHeight = 0;
    }
    // After NewPage the shelf values are zero, so the cell goes at the top-left of the new page.
    if (m_shelfTop + h > kPageSize && NewPage()) return true;
    m_shelfHeight = std::max(m_shelfHeight, h);
    cell.surface = m_page;
    cell.rect = TRectF(float(m_x), float(m_shelfTop), float(w), float(h));
    // Leaves one empty column before the next cell.
    m_x += w + 1;
    return false;
}

// ---- Renderer

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts,
                             std::shared_ptr<IGraphicsRenderer> renderer, int charset,
                             std::shared_ptr<CGlyphCache> cache)
    : m_fonts(std::move(fonts)),
      m_renderer(std::move(renderer)),
      m_cache(cache ? std::move(cache) : std::make_shared<CGlyphCache>()),
      m_charset(charset) {
    // Pushes the charset into every font as its code mode; the initialiser alone only stores it.
    SetCharset(charset);
}

// Bits 0-3 come from the arguments, while the shadow and outline bits keep their current state.
// Each font is asked with 128 as its charset argument, the clamped size and underline off. The
// first font that answers false becomes m_selected.
bool CFontRenderer::Select(const std::string& face, int size, bool bold, bool italic, bool underline,
                           bool strikeout) {
    m_face = face;
    // Clamped to 0-255 so it fits the byte it occupies in the cache key's word.
    m_size = uint8_t(std::clamp(size, 0, 255));
    m_style = uint8_t((m_style & (STYLE_SHADOW | STYLE_OUTLINE)) | (bold ? STYLE_BOLD : 0) |
                      (italic ? STYLE_ITALIC : 0) | (underline ? STYLE_UNDERLINE : 0) |
                      (strikeout ? STYLE_STRIKEOUT : 0));
    // Clearing first means that a failed Select leaves RenderGlyph returning empty cells.
    m_selected.reset();
    for (const auto& font : m_fonts) {
        if (font && !font->Select(face, 128, m_size, bold, italic, false)) {
            m_selected = font;
            return false;
        }
    }
    return true;
}

void CFontRenderer::SetCharset(int charset) {
    m_charset = charset;
    for (const auto& font : m_fonts)
        if (font) font->SetCodeMode(charset);
}

// Shadow and outline bits survive Select. Both change the cache key and the cell size RenderGlyph
// lays out.
void CFontRenderer::SetShadow(bool on) {
    m_style = uint8_t(on ? m_style | STYLE_SHADOW : m_style & ~STYLE_SHADOW);
}
void CFontRenderer::SetOutline(bool on) {
    m_style = uint8_t(on ? m_style | STYLE_OUTLINE : m_style & ~STYLE_OUTLINE);
}

// Decodes with the current charset, so it follows SetCharset.
int CFontRenderer::DecodeChar(std::string_view text, size_t* length) const {
    return DecodeCharCode(m_charset, text, length);
}

// On a hit, returns the cached cell and refreshes its page's use stamp; otherwise rasterises the
// glyph once into an atlas cell and caches it. Colours lose their top byte. The word keeps only
// the low 16 bits of code, so codes that differ only above bit 15 share a cell.
CFontRenderer::CClippedSurface CFontRenderer::RenderGlyph(int code, uint32_t color, uint32_t shadowColor,
                                                          uint32_t outlineColor) {
    if (!m_selected || code == 0) return {};
    // Example: code 0x41 at size 24 with bold (1) gives word 0x01180041.
    SCacheKey key{m_face, color & 0xFFFFFF, shadowColor & 0xFFFFFF, outlineColor & 0xFFFFFF,
                  uint32_t(code & 0xFFFF) | uint32_t(m_size) << 16 | uint32_t(m_style) << 24};
    CGlyphCache& glyphs = *m_cache;
    TGlyphCache& cache = glyphs.m_cells;
    if (auto it = cache.find(key); it != cache.end()) {
        // Empty cached cells carry no page, so nothing is stamped for them.
        if (it->second.surface) glyphs.m_pageUses[it->second.surface.get()] = ++glyphs.m_useClock;
        return it->second;
    }

    CFont::SGlyph g;
    // A font with no glyph for the code gives an empty cell and caches nothing, so the next call
    // asks the font again.
    if (m_selected->GetGlyph(code, g)) return {};
    ++glyphs.m_rasterised;
    const bool shadow = m_style & STYLE_SHADOW, outline = m_style & STYLE_OUTLINE;
    const bool underline = m_style & STYLE_UNDERLINE, strikeout = m_style & STYLE_STRIKEOUT;
    const int extra = (shadow ? 1 : 0) + (outline ? 2 : 0);
    // The shadow adds one pixel below and right, and the outline one pixel on each side. Example:
    // advance 12 and cell height 24 with both shadow and outline give a 15 x 27 cell.
    const int cw = g.advance + extra, ch = g.cellHeight + extra;

    auto& atlases = glyphs.m_atlases;
    // Eight consecutive pixel sizes share one atlas: sizes 16 to 23 all use atlas 2.
    auto at = atlases.find(m_size / 8);
    // The atlas adds its page bytes straight into this cache's counter.
    if (at == atlases.end()) at = atlases.emplace(m_size / 8, CAtlas(m_renderer, &glyphs.m_pageBytes)).first;
    CClippedSurface cell;
    // Remembered so the code can tell whether Allocate started a new page, the only time the page
    // count grows.
    const ISurface* before = at->second.Page().get();
    if (at->second.Allocate(cw, ch, cell)) return {};
    glyphs.m_pageUses[cell.surface.get()] = ++glyphs.m_useClock;
    // Trim runs only after a new page. The fresh page is never dropped, because its atlas is still
    // filling it.
    if (cell.surface.get() != before) glyphs.Trim();

    // Spaces without decorations keep the blank cell NewPage cleared, and skip locking and
    // drawing.
    if (IsSpaceCode(m_selected->CodeMode(), code) && !underline && !strikeout) {
        cache.emplace(std::move(key), cell);
        return cell;
    }

    // Bands of the line decorations: (offset from the cell top, thickness).
    std::vector<std::pair<int, int>> bands;
    // Offsets are taken from the font as cell-top offsets of its underline and strikeout.
    if (underline) bands.emplace_back(m_selected->UnderlinePosition(), m_selected->UnderlineSize());
    if (strikeout) bands.emplace_back(m_selected->StrikeoutPosition(), m_selected->StrikeoutSize());

    ISurface& page = *cell.surface;
    page.Lock();
    // The cell's origin on the page; every write below is relative to it.
    const int x0 = int(cell.rect.left), y0 = int(cell.rect.top);
    // Maps cell coordinates to a page pixel, or null outside the cell, so glyph pixels past the
    // cell edge are dropped rather than painted into neighbouring cells.
    auto at_ = [&](int x, int y) -> uint8_t* {
        if (x < 0 || y < 0 || x >= cw || y >= ch) return nullptr;
        uint8_t* line = page.Line(y0 + y);
        return line ? line + size_t(x0 + x) * 4 : nullptr;
    };
    // Coverage is the alpha byte of a 4-byte glyph pixel and the first byte otherwise.
    auto coverage = [&](int x, int y) -> int {
        const uint8_t* p = g.pixels + size_t(y) * g.pitch + size_t(x) * g.bytesPerPixel;
        return g.bytesPerPixel == 4 ? p[3] : p[0];
    };
    // Paints each band across the full cell width, moved down by shift; rows outside the cell are
    // skipped by at_.
    auto drawBands = [&](int shift, uint32_t rgb, bool composite) {
        for (const auto& [offset, size] : bands)
            for (int y = shift + offset; y < shift + offset + size; ++y)
                for (int x = 0; x < cw; ++x)
                    if (uint8_t* p = at_(x, y)) composite ? Composite(p, rgb, 255) : PutPixel(p, rgb, 255);
    };
    const bool hasPixels = g.pixels && g.bytesPerPixel > 0;
    // With an outline the glyph moves one pixel right and down, leaving room for its border on the
    // top and left.
    const int o = outline ? 1 : 0;

    // The shadow goes first, so later layers paint over it. It is offset one pixel below and right
    // of the glyph, or three with an outline so it clears the outline's border.
    if (shadow) {
        const int s = outline ? 3 : 1;
        if (hasPixels)
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x)
                    if (int c = coverage(x, y); c > 0)
                        if (uint8_t* p = at_(s + g.left + x, s + g.top + y)) PutPixel(p, shadowColor, c);
        drawBands(s, shadowColor, false);
    }
    if (outline) {
        // The outline is gathered into a separate mask as the maximum of neighbouring coverage, so
        // overlapping spots do not add up; m_mask is reused across calls.
        m_mask.assign(size_t(cw) * ch, 0);
        auto mask = [&](int x, int y) -> uint8_t* {
            return x < 0 || y < 0 || x >= cw || y >= ch ? nullptr : &m_mask[size_t(y) * cw + x];
        };
        if (hasPixels)
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const int c = coverage(x, y);
                    if (c <= 0) continue;
                    // Spreads each covered pixel into its 3 x 3 neighbourhood, a one-pixel
                    // dilation of the glyph.
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (uint8_t* m = mask(g.left + x + o + dx, g.top + y + o + dy))
                                *m = uint8_t(std::max<int>(*m, c));
                }
        // Covers the band rows as drawn at shift o plus one row above and below, so the
        // decorations get a border too.
        for (const auto& [offset, size] : bands)
            for (int y = offset; y <= offset + size + 1; ++y)
                for (int x = 0; x < cw; ++x)
                    if (uint8_t* m = mask(x, y)) *m = 255;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const int m = m_mask[size_t(y) * cw + x];
                if (m <= 0) continue;
                // Over a shadow the outline blends in; without one it is written directly onto the
                // cleared cell.
                if (uint8_t* p = at_(x, y))
                    shadow ? Composite(p, outlineColor, m) : PutPixel(p, outlineColor, m);
            }
    }
    // Once a shadow or outline lies underneath, the glyph must blend over it; on a bare cell it is
    // written directly.
    const bool composite = shadow || outline;
    if (hasPixels)
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                const uint8_t* gp = g.pixels + size_t(y) * g.pitch + size_t(x) * g.bytesPerPixel;
                uint8_t* p = at_(o + g.left + x, o + g.top + y);
                if (!p) continue;
                if (g.bytesPerPixel == 4) {
                    if (composite) {
                        if (gp[3] > 0) Composite(p, GlyphRgb(gp), gp[3]);
                    } else {
                        // Colour glyphs copy their own four bytes unchanged.
                        std::memcpy(p, gp, 4);
                    }
                } else if (gp[0] > 0) {
                    // One-byte coverage takes the requested colour.
                    composite ? Composite(p, color, gp[0]) : PutPixel(p, color, gp[0]);
                }
            }
    // The decorations in the text colour go last and opaque, over the shadow, outline and glyph.
    drawBands(o, color, false);
    page.Unlock();
    // Tells the surface its pixels changed once the lock is released.
    page.OnPixelsWritten();
    // The key is moved in only now, after every earlier use of it.
    cache.emplace(std::move(key), cell);
    return cell;
}

// ---- Saving and restoring

void CFontRenderer::CGlyphCache::Save(const std::string& prefix) const {
    // Numbers pages in the order cells first reach them; the same numbers name the PNG files and
    // fill the page field of each index record.
    std::map<const ISurface*, uint32_t> numbers;
    std::vector<std::shared_ptr<ISurface>> pages;
    const TGlyphCache& cache = m_cells;
    for (const auto& [key, cell] : cache) {
        if (!cell.surface || numbers.count(cell.surface.get())) continue;
        numbers.emplace(cell.surface.get(), uint32_t(pages.size()));
        pages.push_back(cell.surface);
    }
    std::error_code ec;
    // index.dat is named from the prefix like the page files, so its parent is the directory the
    // prefix points into; errors from making it go to ec.
    const std::filesystem::path first = prefix + "index.dat";
    if (first.has_parent_path()) std::filesystem::create_directories(first.parent_path(), ec);
    CPng png;
    for (size_t i = 0; i < pages.size(); ++i) {
        SPngMemoryBuffer buffer;
        pages[i]->Lock();
        // The page is locked while the encoder reads its pixels. A page that fails to encode gets
        // no file, and Restore stops loading at the first missing number.
        const bool failed = png.Save(*pages[i], buffer, -1);
        pages[i]->Unlock();
        if (failed) continue;
        const std::string path = prefix + std::to_string(i) + ".png";
        std::string why;
        WriteNativeFile(path, std::string(reinterpret_cast<const char*>(buffer.data.get()), buffer.size),
                        why);
    }
    std::string index;
    // A placeholder for the record count, filled in once the loop below has counted.
    WriteU32(index, 0);
    uint32_t count = 0;
    // Each record holds the face length and bytes, the four key words, the page number and four
    // floats: 40 bytes plus the face.
    for (const auto& [key, cell] : cache) {
        if (!cell.surface) continue;
        WriteU32(index, uint32_t(key.face.size()));
        index += key.face;
        WriteU32(index, key.color);
        WriteU32(index, key.shadowColor);
        WriteU32(index, key.outlineColor);
        WriteU32(index, key.word);
        WriteU32(index, numbers[cell.surface.get()]);
        WriteF32(index, cell.rect.left);
        WriteF32(index, cell.rect.top);
        WriteF32(index, cell.rect.right);
        WriteF32(index, cell.rect.bottom);
        ++count;
    }
    // Patches the count into the first four bytes, little-endian as WriteU32 writes it.
    for (int i = 0; i < 4; ++i) index[size_t(i)] = char(count >> (8 * i));
    std::string why;
    // The index is written last, after the pages it refers to.
    WriteNativeFile(first.string(), index, why);
}

void CFontRenderer::CGlyphCache::Restore(const std::string& prefix,
                                         const std::shared_ptr<CFileFactory>& files,
                                         const std::shared_ptr<IGraphicsRenderer>& renderer) {
    if (!files || !renderer) return;
    std::vector<std::shared_ptr<ISurface>> pages;
    CPng png;
    // Loads 0.png, 1.png and so on through the file factory until one fails to open or decode, or
    // is not 32-bit; index records naming later pages are then skipped.
    for (;;) {
        std::shared_ptr<CFile> file = files->Create();
        if (!file || file->Open(prefix + std::to_string(pages.size()) + ".png")) break;
        std::shared_ptr<ISurface> page = renderer->CreateSurface();
        if (!page || png.Load(*page, *file) || page->PixelBits() != ISurface::PIXEL_BITS_32) break;
        pages.push_back(std::move(page));
    }
    std::shared_ptr<CFile> file = files->Create();
    std::string data;
    // Without a readable index, the pages loaded above are released when this returns.
    if (!file || file->Open(prefix + "index.dat") || file->ReadAll(data)) return;
    size_t pos = 0;
    // Reads a little-endian word and advances. It returns true when fewer than four bytes remain,
    // which ends the restore.
    auto readU32 = [&](uint32_t& v) {
        if (data.size() - pos < 4) return true;
        const auto* p = reinterpret_cast<const uint8_t*>(data.data() + pos);
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos += 4;
        return false;
    };
    auto readF32 = [&](float& f) {
        uint32_t v;
        if (readU32(v)) return true;
        std::memcpy(&f, &v, 4);
        return false;
    };
    uint32_t count;
    // Every record takes at least 40 bytes.
    if (readU32(count) || count > (data.size() - pos) / 40) return;
    TGlyphCache& cache = m_cells;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length, page;
        SCacheKey key;
        float l, t, r, b;
        // A face length past the remaining data ends the restore; records read before it stay.
        if (readU32(length) || length > data.size() - pos) return;
        key.face.assign(data, pos, length);
        pos += length;
        if (readU32(key.color) || readU32(key.shadowColor) || readU32(key.outlineColor) ||
            readU32(key.word) || readU32(page) || readF32(l) || readF32(t) || readF32(r) || readF32(b))
            return;
        // Records naming a missing page or a rectangle outside it are skipped.
        if (page >= pages.size() ||
            !(l >= 0 && t >= 0 && r >= l && b >= t && r < pages[page]->Width() && b < pages[page]->Height()))
            continue;
        // Restored pages start at use 0, older than any stamp the clock gives, so when Trim must
        // drop pages they go before any page stamped since.
        m_pageUses.emplace(pages[page].get(), 0);
        // Unlike the insert in RenderGlyph, assignment replaces an existing cell with the same
        // key.
        cache[std::move(key)] = CClippedSurface{pages[page], TRectF(l, t, r - l + 1, b - t + 1)};
    }
    // A restore can bring in more pages than the limit allows. Trimming here drops the excess, and
    // pages whose cells are all gone are released with the local list.
    Trim();
}

}  // namespace velmora
