/*
 * CSurface keeps pixels in main memory, either in its own buffer or in memory attached from
 * outside. It uses one byte per pixel for 8-bit surfaces and four for 24- and 32-bit surfaces,
 * with rows packed and no padding. Every call that may change pixels takes a new version from one
 * process-wide counter, so a version names one state of one surface. Create returns true on
 * failure. TileSurface and ScaleSurface work on any ISurface through its row accessors.
 */
#include "graphics/surface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace velmora {

uint64_t ISurface::NextContentVersion() {
    // Decoders fill surfaces on their own threads.
    static std::atomic<uint64_t> next{1};
    // Only uniqueness of the values is needed, and an atomic increment gives that under any
    // ordering.
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool CSurface::Create(int width, int height, PIXEL_BITS bits, int flags) {
    // State is emptied first, so a failed Create leaves a surface with no pixels and zero size,
    // although its old pixel format stays.
    Touch();
    m_owned.reset();
    m_pixels = nullptr;
    m_width = m_height = 0;
    if (bits != PIXEL_BITS_8 && bits != PIXEL_BITS_24 && bits != PIXEL_BITS_32) return true;
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) return true;
    // The limits allow exactly 16384 by 16384 four-byte pixels, which is 1 << 30 bytes.
    const int64_t bytes = int64_t(width) * height * (bits == PIXEL_BITS_8 ? 1 : 4);
    if (bytes > kMaxBytes) return true;
    // A zero width or height succeeds with no pixels, and Line then returns null.
    if (bytes > 0) {
        m_owned.reset(new (std::nothrow) uint8_t[bytes]);
        if (!m_owned) return true;
        m_pixels = m_owned.get();
    }
    m_width = width;
    m_height = height;
    m_bits = bits;
    m_flags = flags;
    return false;
}

void CSurface::AttachPixels(uint8_t* pixels, int width, int height, PIXEL_BITS bits) {
    // The memory is neither owned nor freed here; whoever attached it must keep it alive while the
    // surface uses it.
    Touch();
    m_owned.reset();
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_bits = bits;
    m_flags = 0;
}

uint8_t* CSurface::Line(int row) {
    if (!m_pixels || row < 0 || row >= m_height) return nullptr;
    // Handing out a writable row counts as a change of content; ReadLine does not.
    Touch();
    return m_pixels + static_cast<size_t>(row) * Pitch();
}

const uint8_t* CSurface::ReadLine(int row) const {
    if (!m_pixels || row < 0 || row >= m_height) return nullptr;
    return m_pixels + static_cast<size_t>(row) * Pitch();
}

int64_t CSurface::GetPixel(int x, int y) {
    // The 64-bit result keeps -1 apart from every possible four-byte pixel.
    if (x < 0 || x >= m_width) return -1;
    const uint8_t* line = ReadLine(y);
    if (!line) return -1;
    if (m_bits == PIXEL_BITS_8) return line[x];
    uint32_t v;
    std::memcpy(&v, line + x * 4, 4);
    return v;
}

void CSurface::Fill(uint32_t value) {
    Touch();
    if (!m_pixels) return;
    if (m_bits == PIXEL_BITS_8) {
        std::memset(m_pixels, value & 0xFF, static_cast<size_t>(ByteSize()));
        return;
    }
    auto* p = reinterpret_cast<uint32_t*>(m_pixels);
    // Writes the whole 32-bit value into each pixel, including the fourth byte of a 24-bit
    // surface.
    std::fill(p, p + static_cast<size_t>(m_width) * m_height, value);
}

void CSurface::Clear() {
    Touch();
    if (m_pixels) std::memset(m_pixels, 0, static_cast<size_t>(ByteSize()));
}

