/*
 * Draws an image layer in software in two stages: PlaceImage resamples the layer's surface through
 * the world matrix into m_placed, a surface laid out as it will appear on the render target at
 * m_dest, with the mask folded into its alpha bytes; OnDraw then copies or blends m_placed onto
 * the target. UpdateTransitionMask runs first on each draw and turns the mask into a soft-edged
 * cut at m_step. m_replace and m_clipped carry over between draws to decide whether the last
 * placement can be reused. The renderer is held weakly, so the drawing steps stop when it is gone.
 */
#include "graphics/soft/layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/renderer.h"
#include "graphics/soft/blend.h"
#include "graphics/soft/gdi_renderer.h"

namespace velmora {

CLayer::CLayer(std::weak_ptr<IGraphicsRenderer> renderer) : m_renderer(std::move(renderer)) {}

std::shared_ptr<IDisplayObject> CLayer::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CLayer>(m_renderer);
    // Without copyProperties only the renderer is shared. In either case the transition mask and
    // placed image are not copied, so the copy builds its own on its first draw, while the surface
    // and mask objects are shared rather than duplicated.
    if (copyProperties) {
        copy->CopyPropertiesFrom(*this);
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
        if (LayerMode() == LAYERMODE_COLORKEY) copy->AddDirty(DIRTY_COLORKEY);
    }
    return copy;
}

void CLayer::SetSurface(std::shared_ptr<ISurface> surface) {
    CImageLayer::SetSurface(std::move(surface));
    // Both caches come from the old surface, and m_placed may even be that surface itself, so they
    // are dropped and rebuilt on the next draw.
    m_transitionMask.reset();
    m_placed.reset();
}

bool CLayer::AcceptsMaskBits(int pixelBits) const {
    // PlaceImage reads masks as one byte per pixel, indexed by column.
    return pixelBits == ISurface::PIXEL_BITS_8;
}

void CLayer::UpdateMatrix() {
    CImageLayer::UpdateMatrix();
    // Forces PlaceImage to place the image again even when the content is not dirty.
    m_replace = 1;
}

void CLayer::UpdateTransitionMask() {
    // A negative m_vague means the mask is used as it is, with no transition.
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
    // Mask values up to lo become 255, values from hi upward become 0, and values between fall
    // linearly. With m_step 128 and m_vague 16, lo is 112, hi is 144 and k is 8, so a mask value
    // of 120 gives (144 - 120) * 8 = 192. With m_vague 0, lo equals hi, so every value takes one
    // of the two ends and k is never used.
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
    // Because OnDraw calls this on every draw, a layer with a transition mask is placed again on
    // every draw.
    AddDirty(DIRTY_CONTENT);
}

