/*
 * Implements a layer drawn by the processor in three steps. UpdateTransitionMask turns the 8-bit
 * mask into a transition mask through a ramp set by m_step and m_vague. PlaceImage maps the
 * layer's surface through the inverse matrix into a placed surface in target coordinates, or uses
 * the surface itself when no transform, clip or mask applies. OnDraw clips that placed image to
 * the target and picks a blend routine from the target's and image's pixel layout, the layer mode
 * and the opacity. It then either lists the composite with a CGdiRenderer or runs it directly.
 * m_replace, m_clipped and the content dirty bit decide when placement is redone.
 */
#include "render/soft/layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/renderer.h"
#include "render/soft/blend.h"
#include "render/soft/gdi_renderer.h"
#include "render/soft/placement.h"

namespace velmora {

CLayer::CLayer(std::weak_ptr<IGraphicsRenderer> renderer) : m_renderer(std::move(renderer)) {}

std::shared_ptr<IDisplayObject> CLayer::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CLayer>(m_renderer);
    if (copyProperties) {
        copy->CopyPropertiesFrom(*this);
        // The surface and masks are shared with the original, not copied. The placed image is not
        // copied, so the clone places its image again when drawn.
        copy->m_surface = m_surface;
        copy->m_mask = m_mask;
        copy->m_colorKey = m_colorKey;
        copy->m_vague = m_vague;
        copy->m_step = m_step;
        copy->m_clickableThreshold = m_clickableThreshold;
        copy->m_draggable = m_draggable;
        copy->m_dragArea = m_dragArea;
        copy->m_handlers = m_handlers;
        copy->m_eventFlags = m_eventFlags;
        // A clone in colour-key mode is marked for a colour-key pass, as OnDraw clears that bit.
        if (LayerMode() == LAYERMODE_COLORKEY) copy->AddDirty(DIRTY_COLORKEY);
    }
    return copy;
}

void CLayer::SetSurface(std::shared_ptr<ISurface> surface) {
    CImageLayer::SetSurface(std::move(surface));
    // Both derived surfaces depend on the old surface, so they are dropped and rebuilt on the next
    // draw.
    m_transitionMask.reset();
    m_placed.reset();
}

bool CLayer::AcceptsMaskBits(int pixelBits) const {
    return pixelBits == ISurface::PIXEL_BITS_8;
}

void CLayer::UpdateMatrix() {
    CImageLayer::UpdateMatrix();
    // Forces PlaceImage to work out the placement again after a matrix change.
    m_replace = 1;
}

void CLayer::UpdateTransitionMask() {
    if (!m_mask || m_vague < 0) return;
    if (!m_transitionMask) {
        auto renderer = m_renderer.lock();
        if (!renderer) return;
        m_transitionMask = renderer->CreateSurface();
        if (!m_transitionMask) return;
    }
    ISurface& out = *m_transitionMask;
    if (out.Width() != m_mask->Width() || out.Height() != m_mask->Height() ||
        out.PixelBits() != ISurface::PIXEL_BITS_8) {
        if (out.Create(m_mask->Width(), m_mask->Height(), ISurface::PIXEL_BITS_8, 0) &&
            out.Create(m_mask->Width(), m_mask->Height(), ISurface::PIXEL_BITS_8, 0))
            return;
    }
    // Mask values up to step - vague map to 255, values from step + vague map to 0, and values
    // between fall linearly. For example, step 128 and vague 16 give k = 8, so a mask value of 120
    // becomes (144 - 120) * 8 = 192. With vague 0 every value falls into one of the first two
    // cases.
    const int lo = m_step - m_vague, hi = m_step + m_vague;
    const float k = 256.0f / static_cast<float>(2 * m_vague);
    uint8_t table[256];
    for (int m = 0; m < 256; ++m)
        table[m] = m <= lo ? 255
                   : m >= hi
                       ? 0
                       : static_cast<uint8_t>(std::min(255, static_cast<int>(std::floor((hi - m) * k))));
    out.Lock();
    for (int y = 0; y < out.Height(); ++y) {
        const uint8_t* s = m_mask->ReadLine(y);
        uint8_t* d = out.Line(y);
        if (!s || !d) continue;
        for (int x = 0; x < out.Width(); ++x) d[x] = table[s[x]];
    }
    out.Unlock();
    // The transition mask feeds the placed image, so the content is marked dirty and placement
    // runs again.
    AddDirty(DIRTY_CONTENT);
}

