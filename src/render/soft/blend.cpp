/*
 * Builds a table of row loops that composite 32-bit blue-green-red-alpha pixels, and hands one out
 * for a given target layout, layer mode, source layout and opacity. Each loop is instantiated with
 * a Pixel functor that applies an 8-bit integer formula to the three colour bytes; on alpha
 * targets it also writes a new alpha byte. For normal and add modes on an opaque target, SSE2
 * builds use loops that blend four pixels per step, and x86-64 GCC-compatible builds can also pick
 * an eight-pixel AVX2 path at run time. The pixels left at the end of each row go through the
 * scalar functor, and the vector kernels reproduce its formulas exactly, so every pixel of a row
 * gets the same result whichever path handled it.
 */
#include "render/soft/blend.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The AVX2 kernels are compiled with a per-function target attribute and picked only after a
// run-time processor check, so the rest of the build needs no AVX2 flag.
#define VELMORA_AVX2 1
#endif

namespace velmora {

namespace {

// All shifts are arithmetic (floor of x / 256, also for negative products).
inline int Min255(int x) {
    // Clamps only the upper end, so the formulas that use it have to produce values of zero or
    // more on their own.
    return x > 255 ? 255 : x;
}

// Packs the first three bytes with byte 0 in the low bits. Because pixels are stored blue, green,
// red, this gives 0xRRGGBB, the same layout as the colour key it is compared with.
inline uint32_t Rgb(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

// The scalar loop: it walks each row pixel by pixel, four bytes per step, and calls Op::Pixel for
// each one.
template <class Op>
void Loop(const SBlendArgs& a) {
    for (int y = 0; y < a.height; ++y) {
        // Row offsets are multiplied in ptrdiff_t, so a large height times pitch does not overflow
        // int.
        uint8_t* d = a.dst + static_cast<std::ptrdiff_t>(y) * a.dstPitch;
        const uint8_t* s = a.src + static_cast<std::ptrdiff_t>(y) * a.srcPitch;
        for (int x = 0; x < a.width; ++x, d += 4, s += 4) Op::Pixel(d, s, a.opacity, a.colorKey);
    }
}

#if defined(__SSE2__)
// Four pixels at a time for the hottest opaque-target routines. The formulas
// are rewritten exactly: d + ((a * (s - d)) >> 8) == (d * (256 - a) + s * a) >> 8
// (256 * d is a multiple of 256), which stays within unsigned 16 bits, and
// the nested form d + ((a * ((o * (s - d)) >> 8)) >> 8) is that blend applied
// twice. An alpha of 0 leaves the colour as it is, so no skip is needed.
inline __m128i AlphaOf(__m128i pixels16) {
    // Shuffle mask 0xFF copies lane 3 of each group of four 16-bit lanes into all four. Each
    // unpacked pixel's alpha then weighs all its channels, including the alpha lane, which
    // KeepAlpha later overwrites.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}
// (d * (256 - w) + s * w) >> 8 on 16-bit lanes.
inline __m128i Lerp16(__m128i d, __m128i s, __m128i w) {
    // The largest sum is 255 * (256 - w) + 255 * w = 65280, so the unsigned 16-bit lanes never
    // wrap. The logical shift then gives the same value as the scalar arithmetic shift.
    const __m128i c256 = _mm_set1_epi16(256);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(c256, w)), _mm_mullo_epi16(s, w)),
                          8);
}
// (x * w) >> 8 on 16-bit lanes.
inline __m128i Scale16(__m128i x, __m128i w) {
    return _mm_srli_epi16(_mm_mullo_epi16(x, w), 8);
}
// The destination's fourth byte is kept.
inline __m128i KeepAlpha(__m128i result, __m128i d) {
    // The mask selects byte 3 of every pixel, so the blended result keeps only its colour bytes.
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    return _mm_or_si128(_mm_andnot_si128(alpha, result), _mm_and_si128(alpha, d));
}

// kSource: 0 opaque with opacity, 1 alpha at full opacity, 2 alpha with opacity.
template <int kSourceKind>
struct NormalSimd {
    // kKind and kSource let LoopSimd pick the matching AVX2 kernel from this struct alone.
    static constexpr int kKind = 0, kSource = kSourceKind;
    static inline __m128i Half(__m128i s, __m128i d, __m128i o) {
        if (kSource == 0) return Lerp16(d, s, o);
        const __m128i a = AlphaOf(s);
        if (kSource == 1) return Lerp16(d, s, a);
        // Applying the opacity lerp first and the alpha lerp second expands to d + ((a * ((o * (s
        // - d)) >> 8)) >> 8), which is NormalAlphaO term for term.
        return Lerp16(d, Lerp16(d, s, o), a);
    }
    static inline void Four(uint8_t* dst, const uint8_t* src, int opacity) {
        const __m128i zero = _mm_setzero_si128(), o = _mm_set1_epi16(short(opacity));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        // Bytes are widened to 16-bit lanes in two halves of two pixels each, so that the products
        // fit.
        const __m128i lo = Half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), o);
        const __m128i hi = Half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), o);
        // Packing with unsigned saturation cannot clip here, because every lerp result already
        // lies in 0..255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), KeepAlpha(_mm_packus_epi16(lo, hi), d));
    }
};