void TileSurface(ISurface& dst, ISurface& src) {
    dst.Lock();
    const int srcBytes = src.Width() * src.BytesPerPixel();
    const int dstBytes = dst.Width() * dst.BytesPerPixel();
    if (srcBytes > 0 && src.Height() > 0) {
        for (int row = 0; row < dst.Height(); ++row) {
            uint8_t* d = dst.Line(row);
            const uint8_t* s = src.ReadLine(row % src.Height());
            if (!d || !s) continue;
            // The last copy in a row may be partial: a 12-byte source row into a 32-byte
            // destination row is copied as 12, 12 and 8 bytes.
            for (int done = 0; done < dstBytes; done += srcBytes)
                std::memcpy(d + done, s, static_cast<size_t>(std::min(srcBytes, dstBytes - done)));
        }
    }
    dst.Unlock();
}

namespace {
inline int Lerp(int a, int b, int f) {
    // Floor division, also for a negative difference.
    const int p = (b - a) * f;
    // With a 1, b 0 and f 128, p is -128 and the result is 0, where truncation toward zero would
    // give 1.
    return a + (p >= 0 ? p / 256 : -((-p + 255) / 256));
}
}  // namespace

void ScaleSurface(int W, int H, float x, float y, float w, float h, int dx, int dy, ISurface& src,
                  ISurface& dst) {
    // The negated comparisons also reject NaN sizes.
    if (!(w > 0) || !(h > 0) || W < 1 || H < 1) return;
    if (src.BytesPerPixel() != 4 || dst.BytesPerPixel() != 4) return;
    // Reductions below one half are split: a 400-pixel width going to 100 is first scaled into
    // 200, then into 100, recursing until each pass keeps at least half.
    if (W / w < 0.5f || H / h < 0.5f) {
        const int hw = static_cast<int>(std::ceil(w / 2)), hh = static_cast<int>(std::ceil(h / 2));
        CSurface half;
        if (half.Create(hw, hh, src.PixelBits(), 0)) return;
        ScaleSurface(hw, hh, x, y, w, h, 0, 0, src, half);
        ScaleSurface(W, H, 0, 0, static_cast<float>(hw), static_cast<float>(hh), dx, dy, half, dst);
        return;
    }
    dst.Lock();
    const int sw = src.Width(), sh = src.Height();
    const int sx = static_cast<int>(static_cast<double>(w) * 65535 / W);
    const int sy = static_cast<int>(static_cast<double>(h) * 65535 / H);
    const int u0 = static_cast<int>(static_cast<double>(sx) * dx + static_cast<double>(x) * 65535);
    int v = static_cast<int>(static_cast<double>(sy) * dy + static_cast<double>(y) * 65535);
    for (int j = 0; j < H; ++j, v += sy) {
        uint8_t* d = dst.Line(dy + j);
        // Rows and columns are clamped to the source, so edge pixels are repeated instead of read
        // from outside.
        const int y0 = std::clamp(v >> 16, 0, sh - 1);
        const int y1 = std::min(y0 + 1, sh - 1);
        const int fy = (v >> 8) & 255;
        const uint8_t* r0 = src.ReadLine(y0);
        const uint8_t* r1 = src.ReadLine(y1);
        if (!d || !r0 || !r1) continue;
        int u = u0;
        for (int i = 0; i < W; ++i, u += sx) {
            const int col = dx + i;
            // Destination columns outside the surface are skipped; rows outside it give a null
            // Line and are skipped above.
            if (col < 0 || col >= dst.Width()) continue;
            const int x0 = std::clamp(u >> 16, 0, sw - 1);
            const int x1 = std::min(x0 + 1, sw - 1);
            const int fx = (u >> 8) & 255;
            for (int c = 0; c < 4; ++c) {
                const int top = Lerp(r0[x0 * 4 + c], r0[x1 * 4 + c], fx);
                const int bottom = Lerp(r1[x0 * 4 + c], r1[x1 * 4 + c], fx);
                d[col * 4 + c] = static_cast<uint8_t>(Lerp(top, bottom, fy));
            }
        }
    }
    dst.Unlock();
}

}  // namespace velmora
