// What the widgets draw with: surfaces painted with flat rectangles, and
// glyph layers in one face from the font list message layers use (a font
// file of the game, a pre-rendered font or an installed family). Text comes
// in UTF-8 and is drawn through the engine charset's codes, so its glyphs
// share the glyph cache with the message layers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/font_renderer.h"

namespace velmora {

class CFileSystem;
class IGraphicsRenderer;
class ILayer;
class ISurface;

class CWidgetPainter {
public:
    // Font files are read through files, and text is drawn in its charset,
    // its cells kept in glyphs (none: a cache of its own).
    CWidgetPainter(std::shared_ptr<IGraphicsRenderer> renderer, std::string face,
                   const std::shared_ptr<CFileSystem>& files,
                   std::shared_ptr<CFontRenderer::CGlyphCache> glyphs);
    ~CWidgetPainter();

    // A layer showing a new transparent 32-bit surface of w x h (clamped to
    // 1 .. the largest surface); null when none can be made.
    std::shared_ptr<ILayer> NewLayer(int w, int h);
    // Paints on a layer's surface made by NewLayer; Done shows the change.
    static void Fill(ILayer& layer, int x, int y, int w, int h, uint32_t argb);
    static void Frame(ILayer& layer, int x, int y, int w, int h, int thickness, uint32_t argb);
    static void Done(ILayer& layer);

    // The advance of one UTF-8 character, and of a whole text, at size.
    float Advance(std::string_view ch, int size);
    float Width(std::string_view utf8, int size);
    // Adds a glyph layer for each character of text, from x on along the line
    // whose top is y, leaving out glyphs that would reach past right; returns
    // the x after the text. shadow: a dark shadow for text on game pictures.
    float Place(std::string_view utf8, int size, uint32_t argb, bool shadow, float x, float y, float right,
                std::vector<std::shared_ptr<ILayer>>& out);

private:
    bool Select(int size);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::unique_ptr<CFontRenderer> m_fonts;
    std::string m_face;
    int m_size = -1;
    bool m_selectFailed = true;
};

// Steps through the characters of well-formed UTF-8 text.
std::vector<std::string_view> SplitUtf8(std::string_view utf8);

}  // namespace velmora