void CLayer::PlaceImage(const CMatrix2D& M, int dirtyBits, bool smooth) {
    if (!m_surface || XScale() <= 0 || YScale() <= 0 || !Visible()) return;
    // Without a matrix change or dirty content, the earlier placement stands.
    if (!m_replace && !(dirtyBits & DIRTY_CONTENT)) return;

    SPlacementBox box = PlacementBox(M, Clip(), m_surface->Width(), m_surface->Height());
    if (!box.valid) {
        m_dest = TRectI();
        m_placed.reset();
        m_clipped = 1;
        m_replace = 0;
        return;
    }
    m_dest = box.Rect();

    const bool wasClipped = m_clipped != 0;
    m_replace = 0;
    // When the last placement was not trimmed and the content is unchanged, only m_dest is
    // refreshed and the existing placed image is kept.
    if (!wasClipped && !(dirtyBits & DIRTY_CONTENT) && m_placed) return;

    m_clipped = 0;
    const bool identity = M.IsIdentityLinear();
    if (identity && !box.hasClip && !m_mask) {
        // No transform, clip or mask: the layer's own surface serves as the placed image, with no
        // copy made.
        m_placed = m_surface;
        return;
    }
    const bool bilinear = !identity && smooth;

    auto renderer = m_renderer.lock();
    std::shared_ptr<ISurface> target = renderer ? renderer->RenderTarget() : nullptr;
    if (!target) return;
    bool clipped = false;
    // CutToTarget returns true when nothing of the box lands on the target. m_clipped records any
    // trimming so that the next call places the image again.
    const bool onTarget = !CutToTarget(box, target->Width(), target->Height(), clipped);
    m_clipped = clipped ? 1 : 0;
    if (!onTarget) return;
    const TRectI src = box.src;
    const bool hasClip = box.hasClip;
    float minX = box.minX, minY = box.minY;
    const int left = box.left, top = box.top, right = box.right, bottom = box.bottom;
    m_dest = box.Rect();

    auto placed = std::make_shared<CSurface>();
    if (placed->Create(right - left + 1, bottom - top + 1, m_surface->PixelBits(), 0)) {
        m_placed.reset();
        return;
    }
    m_placed = placed;

    ISurface& image = *m_surface;
    SPlacement placement;
    placement.image = &image;
    // The transition mask is used in place of the raw mask only while m_vague is not negative and
    // a transition mask exists.
    if (m_mask) placement.mask = m_vague >= 0 && m_transitionMask ? m_transitionMask.get() : m_mask.get();
    placement.opaque = image.PixelBits() == ISurface::PIXEL_BITS_24;
    placement.bilinear = bilinear;
    // Source pixels outside the image itself are treated as outside the source.
    placement.bounds =
        TRectI::FromEdges(std::max(src.left, 0), std::max(src.top, 0), std::min(src.right, image.Width() - 1),
                          std::min(src.bottom, image.Height() - 1));

    const CMatrix2D& inv = m_inverse;
    float u0f = inv.m11 * minX + inv.m12 * minY + inv.tx;
    float v0f = inv.m21 * minX + inv.m22 * minY + inv.ty;
    if (hasClip) {
        u0f += static_cast<float>(src.left);
        v0f += static_cast<float>(src.top);
    }
    // Steps are 16.16 fixed point. For example, a scale of 2 gives an inverse m11 of 0.5, so du_dx
    // = 32768: half a source pixel for each target pixel.
    placement.du_dx = static_cast<int>(inv.m11 * 65536.0f);
    placement.dv_dx = static_cast<int>(inv.m21 * 65536.0f);
    placement.du_dy = static_cast<int>(inv.m12 * 65536.0f);
    placement.dv_dy = static_cast<int>(inv.m22 * 65536.0f);
    // The starting source coordinates are those of the target point (minX, minY), shifted by the
    // clip's origin when a clip applies.
    placement.u = static_cast<int64_t>(u0f * 65536.0f);
    placement.v = static_cast<int64_t>(v0f * 65536.0f);
    PlacePixels(placement, *placed);
}

