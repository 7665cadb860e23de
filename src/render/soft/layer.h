// The software renderer's image layer: it resamples the image through the
// world matrix into a placed image and composites it with the blend
// routines.
#pragma once

#include <memory>

#include "display/image_layer.h"
#include "graphics/surface.h"

namespace velmora {

class IGraphicsRenderer;

class CLayer : public CImageLayer {
public:
    explicit CLayer(std::weak_ptr<IGraphicsRenderer> renderer);

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    void UpdateMatrix() override;
    void OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) override;

    // Resamples the image into the placed image for the current target.
    void PlaceImage(const CMatrix2D& world, int dirtyBits, bool smooth);
    // Derives the 8-bit transition mask from the mask, vague and step.
    void UpdateTransitionMask();

    const TRectI& DestinationRect() const { return m_dest; }
    const std::shared_ptr<ISurface>& PlacedImage() const { return m_placed; }
    bool Clipped() const { return m_clipped != 0; }
    const std::shared_ptr<ISurface>& TransitionMask() const { return m_transitionMask; }

protected:
    // Draws with 8-bit masks only.
    bool AcceptsMaskBits(int pixelBits) const override;

private:
    std::weak_ptr<IGraphicsRenderer> m_renderer;
    TRectI m_dest;
    std::shared_ptr<ISurface> m_placed;
    std::shared_ptr<ISurface> m_transitionMask;
    uint8_t m_replace = 0;
    uint8_t m_clipped = 0;
};

}  // namespace velmora
