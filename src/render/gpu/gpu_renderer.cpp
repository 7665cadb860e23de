/*
 * Draws frames with OpenGL into an offscreen back-buffer texture the size of the window's client
 * area, then shows it at EndFrame by blitting it upright into the window's framebuffer. Between
 * BeginFrame and EndFrame, quads aimed at the back buffer are only listed. DrawListed compares
 * that list with the previous frame's and redraws just the damaged rectangles, and ShowDamage
 * copies small damage into the window instead of swapping. Quads drawn into a render target
 * surface run at once. Render target surfaces register release and recreate actions, so
 * ResetDevice (reached through Reattach or a lost device in BeginFrame) can rebuild them.
 * Initialize, Reattach, ResetDevice and CreateBackBuffer return true on failure.
 */
#include "render/gpu/gpu_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/damage.h"
#include "platform/platform.h"
#include "render/gpu/gpu_layer.h"
#include "render/gpu/gpu_surface.h"

namespace velmora {

namespace {

// Pass 0 draws over the back buffer, pass 72 into a target with alpha:
// a driver that builds both builds the rest of the effect.
constexpr int kProbePasses[] = {0, 72};

// True means failure: the client area is empty and the window is not minimized, or it is still
// empty after a minimized window is restored. A window with a usable size returns false at once,
// and its state is left as it was.
bool ReadClientSize(IPlatformWindow& window, int& width, int& height) {
    width = window.ClientWidth();
    height = window.ClientHeight();
    if (width >= 1 && height >= 1) return false;
    if (!window.IsMinimized()) return true;
    window.Restore();
    width = window.ClientWidth();
    height = window.ClientHeight();
    return width < 1 || height < 1;
}

}  // namespace

CGpuRenderer::CGpuRenderer() = default;

CGpuRenderer::~CGpuRenderer() {
    Release();
}

// Drops the render target first, then deletes the GL objects and the effect with the context made
// current, since they belong to it. Called with nothing created, it only resets the fields.
void CGpuRenderer::Release() {
    m_target.reset();
    if (m_context) {
        m_context->MakeCurrent();
        m_effect.Release();
        if (m_backFramebuffer) glDeleteFramebuffers(1, &m_backFramebuffer);
        if (m_backTexture) glDeleteTextures(1, &m_backTexture);
    }
    m_backFramebuffer = m_backTexture = 0;
    m_context.reset();
    m_window = nullptr;
    m_width = m_height = 0;
}

// Deletes any old back buffer and makes a new one of m_width by m_height, cleared to transparent
// black, with its framebuffer left bound. Returns true when either side exceeds the driver's
// texture limit or the framebuffer is incomplete. Clearing m_drawn forces the next listed frame to
// be drawn whole.
bool CGpuRenderer::CreateBackBuffer() {
    m_drawn = false;
    if (m_backFramebuffer) glDeleteFramebuffers(1, &m_backFramebuffer);
    if (m_backTexture) glDeleteTextures(1, &m_backTexture);
    m_backFramebuffer = m_backTexture = 0;
    if (m_width > m_maxTextureSize || m_height > m_maxTextureSize) return true;
    glGenTextures(1, &m_backTexture);
    glBindTexture(GL_TEXTURE_2D, m_backTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // This allocates storage only; GL_BGRA matches the byte order Capture later reads back.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_width, m_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &m_backFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_backFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_backTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return true;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return false;
}

// Release runs first, so a second call starts from nothing. Failures before the context exists
// need no cleanup; failures after it go through fail, which releases the context again.
bool CGpuRenderer::Initialize(IPlatformWindow* window) {
    Release();
    if (!window) return true;
    int width, height;
    if (ReadClientSize(*window, width, height)) return true;
    m_context = window->CreateGLContext();
    if (!m_context) return true;
    m_context->MakeCurrent();
    auto fail = [this] {
        Release();
        return true;
    };
    // libepoxy reports the version as major times ten plus minor, so this rejects OpenGL ES and
    // anything below 3.3.
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) return fail();
    m_maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);
    m_width = width;
    m_height = height;
    // Create and Prepare return true on failure.
    if (m_effect.Create()) return fail();
    // Each probe pass is prepared both ways, so a driver that cannot build the effect is refused
    // here rather than at the first draw.
    for (int pass : kProbePasses)
        if (m_effect.Prepare(pass, false) || m_effect.Prepare(pass, true)) return fail();
    if (CreateBackBuffer()) return fail();
    // Blending and scissoring are set per draw by Run and DrawListed; depth testing and culling
    // are never used.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    m_window = window;
    m_target.reset();
    m_clearPending = 0;
    m_deviceLost = false;
    // With m_target empty, this binds the back buffer and sets the viewport to the client size.
    BindCurrentTarget();
    return false;
}