void CLayer::OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) {
    // The colour-key routines compare with the key on every draw: no pass is pending.
    ClearDirty(DIRTY_COLORKEY);
    if (!m_surface) return;
    auto renderer = m_renderer.lock();
    if (!renderer) return;
    UpdateTransitionMask();
    // Dirty content from the layer's own flags is merged in, so the image is placed again after a
    // content change even without a new matrix.
    PlaceImage(world, dirtyBits | (DirtyFlags() & DIRTY_CONTENT), true);
    if (!m_placed) return;
    std::shared_ptr<ISurface> target = renderer->RenderTarget();
    if (!target) return;
    const int W = target->Width(), H = target->Height();
    const TRectI& dst = m_dest;
    const int x0 = std::max(dst.left, 0), y0 = std::max(dst.top, 0);
    const int x1 = std::min(dst.right, W - 1), y1 = std::min(dst.bottom, H - 1);
    if (x0 > x1 || y0 > y1) return;
    ISurface& placed = *m_placed;
    const int srcX = x0 - dst.left, srcY = y0 - dst.top;
    // Width and height are limited both by the visible part of the target and by what the placed
    // image holds beyond the source offset.
    const int cw = std::min(x1 - x0 + 1, placed.Width() - srcX),
              ch = std::min(y1 - y0 + 1, placed.Height() - srcY);
    if (cw <= 0 || ch <= 0 || target->BytesPerPixel() != 4) return;
    const int bpp = placed.BytesPerPixel();

    // A pending clear is handled by copying the image straight onto the target, without blending.
    // The rest of the target is cleared first only when the destination does not cover it
    // completely.
    if (renderer->ClearPending() == 1) {
        target->Lock();
        if (dst.left > 0 || dst.top > 0 || dst.right < W - 1 || dst.bottom < H - 1) target->Clear();
        for (int row = 0; row < ch; ++row) {
            uint8_t* d = target->Line(y0 + row) + x0 * 4;
            const uint8_t* s = placed.ReadLine(srcY + row) + srcX * bpp;
            if (bpp == 4) {
                std::memcpy(d, s, static_cast<size_t>(cw) * 4);
            } else {
                // A one-byte image is widened to four equal bytes.
                for (int i = 0; i < cw; ++i) std::memset(d + i * 4, s[i], 4);
            }
        }
        target->Unlock();
        // Resetting the flag makes later layers blend normally.
        renderer->SetClearPending(0);
        return;
    }

    // Opacity rounds to the nearest step; alpha 0.5, for example, gives floor(127.5 + 0.5) = 128.
    const int o = std::clamp(static_cast<int>(std::floor(alpha * 255.0f + 0.5f)), 0, 255);
    const int mode = LayerMode();
    EBlendSource source = BLEND_SOURCE_OPAQUE;
    bool drawable = bpp == 4;
    // A mask or a 32-bit image selects the alpha-source routines, a 24-bit image the opaque ones;
    // any other layout, or an image that is not four bytes per pixel, is not blended.
    if (m_mask) {
        source = BLEND_SOURCE_ALPHA;
    } else if (placed.PixelBits() == ISurface::PIXEL_BITS_32) {
        source = BLEND_SOURCE_ALPHA;
    } else if (placed.PixelBits() != ISurface::PIXEL_BITS_24) {
        drawable = false;
    }
    EBlendTarget targetLayout;
    if (target->PixelBits() == ISurface::PIXEL_BITS_24) {
        targetLayout = BLEND_TARGET_OPAQUE;
    } else if (target->PixelBits() == ISurface::PIXEL_BITS_32) {
        targetLayout = BLEND_TARGET_ALPHA;
    } else {
        drawable = false;
        targetLayout = BLEND_TARGET_OPAQUE;
    }
    TBlendRoutine routine = drawable ? GetBlendRoutine(targetLayout, mode, source, o == 255) : nullptr;
    if (!routine) return;
    SCompositeCommand command;
    command.source = m_placed;
    command.routine = routine;
    command.left = x0;
    command.top = y0;
    command.width = cw;
    command.height = ch;
    command.sourceX = srcX;
    command.sourceY = srcY;
    command.opacity = o;
    // Only the low 24 bits are kept, matching the 0xRRGGBB value that Rgb builds from a pixel.
    command.colorKey = static_cast<uint32_t>(m_colorKey) & 0xFFFFFF;
    if (auto* gdi = dynamic_cast<CGdiRenderer*>(renderer.get())) {
        // The software renderer lists the command during a frame, so that its damage tracking sees
        // it.
        gdi->Composite(std::move(command));
        return;
    }
    target->Lock();
    // Other renderers get the composite at once, clipped to the whole target while it is locked.
    command.Run(*target, TRectI(0, 0, W, H));
    target->Unlock();
}

}  // namespace velmora
