#include "display/image_layer.h"

#include <algorithm>
#include <cmath>

#include "graphics/surface.h"

namespace velmora {

float CImageLayer::Width() const {
    return m_surface ? static_cast<float>(m_surface->Width()) : 0.0f;
}
float CImageLayer::Height() const {
    return m_surface ? static_cast<float>(m_surface->Height()) : 0.0f;
}

TLayerEventHandler CImageLayer::EventHandler(int type) const {
    return type >= 0 && type < kEventTypeCount ? m_handlers[type] : TLayerEventHandler();
}
bool CImageLayer::EventFlag(int type) const {
    return type >= 0 && type < kEventTypeCount && m_eventFlags[type];
}
void CImageLayer::SetEventHandler(int type, TLayerEventHandler handler) {
    if (type >= 0 && type < kEventTypeCount) m_handlers[type] = std::move(handler);
}
void CImageLayer::SetEventFlag(int type, bool flag) {
    if (type >= 0 && type < kEventTypeCount) m_eventFlags[type] = flag;
}

void CImageLayer::SetSurface(std::shared_ptr<ISurface> surface) {
    m_surface = std::move(surface);
    AddDirty(LayerMode() == LAYERMODE_COLORKEY ? DIRTY_CONTENT | DIRTY_COLORKEY : DIRTY_CONTENT);
    m_mask.reset();
    OnMaskChanged();
}

void CImageLayer::SetMaskSurface(std::shared_ptr<ISurface> mask) {
    if (!mask) {
        if (m_mask) AddDirty(DIRTY_CONTENT);
        m_mask.reset();
        OnMaskChanged();
        return;
    }
    if (!m_surface || m_surface->PixelBits() == ISurface::PIXEL_BITS_8) return;
    if (mask->Width() != m_surface->Width() || mask->Height() != m_surface->Height()) return;
    if (!AcceptsMaskBits(mask->PixelBits())) return;
    m_mask = std::move(mask);
    OnMaskChanged();
    AddDirty(DIRTY_CONTENT);
}

void CImageLayer::SetColorKey(int rgb) {
    if (m_colorKey == rgb) return;
    m_colorKey = rgb;
    AddDirty(DIRTY_COLORKEY);
}

void CImageLayer::SetMaskTransition(int vague, int step) {
    if (m_vague == vague && m_step == step) return;
    m_vague = vague;
    m_step = step;
    AddDirty(DIRTY_CONTENT);
}

void CImageLayer::UpdateMatrix() {
    CDisplayObject::UpdateMatrix();
    if (m_world.Invert(m_inverse)) m_inverse = CMatrix2D{0, 0, 0, 0, 0, 0};
}

CImageLayer::SPlacementBox CImageLayer::PlacementBox(const CMatrix2D& M, const TRectF& clip, int imageWidth,
                                                     int imageHeight) {
    SPlacementBox box;
    // The renderers walk the source in 16.16 fixed point: a clip edge beyond
    // the largest image, or a layer shrunk so far that one target pixel spans
    // thousands of its pixels, would overflow their steps. Such a layer (set
    // so by a script) places nothing. A flat matrix has no steps at all.
    constexpr float kSourceLimit = CSurface::kMaxDimension;
    constexpr float kStepLimit = 4096;
    CMatrix2D inverse;
    if (!M.Invert(inverse) && !(std::fabs(inverse.m11) < kStepLimit && std::fabs(inverse.m12) < kStepLimit &&
                                std::fabs(inverse.m21) < kStepLimit && std::fabs(inverse.m22) < kStepLimit))
        return box;
    box.hasClip = clip.width != 0 && clip.height != 0;
    float w, h;
    if (box.hasClip) {
        if (!(std::fabs(clip.left) <= kSourceLimit && std::fabs(clip.top) <= kSourceLimit &&
              std::fabs(clip.right) <= kSourceLimit && std::fabs(clip.bottom) <= kSourceLimit))
            return box;
        box.src = TRectI::FromEdges(static_cast<int>(clip.left), static_cast<int>(clip.top),
                                    static_cast<int>(clip.right), static_cast<int>(clip.bottom));
        w = clip.width;
        h = clip.height;
    } else {
        box.src = TRectI(0, 0, imageWidth, imageHeight);
        w = static_cast<float>(imageWidth);
        h = static_cast<float>(imageHeight);
    }
    const TPointF corners[4] = {M.Map(0.5f, 0.5f), M.Map(w - 0.5f, 0.5f), M.Map(0.5f, h - 0.5f),
                                M.Map(w - 0.5f, h - 0.5f)};
    float minX = corners[0].x, minY = corners[0].y, maxX = minX, maxY = minY;
    for (const TPointF& p : corners) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    constexpr float kLimit = 1 << 24;
    if (!(std::fabs(minX) < kLimit && std::fabs(minY) < kLimit && std::fabs(maxX) < kLimit &&
          std::fabs(maxY) < kLimit))
        return box;
    box.minX = minX;
    box.minY = minY;
    box.left = static_cast<int>(std::floor(minX));
    box.top = static_cast<int>(std::floor(minY));
    box.right = static_cast<int>(std::floor(maxX));
    box.bottom = static_cast<int>(std::floor(maxY));
    box.valid = true;
    return box;
}

bool CImageLayer::CutToTarget(SPlacementBox& box, int W, int H, bool& clipped) {
    if (box.right < 0 || box.bottom < 0 || box.left > W - 1 || box.top > H - 1) {
        clipped = true;
        return true;
    }
    if (box.minX < 0) box.minX = 0;
    if (box.minY < 0) box.minY = 0;
    if (box.left < 0) box.left = 0, clipped = true;
    if (box.top < 0) box.top = 0, clipped = true;
    if (box.right > W - 1) box.right = W - 1, clipped = true;
    if (box.bottom > H - 1) box.bottom = H - 1, clipped = true;
    return false;
}

}  // namespace velmora