// min255(d + t) with t = s (opaque, 255), (o * s) >> 8 (opaque, o),
// (s * a) >> 8 (alpha, 255) or (a * ((o * s) >> 8)) >> 8 (alpha, o).
template <int kSourceKind>
struct AddSimd {
    static constexpr int kKind = 1, kSource = kSourceKind;
    static inline __m128i Half(__m128i s, __m128i o) {
        if (kSource == 0) return Scale16(s, o);
        const __m128i a = AlphaOf(s);
        if (kSource == 1) return Scale16(s, a);
        return Scale16(Scale16(s, o), a);
    }
    static inline void Four(uint8_t* dst, const uint8_t* src, int opacity) {
        const __m128i zero = _mm_setzero_si128(), o = _mm_set1_epi16(short(opacity));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        // Kind 3, an opaque source at full opacity, adds the source bytes unchanged. Saturating
        // addition then gives the same result as Min255(d + s).
        const __m128i t = kSource == 3 ? s
                                       : _mm_packus_epi16(Half(_mm_unpacklo_epi8(s, zero), o),
                                                          Half(_mm_unpackhi_epi8(s, zero), o));
        // Saturating addition stands in for Min255 on every channel.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), KeepAlpha(_mm_adds_epu8(d, t), d));
    }
};

#if defined(VELMORA_AVX2)
// The same kernels eight pixels at a time where the processor has AVX2.
#define VELMORA_TARGET_AVX2 __attribute__((target("avx2")))
VELMORA_TARGET_AVX2 inline __m256i AlphaOf8(__m256i p) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0xFF), 0xFF);
}
VELMORA_TARGET_AVX2 inline __m256i Lerp16x(__m256i d, __m256i s, __m256i w) {
    const __m256i c256 = _mm256_set1_epi16(256);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(c256, w)), _mm256_mullo_epi16(s, w)), 8);
}
VELMORA_TARGET_AVX2 inline __m256i Scale16x(__m256i x, __m256i w) {
    return _mm256_srli_epi16(_mm256_mullo_epi16(x, w), 8);
}
VELMORA_TARGET_AVX2 inline __m256i KeepAlphax(__m256i result, __m256i d) {
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    return _mm256_or_si256(_mm256_andnot_si256(alpha, result), _mm256_and_si256(alpha, d));
}

template <int kSource>
VELMORA_TARGET_AVX2 inline __m256i NormalHalf8(__m256i s, __m256i d, __m256i o) {
    if (kSource == 0) return Lerp16x(d, s, o);
    const __m256i a = AlphaOf8(s);
    if (kSource == 1) return Lerp16x(d, s, a);
    return Lerp16x(d, Lerp16x(d, s, o), a);
}
template <int kSource>
VELMORA_TARGET_AVX2 inline __m256i AddHalf8(__m256i s, __m256i o) {
    if (kSource == 0) return Scale16x(s, o);
    const __m256i a = AlphaOf8(s);
    if (kSource == 1) return Scale16x(s, a);
    return Scale16x(Scale16x(s, o), a);
}

