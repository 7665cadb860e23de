/*
 * Draws an image layer on the GPU renderer. OnDraw turns a colour key into image alpha, gets
 * textures for the image and mask through Texture, and lets Place rebuild or keep the 16.16
 * placement. It then cuts the destination to the target and picks a pass from the layer mode, mask
 * mode and colour effects. Into a 32-bit target it draws at once with the effect, against a back
 * copy of the target; into any other target it hands a quad to the renderer. m_replace, set by
 * UpdateMatrix, and the content dirty bit decide when Place rebuilds.
 */
#include "render/gpu/gpu_layer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/gpu/gpu_renderer.h"
#include "render/gpu/gpu_surface.h"

namespace velmora {

// The renderer is held weakly; every use locks it and does nothing once the renderer is gone.
CGpuLayer::CGpuLayer(std::weak_ptr<CGpuRenderer> renderer) : m_gpu(std::move(renderer)) {}

// Unregisters only what SetSurface registered; the callback captures this, so it must not outlive
// the layer.
CGpuLayer::~CGpuLayer() {
    if (!m_registered) return;
    if (auto renderer = m_gpu.lock()) renderer->UnregisterRenderTarget(this);
}

// The copy shares the surface and mask, and takes the key, transition, hit and drag settings and
// every event handler and flag. Under a colour key it is marked so that its first draw runs the
// key pass.
std::shared_ptr<IDisplayObject> CGpuLayer::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CGpuLayer>(m_gpu);
    if (copyProperties) {
        copy->CopyPropertiesFrom(*this);
        copy->SetSurface(Surface());
        copy->SetMaskSurface(m_mask);
        copy->SetColorKey(ColorKey());
        copy->SetMaskTransition(MaskTransition().first, MaskTransition().second);
        copy->SetClickableThreshold(ClickableThreshold());
        copy->SetDraggable(Draggable());
        copy->SetDragArea(DragArea());
        for (int type = 0; type < kEventTypeCount; ++type) {
            copy->SetEventHandler(type, EventHandler(type));
            copy->SetEventFlag(type, EventFlag(type));
        }
        if (LayerMode() == LAYERMODE_COLORKEY) copy->AddDirty(DIRTY_COLORKEY);
    }
    return copy;
}

void CGpuLayer::SetSurface(std::shared_ptr<ISurface> surface) {
    // Read before the move empties surface.
    const bool target = surface && (surface->Flags() & ISurface::FLAG_RENDER_TARGET);
    CImageLayer::SetSurface(std::move(surface));
    // A new surface invalidates the memory copy and the placement, so the next draw uploads and
    // places again.
    m_imageCopy.reset();
    m_placed = false;
    auto renderer = m_gpu.lock();
    // Registration follows the render-target flag and changes only when the flag flips. With no
    // renderer nothing changes, m_registered included.
    if (!renderer || target == m_registered) return;
    if (target)
        renderer->RegisterRenderTarget(this, nullptr, [this] { AddDirty(DIRTY_CONTENT); });
    else
        renderer->UnregisterRenderTarget(this);
    m_registered = target;
}

// Only 24-bit masks are turned away; 8-bit and 32-bit ones are accepted.
bool CGpuLayer::AcceptsMaskBits(int pixelBits) const {
    return pixelBits != ISurface::PIXEL_BITS_24;
}

CGpuSurface* CGpuLayer::Texture(const std::shared_ptr<ISurface>& surface, std::shared_ptr<CGpuSurface>& copy,
                                bool refresh) {
    // A surface of this renderer is its own texture, and copy is left untouched.
    if (auto* own = dynamic_cast<CGpuSurface*>(surface.get())) return own;
    auto renderer = m_gpu.lock();
    if (!renderer) return nullptr;
    // The copy is rebuilt when its size or pixel depth differs, and a fresh copy is always filled.
    // A true from Create means failure: the copy is dropped, so the next call tries again.
    if (!copy || copy->Width() != surface->Width() || copy->Height() != surface->Height() ||
        copy->PixelBits() != surface->PixelBits()) {
        copy = std::make_shared<CGpuSurface>(m_gpu);
        if (copy->Create(surface->Width(), surface->Height(), surface->PixelBits(), 0)) {
            copy.reset();
            return nullptr;
        }
        refresh = true;
    }
    // Rows are copied one at a time, width * BytesPerPixel bytes each; a row that either side
    // cannot supply is skipped.
    if (refresh) {
        const size_t bytes = static_cast<size_t>(surface->Width()) * surface->BytesPerPixel();
        copy->Lock();
        for (int y = 0; y < surface->Height(); ++y) {
            const uint8_t* s = surface->ReadLine(y);
            uint8_t* d = copy->Line(y);
            if (s && d) std::memcpy(d, s, bytes);
        }
        copy->Unlock();
    }
    return copy.get();
}

