/*
 * A layer drawn through the GPU renderer. Image and mask surfaces that are not CGpuSurface are
 * mirrored into cached GPU copies, and those copies are refreshed when content is dirty. While its
 * surface is a render target, the layer stays registered with the renderer, whose callback marks
 * the content dirty. OnDraw handles a pending clear, writes the colour key into image alpha, gets
 * textures and builds the corner quad with uniforms. It then chooses fixed-function blending or a
 * back-copy composite, forms the pass index and draws it through the renderer's CGpuEffect.
 */
#include "graphics/gpu_layer.h"

#include <epoxy/gl.h>

#include <cstring>

#include "graphics/gpu_renderer.h"
#include "graphics/gpu_surface.h"

namespace velmora {

CGpuLayer::CGpuLayer(std::weak_ptr<CGpuRenderer> renderer) : CLayer(renderer), m_gpu(std::move(renderer)) {}

CGpuLayer::~CGpuLayer() {
    // Unregisters only what SetSurface registered, and only while the renderer is alive.
    if (!m_registered) return;
    if (auto renderer = m_gpu.lock()) renderer->UnregisterRenderTarget(this);
}

std::shared_ptr<IDisplayObject> CGpuLayer::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CGpuLayer>(m_gpu);
    if (copyProperties) {
        copy->CopyPropertiesFrom(*this);
        // The surface goes first: SetSurface drops any mask, and SetMaskSurface checks the mask
        // against the new image's size.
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
        // Makes the copy write the key into image alpha on its first draw.
        if (LayerMode() == LAYERMODE_COLORKEY) copy->AddDirty(DIRTY_COLORKEY);
    }
    return copy;
}

void CGpuLayer::SetSurface(std::shared_ptr<ISurface> surface) {
    // Read before the surface is moved away.
    const bool target = surface && (surface->Flags() & ISurface::FLAG_RENDER_TARGET);
    CLayer::SetSurface(std::move(surface));
    // A new image drops the mask, which must match its size, and both GPU copies.
    m_mask.reset();
    m_imageCopy.reset();
    m_maskCopy.reset();
    auto renderer = m_gpu.lock();
    // Registration changes only when render-target status flips; with no renderer, m_registered
    // keeps its old value.
    if (!renderer || target == m_registered) return;
    if (target)
        renderer->RegisterRenderTarget(this, nullptr, [this] { AddDirty(DIRTY_CONTENT); });
    else
        renderer->UnregisterRenderTarget(this);
    m_registered = target;
}

void CGpuLayer::SetMaskSurface(std::shared_ptr<ISurface> mask) {
    if (!mask) {
        if (m_mask) AddDirty(DIRTY_CONTENT);
        m_mask.reset();
        m_maskCopy.reset();
        return;
    }
    const std::shared_ptr<ISurface> image = Surface();
    // Rejected masks are ignored silently, and any previous mask stays: those over an 8-bit image,
    // of another size, or 24-bit.
    if (!image || image->PixelBits() == ISurface::PIXEL_BITS_8) return;
    if (mask->Width() != image->Width() || mask->Height() != image->Height()) return;
    if (mask->PixelBits() == ISurface::PIXEL_BITS_24) return;
    m_mask = std::move(mask);
    m_maskCopy.reset();
    AddDirty(DIRTY_CONTENT);
}

CGpuSurface* CGpuLayer::Texture(const std::shared_ptr<ISurface>& surface, std::shared_ptr<CGpuSurface>& copy,
                                bool refresh) {
    // A GPU surface is drawn directly; copy is left as it is.
    if (auto* own = dynamic_cast<CGpuSurface*>(surface.get())) return own;
    auto renderer = m_gpu.lock();
    if (!renderer) return nullptr;
    // A copy of different size or depth is rebuilt, and a rebuilt copy is always filled.
    if (!copy || copy->Width() != surface->Width() || copy->Height() != surface->Height() ||
        copy->PixelBits() != surface->PixelBits()) {
        copy = std::make_shared<CGpuSurface>(m_gpu);
        if (copy->Create(surface->Width(), surface->Height(), surface->PixelBits(), 0)) {
            copy.reset();
            return nullptr;
        }
        refresh = true;
    }
    if (refresh) {
        // Copies Width * BytesPerPixel bytes per row, not the pitch; rows where either Line is
        // null are skipped.
        const size_t bytes = static_cast<size_t>(surface->Width()) * surface->BytesPerPixel();
        surface->Lock();
        copy->Lock();
        for (int y = 0; y < surface->Height(); ++y) {
            const uint8_t* s = surface->Line(y);
            uint8_t* d = copy->Line(y);
            if (s && d) std::memcpy(d, s, bytes);
        }
        copy->Unlock();
        surface->Unlock();
    }
    return copy.get();
}

