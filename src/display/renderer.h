// The renderer as the rest of the engine sees it: it frames each drawn
// frame, makes surfaces and layers of its own kind, switches render targets
// and captures the screen. The software renderer draws into memory; a GPU
// renderer implements the same interface with textures. It lives with the
// layers it makes; graphics/ sees only its surface half.
#pragma once

#include <memory>

#include "graphics/surface_factory.h"

namespace velmora {

class ILayer;
class ISurface;
class IPlatformWindow;

class IGraphicsRenderer : public ISurfaceFactory {
public:
    virtual ~IGraphicsRenderer() = default;
    // Sizes the back buffer to the window's client area. The window is not
    // owned and must outlive the renderer's use of it. True on failure.
    virtual bool Initialize(IPlatformWindow* window) = 0;
    // 0 when the frame can be drawn.
    virtual int BeginFrame() = 0;
    // Shows the back buffer in the window.
    virtual void EndFrame() = 0;
    // Clears the current target to transparent black.
    virtual void Clear() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The surface drawn into; for a CPU renderer the back buffer is a surface
    // too and is returned when no other target is set, a GPU renderer returns
    // none for its back buffer.
    virtual std::shared_ptr<ISurface> RenderTarget() = 0;
    // None restores the back buffer.
    virtual void SetRenderTarget(std::shared_ptr<ISurface> target) = 0;
    // Copies the back buffer into surface (PIXEL_BITS_24, back-buffer size).
    virtual void Capture(ISurface& surface) = 0;
    // While 1, the first layer drawn into the target clears it first.
    virtual int ClearPending() const = 0;
    virtual void SetClearPending(int pending) = 0;
    virtual std::shared_ptr<ILayer> CreateLayer() = 0;
    // On (the default): a frame redraws and shows only what changed since
    // the last one. Off: every frame is drawn and shown whole.
    virtual void SetIncremental(bool on) = 0;
};

}  // namespace velmora
