/*
 * Backs ISurface with an OpenGL texture. Ordinary surfaces keep their pixels in a memory CSurface:
 * writes through Lock, Line, Fill or OnPixelsWritten set m_uploadPending, and Texture uploads them
 * the next time the texture is sampled. Render targets have no memory copy and are drawn into
 * through a framebuffer object. They register release and recreate actions with the renderer so
 * ResetDevice can rebuild them empty, and they can snapshot themselves into a second texture.
 * Writes call Touch, giving a new content version that the renderer compares between frames, and
 * each method here that binds a framebuffer rebinds the renderer's current target afterwards.
 */
#include "render/gpu/gpu_surface.h"

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "render/gpu/gpu_renderer.h"

namespace velmora {

namespace {

// Starts at 2, so 0 and 1 also give 2, while 300 gives 512.
int PowerOfTwoAtLeast(int n) {
    int p = 2;
    while (p < n) p <<= 1;
    return p;
}

// 8-bit surfaces use one red channel. The others are stored as RGBA8 and uploaded in BGRA order,
// so 24-bit surfaces also take four bytes a pixel.
void FormatOf(ISurface::PIXEL_BITS bits, GLenum& internal, GLenum& format) {
    internal = bits == ISurface::PIXEL_BITS_8 ? GL_R8 : GL_RGBA8;
    format = bits == ISurface::PIXEL_BITS_8 ? GL_RED : GL_BGRA;
}

// An 8-bit surface reads as alpha; a 24-bit one as opaque.
void SetSwizzle(ISurface::PIXEL_BITS bits) {
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // The single channel becomes alpha with zero colour; for 24-bit surfaces the fourth byte is
    // ignored and alpha reads as one.
    if (bits == ISurface::PIXEL_BITS_8) swizzle[0] = swizzle[1] = swizzle[2] = GL_ZERO, swizzle[3] = GL_RED;
    if (bits == ISurface::PIXEL_BITS_24) swizzle[3] = GL_ONE;
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// Returns 0 on failure and leaves the new texture bound on success.
GLuint MakeTexture(ISurface::PIXEL_BITS bits, int width, int height, GLint filter) {
    GLenum internal, format;
    FormatOf(bits, internal, format);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    SetSwizzle(bits);
    // Drains errors left by earlier calls, so the check below sees only those from glTexImage2D.
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), width, height, 0, format, GL_UNSIGNED_BYTE,
                 nullptr);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

// Returns 0 when the attachment is incomplete. Either way the framebuffer binding has changed, so
// callers rebind the renderer's target.
GLuint MakeFramebuffer(GLuint texture) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    return framebuffer;
}

}  // namespace

CGpuSurface::CGpuSurface(std::weak_ptr<CGpuRenderer> renderer) : m_renderer(std::move(renderer)) {}

// Unregistering first stops the renderer from calling actions that capture this pointer after it
// is gone.
CGpuSurface::~CGpuSurface() {
    Unregister();
    ReleaseTextures();
}

void CGpuSurface::ReleaseTextures() {
    // Without the renderer the context is gone and took the objects with it.
    if (!m_renderer.expired()) {
        GLuint framebuffers[2] = {m_framebuffer, m_copyFramebuffer};
        GLuint textures[2] = {m_texture, m_copyTexture};
        // glDelete calls ignore zero names, so objects never made need no check.
        glDeleteFramebuffers(2, framebuffers);
        glDeleteTextures(2, textures);
    }
    m_texture = m_framebuffer = m_copyTexture = m_copyFramebuffer = 0;
    m_backCopyCurrent = false;
}

// The actions capture this and the creation arguments by value, so recreate rebuilds a surface of
// the same size, format and flags. When recreate calls Create, m_registered keeps Register from
// adding a second entry.
void CGpuSurface::Register() {
    auto renderer = m_renderer.lock();
    if (!renderer || m_registered) return;
    const int width = m_width, height = m_height, flags = m_flags;
    const PIXEL_BITS bits = m_bits;
    renderer->RegisterRenderTarget(
        this, [this] { ReleaseTextures(); },
        [this, width, height, bits, flags] { Create(width, height, bits, flags); });
    m_registered = true;
}

void CGpuSurface::Unregister() {
    if (!m_registered) return;
    if (auto renderer = m_renderer.lock()) renderer->UnregisterRenderTarget(this);
    m_registered = false;
}