void CGpuLayer::OnDraw(const CMatrix2D& M, float alpha, int dirtyBits) {
    const std::shared_ptr<ISurface> image = Surface();
    auto renderer = m_gpu.lock();
    if (!image || !renderer) return;
    dirtyBits |= DirtyFlags();

    // 1. The first layer drawn into a target with clear pending clears it.
    if (renderer->RenderTarget() && renderer->ClearPending() == 1) {
        renderer->Clear();
        renderer->SetClearPending(0);
    }
    // 2. The colour key becomes the image's alpha, once per change.
    const int mode = LayerMode();
    bool keyed = false;
    if ((dirtyBits & DIRTY_COLORKEY) && mode == LAYERMODE_COLORKEY) {
        ClearDirty(DIRTY_COLORKEY);
        if (image->BytesPerPixel() == 4 && !(image->Flags() & ISurface::FLAG_RENDER_TARGET)) {
            // Example, key 0x00FF00: a pixel reading 0x8000FF00 becomes 0x0000FF00, and any
            // non-matching pixel gets alpha 0xFF. Render targets and images not 4 bytes per pixel
            // are left unkeyed.
            const uint32_t key = static_cast<uint32_t>(ColorKey()) & 0xFFFFFF;
            image->Lock();
            for (int y = 0; y < image->Height(); ++y) {
                uint8_t* row = image->Line(y);
                if (!row) continue;
                for (int x = 0; x < image->Width(); ++x) {
                    uint32_t v;
                    std::memcpy(&v, row + x * 4, 4);
                    v = (v & 0xFFFFFF) | ((v & 0xFFFFFF) == key ? 0u : 0xFF000000u);
                    std::memcpy(row + x * 4, &v, 4);
                }
            }
            image->OnPixelsWritten();
            image->Unlock();
            keyed = true;
        }
    }
    // Rewritten pixels force the copy to refresh even when content is not dirty.
    CGpuSurface* fore = Texture(image, m_imageCopy, keyed || (dirtyBits & DIRTY_CONTENT));
    if (!fore || !fore->Texture() || fore->TextureWidth() <= 0 || fore->TextureHeight() <= 0) return;
    CGpuSurface* mask = m_mask ? Texture(m_mask, m_maskCopy, (dirtyBits & DIRTY_CONTENT) != 0) : nullptr;
    if (m_mask && (!mask || !mask->Texture())) return;

    // 3. Source rectangle and image coordinates.
    const TRectF clip = Clip();
    float left = 0, top = 0, width = static_cast<float>(image->Width()),
          height = static_cast<float>(image->Height());
    // The clip applies only when both its sizes are positive; otherwise the whole image is drawn.
    if (clip.width > 0 && clip.height > 0) {
        left = clip.left;
        top = clip.top;
        width = clip.width;
        height = clip.height;
    }
    const float tw = static_cast<float>(fore->TextureWidth()), th = static_cast<float>(fore->TextureHeight());
    // 4. Corners in target pixels (pixel centres sit at half-integers here).
    const float px[4] = {0, width, width, 0}, py[4] = {0, 0, height, height};
    float v[4][6];
    for (int i = 0; i < 4; ++i) {
        const TPointF p = M.Map(px[i], py[i]);
        v[i][0] = p.x;
        v[i][1] = p.y;
        // Back coordinates stay zero unless the alpha-target path fills them.
        v[i][2] = v[i][3] = 0;
        // Divided by the texture's own size, since that is what the sampler normalises to.
        v[i][4] = (left + px[i]) / tw;
        v[i][5] = (top + py[i]) / th;
    }
    // 5, 6. Parameters and mask mode.
    CGpuEffect::SParameters parameters;
    parameters.alpha = alpha;
    const auto [vague, step] = MaskTransition();
    parameters.maskTransitionVague = static_cast<float>(vague) / 255.0f;
    parameters.maskTransitionStep = static_cast<float>(step) / 255.0f;
    const int multiply = ColorMultiply();
    // ColorMultiply is read as 0xRRGGBB: 0x808080 gives about 0.502 per channel. A value of 0
    // turns the multiply bit off.
    parameters.colorMultiply[0] = static_cast<float>((multiply >> 16) & 255) / 255.0f;
    parameters.colorMultiply[1] = static_cast<float>((multiply >> 8) & 255) / 255.0f;
    parameters.colorMultiply[2] = static_cast<float>(multiply & 255) / 255.0f;
    // A negative vague selects a plain mask multiply; otherwise the step threshold or ramp is
    // used.
    const int maskMode = !mask ? 0 : vague < 0 ? 1 : 2;
    int targetWidth, targetHeight;
    renderer->TargetTextureSize(targetWidth, targetHeight);
    parameters.targetWidth = static_cast<float>(targetWidth);
    parameters.targetHeight = static_cast<float>(targetHeight);

    // 7. Into a target with alpha the effect composites against a copy of
    // the target; elsewhere fixed-function blending does.
    if (mode < LAYERMODE_NORMAL || mode > LAYERMODE_SCREEN) return;
    auto* target = static_cast<CGpuSurface*>(renderer->RenderTarget().get());
    int base;
    if (target && target->PixelBits() == ISurface::PIXEL_BITS_32) {
        // MakeBackCopy returns true on failure. The copy is bound to UNIT_BACK, and back
        // coordinates are the corner positions divided by the target size.
        if (target->MakeBackCopy()) return;
        // Forms B 4, 5, 7, 4 and 6 for normal, add, multiply, colour key and screen.
        static const int kAlphaBase[5] = {72, 96, 144, 72, 120};
        base = kAlphaBase[mode];
        target->SetBackCopyCurrent(true);
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_BACK);
        glBindTexture(GL_TEXTURE_2D, target->Texture());
        for (auto& corner : v) {
            corner[2] = corner[0] / parameters.targetWidth;
            corner[3] = corner[1] / parameters.targetHeight;
        }
        // The shader writes the final colour and alpha, so GL blending must be off.
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
        // Normal, add and colour key output f unchanged and blend in GL. Multiply uses form 3,
        // whose transparent parts tend to white, with dst * src colour. Screen uses form 2,
        // premultiplied colour, with (1 - dst) * src + dst.
        static const int kOpaqueBase[5] = {0, 0, 48, 0, 24};
        static const GLenum kFactors[5][2] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                              {GL_SRC_ALPHA, GL_ONE},
                                              {GL_ZERO, GL_SRC_COLOR},
                                              {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                              {GL_ONE_MINUS_DST_COLOR, GL_ONE}};
        base = kOpaqueBase[mode];
        glEnable(GL_BLEND);
        glBlendFunc(kFactors[mode][0], kFactors[mode][1]);
        // An opaque target has no alpha to keep.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    // 8. The pass.
    const int pass =
        base + 8 * maskMode + (Negative() ? 4 : 0) + (Grayscale() ? 2 : 0) + (multiply != 0 ? 1 : 0);
    glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_FORE);
    glBindTexture(GL_TEXTURE_2D, fore->Texture());
    // A 24-bit image shows its colour key through the alpha the key wrote.
    const bool keyAlpha =
        mode == LAYERMODE_COLORKEY && fore->PixelBits() == ISurface::PIXEL_BITS_24 && !fore->IsRenderTarget();
    // Samples the alpha the colour key wrote; it is restored to GL_ONE after the draw.
    if (keyAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    if (mask) {
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_MASK);
        glBindTexture(GL_TEXTURE_2D, mask->Texture());
    }
    renderer->Effect().DrawFan(pass, parameters, v);
    if (keyAlpha) {
        glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_FORE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    // Cleared once the draw is issued.
    if (target) target->SetBackCopyCurrent(false);
}

}  // namespace velmora
