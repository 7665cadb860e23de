// Turns characters into coloured glyph cells: picks the first font of its
// list that can select a face, rasterises each distinct (face, size, style,
// code, colours) once into a 512 x 512 atlas page of its size class, and
// keeps the cell in the glyph cache it was given (one per game, shared by its
// font renderers), which can be saved to disk and restored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/geometry.h"

namespace velmora {

class CFont;
class CFileFactory;
class IGraphicsRenderer;
class ISurface;

class CFontRenderer {
public:
    enum EStyle : uint8_t {
        STYLE_BOLD = 1,
        STYLE_ITALIC = 2,
        STYLE_UNDERLINE = 4,
        STYLE_STRIKEOUT = 8,
        STYLE_SHADOW = 16,
        STYLE_OUTLINE = 32,
    };

    // A glyph cell: a rectangle on a shared atlas page; empty without a page.
    struct CClippedSurface {
        std::shared_ptr<ISurface> surface;
        TRectF rect;
        bool Empty() const { return !surface; }
    };

    // Packs cells into pages on shelves, one empty pixel between cells and
    // between shelves.
    class CAtlas {
    public:
        static constexpr int kPageSize = 512;
        // pageBytes (when given) counts the bytes of the pages made.
        explicit CAtlas(std::shared_ptr<IGraphicsRenderer> renderer, long long* pageBytes = nullptr);
        // A cell of w x h on the current page (a new page when it does not
        // fit). True on failure (no page could be made, or a cell larger
        // than a page).
        bool Allocate(int w, int h, CClippedSurface& cell);
        const std::shared_ptr<ISurface>& Page() const { return m_page; }

    private:
        bool NewPage();
        std::shared_ptr<IGraphicsRenderer> m_renderer;
        long long* m_pageBytes;
        std::shared_ptr<ISurface> m_page;
        int m_x = 0;
        int m_shelfTop = 0;
        int m_shelfHeight = 0;
    };

    struct SCacheKey {
        std::string face;
        uint32_t color = 0;
        uint32_t shadowColor = 0;
        uint32_t outlineColor = 0;
        uint32_t word = 0;  // code | size << 16 | style << 24
        bool operator==(const SCacheKey&) const = default;
    };
    struct SCacheKeyHash {
        size_t operator()(const SCacheKey& k) const;
    };
    using TGlyphCache = std::unordered_map<SCacheKey, CClippedSurface, SCacheKeyHash>;

    static constexpr long long kDefaultGlyphCacheBytes = 64LL << 20;

    // The cells drawn so far with their atlases. A bound on the atlas pages
    // it keeps: when a new page passes it, the cells of the least recently
    // used pages are forgotten (never those of a page an atlas is filling);
    // text laid out keeps its cells, and a forgotten glyph is drawn again
    // when asked.
    class CGlyphCache {
    public:
        // limit: bytes of atlas pages (below 1: the default).
        explicit CGlyphCache(long long limit = kDefaultGlyphCacheBytes);

        TGlyphCache& Cells() { return m_cells; }
        // Bytes of all atlas pages made so far.
        long long PageBytes() const { return m_pageBytes; }
        // Forgets every cell and atlas (the pages live on while cells use them).
        void Clear();
        // Forgets the cells of one face (its font file changed); true when it had none.
        bool ForgetFace(const std::string& face);
        void SetLimit(long long bytes);
        long long Limit() const { return m_limit; }
        // Bytes of the atlas pages the cache refers to.
        long long CachedPageBytes() const;
        // Glyphs rasterised so far into this cache.
        long long RasterisedCount() const { return m_rasterised; }

        // Writes prefix + N + ".png" per page and prefix + "index.dat"
        // (prefix is a system path prefix, taken as it is; a missing
        // directory is made).
        void Save(const std::string& prefix) const;
        // Loads prefix + N + ".png" through files until one is missing, then
        // the entries of prefix + "index.dat".
        void Restore(const std::string& prefix, const std::shared_ptr<CFileFactory>& files,
                     const std::shared_ptr<IGraphicsRenderer>& renderer);

    private:
        friend class CFontRenderer;
        void Trim();

        TGlyphCache m_cells;
        // Atlas page -> when a cell of it was last looked up or made.
        std::unordered_map<const ISurface*, uint64_t> m_pageUses;
        std::map<int, CAtlas> m_atlases;
        long long m_limit = kDefaultGlyphCacheBytes;
        long long m_pageBytes = 0;
        long long m_rasterised = 0;
        uint64_t m_useClock = 0;
    };

    // Text is in charset, which every font takes as its code mode; cells go
    // into cache (none: one of its own).
    CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, std::shared_ptr<IGraphicsRenderer> renderer,
                  int charset, std::shared_ptr<CGlyphCache> cache);

    // Stores the face, size and style bits 0-3 and selects the first font
    // of the list that takes them. True when none does.
    bool Select(const std::string& face, int size, bool bold, bool italic, bool underline, bool strikeout);
    // The cell of code in the current selection; empty for code 0, without
    // a selected font or when the font has no glyph.
    CClippedSurface RenderGlyph(int code, uint32_t color, uint32_t shadowColor, uint32_t outlineColor);
    // The code of the first character of text; length receives its bytes.
    int DecodeChar(std::string_view text, size_t* length = nullptr) const;

    int Charset() const { return m_charset; }
    // Also sets the code mode of every font.
    void SetCharset(int charset);
    void SetShadow(bool on);
    void SetOutline(bool on);
    uint8_t Style() const { return m_style; }
    const std::string& Face() const { return m_face; }
    int Size() const { return m_size; }
    const std::shared_ptr<CFont>& SelectedFont() const { return m_selected; }
    const std::vector<std::shared_ptr<CFont>>& Fonts() const { return m_fonts; }
    const std::shared_ptr<CGlyphCache>& GlyphCache() const { return m_cache; }

private:
    std::vector<std::shared_ptr<CFont>> m_fonts;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CGlyphCache> m_cache;
    std::shared_ptr<CFont> m_selected;
    int m_charset;
    std::string m_face;
    uint8_t m_size = 0;
    uint8_t m_style = 0;
    std::vector<uint8_t> m_mask;
};

}  // namespace velmora