// Keeps the existing context and effect; only the size and the back buffer change. m_deviceLost is
// set in both branches, so if the back buffer cannot be built, the next BeginFrame retries through
// ResetDevice.
bool CGpuRenderer::Reattach(IPlatformWindow* window) {
    if (!window || !m_context) return true;
    int width, height;
    if (ReadClientSize(*window, width, height)) return true;
    m_window = window;
    m_width = width;
    m_height = height;
    m_context->MakeCurrent();
    if (CreateBackBuffer()) {
        m_deviceLost = true;
        return true;
    }
    m_deviceLost = true;
    // The back buffer was just made, so ResetDevice skips rebuilding it and only cycles the
    // registered targets.
    return ResetDevice();
}

// Every release action runs before any recreate action, so all old objects are gone before new
// ones are allocated. If the back buffer is missing and cannot be rebuilt, the method stops with
// the targets released and m_deviceLost left unchanged.
bool CGpuRenderer::ResetDevice() {
    if (!m_context) return true;
    m_context->MakeCurrent();
    // Copies: the actions may register or unregister targets.
    const auto targets = m_targets;
    for (const auto& [owner, actions] : targets)
        if (actions.release) actions.release();
    if (!m_backFramebuffer && CreateBackBuffer()) return true;
    m_deviceLost = false;
    m_drawn = false;
    for (const auto& [owner, actions] : targets)
        if (actions.recreate) actions.recreate();
    BindCurrentTarget();
    return false;
}

// Removing first keeps at most one entry per owner; a later registration replaces the earlier
// actions.
void CGpuRenderer::RegisterRenderTarget(const void* owner, TAction release, TAction recreate) {
    UnregisterRenderTarget(owner);
    m_targets.push_back({owner, SActions{std::move(release), std::move(recreate)}});
}

void CGpuRenderer::UnregisterRenderTarget(const void* owner) {
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it)
        if (it->first == owner) {
            m_targets.erase(it);
            return;
        }
}

// Returns 1 when there is no context or the lost device cannot be reset, and 0 once the frame is
// open with an empty quad list.
int CGpuRenderer::BeginFrame() {
    if (!m_context) return 1;
    m_context->MakeCurrent();
    if (m_deviceLost && ResetDevice()) {
        m_drawn = false;
        return 1;
    }
    BindCurrentTarget();
    m_listing = true;
    m_quads.clear();
    return 0;
}

