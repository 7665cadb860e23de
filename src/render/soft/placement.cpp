/*
 * Fills a placed image from a source image through the 16.16 mapping in SPlacement. PlacePixels
 * first gathers the row pointers of the bounds into an SSource. It zeroes the whole output when
 * the image is missing, a row cannot be read or the pixel sizes differ. Otherwise it picks a
 * filler: the per-pixel PlaceScalar, PlaceCopy for unscaled, unturned nearest placements, or
 * PlaceSpans. PlaceSpans runs PlacePixel at each row's edges and a span kernel, picked by pixel
 * size, filter and processor path, in between, then applies the mask to that span.
 */
#include "render/soft/placement.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/soft/placement_kernels.h"

namespace velmora {

namespace {

// What a placement reads: the rows inside the bounds, looked up once.
struct SSource {
    TRectI bounds;
    int bpp = 4;
    bool bilinear = false;
    bool opaque = false;
    bool masked = false;
    std::vector<const uint8_t*> rows;      // rows[y] for y inside the bounds
    std::vector<const uint8_t*> maskRows;  // the same for the mask
};

// True when a row inside the bounds cannot be read.
bool ReadSource(const SPlacement& p, SSource& s) {
    const ISurface& image = *p.image;
    s.bounds = p.bounds;
    s.bpp = image.BytesPerPixel();
    s.bilinear = p.bilinear;
    s.opaque = p.opaque;
    // A mask multiplies the fourth byte, so only a four-byte image has one;
    // one of another size (the image was replaced under it) is not read.
    s.masked = p.mask && s.bpp == 4 && p.mask->BytesPerPixel() == 1 && p.mask->Width() == image.Width() &&
               p.mask->Height() == image.Height();
    // Empty bounds succeed with no rows: every position then fails PlacePixel's bounds test, or
    // PlaceCopy's first >= last test, so the output is all zeros.
    if (s.bounds.left > s.bounds.right || s.bounds.top > s.bounds.bottom) return false;
    // Rows are indexed by absolute y, so entries below bounds.top stay null; every read is checked
    // against the bounds before a row is used.
    s.rows.assign(static_cast<size_t>(s.bounds.bottom) + 1, nullptr);
    if (s.masked) s.maskRows.assign(static_cast<size_t>(s.bounds.bottom) + 1, nullptr);
    for (int y = s.bounds.top; y <= s.bounds.bottom; ++y) {
        // A true result makes PlacePixels zero the whole output instead of placing anything.
        if (!(s.rows[y] = image.ReadLine(y))) return true;
        if (s.masked && !(s.maskRows[y] = p.mask->ReadLine(y))) return true;
    }
    return false;
}

// The mask's share of the alpha of a bilinear pixel whose colour is in out.
inline void MaskBilinear(const SSource& s, const SWeights& w, int x, int y, uint8_t* out) {
    // The mask has one byte per pixel, so x indexes it directly; the caller guarantees that x + 1
    // and y + 1 lie inside the bounds.
    const uint8_t* m0 = s.maskRows[y] + x;
    const uint8_t* m1 = s.maskRows[y + 1] + x;
    const int k =
        ((m0[0] * w.w00) >> 8) + ((m0[1] * w.w10) >> 8) + ((m1[0] * w.w01) >> 8) + ((m1[1] * w.w11) >> 8);
    // An opaque image mixes alpha bytes of 255.
    const uint8_t a = s.opaque ? static_cast<uint8_t>(((255 * w.w00) >> 8) + ((255 * w.w10) >> 8) +
                                                      ((255 * w.w01) >> 8) + ((255 * w.w11) >> 8))
                               : out[3];
    // Multiplying by k + 1 and shifting keeps full alpha at full mask and clears it at an empty
    // one: a = 255, k = 255 gives 255 * 256 >> 8 = 255; k = 0 gives 255 >> 8 = 0.
    out[3] = static_cast<uint8_t>((a * (k + 1)) >> 8);
}

inline void MaskNearest(const SSource& s, int x, int y, uint8_t* out) {
    // For an opaque image this yields the mask byte itself, because 255 * (m + 1) >> 8 = m + ((255
    // - m) >> 8) = m for every m in 0..255.
    out[3] = static_cast<uint8_t>(((s.opaque ? 255 : out[3]) * (s.maskRows[y][x] + 1)) >> 8);
}

// One output pixel: the reference every faster path matches.
void PlacePixel(const SSource& s, int64_t u, int64_t v, uint8_t* out) {
    // The arithmetic shift floors, so a position of -0.5 (u = -32768) gives x = -1 and counts as
    // outside rather than rounding to column 0.
    const int64_t x64 = u >> 16, y64 = v >> 16;
    const TRectI& b = s.bounds;
    if (x64 < b.left || x64 > b.right || y64 < b.top || y64 > b.bottom) {
        std::memset(out, 0, static_cast<size_t>(s.bpp));
        return;
    }
    const int x = static_cast<int>(x64), y = static_cast<int>(y64), bpp = s.bpp;
    const uint8_t* r0 = s.rows[y] + x * bpp;
    // In the last column or row of the bounds the pixel has no neighbour to blend with, so it
    // falls back to the nearest copy; the span paths rely on this for their edges.
    if (s.bilinear && x + 1 <= b.right && y + 1 <= b.bottom) {
        const SWeights w = BilinearWeightsAt(u, v);
        const uint8_t* r1 = s.rows[y + 1] + x * bpp;
        for (int c = 0; c < bpp; ++c) out[c] = BilinearChannel(r0 + c, r1 + c, bpp, w);
        if (s.masked) MaskBilinear(s, w, x, y, out);
    } else {
        std::memcpy(out, r0, static_cast<size_t>(bpp));
        if (s.masked) MaskNearest(s, x, y, out);
    }
}

void PlaceScalar(const SSource& s, const SPlacement& p, ISurface& out) {
    int64_t uRow = p.u, vRow = p.v;
    for (int py = 0; py < out.Height(); ++py, uRow += p.du_dy, vRow += p.dv_dy) {
        uint8_t* line = out.Line(py);
        for (int px = 0; px < out.Width(); ++px)
            PlacePixel(s, uRow + int64_t(px) * p.du_dx, vRow + int64_t(px) * p.dv_dx, line + px * s.bpp);
    }
}

// Unscaled and unturned nearest (a glyph cell, a clipped image, a screen
// under a transition mask): each row is one span of source pixels between
// zeros.
void PlaceCopy(const SSource& s, const SPlacement& p, ISurface& out) {
    const TRectI& b = s.bounds;
    const int outW = out.Width(), bpp = s.bpp;
    const int64_t x0 = p.u >> 16;
    // With a step of exactly one pixel, output column px reads source x0 + px. For example, x0 =
    // -3, bounds 0..9 and outW = 20 give columns 3..12, reading source 0..9.
    const int first = static_cast<int>(std::clamp<int64_t>(b.left - x0, 0, outW)),
              last = static_cast<int>(std::clamp<int64_t>(b.right - x0 + 1, 0, outW));
    int64_t vRow = p.v;
    for (int py = 0; py < out.Height(); ++py, vRow += p.dv_dy) {
        uint8_t* line = out.Line(py);
        const int64_t y = vRow >> 16;
        // The column range does not depend on the row, so an empty one zeroes every row.
        if (y < b.top || y > b.bottom || first >= last) {
            std::memset(line, 0, static_cast<size_t>(outW * bpp));
            continue;
        }
        std::memset(line, 0, static_cast<size_t>(first * bpp));
        // The fraction of u can be ignored: adding whole multiples of 65536 never changes it, so
        // (u + px * 65536) >> 16 is exactly x0 + px.
        std::memcpy(line + first * bpp, s.rows[y] + (x0 + first) * bpp,
                    static_cast<size_t>((last - first) * bpp));
        std::memset(line + last * bpp, 0, static_cast<size_t>((outW - last) * bpp));
        if (!s.masked) continue;
        const uint8_t* m = s.maskRows[y] + x0;
        uint8_t* a = line + 3;
        if (s.opaque) {
            // This is what MaskNearest yields for an opaque image, as 255 * (m + 1) >> 8 equals m.
            for (int i = first; i < last; ++i) a[i * 4] = m[i];
        } else {
            for (int i = first; i < last; ++i) a[i * 4] = static_cast<uint8_t>((a[i * 4] * (m[i] + 1)) >> 8);
        }
    }
}

// Integer division that rounds toward minus infinity, for nonzero b: FloorDiv(-7, 2) gives -3 with
// a remainder, and the signs differ, so the result is -4.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Narrows [first, last) to the i with lo <= start + i * step <= hi.
void Narrow(int64_t start, int64_t step, int64_t lo, int64_t hi, int& first, int& last) {
    int64_t a, b;  // inclusive
    if (step == 0) {
        if (start >= lo && start <= hi) return;
        a = 0, b = -1;
    } else if (step > 0) {
        // Solves lo <= start + i * step <= hi for i. With start = -32768, step = 65536, lo = 0 and
        // hi = 655359 this gives a = 1 and b = 10, so i = 10 lands at 622592, which is x = 9.
        a = -FloorDiv(start - lo, step);
        b = FloorDiv(hi - start, step);
    } else {
        a = -FloorDiv(hi - start, -step);
        b = FloorDiv(start - lo, -step);
    }
    // first is updated before last is clamped against it, so last never falls below first and an
    // empty result leaves last == first.
    first = static_cast<int>(std::clamp<int64_t>(a, first, last));
    last = static_cast<int>(std::clamp<int64_t>(b + 1, first, last));
}

void NearestSpan4(const SSpan& s) {
    int64_t u = s.u, v = s.v;
    for (int i = 0; i < s.count; ++i, u += s.du, v += s.dv)
        std::memcpy(s.out + i * 4, s.rows[v >> 16] + (u >> 16) * 4, 4);
}

void NearestSpan1(const SSpan& s) {
    int64_t u = s.u, v = s.v;
    for (int i = 0; i < s.count; ++i, u += s.du, v += s.dv) s.out[i] = s.rows[v >> 16][u >> 16];
}

void BilinearSpan1(const SSpan& s) {
    int64_t u = s.u, v = s.v;
    for (int i = 0; i < s.count; ++i, u += s.du, v += s.dv) {
        const int64_t x = u >> 16, y = v >> 16;
        s.out[i] = BilinearChannel(s.rows[y] + x, s.rows[y + 1] + x, 1, BilinearWeightsAt(u, v));
    }
}

void MaskSpan(const SSource& s, const SSpan& span) {
    int64_t u = span.u, v = span.v;
    for (int i = 0; i < span.count; ++i, u += span.du, v += span.dv) {
        const int x = static_cast<int>(u >> 16), y = static_cast<int>(v >> 16);
        // The kernel has already written the colour, so this walks the same positions again to
        // fold the mask into each alpha byte. The span is a bilinear core, so the neighbours
        // MaskBilinear reads exist.
        if (s.bilinear)
            MaskBilinear(s, BilinearWeightsAt(u, v), x, y, span.out + i * 4);
        else
            MaskNearest(s, x, y, span.out + i * 4);
    }
}

TSpanKernel Kernel(const SSource& s, EPlacementPath path) {
    // One-byte images are never masked, since ReadSource only masks four-byte ones. Only the
    // four-byte bilinear blend has SIMD versions.
    if (s.bpp == 1) return s.bilinear ? BilinearSpan1 : NearestSpan1;
    if (!s.bilinear) return NearestSpan4;
    if (path == PLACEMENT_AVX2) return BilinearSpan4Avx2;
    if (path == PLACEMENT_SSE2) return BilinearSpan4Sse2;
    return BilinearSpan4;
}

// Each row: zeros where the source lies outside the bounds, the reference
// pixel by pixel at the edges, and between them the span whose pixels (and
// their bilinear neighbours) are all inside, through the kernel.
void PlaceSpans(const SSource& s, const SPlacement& p, ISurface& out, EPlacementPath path) {
    const TSpanKernel kernel = Kernel(s, path);
    const TRectI& b = s.bounds;
    const int outW = out.Width(), bpp = s.bpp;
    // x = u >> 16 lies in [left, right] when u lies in [uLo, uHi].
    const int64_t uLo = int64_t(b.left) << 16, uHi = (int64_t(b.right + 1) << 16) - 1;
    const int64_t vLo = int64_t(b.top) << 16, vHi = (int64_t(b.bottom + 1) << 16) - 1;
    // Bilinear pixels read their right and lower neighbours too.
    const int64_t inner = s.bilinear ? 1 << 16 : 0;
    int64_t uRow = p.u, vRow = p.v;
    for (int py = 0; py < out.Height(); ++py, uRow += p.du_dy, vRow += p.dv_dy) {
        uint8_t* line = out.Line(py);
        int first = 0, last = outW;
        Narrow(uRow, p.du_dx, uLo, uHi, first, last);
        Narrow(vRow, p.dv_dx, vLo, vHi, first, last);
        int coreFirst = first, coreLast = last;
        // The core's limits sit inside the outer ones and both ranges are intervals, so the core
        // is one run within [first, last).
        Narrow(uRow, p.du_dx, uLo, uHi - inner, coreFirst, coreLast);
        Narrow(vRow, p.dv_dx, vLo, vHi - inner, coreFirst, coreLast);
        // An empty core sends the whole inside range through the first edge loop and leaves the
        // second loop empty.
        if (coreFirst >= coreLast) coreFirst = coreLast = last;

        // Pixels outside [first, last) are exactly those PlacePixel would zero.
        std::memset(line, 0, static_cast<size_t>(first * bpp));
        std::memset(line + last * bpp, 0, static_cast<size_t>((outW - last) * bpp));
        for (int i = first; i < coreFirst; ++i)
            PlacePixel(s, uRow + int64_t(i) * p.du_dx, vRow + int64_t(i) * p.dv_dx, line + i * bpp);
        if (coreFirst < coreLast) {
            SSpan span;
            span.rows = s.rows.data();
            span.u = uRow + int64_t(coreFirst) * p.du_dx;
            span.v = vRow + int64_t(coreFirst) * p.dv_dx;
            span.du = p.du_dx;
            span.dv = p.dv_dx;
            span.count = coreLast - coreFirst;
            span.out = line + coreFirst * bpp;
            kernel(span);
            if (s.masked) MaskSpan(s, span);
        }
        for (int i = coreLast; i < last; ++i)
            PlacePixel(s, uRow + int64_t(i) * p.du_dx, vRow + int64_t(i) * p.dv_dx, line + i * bpp);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
bool HasAvx2() {
    // The processor is queried once; later calls return the cached answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

// This sits outside the unnamed namespace because the header declares it and the SIMD entry points
// fall back to it.
void BilinearSpan4(const SSpan& s) {
    int64_t u = s.u, v = s.v;
    uint8_t* out = s.out;
    for (int i = 0; i < s.count; ++i, u += s.du, v += s.dv, out += 4) {
        const int64_t x = u >> 16, y = v >> 16;
        const uint8_t* r0 = s.rows[y] + x * 4;
        const uint8_t* r1 = s.rows[y + 1] + x * 4;
        const SWeights w = BilinearWeightsAt(u, v);
        for (int c = 0; c < 4; ++c) out[c] = BilinearChannel(r0 + c, r1 + c, 4, w);
    }
}

bool PlacementPathSupported(EPlacementPath path) {
    switch (path) {
        case PLACEMENT_SCALAR:
        case PLACEMENT_SPANS:
            return true;
#if defined(__x86_64__) && defined(__GNUC__)
        case PLACEMENT_SSE2:
            // SSE2 is part of every x86-64 processor, so it needs no runtime check.
            return true;
        case PLACEMENT_AVX2:
            return HasAvx2();
#endif
        default:
            return false;
    }
}

EPlacementPath BestPlacementPath() {
    // The choice is made on the first call and then kept.
    static const EPlacementPath best = PlacementPathSupported(PLACEMENT_AVX2)   ? PLACEMENT_AVX2
                                       : PlacementPathSupported(PLACEMENT_SSE2) ? PLACEMENT_SSE2
                                                                                : PLACEMENT_SPANS;
    return best;
}

void PlacePixels(const SPlacement& placement, ISurface& out, EPlacementPath path) {
    SSource source;
    // The image must be tested before ReadSource, which dereferences it. The pixel-size test uses
    // the bpp that ReadSource has just set.
    if (!placement.image || ReadSource(placement, source) || out.BytesPerPixel() != source.bpp) {
        // Whole pitches are cleared, including any padding past the last pixel.
        for (int y = 0; y < out.Height(); ++y) std::memset(out.Line(y), 0, static_cast<size_t>(out.Pitch()));
        return;
    }
    // Values this build or processor cannot run fall back to the plain span path.
    if (!PlacementPathSupported(path)) path = PLACEMENT_SPANS;
    // The scalar path always runs the per-pixel reference, even where PlaceCopy would apply.
    if (path == PLACEMENT_SCALAR) {
        PlaceScalar(source, placement, out);
    } else if (!placement.bilinear && placement.du_dx == 65536 && placement.dv_dx == 0 &&
               placement.du_dy == 0) {
        PlaceCopy(source, placement, out);
    } else {
        PlaceSpans(source, placement, out, path);
    }
}

}  // namespace velmora