// kKind: 0 normal, 1 add.
template <int kKind, int kSource>
VELMORA_TARGET_AVX2 inline void Eight(uint8_t* dst, const uint8_t* src, int opacity) {
    // The opacity is broadcast into every 16-bit lane. For opaque sources it acts as the lerp
    // weight or scale factor of every channel.
    const __m256i zero = _mm256_setzero_si256(), o = _mm256_set1_epi16(short(opacity));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    __m256i r;
    if (kKind == 0) {
        // The 256-bit unpack and pack instructions work within each 128-bit half, and they work
        // the same way on the way in and out, so pixels come back in their own places.
        r = _mm256_packus_epi16(
            NormalHalf8<kSource>(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), o),
            NormalHalf8<kSource>(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), o));
    } else {
        const __m256i t = kSource == 3
                              ? s
                              : _mm256_packus_epi16(AddHalf8<kSource>(_mm256_unpacklo_epi8(s, zero), o),
                                                    AddHalf8<kSource>(_mm256_unpackhi_epi8(s, zero), o));
        // Add-mode result: d plus the prepared term, saturating at 255 per byte.
        r = _mm256_adds_epu8(d, t);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), KeepAlphax(r, d));
}

template <int kKind, int kSource, class Op, class Simd>
VELMORA_TARGET_AVX2 void LoopAvx2(const SBlendArgs& a) {
    for (int y = 0; y < a.height; ++y) {
        uint8_t* d = a.dst + static_cast<std::ptrdiff_t>(y) * a.dstPitch;
        const uint8_t* s = a.src + static_cast<std::ptrdiff_t>(y) * a.srcPitch;
        int x = 0;
        // Rows go in blocks of eight, then four, then single pixels. With a width of 13, for
        // example, one Eight covers pixels 0 to 7, one Four covers 8 to 11, and Op::Pixel handles
        // pixel 12.
        for (; x + 8 <= a.width; x += 8, d += 32, s += 32) Eight<kKind, kSource>(d, s, a.opacity);
        for (; x + 4 <= a.width; x += 4, d += 16, s += 16) Simd::Four(d, s, a.opacity);
        for (; x < a.width; ++x, d += 4, s += 4) Op::Pixel(d, s, a.opacity, a.colorKey);
    }
}