// Marks the placement for rebuilding on the next draw.
void CGpuLayer::UpdateMatrix() {
    CImageLayer::UpdateMatrix();
    m_replace = true;
}

void CGpuLayer::Place(const CMatrix2D& M, int dirtyBits, const ISurface& image, int W, int H) {
    // Hidden or with a zero or negative scale, the layer is not placed and the earlier placement
    // stays.
    if (XScale() <= 0 || YScale() <= 0 || !Visible()) return;
    // Neither a new matrix nor new content: the placement stays.
    if (!m_replace && !(dirtyBits & DIRTY_CONTENT)) return;

    SPlacementBox box = PlacementBox(M, Clip(), image.Width(), image.Height());
    // An invalid box leaves nothing placed; m_clipped makes the next valid box rebuild the
    // sampling.
    if (!box.valid) {
        m_placed = false;
        m_clipped = true;
        m_replace = false;
        return;
    }
    m_dest = box.Rect();

    const bool wasClipped = m_clipped;
    m_replace = false;
    // A new matrix alone, after an uncut placement, only moves m_dest; m_placement keeps its
    // start, steps and bounds.
    if (!wasClipped && !(dirtyBits & DIRTY_CONTENT) && m_placed) return;

    m_clipped = false;
    CGpuEffect::SPlacement placement;
    const bool identity = M.IsIdentityLinear();
    // Identity, uncut and unmasked: unit steps from source (0, 0), whole-pixel sampling, and
    // bounds over the whole image.
    if (identity && !box.hasClip && !m_mask) {
        // The image itself, uncut: the draw cuts it to the target.
        placement.boundsRight = image.Width() - 1;
        placement.boundsBottom = image.Height() - 1;
        m_placement = placement;
        m_placedWidth = image.Width();
        m_placedHeight = image.Height();
        m_placed = true;
        return;
    }
    // CutToTarget is given the W by H target and m_clipped; a true return ends here with
    // m_placement unchanged.
    if (CutToTarget(box, W, H, m_clipped)) return;
    const TRectI src = box.src;
    const float minX = box.minX, minY = box.minY;
    m_dest = box.Rect();

    // Inverse mapping in 16.16 fixed point from the (raised, unrounded)
    // top-left corner of the box.
    CMatrix2D inv;
    // When Invert reports true, a zero matrix is used: every step is 0 and each pixel samples the
    // start position.
    if (M.Invert(inv)) inv = CMatrix2D{0, 0, 0, 0, 0, 0};
    // The start position is the inverse of the box's top-left corner; a clipped box adds the
    // source rectangle's top-left to it.
    float u0 = inv.m11 * minX + inv.m12 * minY + inv.tx;
    float v0 = inv.m21 * minX + inv.m22 * minY + inv.ty;
    if (box.hasClip) {
        u0 += static_cast<float>(src.left);
        v0 += static_cast<float>(src.top);
    }
    // Converted to 16.16 with truncation toward zero: u0 = 2.5 gives 163840, and an inverse scale
    // of 0.5 gives dudx = 32768.
    placement.u = static_cast<int>(u0 * 65536.0f);
    placement.v = static_cast<int>(v0 * 65536.0f);
    placement.dudx = static_cast<int>(inv.m11 * 65536.0f);
    placement.dvdx = static_cast<int>(inv.m21 * 65536.0f);
    placement.dudy = static_cast<int>(inv.m12 * 65536.0f);
    placement.dvdy = static_cast<int>(inv.m22 * 65536.0f);
    // The bounds are the source rectangle cut to the image, with inclusive edges.
    placement.boundsLeft = std::max(src.left, 0);
    placement.boundsTop = std::max(src.top, 0);
    placement.boundsRight = std::min(src.right, image.Width() - 1);
    placement.boundsBottom = std::min(src.bottom, image.Height() - 1);
    // Any turned or scaled mapping samples bilinearly; identity keeps whole pixels.
    placement.smooth = !identity;
    m_placement = placement;
    // The placed size comes from the inclusive box: left 10 and right 19 give 10 columns.
    m_placedWidth = box.right - box.left + 1;
    m_placedHeight = box.bottom - box.top + 1;
    m_placed = true;
}