// A quad without a foreground surface, or with a mode outside the checked range, draws nothing.
// Texture() may first upload pending pixels, which is why it is called at draw time.
void SGpuQuad::Run(CGpuRenderer& renderer) const {
    static const GLenum kFactors[5][2] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                          {GL_SRC_ALPHA, GL_ONE},
                                          {GL_ZERO, GL_SRC_COLOR},
                                          {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                          {GL_ONE_MINUS_DST_COLOR, GL_ONE}};
    if (!fore || layerMode < LAYERMODE_NORMAL || layerMode > LAYERMODE_SCREEN) return;
    glEnable(GL_BLEND);
    // The row chosen by layerMode gives the source and destination blend factors.
    glBlendFunc(kFactors[layerMode][0], kFactors[layerMode][1]);
    // An opaque target has no alpha to keep.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_FORE);
    glBindTexture(GL_TEXTURE_2D, fore->Texture());
    // For a colour-keyed image the stored alpha is read as is. Afterwards it is reset to GL_ONE,
    // matching the swizzle SetSwizzle gives 24-bit surfaces.
    if (keyAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    if (mask) {
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_MASK);
        glBindTexture(GL_TEXTURE_2D, mask->Texture());
    }
    renderer.Effect().DrawRect(pass, parameters, left, top, right, bottom);
    if (keyAlpha) {
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_FORE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

// Content versions are recorded when the quad is listed. A surface changed afterwards therefore
// makes the same quad in the next frame's list differ from this one.
void CGpuRenderer::DrawQuad(SGpuQuad quad) {
    if (m_listing && !m_target) {
        quad.foreVersion = quad.fore ? quad.fore->ContentVersion() : 0;
        quad.maskVersion = quad.mask ? quad.mask->ContentVersion() : 0;
        m_quads.push_back(std::move(quad));
        return;
    }
    quad.Run(*this);
}

void CGpuRenderer::DrawListed() {
    // The back buffer keeps the last frame: only where the quads differ is
    // it cleared and drawn again, under a scissor.
    const TRectI screen(0, 0, m_width, m_height);
    // The first frame after the back buffer is made, or any frame with incremental drawing off, is
    // damaged over the whole screen.
    if (!m_drawn || !m_incremental)
        m_damage.assign(1, screen);
    else
        CollectDamage(
            m_previous, m_quads, screen, [](const SGpuQuad& a, const SGpuQuad& b) { return a.SameAs(b); },
            [](const SGpuQuad& q) { return q.Bounds(); }, m_damage);
    // The list is kept before the empty check, so the next frame compares against this list even
    // when nothing needs drawing.
    m_previous = m_quads;
    if (m_damage.empty()) return;
    // Moving the target out makes BindCurrentTarget bind the back buffer; the target is restored
    // and rebound afterwards.
    const std::shared_ptr<ISurface> target = std::move(m_target);
    BindCurrentTarget();
    glEnable(GL_SCISSOR_TEST);
    for (const TRectI& rect : m_damage) {
        glScissor(rect.left, rect.top, rect.width, rect.height);
        // Run masks off alpha writes, so the mask is opened again before each clear to reset all
        // four channels.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Every quad touching the rectangle is drawn again in list order, and the scissor leaves
        // its pixels outside the rectangle unchanged.
        for (const SGpuQuad& quad : m_previous)
            if (TRectI common; IntersectRects(quad.Bounds(), rect, common)) quad.Run(*this);
    }
    glDisable(GL_SCISSOR_TEST);
    m_target = target;
    BindCurrentTarget();
    m_drawn = true;
    m_changed = true;
}

// Nothing is drawn or shown while the device is lost.
void CGpuRenderer::EndFrame() {
    if (!m_context || m_deviceLost) return;
    // Only a listed frame knows what changed, and an exposed window needs all of it.
    bool partial = false;
    if (m_listing) {
        m_listing = false;
        DrawListed();
        m_quads.clear();
        const bool changed = m_changed;
        m_changed = false;
        const bool repaint = m_window && m_window->TakeRepaintRequest();
        // A frame with no damage and no repaint request returns here, so the window keeps what it
        // shows.
        if (!changed && !repaint) return;
        // A repaint request forces the whole swap even when the damage is small.
        partial = !repaint;
    }
    // A hidden window gets its pending commands flushed but shows nothing, and m_windowBufferKept
    // stays as it is.
    if (!m_context->Visible()) {
        glFlush();
        return;
    }
    int drawableWidth = 0, drawableHeight = 0;
    m_context->DrawableSize(drawableWidth, drawableHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Row 0 of the back buffer is the top of the window.
    const bool sameSize = drawableWidth == m_width && drawableHeight == m_height;
    if (partial && sameSize && ShowDamage(drawableHeight)) {
        BindCurrentTarget();
        return;
    }
    // The destination y runs from drawableHeight down to 0, turning the top-down back buffer
    // upright in the window's bottom-up framebuffer. A drawable of another size is scaled with
    // linear filtering.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    m_context->SwapBuffers();
    // After a swap the window's back buffer content is undefined, so the next partial show must
    // first copy the whole picture.
    m_windowBufferKept = false;
    BindCurrentTarget();
}

bool CGpuRenderer::ShowDamage(int drawableHeight) {
    // A small change is copied into the window alone; a large one is swapped
    // whole, in step with the display.
    const int64_t screen = int64_t(m_width) * m_height;
    // For example, an 800 by 600 back buffer has 480000 pixels. Damage of 200 by 150 (30000, times
    // four 120000) is shown in parts, while damage over 120000 pixels is swapped whole.
    int64_t area = 0;
    for (const TRectI& r : m_damage) area += int64_t(r.width) * r.height;
    if (m_damage.empty() || area * 4 > screen) return false;
    std::vector<SPresentRect> parts;
    for (const TRectI& r : m_damage) parts.push_back({r.left, r.top, r.width, r.height});
    // After a swap the window's back buffer holds nothing known: it gets the
    // whole picture once, then only what changed.
    if (!m_windowBufferKept)
        glBlitFramebuffer(0, 0, m_width, m_height, 0, drawableHeight, m_width, 0, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    else
        for (const TRectI& r : m_damage)
            glBlitFramebuffer(r.left, r.top, r.left + r.width, r.top + r.height, r.left,
                              drawableHeight - r.top, r.left + r.width, drawableHeight - r.top - r.height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The blits above flip each rectangle: with drawableHeight 600, a rectangle at top 10 with
    // height 20 lands between window rows 590 and 570. A true result from ShowParts falls back to
    // the whole swap and leaves m_windowBufferKept as it was.
    if (m_context->ShowParts(parts)) return false;
    m_windowBufferKept = true;
    return true;
}

// Must run after any code that binds another framebuffer, since later draws assume the current
// target and its viewport.
void CGpuRenderer::BindCurrentTarget() {
    if (!m_context) return;
    auto* target = static_cast<CGpuSurface*>(m_target.get());
    glBindFramebuffer(GL_FRAMEBUFFER, target ? target->Framebuffer() : m_backFramebuffer);
    int width, height;
    TargetTextureSize(width, height);
    glViewport(0, 0, width, height);
}

// Gives the target's texture size, which exceeds its logical size when padded to a power of two,
// so the viewport covers the whole texture.
void CGpuRenderer::TargetTextureSize(int& width, int& height) const {
    if (m_target) {
        width = m_target->TextureWidth();
        height = m_target->TextureHeight();
    } else {
        width = m_width;
        height = m_height;
    }
}

void CGpuRenderer::Clear() {
    if (!m_context) return;
    // Inside a frame the back buffer starts from black anyway.
    if (m_listing && !m_target) {
        m_quads.clear();
        return;
    }
    BindCurrentTarget();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A null target, another kind of surface, or a surface without a framebuffer all select the back
// buffer.
void CGpuRenderer::SetRenderTarget(std::shared_ptr<ISurface> target) {
    auto* surface = dynamic_cast<CGpuSurface*>(target.get());
    // Only this renderer's render targets can be drawn into.
    if (!surface || !surface->IsRenderTarget() || !surface->Framebuffer()) target.reset();
    // What is drawn next changes the target's pixels.
    if (target) surface->Touch();
    m_target = std::move(target);
    BindCurrentTarget();
}

// surface.Create returns true on failure, and then nothing is read. Row 0 read from GL is the back
// buffer's top row, so rows copy in order at four BGRA bytes a pixel. Rows for which Line returns
// null are skipped.
void CGpuRenderer::Capture(ISurface& surface) {
    if (!m_context || surface.Create(m_width, m_height, ISurface::PIXEL_BITS_24, 0)) return;
    // Inside a frame: the picture so far.
    if (m_listing) DrawListed();
    std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * m_height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, m_backFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    BindCurrentTarget();
    surface.Lock();
    for (int y = 0; y < m_height; ++y)
        if (uint8_t* row = surface.Line(y))
            std::memcpy(row, &pixels[static_cast<size_t>(y) * m_width * 4], static_cast<size_t>(m_width) * 4);
    surface.OnPixelsWritten();
    surface.Unlock();
}

// Blocks the caller until the GPU has finished.
void CGpuRenderer::Finish() {
    if (m_context) glFinish();
}

// shared_from_this requires the renderer to be owned by a shared_ptr. Layers and surfaces hold it
// only weakly, so they never keep it alive.
std::shared_ptr<ILayer> CGpuRenderer::CreateLayer() {
    return std::make_shared<CGpuLayer>(std::weak_ptr<CGpuRenderer>(shared_from_this()));
}

std::shared_ptr<ISurface> CGpuRenderer::CreateSurface() {
    return std::make_shared<CGpuSurface>(std::weak_ptr<CGpuRenderer>(shared_from_this()));
}

}  // namespace velmora
