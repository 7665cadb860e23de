/*
 * Keeps the frame in m_buffer, a vector of 32-bit words whose memory this object's own CSurface
 * base borrows, so drawing into the renderer as a surface writes the very frame that Present hands
 * to the window. Both initializers return true on failure.
 */
#include "graphics/soft/gdi_renderer.h"

#include <cstring>

#include "graphics/soft/layer.h"
#include "platform/platform.h"

namespace velmora {

CGdiRenderer::CGdiRenderer() {
    // Until a size is set the surface has no pixels, so Line and ReadLine return null.
    AttachPixels(nullptr, 0, 0, PIXEL_BITS_24);
}

bool CGdiRenderer::Initialize(IPlatformWindow* window) {
    if (!window) return true;
    if (InitializeSize(window->ClientWidth(), window->ClientHeight())) return true;
    // The window is remembered only after its buffer exists, so after a refused size Present shows
    // nothing.
    m_window = window;
    return false;
}

bool CGdiRenderer::InitializeSize(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return true;
    m_buffer.assign(static_cast<size_t>(width) * height, 0);
    AttachPixels(reinterpret_cast<uint8_t*>(m_buffer.data()), width, height, PIXEL_BITS_24);
    // A resized buffer drops any chosen target, so drawing goes back to the back buffer.
    m_target.reset();
    return false;
}

std::shared_ptr<ISurface> CGdiRenderer::RenderTarget() {
    // The aliasing pointer shares ownership of the whole renderer, so the renderer must already be
    // held by a shared_ptr for shared_from_this to work.
    if (m_target) return m_target;
    // The back buffer is this object's own surface base.
    return std::shared_ptr<ISurface>(shared_from_this(), static_cast<CSurface*>(this));
}

void CGdiRenderer::SetRenderTarget(std::shared_ptr<ISurface> target) {
    // Keeping that aliasing pointer in m_target would make the renderer own itself and never be
    // freed.
    if (target.get() == static_cast<ISurface*>(static_cast<CSurface*>(this))) target.reset();
    m_target = std::move(target);
}

void CGdiRenderer::Capture(ISurface& surface) {
    if (surface.Create(Width(), Height(), PIXEL_BITS_24, 0)) return;
    surface.Lock();
    for (int y = 0; y < Height(); ++y) {
        uint8_t* d = surface.Line(y);
        const uint8_t* s = Line(y);
        // Each pixel takes four bytes, even in the 24-bit layout.
        if (d && s) std::memcpy(d, s, static_cast<size_t>(Width()) * 4);
    }
    surface.OnPixelsWritten();
    surface.Unlock();
}

std::shared_ptr<ILayer> CGdiRenderer::CreateLayer() {
    // Layers hold the renderer weakly, so they do not keep it alive.
    return std::make_shared<CLayer>(std::weak_ptr<IGraphicsRenderer>(shared_from_this()));
}

std::shared_ptr<ISurface> CGdiRenderer::CreateSurface() {
    return std::make_shared<CSurface>();
}

void CGdiRenderer::Present() {
    if (m_window && !m_buffer.empty()) m_window->Present(m_buffer.data(), Width(), Height(), Pitch());
}

}  // namespace velmora
