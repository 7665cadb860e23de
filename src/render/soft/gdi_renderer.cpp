/*
 * Implements the software renderer's frame cycle. Inside a frame, composites aimed at the back
 * buffer are stored as SCompositeCommand entries tagged with their source's content version. At
 * EndFrame the new list is compared with the previous frame's to find damaged rectangles; each of
 * these is cleared to zero, every listed command is run again clipped to it, and only those
 * rectangles are presented to the window. Work outside a frame, or aimed at an explicit render
 * target, is composited at once. Initialize and InitializeSize return true on failure.
 */
#include "render/soft/gdi_renderer.h"

#include <algorithm>
#include <cstring>

#include "display/damage.h"
#include "platform/platform.h"
#include "render/soft/layer.h"

namespace velmora {

void SCompositeCommand::Run(ISurface& target, const TRectI& clip) const {
    TRectI area;
    // Bounds are inclusive, so the intersection is exactly the part of the command inside the
    // clip.
    if (!routine || !source || !IntersectRects(Bounds(), clip, area)) return;
    SBlendArgs args;
    args.dst = target.Line(area.top);
    // The source row is offset by as much as the clip moved the top edge. For example, with top =
    // 10, sourceY = 5 and the clip starting at row 12, the source row is 7.
    const uint8_t* src = source->ReadLine(sourceY + area.top - top);
    if (!args.dst || !src) return;
    args.dst += area.left * 4;
    args.dstPitch = target.Pitch();
    args.src = src + (sourceX + area.left - left) * 4;
    args.srcPitch = source->Pitch();
    args.width = area.width;
    args.height = area.height;
    args.opacity = opacity;
    args.colorKey = colorKey;
    routine(args);
}

CGdiRenderer::CGdiRenderer() {
    // Attaches no pixels, so the surface has no size until InitializeSize succeeds.
    AttachPixels(nullptr, 0, 0, PIXEL_BITS_24);
}

bool CGdiRenderer::Initialize(IPlatformWindow* window) {
    if (!window) return true;
    // m_window is stored only after the back buffer exists, so EndFrame never presents without
    // one.
    if (InitializeSize(window->ClientWidth(), window->ClientHeight())) return true;
    m_window = window;
    return false;
}

bool CGdiRenderer::InitializeSize(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return true;
    // The new buffer is built before the old one is touched. If calloc fails, the previous buffer
    // and its attachment stay in place.
    decltype(m_buffer) buffer(static_cast<uint32_t*>(std::calloc(static_cast<size_t>(width) * height, 4)));
    if (!buffer) return true;
    AttachPixels(reinterpret_cast<uint8_t*>(buffer.get()), width, height, PIXEL_BITS_24);
    m_buffer = std::move(buffer);
    m_target.reset();
    // A new buffer holds no earlier picture, so the stored list is dropped and the next frame is
    // composited in full.
    m_previous.clear();
    m_wholeFrame = true;
    return false;
}

int CGdiRenderer::BeginFrame() {
    m_listing = true;
    m_commands.clear();
    return 0;
}

void CGdiRenderer::Clear() {
    // Inside a frame the back buffer starts from black anyway.
    if (m_listing && !m_target) {
        // Commands listed earlier in the frame are dropped. Damaged rectangles are zeroed before
        // the listed commands run again, so this matches clearing to black.
        m_commands.clear();
        return;
    }
    CSurface::Clear();
}

void CGdiRenderer::Composite(SCompositeCommand command) {
    if (m_listing && !m_target) {
        // Recording the content version makes a redraw of the same source count as a change in
        // SameAs.
        command.version = command.source ? command.source->ContentVersion() : 0;
        m_commands.push_back(std::move(command));
        return;
    }
    std::shared_ptr<ISurface> target = RenderTarget();
    // Runs immediately, clipped to the whole current target.
    command.Run(*target, TRectI(0, 0, target->Width(), target->Height()));
}

void CGdiRenderer::FindDamage() {
    const TRectI screen(0, 0, Width(), Height());
    if (m_wholeFrame || !m_incremental) {
        // The first frame after a new buffer, or a frame with incremental updates off, counts the
        // whole screen as damaged.
        m_damage.assign(1, screen);
        return;
    }
    CollectDamage(
        m_previous, m_commands, screen, [](const auto& a, const auto& b) { return a.SameAs(b); },
        [](const SCompositeCommand& c) { return c.Bounds(); }, m_damage);
}

void CGdiRenderer::CompositeListed() {
    FindDamage();
    for (const TRectI& rect : m_damage) {
        for (int y = rect.top; y <= rect.bottom; ++y)
            std::memset(Line(y) + rect.left * 4, 0, static_cast<size_t>(rect.width) * 4);
        for (const SCompositeCommand& command : m_commands) command.Run(*this, rect);
        // Collected in m_shown because CompositeListed can also run mid-frame from Capture, and
        // EndFrame must present everything composited during the frame.
        AddDamageRect(m_shown, rect);
    }
    // The back buffer is now this list's picture; more work in the same
    // frame is compared with it.
    m_previous = m_commands;
    m_wholeFrame = false;
}

void CGdiRenderer::EndFrame() {
    if (!m_listing) {
        // Drawn directly, outside a frame: show all of it.
        if (m_window && m_buffer) m_window->Present(m_buffer.get(), Width(), Height(), Pitch(), {});
        return;
    }
    m_listing = false;
    CompositeListed();
    m_commands.clear();
    // After the frame, m_damage holds what was composited, which LastDamage reports.
    m_damage = std::move(m_shown);
    m_shown.clear();
    if (!m_window || !m_buffer) return;
    if (m_window->TakeRepaintRequest()) {
        // A repaint requested by the window presents the whole buffer, passing the same empty
        // rectangle list as the direct-draw path.
        m_window->Present(m_buffer.get(), Width(), Height(), Pitch(), {});
        return;
    }
    if (m_damage.empty()) return;
    std::vector<SPresentRect> rects;
    for (const TRectI& r : m_damage) rects.push_back({r.left, r.top, r.width, r.height});
    m_window->Present(m_buffer.get(), Width(), Height(), Pitch(), rects);
}

std::shared_ptr<ISurface> CGdiRenderer::RenderTarget() {
    if (m_target) return m_target;
    // The back buffer is this object's own surface base.
    return std::shared_ptr<ISurface>(shared_from_this(), static_cast<CSurface*>(this));
}

void CGdiRenderer::SetRenderTarget(std::shared_ptr<ISurface> target) {
    // Compares through the same CSurface-to-ISurface conversion that RenderTarget uses, so the
    // pointer it hands out is recognised as the back buffer.
    if (target.get() == static_cast<ISurface*>(static_cast<CSurface*>(this))) target.reset();
    m_target = std::move(target);
}

void CGdiRenderer::Capture(ISurface& surface) {
    // Inside a frame: the picture so far.
    if (m_listing) CompositeListed();
    // Create returns true on failure; nothing is copied then.
    if (surface.Create(Width(), Height(), PIXEL_BITS_24, 0)) return;
    surface.Lock();
    for (int y = 0; y < Height(); ++y) {
        uint8_t* d = surface.Line(y);
        const uint8_t* s = ReadLine(y);
        if (d && s) std::memcpy(d, s, static_cast<size_t>(Width()) * 4);
    }
    surface.OnPixelsWritten();
    surface.Unlock();
}

std::shared_ptr<ILayer> CGdiRenderer::CreateLayer() {
    // The layer holds the renderer only weakly, so layers do not keep it alive.
    return std::make_shared<CLayer>(std::weak_ptr<IGraphicsRenderer>(shared_from_this()));
}

std::shared_ptr<ISurface> CGdiRenderer::CreateSurface() {
    return std::make_shared<CSurface>();
}

}  // namespace velmora