// Returns true on failure, leaving an empty surface with no flags and no registration. A width or
// height of zero succeeds with no texture at all. The content version changes even when creation
// fails.
bool CGpuSurface::Create(int width, int height, PIXEL_BITS bits, int flags) {
    Touch();
    ReleaseTextures();
    // The memory copy is emptied first; render targets never get one.
    m_memory.Create(0, 0, PIXEL_BITS_32, 0);
    m_width = m_height = m_textureWidth = m_textureHeight = 0;
    m_uploadPending = false;
    auto renderer = m_renderer.lock();
    const bool target = (flags & FLAG_RENDER_TARGET) != 0;
    auto fail = [this] {
        Unregister();
        m_flags = 0;
        return true;
    };
    if (!renderer) return fail();
    if (bits != PIXEL_BITS_8 && bits != PIXEL_BITS_24 && bits != PIXEL_BITS_32) return fail();
    if (target && bits != PIXEL_BITS_24 && !renderer->Effect().IsCreated()) return fail();
    const int limit = renderer->MaxTextureSize();
    if (width < 0 || height < 0 || width > limit || height > limit) return fail();
    if (!target && m_memory.Create(width, height, bits, 0)) return fail();

    m_width = width;
    m_height = height;
    m_bits = bits;
    m_flags = flags;
    m_textureWidth = width;
    m_textureHeight = height;
    // With the capability on, textures are padded: a 300 by 200 surface gets a 512 by 256 texture,
    // and Upload fills the edge of the padding.
    if (renderer->RequiresPowerOfTwo()) {
        m_textureWidth = PowerOfTwoAtLeast(width);
        m_textureHeight = PowerOfTwoAtLeast(height);
        if (m_textureWidth > limit || m_textureHeight > limit) return fail();
    }
    if (width > 0 && height > 0) {
        m_texture = MakeTexture(bits, m_textureWidth, m_textureHeight, GL_LINEAR);
        if (m_texture && target) m_framebuffer = MakeFramebuffer(m_texture);
        // MakeTexture and MakeFramebuffer changed the bindings, so the renderer's target is bound
        // again before anything else draws.
        renderer->BindCurrentTarget();
        if (!m_texture || (target && !m_framebuffer)) {
            ReleaseTextures();
            m_width = m_height = 0;
            return fail();
        }
        // An ordinary surface uploads its memory copy at the first Texture call, even if nothing
        // was written to it.
        m_uploadPending = !target;
    }
    // A surface recreated as an ordinary one drops any earlier registration.
    if (target)
        Register();
    else
        Unregister();
    return false;
}

// The caller may write through Line, so the upload is scheduled and the version changed up front.
void CGpuSurface::Lock() {
    if (!IsRenderTarget()) m_uploadPending = true;
    Touch();
}

void CGpuSurface::Unlock() {}

// Every line handed out is treated as written, which schedules an upload and a new version;
// ReadLine gives read access without either.
uint8_t* CGpuSurface::Line(int row) {
    if (IsRenderTarget()) return nullptr;
    uint8_t* line = m_memory.Line(row);
    if (line) {
        m_uploadPending = true;
        Touch();
    }
    return line;
}

const uint8_t* CGpuSurface::ReadLine(int row) const {
    return IsRenderTarget() ? nullptr : m_memory.ReadLine(row);
}

// Returns -1 outside the surface or without a renderer or framebuffer. An 8-bit target gives its
// single byte; otherwise the B, G, R, A bytes are read as one host-order word, which is 0xAARRGGBB
// on a little-endian host.
int64_t CGpuSurface::GetPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
    if (!IsRenderTarget()) return m_memory.GetPixel(x, y);
    auto renderer = m_renderer.lock();
    if (!renderer || !m_framebuffer) return -1;
    uint8_t bytes[4] = {};
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, m_bits == PIXEL_BITS_8 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, bytes);
    renderer->BindCurrentTarget();
    if (m_bits == PIXEL_BITS_8) return bytes[0];
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// The buffer must hold m_width times m_height pixels at BytesPerPixel bytes each, and pack
// alignment 1 keeps rows unpadded. Only the logical size is read, never the power-of-two padding.
bool CGpuSurface::ReadPixels(uint8_t* out) {
    auto renderer = m_renderer.lock();
    if (!renderer || !m_framebuffer) return true;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, m_bits == PIXEL_BITS_8 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, out);
    renderer->BindCurrentTarget();
    return false;
}

