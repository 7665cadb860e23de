// The software renderer: each frame is composed in a 32-bit blue-green-red
// back buffer in main memory and handed to the platform window when the
// frame ends. Its layers are plain CLayer objects drawn by the processor.
#pragma once

#include <memory>
#include <vector>

#include "graphics/renderer.h"
#include "graphics/surface.h"

namespace velmora {

class IPlatformWindow;

class CGdiRenderer : public CSurface,
                     public IGraphicsRenderer,
                     public std::enable_shared_from_this<CGdiRenderer> {
public:
    CGdiRenderer();

    bool Initialize(IPlatformWindow* window) override;
    // Without a window (tests, off-screen use): a back buffer of this size.
    bool InitializeSize(int width, int height);
    int BeginFrame() override { return 0; }
    void EndFrame() override { Present(); }
    void Clear() override { CSurface::Clear(); }
    int Width() const override { return CSurface::Width(); }
    int Height() const override { return CSurface::Height(); }
    std::shared_ptr<ISurface> RenderTarget() override;
    // The back buffer itself (as RenderTarget returns it) counts as none.
    void SetRenderTarget(std::shared_ptr<ISurface> target) override;
    void Capture(ISurface& surface) override;
    int ClearPending() const override { return m_clearPending; }
    void SetClearPending(int pending) override { m_clearPending = pending; }
    std::shared_ptr<ILayer> CreateLayer() override;
    std::shared_ptr<ISurface> CreateSurface() override;

    // Shows the whole back buffer in the window.
    void Present();

private:
    IPlatformWindow* m_window = nullptr;
    std::vector<uint32_t> m_buffer;
    std::shared_ptr<ISurface> m_target;  // none: the back buffer
    int m_clearPending = 0;
};

}  // namespace velmora