bool HasAvx2() {
    // A function-local static, so the processor is queried once, on the first call, and that
    // initialisation is thread-safe.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <class Op, class Simd>
void LoopSimd(const SBlendArgs& a) {
#if defined(VELMORA_AVX2)
    if (HasAvx2()) {
        LoopAvx2<Simd::kKind, Simd::kSource, Op, Simd>(a);
        return;
    }
#endif
    // Without AVX2: blocks of four pixels, then the scalar remainder of the row.
    for (int y = 0; y < a.height; ++y) {
        uint8_t* d = a.dst + static_cast<std::ptrdiff_t>(y) * a.dstPitch;
        const uint8_t* s = a.src + static_cast<std::ptrdiff_t>(y) * a.srcPitch;
        int x = 0;
        for (; x + 4 <= a.width; x += 4, d += 16, s += 16) Simd::Four(d, s, a.opacity);
        for (; x < a.width; ++x, d += 4, s += 4) Op::Pixel(d, s, a.opacity, a.colorKey);
    }
}
template <class Op, class Simd>
constexpr TBlendRoutine kFast = &LoopSimd<Op, Simd>;
#else
template <int>
struct NormalSimd {};
template <int>
struct AddSimd {};
template <class Op, class Simd>
constexpr TBlendRoutine kFast = &Loop<Op>;
#endif

// ---- opaque target: the fourth byte is left alone except by the plain copy ----

template <int (*F)(int s, int d, int a, int o), bool kSkipTransparent>
struct OpaqueOp {
    // Only bytes 0 to 2 are written, so the destination's fourth byte survives every routine
    // except OpaqueCopy.
    static inline void Pixel(uint8_t* d, const uint8_t* s, int o, uint32_t) {
        const int a = s[3];
        // A fully transparent source pixel is skipped for alpha sources. For opaque sources
        // kSkipTransparent is false, and their fourth byte is read but the F functions given them
        // ignore it.
        if (kSkipTransparent && a == 0) return;
        d[0] = static_cast<uint8_t>(F(s[0], d[0], a, o));
        d[1] = static_cast<uint8_t>(F(s[1], d[1], a, o));
        d[2] = static_cast<uint8_t>(F(s[2], d[2], a, o));
    }
};

// Normal mode, opaque source, full opacity: the result is the source itself, so each row is one
// memcpy, including the fourth byte.
void OpaqueCopy(const SBlendArgs& a) {
    for (int y = 0; y < a.height; ++y)
        std::memcpy(a.dst + static_cast<std::ptrdiff_t>(y) * a.dstPitch,
                    a.src + static_cast<std::ptrdiff_t>(y) * a.srcPitch, static_cast<size_t>(a.width) * 4);
}

int NormalOpaqueO(int s, int d, int, int o) {
    // Worked example, s = 0, d = 255, o = 128: 255 + floor(-32640 / 256) = 255 - 128 = 127. The
    // shift of the negative product rounds down.
    return d + ((o * (s - d)) >> 8);
}
int NormalAlpha255(int s, int d, int a, int) {
    return d + ((a * (s - d)) >> 8);
}
int NormalAlphaO(int s, int d, int a, int o) {
    // Scales the difference by the opacity first and then by the source alpha.
    return d + ((a * ((o * (s - d)) >> 8)) >> 8);
}
int AddOpaque255(int s, int d, int, int) {
    return Min255(d + s);
}
int AddOpaqueO(int s, int d, int, int o) {
    return Min255(d + ((o * s) >> 8));
}
int AddAlpha255(int s, int d, int a, int) {
    return Min255(d + ((s * a) >> 8));
}
int AddAlphaO(int s, int d, int a, int o) {
    return Min255(d + ((a * ((o * s) >> 8)) >> 8));
}
int MulOpaque255(int s, int d, int, int) {
    return (s * d) >> 8;
}
int MulOpaqueO(int s, int d, int, int o) {
    // The destination is multiplied by a factor that moves from s toward 255 as the opacity falls.
    // With o = 255 the factor is 255 - ((255 * (255 - s)) >> 8).
    return (d * (255 - ((o * (255 - s)) >> 8))) >> 8;
}
int MulAlpha255(int s, int d, int a, int) {
    return (d * (255 - (((255 - s) * a) >> 8))) >> 8;
}
int MulAlphaO(int s, int d, int a, int o) {
    return (d * (255 - ((a * ((o * (255 - s)) >> 8)) >> 8))) >> 8;
}
inline int Screen(int d, int t) {
    // Screen: d + t - d * t / 256, where t is the source term already weighed by opacity and
    // alpha.
    return Min255(d + t - ((d * t) >> 8));
}
int ScrOpaque255(int s, int d, int, int) {
    return Min255(s + d - ((s * d) >> 8));
}
int ScrOpaqueO(int s, int d, int, int o) {
    return Screen(d, (o * s) >> 8);
}
int ScrAlpha255(int s, int d, int a, int) {
    return Screen(d, (s * a) >> 8);
}
int ScrAlphaO(int s, int d, int a, int o) {
    return Screen(d, (a * ((o * s) >> 8)) >> 8);
}

struct OpaqueKey255 {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int, uint32_t key) {
        if (Rgb(s) == key) return;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
};
struct OpaqueKeyO {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int o, uint32_t key) {
        if (Rgb(s) == key) return;
        // The colour key is tested on the unblended source colour; the alpha argument is unused by
        // NormalOpaqueO.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(NormalOpaqueO(s[c], d[c], 0, o));
    }
};

// ---- alpha target: straight alpha, the new alpha is written ----

// Copies the colour and makes the pixel opaque; colour-key variant skips matches.
template <bool kKey>
struct AlphaCopy {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int, uint32_t key) {
        if (kKey && Rgb(s) == key) return;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // The target alpha is forced to fully opaque, because an opaque source at full opacity
        // covers the pixel completely.
        d[3] = 255;
    }
};