void CLayer::PlaceImage(const CMatrix2D& M, int dirtyBits, bool smooth) {
    if (!m_surface || XScale() <= 0 || YScale() <= 0 || !Visible()) return;
    // Without a matrix change or new content, the previous placement stands.
    if (!m_replace && !(dirtyBits & DIRTY_CONTENT)) return;

    SPlacementBox box = PlacementBox(M, Clip(), m_surface->Width(), m_surface->Height());
    if (!box.valid) {
        // m_clipped is set so that the next valid placement cannot take the reuse shortcut below.
        m_dest = TRectI();
        m_placed.reset();
        m_clipped = 1;
        m_replace = 0;
        return;
    }
    m_dest = box.Rect();

    const bool wasClipped = m_clipped != 0;
    m_replace = 0;
    // A placement cut at the target's edge depends on where the layer was, so it is redone even
    // without new content.
    if (!wasClipped && !(dirtyBits & DIRTY_CONTENT) && m_placed) return;

    m_clipped = 0;
    const bool identity = M.IsIdentityLinear();
    // An untransformed, unclipped, unmasked image is drawn straight from its own surface with no
    // copy; m_dest carries its position.
    if (identity && !box.hasClip && !m_mask) {
        m_placed = m_surface;
        return;
    }
    const bool bilinear = !identity && smooth;

    auto renderer = m_renderer.lock();
    std::shared_ptr<ISurface> target = renderer ? renderer->RenderTarget() : nullptr;
    if (!target) return;
    bool clipped = false;
    // CutToTarget trims the box to the target and returns true when none of it lies on the target.
    const bool onTarget = !CutToTarget(box, target->Width(), target->Height(), clipped);
    m_clipped = clipped ? 1 : 0;
    if (!onTarget) return;
    const TRectI src = box.src;
    const bool hasClip = box.hasClip;
    float minX = box.minX, minY = box.minY;
    const int left = box.left, top = box.top, right = box.right, bottom = box.bottom;
    // The box may have shrunk, so the destination rectangle is read again.
    m_dest = box.Rect();

    auto placed = std::make_shared<CSurface>();
    // A failed allocation leaves no placed image, so OnDraw draws nothing.
    if (placed->Create(right - left + 1, bottom - top + 1, m_surface->PixelBits(), 0)) {
        m_placed.reset();
        return;
    }
    m_placed = placed;

    ISurface& image = *m_surface;
    ISurface* mask = nullptr;
    // The transition mask, when it has been built, takes the place of the raw mask.
    if (m_mask) mask = m_vague >= 0 && m_transitionMask ? m_transitionMask.get() : m_mask.get();
    const int bpp = image.BytesPerPixel();
    // An image without alpha is opaque under its mask: its fourth bytes are
    // whatever the image was filled or drawn with, not an alpha.
    const bool opaque = image.PixelBits() == ISurface::PIXEL_BITS_24;
    // Source pixels outside the image itself are treated as outside the source.
    const TRectI bounds =
        TRectI::FromEdges(std::max(src.left, 0), std::max(src.top, 0), std::min(src.right, image.Width() - 1),
                          std::min(src.bottom, image.Height() - 1));

    // The inverse matrix maps a target position back into the source; u0f and v0f are the source
    // point under the placed surface's top-left pixel.
    const CMatrix2D& inv = m_inverse;
    float u0f = inv.m11 * minX + inv.m12 * minY + inv.tx;
    float v0f = inv.m21 * minX + inv.m22 * minY + inv.ty;
    // With a clip, the source coordinates are offset by the clip's origin to reach image
    // coordinates.
    if (hasClip) {
        u0f += static_cast<float>(src.left);
        v0f += static_cast<float>(src.top);
    }
    // Steps are 16.16 fixed point: a scale of 2 makes inv.m11 equal 0.5, so u grows by 32768, half
    // a source pixel, per output pixel.
    const int du_dx = static_cast<int>(inv.m11 * 65536.0f), dv_dx = static_cast<int>(inv.m21 * 65536.0f);
    const int du_dy = static_cast<int>(inv.m12 * 65536.0f), dv_dy = static_cast<int>(inv.m22 * 65536.0f);
    int uRow = static_cast<int>(u0f * 65536.0f), vRow = static_cast<int>(v0f * 65536.0f);

    const int outW = placed->Width(), outH = placed->Height();
    if (!bilinear && du_dx == 65536 && dv_dx == 0 && du_dy == 0 && (!mask || bpp == 4)) {
        // Unscaled and unturned (a glyph cell, a clipped image, a screen
        // under a transition mask): each row is one span of source pixels
        // between zeros, the same bytes the general loop below would copy
        // one by one.
        const int x0 = uRow >> 16;
        // first and last bound the output columns whose source columns fall inside bounds. With
        // bounds.left 0 and x0 -3, first is 3, and the three columns before it are zeroed.
        const int first = std::clamp(bounds.left - x0, 0, outW),
                  last = std::clamp(bounds.right - x0 + 1, 0, outW);
        for (int py = 0; py < outH; ++py, vRow += dv_dy) {
            uint8_t* out = placed->Line(py);
            const int y = vRow >> 16;
            // Rows outside the source, or rows with no columns inside it, are left fully
            // transparent.
            if (y < bounds.top || y > bounds.bottom || first >= last) {
                std::memset(out, 0, static_cast<size_t>(outW * bpp));
                continue;
            }
            std::memset(out, 0, static_cast<size_t>(first * bpp));
            std::memcpy(out + first * bpp, image.ReadLine(y) + (x0 + first) * bpp,
                        static_cast<size_t>((last - first) * bpp));
            std::memset(out + last * bpp, 0, static_cast<size_t>((outW - last) * bpp));
            if (!mask) continue;
            const uint8_t* m = mask->ReadLine(y) + x0;
            uint8_t* a = out + 3;
            // An opaque image's alpha becomes the mask value. Otherwise alpha is scaled by (m + 1)
            // / 256, so 255 stays 255 under a mask of 255 and becomes 0 under a mask of 0.
            if (opaque) {
                for (int i = first; i < last; ++i) a[i * 4] = m[i];
            } else {
                for (int i = first; i < last; ++i)
                    a[i * 4] = static_cast<uint8_t>((a[i * 4] * (m[i] + 1)) >> 8);
            }
        }
        return;
    }
    for (int py = 0; py < outH; ++py, uRow += du_dy, vRow += dv_dy) {
        uint8_t* out = placed->Line(py);
        int u = uRow, v = vRow;
        for (int px = 0; px < outW; ++px, u += du_dx, v += dv_dx, out += bpp) {
            const int x = u >> 16, y = v >> 16;
            // Output pixels whose source lies outside bounds become all zero, which is
            // transparent.
            if (x < bounds.left || x > bounds.right || y < bounds.top || y > bounds.bottom) {
                std::memset(out, 0, static_cast<size_t>(bpp));
                continue;
            }
            const uint8_t* r0 = image.ReadLine(y) + x * bpp;
            const uint8_t* m0 = mask ? mask->ReadLine(y) + x : nullptr;
            // Interpolation needs the right and lower neighbours inside bounds, so pixels on the
            // last row or column fall back to the nearest-pixel copy.
            if (bilinear && x + 1 <= bounds.right && y + 1 <= bounds.bottom) {
                // fx and fy are the top eight bits of the fractional parts of u and v.
                const int fx = (u >> 8) & 255, fy = (v >> 8) & 255;
                // Each weight gets 1 added so that none is zero. At fx and fy 0 the weights are
                // 256, 1, 1 and 1, and any byte times 1 shifted right by 8 is 0, so the result is
                // exactly r0.
                const int w00 = (((256 - fy) * (255 - fx)) >> 8) + 1;
                const int w10 = (((256 - fy) * fx) >> 8) + 1;
                const int w01 = (((fy + 1) * (255 - fx)) >> 8) + 1;
                const int w11 = ((fx * (fy + 1)) >> 8) + 1;
                const uint8_t* r1 = image.ReadLine(y + 1) + x * bpp;
                for (int c = 0; c < bpp; ++c)
                    out[c] = static_cast<uint8_t>(((r0[c] * w00) >> 8) + ((r0[c + bpp] * w10) >> 8) +
                                                  ((r1[c] * w01) >> 8) + ((r1[c + bpp] * w11) >> 8));
                if (m0) {
                    const uint8_t* m1 = mask->ReadLine(y + 1) + x;
                    // The mask is mixed with the same weights as the colour bytes, and the mixed
                    // value then scales the mixed alpha the same way as the span path does.
                    const int k = ((m0[0] * w00) >> 8) + ((m0[1] * w10) >> 8) + ((m1[0] * w01) >> 8) +
                                  ((m1[1] * w11) >> 8);
                    // An opaque image mixes alpha bytes of 255.
                    const uint8_t a = opaque ? static_cast<uint8_t>(((255 * w00) >> 8) + ((255 * w10) >> 8) +
                                                                    ((255 * w01) >> 8) + ((255 * w11) >> 8))
                                             : out[3];
                    out[3] = static_cast<uint8_t>((a * (k + 1)) >> 8);
                }
            } else {
                std::memcpy(out, r0, static_cast<size_t>(bpp));
                // Uses the same masking rule as the span path above.
                if (m0) out[3] = static_cast<uint8_t>(((opaque ? 255 : out[3]) * (m0[0] + 1)) >> 8);
            }
        }
    }
}

