/*
 * Turns UTF-8 text into positioned glyph layers, and blank surfaces into flat-coloured ones. Text
 * is split per character, each character is converted to the engine charset, and it is rendered
 * through a CFontRenderer built over a font-file font, a pre-rendered font and a system font.
 * Select remembers the last size, so repeated calls at one size do not reselect. Fill and Frame
 * write straight into a locked 32-bit surface and need Done afterwards.
 */
#include "widgets/widget_painter.h"

#include <algorithm>

#include "core/charset.h"
#include "core/encoding.h"
#include "display/display_object.h"
#include "display/renderer.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/surface.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/rendered_font.h"
#include "text/system_font.h"

namespace velmora {

std::vector<std::string_view> SplitUtf8(std::string_view utf8) {
    std::vector<std::string_view> out;
    for (size_t pos = 0; pos < utf8.size();) {
        // A malformed byte becomes a one-byte piece, so the loop always advances.
        const size_t length = std::max<size_t>(1, Utf8CharLength(utf8, pos));
        out.push_back(utf8.substr(pos, length));
        pos += length;
    }
    return out;
}

CWidgetPainter::CWidgetPainter(std::shared_ptr<IGraphicsRenderer> renderer, std::string face,
                               const std::shared_ptr<CFileSystem>& fileSystem,
                               std::shared_ptr<CFontRenderer::CGlyphCache> glyphs)
    : m_renderer(std::move(renderer)), m_face(std::move(face)) {
    auto files = std::make_shared<CVelmoraPackFileFactory>(fileSystem);
    std::vector<std::shared_ptr<CFont>> fonts{
        std::make_shared<CFreeTypeFont>(files),
        std::make_shared<CRenderedFont>(CImageLoaders::CreateDefault(files), files),
        std::make_shared<CSystemFont>(),
    };
    m_fonts = std::make_unique<CFontRenderer>(std::move(fonts), m_renderer, fileSystem->Charset(),
                                              std::move(glyphs));
}

CWidgetPainter::~CWidgetPainter() = default;

std::shared_ptr<ILayer> CWidgetPainter::NewLayer(int w, int h) {
    if (!m_renderer) return nullptr;
    w = std::clamp(w, 1, CSurface::kMaxDimension);
    h = std::clamp(h, 1, CSurface::kMaxDimension);
    auto surface = m_renderer->CreateSurface();
    // A truthy Create result means failure; the fill with 0 leaves every pixel fully transparent.
    if (!surface || surface->Create(w, h, ISurface::PIXEL_BITS_32, 0)) return nullptr;
    surface->Fill(0);
    auto layer = m_renderer->CreateLayer();
    if (layer) layer->SetSurface(surface);
    return layer;
}

void CWidgetPainter::Fill(ILayer& layer, int x, int y, int w, int h, uint32_t argb) {
    const auto surface = layer.Surface();
    if (!surface) return;
    // The rectangle is clipped to the surface: x -2 and w 5 on a 10-wide surface fill columns 0 to
    // 2.
    const int left = std::max(x, 0), right = std::min(x + w, surface->Width());
    const int top = std::max(y, 0), bottom = std::min(y + h, surface->Height());
    surface->Lock();
    for (int row = top; row < bottom; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(surface->Line(row));
        // max keeps the range from running backwards when the clipped rectangle is empty, for
        // example when x lies past the surface's width.
        if (line) std::fill(line + left, line + std::max(left, right), argb);
    }
    surface->Unlock();
}

void CWidgetPainter::Frame(ILayer& layer, int x, int y, int w, int h, int thickness, uint32_t argb) {
    // Paints four strips that overlap at the corners; w 100, h 24 and thickness 2 put the bottom
    // strip on rows 22-23 and the right strip on columns 98-99.
    Fill(layer, x, y, w, thickness, argb);
    Fill(layer, x, y + h - thickness, w, thickness, argb);
    Fill(layer, x, y, thickness, h, argb);
    Fill(layer, x + w - thickness, y, thickness, h, argb);
}

void CWidgetPainter::Done(ILayer& layer) {
    if (auto surface = layer.Surface()) {
        surface->OnPixelsWritten();
        layer.SetSurface(surface);
    }
}

bool CWidgetPainter::Select(int size) {
    if (size != m_size) {
        m_size = size;
        // True here means failure. The result is kept with the size, so a size that failed is not
        // retried until another size has been asked for in between.
        m_selectFailed = m_fonts->Select(m_face, size, false, false, false, false);
    }
    return m_selectFailed;
}

float CWidgetPainter::Advance(std::string_view ch, int size) {
    // Returns zero when the font cannot be selected or the glyph is empty; the shadow is switched
    // off before measuring.
    if (Select(size)) return 0;
    m_fonts->SetShadow(false);
    const std::string engine = Utf8ToEngine(ch, m_fonts->Charset());
    const auto cell = m_fonts->RenderGlyph(m_fonts->DecodeChar(engine), 0xFF000000, 0, 0);
    return cell.Empty() ? 0 : cell.rect.width;
}

float CWidgetPainter::Width(std::string_view utf8, int size) {
    float width = 0;
    for (std::string_view ch : SplitUtf8(utf8)) width += Advance(ch, size);
    return width;
}

float CWidgetPainter::Place(std::string_view utf8, int size, uint32_t argb, bool shadow, float x, float y,
                            float right, std::vector<std::shared_ptr<ILayer>>& out) {
    // On failure nothing is placed and x comes back unchanged.
    if (Select(size) || !m_renderer) return x;
    m_fonts->SetShadow(shadow);
    for (std::string_view ch : SplitUtf8(utf8)) {
        const std::string engine = Utf8ToEngine(ch, m_fonts->Charset());
        const auto cell = m_fonts->RenderGlyph(m_fonts->DecodeChar(engine), argb, 0xFF000000, 0);
        // An empty cell adds no layer and no advance.
        if (cell.Empty()) continue;
        // This is break, not continue: after the first glyph that would pass right, no later glyph
        // of this call is placed.
        if (x + cell.rect.width > right) break;
        if (auto layer = m_renderer->CreateLayer()) {
            // Each glyph layer shows the cell's surface, clipped to the cell's rectangle.
            layer->SetSurface(cell.surface);
            layer->SetClip(cell.rect);
            layer->SetLeft(x);
            layer->SetTop(y);
            out.push_back(std::move(layer));
        }
        x += cell.rect.width;
    }
    m_fonts->SetShadow(false);
    return x;
}

}  // namespace velmora