// Opaque source at full opacity: B(d, s) weighed by the destination alpha.
template <int (*F)(int s, int d, int g)>
struct AlphaOpaqueFull {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int, uint32_t) {
        const int g = d[3];
        // Min255 guards against sums above 255 before the byte is stored.
        d[0] = static_cast<uint8_t>(Min255(F(s[0], d[0], g)));
        d[1] = static_cast<uint8_t>(Min255(F(s[1], d[1], g)));
        d[2] = static_cast<uint8_t>(Min255(F(s[2], d[2], g)));
        d[3] = 255;
    }
};
int AddFull(int s, int d, int g) {
    // Where the destination has coverage g, the blended value Min255(s + d) shows; the rest, 255 -
    // g, shows the bare source.
    return ((g * Min255(s + d)) >> 8) + ((s * (255 - g)) >> 8);
}
int MulFull(int s, int d, int g) {
    // Same split as AddFull: the product of the source and the destination weighed by g, plus the
    // source where the destination is uncovered.
    return ((((d * g) >> 8) * s) >> 8) + ((s * (255 - g)) >> 8);
}
int ScrFull(int s, int d, int g) {
    const int p = (d * g) >> 8;
    return p + ((s * (255 - p)) >> 8);
}

// The general form: effective source alpha A over destination alpha g.
// kSource says how A is formed: 0 opaque (A = o), 1 alpha at full opacity,
// 2 alpha with opacity. A transparent effective source leaves the pixel as it
// is: the 8-bit steps would otherwise lower an opaque target's alpha to 254.
template <int kSource, int (*N)(int s, int d, int g, int A), bool kKey>
struct AlphaGeneral {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int o, uint32_t key) {
        if (kKey && Rgb(s) == key) return;
        const int A = kSource == 0 ? o : kSource == 1 ? s[3] : (o * s[3]) >> 8;
        if (A == 0) return;
        const int g = d[3];
        // The coverage of the union: A plus g over the part A leaves open. For example, A = 128
        // and g = 255 give 128 + ((255 * 127) >> 8) = 254.
        const int m = A + ((g * (255 - A)) >> 8);
        if (m == 0) return;
        // N yields a colour already weighed by coverage. Dividing by m / 255 turns it back into a
        // straight-alpha colour. Continuing the example with s = 255, d = 0: NormalN gives 127,
        // and 127 / (254 / 255) truncates to 127.
        const double scale = m / 255.0;
        for (int c = 0; c < 3; ++c) {
            const int v = static_cast<int>(N(s[c], d[c], g, A) / scale);
            d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        d[3] = static_cast<uint8_t>(m);
    }
};
int NormalN(int s, int d, int g, int A) {
    // The destination weighed by its own alpha and by the part the source leaves open, plus the
    // source weighed by A.
    return ((((d * g) >> 8) * (255 - A)) >> 8) + ((A * s) >> 8);
}
int AddN(int s, int d, int g, int A) {
    // Three regions: both layers present, where the clamped sum shows; only the destination; only
    // the source.
    return ((A * ((g * Min255(s + d)) >> 8)) >> 8) + ((((d * g) >> 8) * (255 - A)) >> 8) +
           ((((A * s) >> 8) * (255 - g)) >> 8);
}
int MulN(int s, int d, int g, int A) {
    const int t = (A * s) >> 8, p = (d * g) >> 8;
    // t is the weighed source and p the weighed destination. Their product shows where they
    // overlap, and each one alone shows where the other is absent.
    return ((t * p) >> 8) + ((p * (255 - A)) >> 8) + ((t * (255 - g)) >> 8);
}
int ScrN(int s, int d, int g, int A) {
    const int p = (d * g) >> 8;
    return ((((A * s) >> 8) * (255 - p)) >> 8) + p;
}