void CLayer::OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) {
    // The colour-key routines compare with the key on every draw: no pass is pending.
    ClearDirty(DIRTY_COLORKEY);
    if (!m_surface) return;
    auto renderer = m_renderer.lock();
    if (!renderer) return;
    UpdateTransitionMask();
    // The layer's own pending content flag is added to the caller's bits, so a new transition mask
    // reaches PlaceImage; smoothing is always requested.
    PlaceImage(world, dirtyBits | (DirtyFlags() & DIRTY_CONTENT), true);
    if (!m_placed) return;
    std::shared_ptr<ISurface> target = renderer->RenderTarget();
    if (!target) return;
    const int W = target->Width(), H = target->Height();
    const TRectI& dst = m_dest;
    // The destination is clipped to the target; srcX and srcY give how far into m_placed the
    // visible part starts.
    const int x0 = std::max(dst.left, 0), y0 = std::max(dst.top, 0);
    const int x1 = std::min(dst.right, W - 1), y1 = std::min(dst.bottom, H - 1);
    if (x0 > x1 || y0 > y1) return;
    ISurface& placed = *m_placed;
    const int srcX = x0 - dst.left, srcY = y0 - dst.top;
    const int cw = std::min(x1 - x0 + 1, placed.Width() - srcX),
              ch = std::min(y1 - y0 + 1, placed.Height() - srcY);
    // Only four-byte targets are drawn to.
    if (cw <= 0 || ch <= 0 || target->BytesPerPixel() != 4) return;
    const int bpp = placed.BytesPerPixel();

    // While a clear is pending, this layer's pixels are copied over the target as they are, with
    // no blending or opacity, instead of clearing first and then blending. The rest of the target
    // is cleared only when the layer does not cover it. Resetting the flag makes the layers after
    // this one blend normally.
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
        renderer->SetClearPending(0);
        return;
    }

    // Opacity rounds to nearest: an alpha of 0.5 gives floor(127.5 + 0.5) = 128.
    const int o = std::clamp(static_cast<int>(std::floor(alpha * 255.0f + 0.5f)), 0, 255);
    const int mode = LayerMode();
    EBlendSource source = BLEND_SOURCE_OPAQUE;
    bool drawable = bpp == 4;
    // The mask was folded into the alpha bytes, so a masked image blends by alpha even when it is
    // 24-bit.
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
    // An opacity of 255 selects the routine for full opacity; a combination with no routine draws
    // nothing.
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
    // The key is compared with the three colour bytes only.
    command.colorKey = static_cast<uint32_t>(m_colorKey) & 0xFFFFFF;
    // The software renderer receives the command through its Composite. Any other renderer runs it
    // at once on the locked target, limited by a rectangle built from the target's size.
    if (auto* gdi = dynamic_cast<CGdiRenderer*>(renderer.get())) {
        gdi->Composite(std::move(command));
        return;
    }
    target->Lock();
    command.Run(*target, TRectI(0, 0, W, H));
    target->Unlock();
}

}  // namespace velmora
