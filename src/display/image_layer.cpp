/*
 * An image layer draws a surface and answers pointer events. OnPrepare, run in the prepare pass,
 * hit-tests the pointer through m_inverse, which UpdateMatrix keeps beside the world matrix. It
 * then fires click, rollover and rollout handlers and moves a dragged layer, with m_inside
 * carrying the last hit between passes. PlacementBox and CutToTarget give the target pixels a
 * layer covers.
 */
#include "display/image_layer.h"

#include <algorithm>
#include <cmath>

#include "graphics/surface.h"
#include "input/input.h"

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
    if (type < 0 || type >= kEventTypeCount) return;
    // OnPrepare leaves m_inside alone while the layer has no enabled handler and is not draggable,
    // so it may be stale. When a rollout handler is the first handler of a visible, non-draggable
    // layer, m_inside is seeded from a hit test now, so a pointer already inside still fires
    // rollout on leaving.
    if (type == EVENT_ROLLOUT && handler && Visible() && !m_draggable &&
        std::none_of(m_handlers.begin(), m_handlers.end(), [](const auto& h) { return bool(h); })) {
        if (CPointerEvents* pointer = CPointerEvents::Current()) m_inside = HitTest(*pointer);
    }
    m_handlers[type] = std::move(handler);
}

void CImageLayer::RunHandler(int type) {
    // A copy: the handler may replace itself.
    if (TLayerEventHandler handler = m_handlers[type]) handler(*this, type);
}

bool CImageLayer::HitTest(const CPointerEvents& pointer) {
    if (!m_surface) return false;
    // The drawn point goes through the inverse world matrix into layer pixels, which are then
    // offset by the clip's top-left into surface pixels.
    const TPointF drawn = pointer.DrawnPoint();
    const TPointF p = m_inverse.Map(drawn.x, drawn.y);
    // NaN fails every comparison below and misses.
    if (!(p.x >= 0 && p.y >= 0 && p.x < Width() && p.y < Height())) return false;
    const TRectF clip = Clip();
    const float fx = p.x + clip.left, fy = p.y + clip.top;
    if (!(fx >= 0 && fy >= 0 && fx < float(m_surface->Width()) && fy < float(m_surface->Height())))
        return false;
    // With no threshold any point inside counts. Example: threshold 128 hits on a 32-bit pixel
    // whose top byte is 0x80 and misses at 0x7F; depths other than 32 and 8 bits count as opaque.
    if (m_clickableThreshold <= 0) return true;
    m_surface->Lock();
    const int64_t pixel = m_surface->GetPixel(int(fx), int(fy));
    m_surface->Unlock();
    if (pixel < 0) return false;
    int alpha = 255;
    if (m_surface->PixelBits() == ISurface::PIXEL_BITS_32)
        alpha = int((pixel >> 24) & 0xFF);
    else if (m_surface->PixelBits() == ISurface::PIXEL_BITS_8)
        alpha = int(pixel & 0xFF);
    return alpha >= m_clickableThreshold;
}

void CImageLayer::BeginDrag() {
    CPointerEvents* pointer = CPointerEvents::Current();
    if (!m_draggable || !pointer) return;
    // The start position is read after the drag-in handler, so a move that handler makes becomes
    // the start.
    if (HasEnabledHandler(EVENT_DRAGIN)) RunHandler(EVENT_DRAGIN);
    m_dragging = true;
    m_dragStartPointer = pointer->GamePoint();
    m_dragStartPosition = {Left(), Top()};
}

