/*
 * Software blending of 4-byte pixels for five layer modes. GetBlendRoutine picks one routine from
 * kRoutines by target kind, mode, source kind and full opacity. Almost every routine is Loop
 * driving a per-pixel op with a pure channel formula; the exception is OpaqueCopy, which copies
 * rows. Opaque-target ops write three colour bytes. Alpha-target ops also write straight alpha,
 * rebuilding colour from a premultiplied result. Division by 255 is approximated by >> 8, so a
 * full weight of 255 is not exactly identity.
 */
#include "graphics/blend.h"

#include <cstddef>
#include <cstring>

namespace velmora {

namespace {

// All shifts are arithmetic (floor of x / 256, also for negative products).
inline int Min255(int x) {
    // Clamps only the top: the Add and Screen sums can pass 255, for example 200 + 100 in
    // AddOpaque255.
    return x > 255 ? 255 : x;
}

inline uint32_t Rgb(const uint8_t* p) {
    // Byte 0 lands in the low bits and byte 3 is ignored, so a key with any bit above 23 set never
    // matches.
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

template <class Op>
void Loop(const SBlendArgs& a) {
    for (int y = 0; y < a.height; ++y) {
        // Widened before multiplying so y * pitch is computed in ptrdiff_t rather than int.
        uint8_t* d = a.dst + static_cast<std::ptrdiff_t>(y) * a.dstPitch;
        const uint8_t* s = a.src + static_cast<std::ptrdiff_t>(y) * a.srcPitch;
        for (int x = 0; x < a.width; ++x, d += 4, s += 4) Op::Pixel(d, s, a.opacity, a.colorKey);
    }
}

// ---- opaque target: the fourth byte is left alone except by the plain copy ----

template <int (*F)(int s, int d, int a, int o), bool kSkipTransparent>
struct OpaqueOp {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int o, uint32_t) {
        const int a = s[3];
        // Skipping a = 0 matters for Multiply: MulAlpha255 with a = 0 and d = 200 would give (200
        // * 255) >> 8 = 199.
        if (kSkipTransparent && a == 0) return;
        d[0] = static_cast<uint8_t>(F(s[0], d[0], a, o));
        d[1] = static_cast<uint8_t>(F(s[1], d[1], a, o));
        d[2] = static_cast<uint8_t>(F(s[2], d[2], a, o));
    }
};

void OpaqueCopy(const SBlendArgs& a) {
    for (int y = 0; y < a.height; ++y)
        std::memcpy(a.dst + static_cast<std::ptrdiff_t>(y) * a.dstPitch,
                    a.src + static_cast<std::ptrdiff_t>(y) * a.srcPitch, static_cast<size_t>(a.width) * 4);
}

int NormalOpaqueO(int s, int d, int, int o) {
    // With o = 255, s = 255 and d = 0 this gives 254, not 255; full-opacity opaque Normal uses
    // OpaqueCopy, which copies exactly.
    return d + ((o * (s - d)) >> 8);
}
int NormalAlpha255(int s, int d, int a, int) {
    return d + ((a * (s - d)) >> 8);
}
int NormalAlphaO(int s, int d, int a, int o) {
    // Opacity scales the difference first, then source alpha: o = 128, a = 128, s = 255, d = 0
    // gives 127 then 63.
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
    // The multiplier fades toward 255 as o falls: o = 128, s = 0 gives 255 - 127 = 128, so d = 200
    // becomes 100.
    return (d * (255 - ((o * (255 - s)) >> 8))) >> 8;
}
int MulAlpha255(int s, int d, int a, int) {
    return (d * (255 - (((255 - s) * a) >> 8))) >> 8;
}
int MulAlphaO(int s, int d, int a, int o) {
    return (d * (255 - ((a * ((o * (255 - s)) >> 8)) >> 8))) >> 8;
}
inline int Screen(int d, int t) {
    // Screen of d and t: d = t = 128 gives 128 + 128 - 64 = 192.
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
        // A key match leaves the destination; other pixels are copied whatever their alpha, so
        // mode 3 uses these ops for both source kinds.
        if (Rgb(s) == key) return;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
};
struct OpaqueKeyO {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int o, uint32_t key) {
        if (Rgb(s) == key) return;
        // NormalOpaqueO ignores its alpha argument, hence the 0.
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
        d[3] = 255;
    }
};

// Opaque source at full opacity: B(d, s) weighed by the destination alpha.
template <int (*F)(int s, int d, int g)>
struct AlphaOpaqueFull {
    static inline void Pixel(uint8_t* d, const uint8_t* s, int, uint32_t) {
        // With A = 255 the union alpha is 255, so unlike AlphaGeneral no division by coverage is
        // needed. g = 0 reduces to about the source colour, g = 255 to the blend itself.
        const int g = d[3];
        d[0] = static_cast<uint8_t>(Min255(F(s[0], d[0], g)));
        d[1] = static_cast<uint8_t>(Min255(F(s[1], d[1], g)));
        d[2] = static_cast<uint8_t>(Min255(F(s[2], d[2], g)));
        d[3] = 255;
    }
};
int AddFull(int s, int d, int g) {
    return ((g * Min255(s + d)) >> 8) + ((s * (255 - g)) >> 8);
}
int MulFull(int s, int d, int g) {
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
        // Example, kSource 2 with o = 128 and s[3] = 200: A = 25600 >> 8 = 100.
        const int A = kSource == 0 ? o : kSource == 1 ? s[3] : (o * s[3]) >> 8;
        if (A == 0) return;
        const int g = d[3];
        // Union coverage of source over destination: A = 128, g = 255 gives 128 + 126 = 254.
        const int m = A + ((g * (255 - A)) >> 8);
        if (m == 0) return;
        const double scale = m / 255.0;
        for (int c = 0; c < 3; ++c) {
            // N yields premultiplied colour; dividing by m / 255 turns it back into straight
            // colour, clamped to 255.
            const int v = static_cast<int>(N(s[c], d[c], g, A) / scale);
            d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        d[3] = static_cast<uint8_t>(m);
    }
};
int NormalN(int s, int d, int g, int A) {
    return ((((d * g) >> 8) * (255 - A)) >> 8) + ((A * s) >> 8);
}
int AddN(int s, int d, int g, int A) {
    return ((A * ((g * Min255(s + d)) >> 8)) >> 8) + ((((d * g) >> 8) * (255 - A)) >> 8) +
           ((((A * s) >> 8) * (255 - g)) >> 8);
}
int MulN(int s, int d, int g, int A) {
    const int t = (A * s) >> 8, p = (d * g) >> 8;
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
        // k is the share of the destination left visible; h is the union alpha on 0-255, computed
        // in doubles instead of shifts.
        const double k = (255 - a) / 255.0;
        const double h = g * k + a;
        // Only a near-zero union, both alphas 0, leaves the pixel untouched.
        if (h < 0.5) return;
        const double as = a / 255.0, gk = g / 255.0 * k, hs = h / 255.0;
        for (int c = 0; c < 3; ++c) {
            const int v = static_cast<int>((as * s[c] + gk * d[c]) / hs);
            d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        // Alpha is truncated, not rounded.
        d[3] = static_cast<uint8_t>(static_cast<int>(h));
    }
};

// [target][mode][source][full opacity]
const TBlendRoutine kRoutines[2][5][2][2] = {
    {
        // opaque target
        {{Loop<OpaqueOp<NormalOpaqueO, false>>, OpaqueCopy},
         {Loop<OpaqueOp<NormalAlphaO, true>>, Loop<OpaqueOp<NormalAlpha255, true>>}},
        {{Loop<OpaqueOp<AddOpaqueO, false>>, Loop<OpaqueOp<AddOpaque255, false>>},
         {Loop<OpaqueOp<AddAlphaO, true>>, Loop<OpaqueOp<AddAlpha255, true>>}},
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

TBlendRoutine GetBlendRoutine(EBlendTarget target, int layerMode, EBlendSource source, bool fullOpacity) {
    // Modes outside 0-4 and unknown targets give nullptr, which callers must check.
    if (layerMode < 0 || layerMode > 4) return nullptr;
    if (target != BLEND_TARGET_OPAQUE && target != BLEND_TARGET_ALPHA) return nullptr;
    // The target value indexes the table directly, so the opaque and alpha targets must stay 0 and
    // 1 to match its two blocks; any source other than BLEND_SOURCE_ALPHA takes the opaque-source
    // column.
    return kRoutines[target][layerMode][source == BLEND_SOURCE_ALPHA ? 1 : 0][fullOpacity ? 1 : 0];
}

}  // namespace velmora
