// The GPU renderer: OpenGL 3.3 core through the platform window's context,
// functions loaded by libepoxy. The frame is drawn into a back-buffer
// texture of the window's client size and shown when the frame ends; each
// layer is one quad drawn with the effect program of its pass.
//
// Between BeginFrame and EndFrame the quads for the back buffer are only
// listed; a frame whose list is the last frame's (the same textures at the
// same versions, the same parameters) is neither drawn nor shown again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "display/geometry.h"
#include "display/renderer.h"
#include "render/gpu/gpu_effect.h"

namespace velmora {

class CGpuRenderer;
class CGpuSurface;
class IGLContext;
class IPlatformWindow;

// One layer's quad on the back buffer, blended by fixed-function blending.
struct SGpuQuad {
    std::shared_ptr<CGpuSurface> fore, mask;
    uint64_t foreVersion = 0, maskVersion = 0;
    int pass = 0;
    int layerMode = 0;
    bool keyAlpha = false;  // the image's alpha holds its colour key
    CGpuEffect::SParameters parameters;
    int left = 0, top = 0, right = 0, bottom = 0;

    bool SameAs(const SGpuQuad& o) const {
        return fore == o.fore && mask == o.mask && foreVersion == o.foreVersion &&
               maskVersion == o.maskVersion && pass == o.pass && layerMode == o.layerMode &&
               keyAlpha == o.keyAlpha && parameters == o.parameters && left == o.left && top == o.top &&
               right == o.right && bottom == o.bottom;
    }
    TRectI Bounds() const { return TRectI::FromEdges(left, top, right - 1, bottom - 1); }
    void Run(CGpuRenderer& renderer) const;
};

class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    using TAction = std::function<void()>;

    CGpuRenderer();
    ~CGpuRenderer() override;
    CGpuRenderer(const CGpuRenderer&) = delete;
    CGpuRenderer& operator=(const CGpuRenderer&) = delete;

    // Fails when no OpenGL 3.3 core context can be made for the window, the
    // client area is empty, or the driver cannot build the effect.
    bool Initialize(IPlatformWindow* window) override;
    int BeginFrame() override;
    void EndFrame() override;
    void Clear() override;
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    std::shared_ptr<ISurface> RenderTarget() override { return m_target; }
    void SetRenderTarget(std::shared_ptr<ISurface> target) override;
    void Capture(ISurface& surface) override;
    int ClearPending() const override { return m_clearPending; }
    void SetClearPending(int pending) override { m_clearPending = pending; }
    std::shared_ptr<ILayer> CreateLayer() override;
    std::shared_ptr<ISurface> CreateSurface() override;
    // Draws the quad into the back buffer: at once, or inside a frame when
    // the frame ends, and only if the frame changed.
    void DrawQuad(SGpuQuad quad);
    void SetIncremental(bool on) override { m_incremental = on; }

    // Takes the window's client size as the new back-buffer size and resets.
    bool Reattach(IPlatformWindow* window);
    // Releases and recreates every registered render target: they come back
    // empty and the layers showing them are marked for redrawing.
    bool ResetDevice();
    // Actions keyed by owner (a surface or a layer) for the surface.
    void RegisterRenderTarget(const void* owner, TAction release, TAction recreate);
    void UnregisterRenderTarget(const void* owner);

    // The device capability that demands power-of-two texture sizes; no
    // OpenGL 3.3 driver needs it, tests switch it on.
    bool RequiresPowerOfTwo() const { return m_powerOfTwo; }
    void SetRequiresPowerOfTwo(bool on) { m_powerOfTwo = on; }
    int MaxTextureSize() const { return m_maxTextureSize; }
    CGpuEffect& Effect() { return m_effect; }
    // The current target's size in allocated pixels (the viewport).
    void TargetTextureSize(int& width, int& height) const;
    // Waits until the GPU has finished every command issued.
    void Finish();
    // Binds the current target's framebuffer (after a surface borrowed it).
    void BindCurrentTarget();

private:
    void Release();
    bool CreateBackBuffer();
    // Draws the listed quads where they differ from the last drawn list.
    void DrawListed();
    // Shows a small damage through the context's part copy; false when the
    // frame is to be swapped whole.
    bool ShowDamage(int drawableHeight);

    IPlatformWindow* m_window = nullptr;
    std::shared_ptr<IGLContext> m_context;
    CGpuEffect m_effect;
    int m_width = 0, m_height = 0;
    unsigned m_backTexture = 0, m_backFramebuffer = 0;
    std::shared_ptr<ISurface> m_target;  // none: the back buffer
    int m_clearPending = 0;
    bool m_deviceLost = false;
    bool m_powerOfTwo = false;
    int m_maxTextureSize = 0;
    bool m_listing = false;           // inside a frame: back-buffer quads are listed
    bool m_drawn = false;             // the back buffer holds the last listed frame
    bool m_windowBufferKept = false;  // the window's back buffer holds the last shown frame
    bool m_incremental = true;
    bool m_changed = false;  // the back buffer changed in this frame
    std::vector<SGpuQuad> m_quads, m_previous;
    std::vector<TRectI> m_damage;
    struct SActions {
        TAction release, recreate;
    };
    std::vector<std::pair<const void*, SActions>> m_targets;
};

}  // namespace velmora
