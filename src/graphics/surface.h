// Pixel surfaces: every image, glyph page, render target and screen buffer.
// Four-byte pixels are blue, green, red, alpha in memory (0xAARRGGBB read as
// a little-endian word), rows top to bottom, alpha straight.
#pragma once

#include <cstdint>
#include <memory>

namespace velmora {

class ISurface {
public:
    // A fixed underlying type: a value from outside that is none of the three is
    // still a value, which Create refuses.
    enum PIXEL_BITS : int { PIXEL_BITS_8 = 0, PIXEL_BITS_24 = 1, PIXEL_BITS_32 = 2 };
    enum { FLAG_RENDER_TARGET = 1 };

    virtual ~ISurface() = default;
    // (Re)allocates the pixels; the old content is discarded. True on failure.
    virtual bool Create(int width, int height, PIXEL_BITS bits, int flags) = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual PIXEL_BITS PixelBits() const = 0;
    virtual int Flags() const = 0;
    virtual int TextureWidth() const = 0;
    virtual int TextureHeight() const = 0;
    virtual int BytesPerPixel() const = 0;
    virtual int Pitch() const = 0;
    virtual int ByteSize() const = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Null when the surface holds no pixels, is not locked or row is outside.
    virtual uint8_t* Line(int row) = 0;
    // The pixel's bytes as an integer; -1 outside the surface or when unreadable.
    virtual int64_t GetPixel(int x, int y) = 0;
    virtual void Fill(uint32_t value) = 0;
    virtual void Clear() = 0;
    virtual void OnPixelsWritten() = 0;
    virtual void OnFinished() = 0;
    // Changes whenever the pixels may have changed (a new allocation, a
    // fill, a lock or a writable row handed out), and is never the same for
    // two surfaces: a picture made from an unchanged version is still true.
    virtual uint64_t ContentVersion() const = 0;
    // A row for reading only, which leaves the version as it is; null where
    // Line would be.
    virtual const uint8_t* ReadLine(int row) const = 0;

protected:
    // A version no surface has had yet.
    static uint64_t NextContentVersion();
};

// A surface in main memory with packed rows.
class CSurface : public ISurface {
public:
    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    bool Create(int width, int height, PIXEL_BITS bits, int flags) override;
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    PIXEL_BITS PixelBits() const override { return m_bits; }
    int Flags() const override { return m_flags; }
    int TextureWidth() const override { return m_width; }
    int TextureHeight() const override { return m_height; }
    int BytesPerPixel() const override { return m_bits == PIXEL_BITS_8 ? 1 : 4; }
    int Pitch() const override { return m_width * BytesPerPixel(); }
    int ByteSize() const override { return m_width * m_height * BytesPerPixel(); }
    void Lock() override { Touch(); }
    void Unlock() override {}
    uint8_t* Line(int row) override;
    const uint8_t* ReadLine(int row) const override;
    int64_t GetPixel(int x, int y) override;
    void Fill(uint32_t value) override;
    void Clear() override;
    void OnPixelsWritten() override { Touch(); }
    void OnFinished() override {}
    uint64_t ContentVersion() const override { return m_version; }

    // Largest surface the engine allocates on either axis and in bytes;
    // outside input (image headers) cannot ask for more.
    static constexpr int kMaxDimension = 16384;
    static constexpr int64_t kMaxBytes = int64_t(1) << 30;

protected:
    // Uses memory owned by someone else (the renderer's frame buffer).
    void AttachPixels(uint8_t* pixels, int width, int height, PIXEL_BITS bits);
    void Touch() { m_version = NextContentVersion(); }

private:
    std::unique_ptr<uint8_t[]> m_owned;
    uint8_t* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    PIXEL_BITS m_bits = PIXEL_BITS_32;
    int m_flags = 0;
    uint64_t m_version = NextContentVersion();
};

// Fills the whole destination with the source repeated (row i from source
// row i modulo its height, each row repeated from the left).
void TileSurface(ISurface& destination, ISurface& source);

// Scales the rectangle (x, y, w, h) of a four-byte source into W x H pixels
// of the destination at (dx, dy), bilinear, halving first for large reductions.
void ScaleSurface(int W, int H, float x, float y, float w, float h, int dx, int dy, ISurface& source,
                  ISurface& destination);

}  // namespace velmora