void CGpuLayer::OnDraw(const CMatrix2D& M, float alpha, int dirtyBits) {
    const std::shared_ptr<ISurface> image = Surface();
    auto renderer = m_gpu.lock();
    if (!image || !renderer) return;
    // The layer's own dirty flags are added to the caller's.
    dirtyBits |= DirtyFlags();

    // 1. The first layer drawn into a target with clear pending clears it.
    if (renderer->RenderTarget() && renderer->ClearPending() == 1) {
        renderer->Clear();
        renderer->SetClearPending(0);
    }
    // 2. The colour key becomes the image's alpha, once per change.
    const int mode = LayerMode();
    bool keyed = false;
    // The flag is cleared in every case. Alpha is rewritten only in 4-byte images that are not
    // render targets.
    if ((dirtyBits & DIRTY_COLORKEY) && mode == LAYERMODE_COLORKEY) {
        ClearDirty(DIRTY_COLORKEY);
        if (image->BytesPerPixel() == 4 && !(image->Flags() & ISurface::FLAG_RENDER_TARGET)) {
            const uint32_t key = static_cast<uint32_t>(ColorKey()) & 0xFFFFFF;
            image->Lock();
            for (int y = 0; y < image->Height(); ++y) {
                uint8_t* row = image->Line(y);
                if (!row) continue;
                for (int x = 0; x < image->Width(); ++x) {
                    uint32_t v;
                    std::memcpy(&v, row + x * 4, 4);
                    // Keeps the low 24 bits and sets the top byte to 0 where they equal the key,
                    // else to 0xFF; memcpy avoids unaligned access.
                    v = (v & 0xFFFFFF) | ((v & 0xFFFFFF) == key ? 0u : 0xFF000000u);
                    std::memcpy(row + x * 4, &v, 4);
                }
            }
            // keyed makes the texture copy take up the new alpha.
            image->OnPixelsWritten();
            image->Unlock();
            keyed = true;
        }
    }
    // A missing or empty texture skips the layer. So does a mask that cannot become a texture,
    // rather than drawing the layer unmasked.
    CGpuSurface* fore = Texture(image, m_imageCopy, keyed || (dirtyBits & DIRTY_CONTENT));
    if (!fore || !fore->Texture() || fore->TextureWidth() <= 0 || fore->TextureHeight() <= 0) return;
    CGpuSurface* mask = m_mask ? Texture(m_mask, m_maskCopy, (dirtyBits & DIRTY_CONTENT) != 0) : nullptr;
    if (m_mask && (!mask || !mask->Texture())) return;

    // 3, 4. The placed image, cut to the target.
    int W = renderer->Width(), H = renderer->Height();
    // The cut uses the bound render target's size, else the renderer's.
    auto* target = static_cast<CGpuSurface*>(renderer->RenderTarget().get());
    if (target) {
        W = target->Width();
        H = target->Height();
    }
    Place(M, dirtyBits, *image, W, H);
    if (!m_placed) return;
    // m_dest's part within the target, limited to the placed size from where it starts:
    // m_dest.left = -10, width 50 and W = 30 give x0 = 0 and columns = min(30, 40) = 30.
    const int x0 = std::max(m_dest.left, 0), y0 = std::max(m_dest.top, 0);
    const int x1 = std::min(m_dest.right, W - 1), y1 = std::min(m_dest.bottom, H - 1);
    if (x0 > x1 || y0 > y1) return;
    const int columns = std::min(x1 - x0 + 1, m_placedWidth - (x0 - m_dest.left)),
              rows = std::min(y1 - y0 + 1, m_placedHeight - (y0 - m_dest.top));
    if (columns <= 0 || rows <= 0) return;

    // 5, 6. Parameters and mask mode.
    CGpuEffect::SParameters parameters;
    parameters.alpha = alpha;
    const auto [vague, step] = MaskTransition();
    parameters.maskTransitionVague = vague;
    parameters.maskTransitionStep = step;
    // vague 16 gives scale 256 / 32 = 8. vague 0 leaves scale 0, which the hard threshold never
    // reads.
    if (vague > 0) parameters.maskTransitionScale = 256.0f / static_cast<float>(2 * vague);
    // An image without alpha is opaque everywhere, also in the zero pixels
    // around it when it is turned: they are painted black.
    parameters.opaqueSource =
        !mask && fore->PixelBits() == ISurface::PIXEL_BITS_24 && mode != LAYERMODE_COLORKEY;
    if (mode == LAYERMODE_COLORKEY) parameters.colorKey = ColorKey() & 0xFFFFFF;
    parameters.placement = m_placement;
    // left and top come from m_dest, which moves even when the sampling is kept.
    parameters.placement.left = m_dest.left;
    parameters.placement.top = m_dest.top;
    // 0xRRGGBB becomes 0..1 channels; a value of 0 turns the multiply bit off below.
    const int multiply = ColorMultiply();
    parameters.colorMultiply[0] = static_cast<float>((multiply >> 16) & 255) / 255.0f;
    parameters.colorMultiply[1] = static_cast<float>((multiply >> 8) & 255) / 255.0f;
    parameters.colorMultiply[2] = static_cast<float>(multiply & 255) / 255.0f;
    // A negative vague means a plain mask; any other value means the transition.
    const int maskMode = !mask ? 0 : vague < 0 ? 1 : 2;
    int targetWidth, targetHeight;
    // The vertex shader divides by the target's texture size.
    renderer->TargetTextureSize(targetWidth, targetHeight);
    parameters.targetWidth = static_cast<float>(targetWidth);
    parameters.targetHeight = static_cast<float>(targetHeight);

    // 7. Into a target with alpha the effect composites against a copy of
    // the target; elsewhere fixed-function blending does.
    if (mode < LAYERMODE_NORMAL || mode > LAYERMODE_SCREEN) return;
    int base;
    if (target && target->PixelBits() == ISurface::PIXEL_BITS_32) {
        // A true from MakeBackCopy means failure, and the draw is skipped.
        if (target->MakeBackCopy()) return;
        // These bases select output forms 4, 5, 7, 4 and 6. Blending is off because the shader
        // composites against the back texture, and all four channels are written.
        static const int kAlphaBase[5] = {72, 96, 144, 72, 120};
        base = kAlphaBase[mode];
        target->SetBackCopyCurrent(true);
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_BACK);
        glBindTexture(GL_TEXTURE_2D, target->Texture());
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
        // These bases select forms 0, 0, 3, 0 and 2, which write without reading the target.
        static const int kOpaqueBase[5] = {0, 0, 48, 0, 24};
        base = kOpaqueBase[mode];
        // The software's routines for a target without alpha scale by a / 256
        // and o / 256 (o the opacity in 0..255, a copy at 255); so does the
        // blend factor here, which keeps the GPU within their truncation.
        const int o = std::clamp(static_cast<int>(std::floor(alpha * 255.0f + 0.5f)), 0, 255);
        parameters.alpha = o == 255 ? 1.0f : static_cast<float>(o) / 256.0f;
        if (mode != LAYERMODE_COLORKEY && !parameters.opaqueSource) parameters.alpha *= 255.0f / 256.0f;
    }
    // 8. The pass.
    const int pass =
        base + 8 * maskMode + (Negative() ? 4 : 0) + (Grayscale() ? 2 : 0) + (multiply != 0 ? 1 : 0);
    // A 24-bit image shows its colour key through the alpha the key wrote.
    const bool keyAlpha =
        mode == LAYERMODE_COLORKEY && fore->PixelBits() == ISurface::PIXEL_BITS_24 && !fore->IsRenderTarget();
    // Other targets get a queued quad, with exclusive right and bottom. It holds shared owners of
    // the textures it samples, either the copies or the layer's own surfaces.
    if (!target || target->PixelBits() != ISurface::PIXEL_BITS_32) {
        SGpuQuad quad;
        quad.fore = fore == m_imageCopy.get() ? m_imageCopy : std::static_pointer_cast<CGpuSurface>(image);
        if (mask)
            quad.mask = mask == m_maskCopy.get() ? m_maskCopy : std::static_pointer_cast<CGpuSurface>(m_mask);
        quad.pass = pass;
        quad.layerMode = mode;
        quad.keyAlpha = keyAlpha;
        quad.parameters = parameters;
        quad.left = x0;
        quad.top = y0;
        quad.right = x0 + columns;
        quad.bottom = y0 + rows;
        renderer->DrawQuad(std::move(quad));
        return;
    }
    glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_FORE);
    glBindTexture(GL_TEXTURE_2D, fore->Texture());
    // For a keyed 24-bit image the texture's alpha is read during this draw and set back to 1
    // afterwards.
    if (keyAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    if (mask) {
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_MASK);
        glBindTexture(GL_TEXTURE_2D, mask->Texture());
    }
    renderer->Effect().DrawRect(pass, parameters, x0, y0, x0 + columns, y0 + rows);
    if (keyAlpha) {
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_FORE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    // The draw changed the target, so its back copy is no longer current.
    target->SetBackCopyCurrent(false);
}

}  // namespace velmora
