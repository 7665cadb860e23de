// A surface held in an OpenGL texture. Ordinary surfaces keep a copy of
// their pixels in main memory that Lock and Line expose; what is written
// there is uploaded before the texture is next drawn (the managed pool).
// Render targets live only on the GPU, with a framebuffer object, and are
// never locked.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/surface.h"

namespace velmora {

class CGpuRenderer;

class CGpuSurface : public ISurface {
public:
    explicit CGpuSurface(std::weak_ptr<CGpuRenderer> renderer);
    ~CGpuSurface() override;
    CGpuSurface(const CGpuSurface&) = delete;
    CGpuSurface& operator=(const CGpuSurface&) = delete;

    bool Create(int width, int height, PIXEL_BITS bits, int flags) override;
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    PIXEL_BITS PixelBits() const override { return m_bits; }
    int Flags() const override { return m_flags; }
    int TextureWidth() const override { return m_textureWidth; }
    int TextureHeight() const override { return m_textureHeight; }
    int BytesPerPixel() const override { return m_bits == PIXEL_BITS_8 ? 1 : 4; }
    int Pitch() const override { return m_width * BytesPerPixel(); }
    int ByteSize() const override { return m_width * m_height * BytesPerPixel(); }
    void Lock() override;
    void Unlock() override;
    // Null for render targets.
    uint8_t* Line(int row) override;
    // Render targets are read back from the GPU.
    int64_t GetPixel(int x, int y) override;
    void Fill(uint32_t value) override;
    void Clear() override { Fill(0); }
    void OnPixelsWritten() override {
        m_uploadPending = true;
        Touch();
    }
    void OnFinished() override {}
    uint64_t ContentVersion() const override { return m_version; }
    // Null for render targets.
    const uint8_t* ReadLine(int row) const override;
    // Drawing into a render target changes it.
    void Touch() { m_version = NextContentVersion(); }

    bool IsRenderTarget() const { return (m_flags & FLAG_RENDER_TARGET) != 0; }
    // The texture to sample, uploaded if its pixels changed; while the back
    // copy is current, the back copy. 0 without texture.
    unsigned Texture();
    // The framebuffer object drawing into the texture (render targets only).
    unsigned Framebuffer() const { return m_framebuffer; }
    // Copies the target's content into its second texture and makes that
    // the one Texture returns until SetBackCopyCurrent(false). True on failure.
    bool MakeBackCopy();
    void SetBackCopyCurrent(bool current) { m_backCopyCurrent = current; }
    // Frees the GL objects (render targets lose their content).
    void ReleaseTextures();
    // Reads the whole render target, rows top to bottom, four bytes a pixel
    // (one byte for PIXEL_BITS_8). True on failure.
    bool ReadPixels(uint8_t* out);

private:
    bool AllocateTexture();
    void Upload();
    void Register();
    void Unregister();

    std::weak_ptr<CGpuRenderer> m_renderer;
    CSurface m_memory;  // the managed copy of an ordinary surface
    int m_width = 0, m_height = 0;
    PIXEL_BITS m_bits = PIXEL_BITS_32;
    int m_flags = 0;
    int m_textureWidth = 0, m_textureHeight = 0;
    unsigned m_texture = 0, m_framebuffer = 0;
    unsigned m_copyTexture = 0, m_copyFramebuffer = 0;
    bool m_backCopyCurrent = false;
    bool m_uploadPending = false;
    bool m_registered = false;
    uint64_t m_version = NextContentVersion();
};

}  // namespace velmora