// Ordinary surfaces fill the memory copy and upload it later; render targets are cleared on the
// GPU at once.
void CGpuSurface::Fill(uint32_t value) {
    Touch();
    if (!IsRenderTarget()) {
        m_memory.Fill(value);
        m_uploadPending = true;
        return;
    }
    auto renderer = m_renderer.lock();
    if (!renderer || !m_framebuffer) return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    auto channel = [](uint32_t v) { return static_cast<float>(v & 255) / 255.0f; };
    // The value is read as 0xAARRGGBB: 0x80FF0000 clears to red 1, green 0, blue 0 and alpha
    // 128/255. An 8-bit target takes only the low byte.
    if (m_bits == PIXEL_BITS_8)
        glClearColor(channel(value), 0, 0, 0);
    else
        glClearColor(channel(value >> 16), channel(value >> 8), channel(value), channel(value >> 24));
    // Run leaves alpha writes masked off, so the mask is opened before clearing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer->BindCurrentTarget();
}

// Only the logical m_width by m_height area is copied from memory. Unpack alignment 1 and row
// length 0 treat rows as packed back to back, as Pitch describes. Nothing happens without a
// texture or with an empty memory copy.
void CGpuSurface::Upload() {
    m_uploadPending = false;
    if (!m_texture || !m_memory.Line(0)) return;
    GLenum internal, format;
    FormatOf(m_bits, internal, format);
    const int bpp = BytesPerPixel();
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, format, GL_UNSIGNED_BYTE, m_memory.Line(0));
    // Padding of a power-of-two texture repeats the last column and row, so
    // that filtering at the image's edge sees no foreign texels.
    if (m_textureWidth > m_width) {
        // One padding texel past each edge is enough for linear filtering, which reaches only one
        // neighbour. The column is gathered into a buffer because its texels are not contiguous in
        // memory; the last row goes straight from its line.
        std::vector<uint8_t> column(static_cast<size_t>(m_height) * bpp);
        for (int y = 0; y < m_height; ++y)
            std::memcpy(&column[static_cast<size_t>(y) * bpp], m_memory.Line(y) + (m_width - 1) * bpp,
                        static_cast<size_t>(bpp));
        glTexSubImage2D(GL_TEXTURE_2D, 0, m_width, 0, 1, m_height, format, GL_UNSIGNED_BYTE, column.data());
    }
    if (m_textureHeight > m_height) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, m_height, m_width, 1, format, GL_UNSIGNED_BYTE,
                        m_memory.Line(m_height - 1));
        // The corner texel takes the bottom-right pixel.
        if (m_textureWidth > m_width)
            glTexSubImage2D(GL_TEXTURE_2D, 0, m_width, m_height, 1, 1, format, GL_UNSIGNED_BYTE,
                            m_memory.Line(m_height - 1) + (m_width - 1) * bpp);
    }
}

// The back copy wins while it is current. Otherwise pending memory writes are uploaded first, so
// callers sample the latest pixels.
unsigned CGpuSurface::Texture() {
    if (m_backCopyCurrent && m_copyTexture) return m_copyTexture;
    if (m_uploadPending) Upload();
    return m_texture;
}

// Returns true on failure. The copy texture and its framebuffer are made once and kept until
// ReleaseTextures. Each call blits the full texture size, padding included, with nearest
// filtering, and does not itself make the copy current.
bool CGpuSurface::MakeBackCopy() {
    auto renderer = m_renderer.lock();
    if (!renderer || !m_framebuffer) return true;
    if (!m_copyTexture) {
        m_copyTexture = MakeTexture(m_bits, m_textureWidth, m_textureHeight, GL_NEAREST);
        if (m_copyTexture) m_copyFramebuffer = MakeFramebuffer(m_copyTexture);
        if (!m_copyFramebuffer) {
            if (m_copyTexture) glDeleteTextures(1, &m_copyTexture);
            m_copyTexture = 0;
            renderer->BindCurrentTarget();
            return true;
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFramebuffer);
    glBlitFramebuffer(0, 0, m_textureWidth, m_textureHeight, 0, 0, m_textureWidth, m_textureHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    renderer->BindCurrentTarget();
    return false;
}

}  // namespace velmora
