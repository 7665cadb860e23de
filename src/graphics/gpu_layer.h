// The GPU renderer's image layer: one quad through the world matrix, drawn
// with the effect pass for its layer mode, mask and colour effects.
#pragma once

#include <memory>

#include "graphics/layer.h"

namespace velmora {

class CGpuRenderer;
class CGpuSurface;

class CGpuLayer : public CLayer {
public:
    explicit CGpuLayer(std::weak_ptr<CGpuRenderer> renderer);
    ~CGpuLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    std::shared_ptr<ISurface> MaskSurface() const override { return m_mask; }
    // Registers with the renderer while the surface is a render target, so
    // that the layer is redrawn after the target is recreated.
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    // Accepts an 8-bit mask or, on this renderer, a 32-bit one (its alpha is
    // used), of the image's size, for a four-byte image; else keeps the old.
    void SetMaskSurface(std::shared_ptr<ISurface> mask) override;
    void OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) override;

private:
    // The surface as a texture of this renderer: its own surfaces directly,
    // other surfaces (memory images) through a copy refreshed on demand.
    CGpuSurface* Texture(const std::shared_ptr<ISurface>& surface, std::shared_ptr<CGpuSurface>& copy,
                         bool refresh);

    std::weak_ptr<CGpuRenderer> m_gpu;
    std::shared_ptr<ISurface> m_mask;
    std::shared_ptr<CGpuSurface> m_imageCopy, m_maskCopy;
    bool m_registered = false;
};

}  // namespace velmora