void CImageLayer::OnPrepare(const CMatrix2D&, float, int) {
    CPointerEvents* pointer = CPointerEvents::Current();

    if (!pointer) return;
    if (!m_draggable && !HasEnabledHandler(EVENT_CLICK) && !HasEnabledHandler(EVENT_ROLLOVER) &&
        !HasEnabledHandler(EVENT_ROLLOUT))
        return;
    CInputBase& input = pointer->Input();
    const bool hit = HitTest(*pointer);
    if (HasEnabledHandler(EVENT_CLICK) && hit && !m_draggable && input.IsDecide(1)) RunHandler(EVENT_CLICK);
    if (HasEnabledHandler(EVENT_ROLLOVER) && hit && !m_inside) RunHandler(EVENT_ROLLOVER);
    if (HasEnabledHandler(EVENT_ROLLOUT) && !hit && m_inside) RunHandler(EVENT_ROLLOUT);
    if (m_draggable) {
        if (m_dragging) {
            const TPointF now = pointer->GamePoint();
            // The layer moves by as much as the pointer has since the drag began: started at (100,
            // 50) with the layer at (20, 30), a pointer at (110, 45) gives (30, 25).
            float x = now.x - m_dragStartPointer.x + m_dragStartPosition.x;
            float y = now.y - m_dragStartPointer.y + m_dragStartPosition.y;
            if (!m_dragArea.IsZero()) {
                // An area narrower than nothing pins the layer at its left or top.
                x = std::max(m_dragArea.left, std::min(x, m_dragArea.right));
                y = std::max(m_dragArea.top, std::min(y, m_dragArea.bottom));
            }
            if (x != Left() || y != Top()) {
                SetLeft(x);
                SetTop(y);
                // Recomputed at once so the world and inverse matrices, and so the next hit test,
                // use the new position.
                UpdateMatrix();
            }
            if (!input.IsDown(1)) {
                m_dragging = false;
                if (HasEnabledHandler(EVENT_DRAGOUT)) RunHandler(EVENT_DRAGOUT);
            } else if (HasEnabledHandler(EVENT_DRAG)) {
                RunHandler(EVENT_DRAG);
            }
        } else if (hit && input.IsDownEdge(1)) {
            BeginDrag();
        }
    }
    m_inside = hit;
}
void CImageLayer::SetEventFlag(int type, bool flag) {
    if (type >= 0 && type < kEventTypeCount) m_eventFlags[type] = flag;
}

void CImageLayer::SetSurface(std::shared_ptr<ISurface> surface) {
    m_surface = std::move(surface);
    // In colour-key mode the key pass must also run on the new pixels; the old mask is dropped, as
    // it was checked against the previous surface.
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
    // A mask is ignored, and any current one kept, when there is no surface or an 8-bit one, when
    // its size differs from the surface or when AcceptsMaskBits rejects its depth.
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
    // Invert returns false on success, so only an invertible matrix whose inverse has an entry of
    // 4096 or more is refused here.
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
    // The box spans the target positions of the four corner pixel centres: the identity moved to
    // (5, 5) maps a 10x10 image's centres to 5.5 and 14.5, giving left 5 and right 14.
    const TPointF corners[4] = {M.Map(0.5f, 0.5f), M.Map(w - 0.5f, 0.5f), M.Map(0.5f, h - 0.5f),
                                M.Map(w - 0.5f, h - 0.5f)};
    float minX = corners[0].x, minY = corners[0].y, maxX = minX, maxY = minY;
    for (const TPointF& p : corners) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    // 2^24 is where float stops holding every integer, and the bound also keeps the int
    // conversions below in range.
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
    // A box wholly outside the W x H target returns true: nothing to place.
    if (box.right < 0 || box.bottom < 0 || box.left > W - 1 || box.top > H - 1) {
        clipped = true;
        return true;
    }
    // The unfloored minimum is clamped without setting clipped; a moved edge sets it, and it is
    // never reset here, so the caller must start it false. Example: W 640 with edges -3 and 700
    // gives 0 and 639, clipped set.
    if (box.minX < 0) box.minX = 0;
    if (box.minY < 0) box.minY = 0;
    if (box.left < 0) box.left = 0, clipped = true;
    if (box.top < 0) box.top = 0, clipped = true;
    if (box.right > W - 1) box.right = W - 1, clipped = true;
    if (box.bottom > H - 1) box.bottom = H - 1, clipped = true;
    return false;
}

}  // namespace velmora
