// The software renderer: each frame is composed in a 32-bit blue-green-red
// back buffer in main memory and handed to the platform window when the
// frame ends. Its layers are plain CLayer objects drawn by the processor.
//
// Between BeginFrame and EndFrame what the layers put on the back buffer is
// only listed; EndFrame compares the list with the last frame's and
// composites again just the rectangles where the two differ, and presents
// those. A still scene costs a comparison of a few entries per frame.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "display/geometry.h"
#include "display/renderer.h"
#include "graphics/surface.h"
#include "render/soft/blend.h"

namespace velmora {

class IPlatformWindow;

// One placed image composited onto a target.
struct SCompositeCommand {
    std::shared_ptr<ISurface> source;
    uint64_t version = 0;  // the source's content version when listed
    TBlendRoutine routine = nullptr;
    int left = 0, top = 0, width = 0, height = 0;  // on the target
    int sourceX = 0, sourceY = 0;
    int opacity = 255;
    uint32_t colorKey = 0;

    bool SameAs(const SCompositeCommand& o) const {
        return source == o.source && version == o.version && routine == o.routine && left == o.left &&
               top == o.top && width == o.width && height == o.height && sourceX == o.sourceX &&
               sourceY == o.sourceY && opacity == o.opacity && colorKey == o.colorKey;
    }
    TRectI Bounds() const { return TRectI::FromEdges(left, top, left + width - 1, top + height - 1); }
    // Composites the part inside clip onto target.
    void Run(ISurface& target, const TRectI& clip) const;
};

class CGdiRenderer : public CSurface,
                     public IGraphicsRenderer,
                     public std::enable_shared_from_this<CGdiRenderer> {
public:
    CGdiRenderer();

    bool Initialize(IPlatformWindow* window) override;
    // Without a window (tests, off-screen use): a back buffer of this size.
    bool InitializeSize(int width, int height);
    int BeginFrame() override;
    void EndFrame() override;
    void Clear() override;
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

    // Composites the command onto the current target: at once, or for the
    // back buffer inside a frame, when the frame ends.
    void Composite(SCompositeCommand command);
    void SetIncremental(bool on) override { m_incremental = on; }
    // The rectangles composited by the last frame (empty: none).
    const std::vector<TRectI>& LastDamage() const { return m_damage; }

private:
    // Where the listed frame differs from the last one.
    void FindDamage();
    // Composites the listed frame where it differs.
    void CompositeListed();

    IPlatformWindow* m_window = nullptr;
    // calloc'd: a large block comes as untouched zero pages, so a headless
    // run that never draws pays nothing for a window-sized buffer.
    struct SFree {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t[], SFree> m_buffer;
    std::shared_ptr<ISurface> m_target;  // none: the back buffer
    int m_clearPending = 0;
    bool m_listing = false;    // inside a frame: back-buffer work is listed
    bool m_wholeFrame = true;  // the back buffer holds no earlier frame
    bool m_incremental = true;
    std::vector<SCompositeCommand> m_commands, m_previous;
    std::vector<TRectI> m_damage;
    std::vector<TRectI> m_shown;  // composited in this frame, to present
};

}  // namespace velmora