// Normal mode, alpha source at full opacity, in floating point.
struct AlphaNormalAlpha255 {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int, uint32_t) {
        const int a = s[3];
        const int g = d[3];
        // k is the share of the destination that the source leaves visible. h is the resulting
        // alpha on the 0..255 scale.
        const double k = (255 - a) / 255.0;
        const double h = g * k + a;
        // h is below 0.5 only when both alphas are zero; the pixel is then left as it is instead
        // of dividing by nearly nothing.
        if (h < 0.5) return;
        const double as = a / 255.0, gk = g / 255.0 * k, hs = h / 255.0;
        for (int c = 0; c < 3; ++c) {
            const int v = static_cast<int>((as * s[c] + gk * d[c]) / hs);
            d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        // The new alpha is truncated, not rounded.
        d[3] = static_cast<uint8_t>(static_cast<int>(h));
    }
};

// [target][mode][source][full opacity]
const TBlendRoutine kRoutines[2][5][2][2] = {
    {
        // opaque target
        {{kFast<OpaqueOp<NormalOpaqueO, false>, NormalSimd<0>>, OpaqueCopy},
         {kFast<OpaqueOp<NormalAlphaO, true>, NormalSimd<2>>,
          kFast<OpaqueOp<NormalAlpha255, true>, NormalSimd<1>>}},
        {{kFast<OpaqueOp<AddOpaqueO, false>, AddSimd<0>>, kFast<OpaqueOp<AddOpaque255, false>, AddSimd<3>>},
         {kFast<OpaqueOp<AddAlphaO, true>, AddSimd<2>>, kFast<OpaqueOp<AddAlpha255, true>, AddSimd<1>>}},
        {{Loop<OpaqueOp<MulOpaqueO, false>>, Loop<OpaqueOp<MulOpaque255, false>>},
         {Loop<OpaqueOp<MulAlphaO, true>>, Loop<OpaqueOp<MulAlpha255, true>>}},
        {{Loop<OpaqueKeyO>, Loop<OpaqueKey255>}, {Loop<OpaqueKeyO>, Loop<OpaqueKey255>}},
        {{Loop<OpaqueOp<ScrOpaqueO, false>>, Loop<OpaqueOp<ScrOpaque255, false>>},
         {Loop<OpaqueOp<ScrAlphaO, true>>, Loop<OpaqueOp<ScrAlpha255, true>>}},
    },
    {
        // alpha target
        {{Loop<AlphaGeneral<0, NormalN, false>>, Loop<AlphaCopy<false>>},
         {Loop<AlphaGeneral<2, NormalN, false>>, Loop<AlphaNormalAlpha255>}},
        {{Loop<AlphaGeneral<0, AddN, false>>, Loop<AlphaOpaqueFull<AddFull>>},
         {Loop<AlphaGeneral<2, AddN, false>>, Loop<AlphaGeneral<1, AddN, false>>}},
        {{Loop<AlphaGeneral<0, MulN, false>>, Loop<AlphaOpaqueFull<MulFull>>},
         {Loop<AlphaGeneral<2, MulN, false>>, Loop<AlphaGeneral<1, MulN, false>>}},
        {{Loop<AlphaGeneral<0, NormalN, true>>, Loop<AlphaCopy<true>>},
         {Loop<AlphaGeneral<0, NormalN, true>>, Loop<AlphaCopy<true>>}},
        {{Loop<AlphaGeneral<0, ScrN, false>>, Loop<AlphaOpaqueFull<ScrFull>>},
         {Loop<AlphaGeneral<2, ScrN, false>>, Loop<AlphaGeneral<1, ScrN, false>>}},
    },
};

}  // namespace

// Indices are checked before the table lookup. Any source value other than BLEND_SOURCE_ALPHA
// selects the opaque-source row, and an out-of-range target also yields null.
TBlendRoutine GetBlendRoutine(EBlendTarget target, int layerMode, EBlendSource source, bool fullOpacity) {
    if (layerMode < 0 || layerMode > 4) return nullptr;
    if (target != BLEND_TARGET_OPAQUE && target != BLEND_TARGET_ALPHA) return nullptr;
    return kRoutines[target][layerMode][source == BLEND_SOURCE_ALPHA ? 1 : 0][fullOpacity ? 1 : 0];
}

}  // namespace velmora
