// The GPU renderer's image layer. It places its image as the software
// renderer does (the same destination rectangle, source positions and
// bilinear weights, rebuilt under the same conditions) and draws that
// rectangle with the effect pass for its layer mode, mask and colour effects.
#pragma once

#include <memory>

#include "display/image_layer.h"
#include "render/gpu/gpu_effect.h"

namespace velmora {

class CGpuRenderer;
class CGpuSurface;

class CGpuLayer : public CImageLayer {
public:
    explicit CGpuLayer(std::weak_ptr<CGpuRenderer> renderer);
    ~CGpuLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    // Registers with the renderer while the surface is a render target, so
    // that the layer is redrawn after the target is recreated.
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    void UpdateMatrix() override;
    void OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) override;

protected:
    // An 8-bit mask or, on this renderer, a 32-bit one (its alpha is used).
    bool AcceptsMaskBits(int pixelBits) const override;
    void OnMaskChanged() override { m_maskCopy.reset(); }

private:
    // Updates the placement for the world matrix in a target of the given
    // size: a new matrix or new content rebuilds it, a layer that only moved
    // and was not cut at the target's edges keeps its sampling.
    void Place(const CMatrix2D& world, int dirtyBits, const ISurface& image, int targetWidth,
               int targetHeight);
    // The surface as a texture of this renderer: its own surfaces directly,
    // other surfaces (memory images) through a copy refreshed on demand.
    CGpuSurface* Texture(const std::shared_ptr<ISurface>& surface, std::shared_ptr<CGpuSurface>& copy,
                         bool refresh);

    std::weak_ptr<CGpuRenderer> m_gpu;
    std::shared_ptr<CGpuSurface> m_imageCopy, m_maskCopy;
    bool m_registered = false;

    // The placed image: where it lies (m_dest, right and bottom inclusive),
    // its size and how its pixels sample the image; none until m_placed.
    TRectI m_dest;
    int m_placedWidth = 0, m_placedHeight = 0;
    CGpuEffect::SPlacement m_placement;
    bool m_placed = false;
    bool m_replace = false;  // the world matrix changed since the last placement
    bool m_clipped = false;  // the last placement was cut at the target's edges
};

}  // namespace velmora
