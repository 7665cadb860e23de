// Every blend routine against its formula, written out here once more per
// (target, mode, source, opacity) on a grid of values including 0 and 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "render/soft/blend.h"

namespace velmora {
namespace {

using Px = std::array<int, 4>;  // b, g, r, a

// Divides by 256, not 255, as the routines do; for the negative (sc - dc) terms it rounds down,
// e.g. 255 + Sh(128 * -255) = 255 - 128 = 127.
int Sh(int x) {
    return x >> 8;
}
// Caps only from above; the add and screen formulas need it when sums pass 255.
int Min255(int x) {
    return std::min(x, 255);
}

// Expected destination pixel; key is compared with the source's low 24 bits.
Px Expected(int target, int mode, int source, bool full, const Px& s, const Px& d, int o, uint32_t key) {
    // a is the source alpha and g the destination alpha.
    const int a = s[3], g = d[3];
    const uint32_t rgb = uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16);
    // Starting from d keeps the destination's fourth byte on the opaque target except in the plain
    // copy.
    Px out = d;
    if (target == BLEND_TARGET_OPAQUE) {
        // The opaque full copy is the only opaque-target case that also writes the alpha byte.
        if (mode == 0 && source == 0 && full) return s;
        if (mode == 3 && rgb == key) return d;
        // A zero source alpha leaves the pixel untouched, except in key mode, which ignores alpha.
        if (source == 1 && mode != 3 && a == 0) return d;
        for (int c = 0; c < 3; ++c) {
            const int sc = s[c], dc = d[c];
            int v = 0;
            switch (mode) {
                case 0:
                    // E.g. o = 128, sc = 200, dc = 0 gives 0 + (128 * 200 >> 8) = 100; a partial
                    // alpha source applies opacity first, then alpha.
                    v = source == 0 ? dc + Sh(o * (sc - dc))
                        : full      ? dc + Sh(a * (sc - dc))
                                    : dc + Sh(a * Sh(o * (sc - dc)));
                    break;
                case 1:
                    v = source == 0 ? (full ? Min255(dc + sc) : Min255(dc + Sh(o * sc)))
                        : full      ? Min255(dc + Sh(sc * a))
                                    : Min255(dc + Sh(a * Sh(o * sc)));
                    break;
                case 2:
                    // Partial multiply first moves the source toward white by 255 minus the
                    // coverage, then multiplies.
                    v = source == 0 ? (full ? Sh(sc * dc) : Sh(dc * (255 - Sh(o * (255 - sc)))))
                        : full      ? Sh(dc * (255 - Sh((255 - sc) * a)))
                                    : Sh(dc * (255 - Sh(a * Sh(o * (255 - sc)))));
                    break;
                case 3:
                    // Key mode ignores the source alpha: a plain copy at full opacity, otherwise a
                    // mix by o.
                    v = full ? sc : dc + Sh(o * (sc - dc));
                    break;
                case 4: {
                    if (source == 0 && full) {
                        v = Min255(sc + dc - Sh(sc * dc));
                    } else {
                        const int t = source == 0 ? Sh(o * sc) : full ? Sh(sc * a) : Sh(a * Sh(o * sc));
                        v = Min255(dc + t - Sh(dc * t));
                    }
                    break;
                }
            }
            out[c] = v;
        }
        return out;
    }
    // Alpha target.
    if (mode == 3 && rgb == key) return d;
    // At full opacity with an opaque source, or in key mode, the result is fully opaque and the
    // colour mixes with the destination weighted by its alpha g; with g = 0 every mode gives sc.
    const bool copyLike = full && (mode == 3 || source == 0);
    if (copyLike) {
        for (int c = 0; c < 3; ++c) {
            const int sc = s[c], dc = d[c], p = Sh(dc * g);
            switch (mode) {
                case 0:
                case 3:
                    out[c] = sc;
                    break;
                case 1:
                    out[c] = Min255(Sh(g * Min255(sc + dc)) + Sh(sc * (255 - g)));
                    break;
                case 2:
                    out[c] = Min255(Sh(p * sc) + Sh(sc * (255 - g)));
                    break;
                case 4:
                    out[c] = Min255(p + Sh(sc * (255 - p)));
                    break;
            }
        }
        out[3] = 255;
        return out;
    }
    // Full normal with source alpha is a floating "over": h is the new alpha, e.g. a = 255 gives k
    // = 0, h = 255 and the source colour; when both alphas are 0, h < 0.5 and d is kept.
    if (mode == 0 && source == 1 && full) {
        const double k = (255 - a) / 255.0, h = g * k + a;
        if (h < 0.5) return d;
        for (int c = 0; c < 3; ++c)
            out[c] = Min255(static_cast<int>((a / 255.0 * s[c] + g / 255.0 * k * d[c]) / (h / 255.0)));
        out[3] = static_cast<int>(h);
        return out;
    }
    // A is the source coverage: the opacity for an opaque source or key mode, the source alpha at
    // full opacity, otherwise their product.
    const int A = (source == 0 || mode == 3) ? o : full ? a : Sh(o * a);
    if (A == 0) return d;
    // m is the new alpha; each N is a premultiplied colour, divided by m / 255 to undo it, e.g.
    // mode 0, A = 128, g = 0, sc = 200: m = 128, N = 100, out = int(100 / 0.502) = 199.
    const int m = A + Sh(g * (255 - A));
    if (m == 0) return d;
    for (int c = 0; c < 3; ++c) {
        const int sc = s[c], dc = d[c], p = Sh(dc * g), t = Sh(A * sc);
        int N = 0;
        switch (mode) {
            case 0:
            case 3:
                N = Sh(p * (255 - A)) + t;
                break;
            case 1:
                N = Sh(A * Sh(g * Min255(sc + dc))) + Sh(p * (255 - A)) + Sh(t * (255 - g));
                break;
            case 2:
                N = Sh(t * p) + Sh(p * (255 - A)) + Sh(t * (255 - g));
                break;
            case 4:
                N = Sh(t * (255 - p)) + p;
                break;
        }
        out[c] = Min255(static_cast<int>(N / (m / 255.0)));
    }
    out[3] = m;
    return out;
}

TEST(Blend, EveryRoutineMatchesItsFormula) {
    // 8 values for each of source, destination and both alphas make 8^4 = 4096 = 64 x 64 pixels.
    const int values[] = {0, 1, 37, 127, 128, 200, 254, 255};
    const int opacities[] = {0, 1, 100, 128, 254};
    const uint32_t key = 0x00C8807F;  // r 200, g 128, b 127: some sources match it
    // Every combination of source, destination and both alphas as one image
    // of 64 x 64 pixels, so that wide loops are exercised as well as their tails.
    std::vector<Px> sources, destinations;
    for (int sv : values)
        for (int dv : values)
            for (int av : values)
                for (int gv : values) {
                    // Rows with sv 127 take the key's blue, green and red bytes, so key mode meets
                    // matching pixels at every alpha.
                    sources.push_back(sv == 127 ? Px{127, 128, 200, av}
                                                : Px{sv, 255 - sv, (sv * 7) & 255, av});
                    destinations.push_back(Px{dv, (dv + 64) & 255, 255 - dv, gv});
                }
    const int side = 64, pixels = side * side;
    ASSERT_EQ(sources.size(), size_t(pixels));
    // 2 targets x 5 modes x 2 sources x 2 fullness flags = 40 routines, each of which must exist.
    for (int target = 0; target < 2; ++target)
        for (int mode = 0; mode < 5; ++mode)
            for (int source = 0; source < 2; ++source)
                for (int full = 0; full < 2; ++full) {
                    TBlendRoutine routine =
                        GetBlendRoutine(EBlendTarget(target), mode, EBlendSource(source), full != 0);
                    ASSERT_NE(routine, nullptr);
                    // Full routines run only at 255; partial ones at each listed opacity,
                    // including 0 but not 255.
                    for (int o : full ? std::vector<int>{255}
                                      : std::vector<int>(std::begin(opacities), std::end(opacities))) {
                        // Both buffers are refilled for each run because the routine overwrites
                        // dst in place.
                        std::vector<uint8_t> src(size_t(pixels) * 4), dst(size_t(pixels) * 4);
                        for (int i = 0; i < pixels; ++i)
                            for (int c = 0; c < 4; ++c) {
                                src[size_t(i) * 4 + c] = uint8_t(sources[size_t(i)][c]);
                                dst[size_t(i) * 4 + c] = uint8_t(destinations[size_t(i)][c]);
                            }
                        SBlendArgs args;
                        args.dst = dst.data();
                        args.src = src.data();
                        // Each row's last three pixels lie outside the width and must come back
                        // unchanged.
                        args.width = side - 3;  // rows whose length is not a multiple of four
                        args.height = side;
                        args.dstPitch = args.srcPitch = side * 4;
                        args.opacity = o;
                        args.colorKey = key;
                        routine(args);
                        // Reports stop after five mismatches per run.
                        int failures = 0;
                        for (int i = 0; i < pixels; ++i) {
                            const Px& sp = sources[size_t(i)];
                            const Px& dp = destinations[size_t(i)];
                            const bool inside = i % side < side - 3;
                            const Px want =
                                inside ? Expected(target, mode, source, full != 0, sp, dp, o, key) : dp;
                            for (int c = 0; c < 4; ++c)
                                if (dst[size_t(i) * 4 + c] != want[c] && failures++ < 5)
                                    ADD_FAILURE()
                                        << "target " << target << " mode " << mode << " source " << source
                                        << " o " << o << " s " << sp[c] << " d " << dp[c] << " a " << sp[3]
                                        << " g " << dp[3] << " byte " << c << ": got "
                                        << int(dst[size_t(i) * 4 + c]) << " want " << want[c];
                        }
                    }
                }
}

TEST(Blend, UnknownModeHasNoRoutine) {
    EXPECT_EQ(GetBlendRoutine(BLEND_TARGET_OPAQUE, 5, BLEND_SOURCE_OPAQUE, true), nullptr);
    EXPECT_EQ(GetBlendRoutine(BLEND_TARGET_ALPHA, -1, BLEND_SOURCE_ALPHA, false), nullptr);
}

TEST(Blend, HandCheckedPixels) {
    // Pixels are written as 0xAARRGGBB words, which on a little-endian machine give the b, g, r, a
    // byte order of Px.
    struct Case {
        int target, mode, source, o;
        uint32_t src, dst, want;
    } cases[] = {
        // Half opacity add over the back buffer adds (128 * s) >> 8, capped.
        {0, 1, 0, 128, 0xFF2080F0, 0x00101010, 0x00205088},
        {0, 1, 0, 128, 0xFFFFFFFF, 0x00F0F0F0, 0x00FFFFFF},
        // Opaque copy takes the fourth byte too; other opaque-target routines keep it.
        {0, 0, 0, 255, 0x11223344, 0xAA000000, 0x11223344},
        {0, 0, 1, 255, 0x80FF0000, 0xAA0000FF, 0xAA7F007F},
        // Transparent source pixels leave the target alone.
        {0, 0, 1, 128, 0x00FFFFFF, 0x00102030, 0x00102030},
        {1, 0, 1, 200, 0x00FFFFFF, 0xFF102030, 0xFF102030},
        // Multiply by white loses one step: (255 * d) >> 8.
        {0, 2, 0, 255, 0xFFFFFFFF, 0x00405060, 0x003F4F5F},
        // Normal onto a transparent alpha target gives the source itself.
        {1, 0, 1, 255, 0xFF336699, 0x00000000, 0xFF336699},
        // Colour key: the key colour is skipped whatever its alpha byte.
        {0, 3, 0, 255, 0x00123456, 0x00ABCDEF, 0x00ABCDEF},
        {0, 3, 0, 255, 0x00123457, 0x00ABCDEF, 0x00123457},
    };
    for (const Case& c : cases) {
        uint32_t src = c.src, dst = c.dst;
        SBlendArgs args;
        args.dst = reinterpret_cast<uint8_t*>(&dst);
        args.src = reinterpret_cast<const uint8_t*>(&src);
        args.width = args.height = 1;
        args.dstPitch = args.srcPitch = 4;
        args.opacity = c.o;
        args.colorKey = 0x123456;
        // The full routine is picked exactly when the opacity is 255.
        GetBlendRoutine(EBlendTarget(c.target), c.mode, EBlendSource(c.source), c.o == 255)(args);
        EXPECT_EQ(dst, c.want) << std::hex << "src " << c.src << " dst " << c.dst << " mode " << c.mode;
    }
}

TEST(Blend, RoutinesWalkRowsWithTheirPitches) {
    // A 2x2 copy out of a 3-wide source into a 4-wide target.
    uint32_t src[6] = {1, 2, 3, 4, 5, 6};
    uint32_t dst[8] = {};
    // Pitches are in bytes: 12 is three pixels a row and 16 four; both pointers start one pixel
    // in.
    SBlendArgs args;
    args.dst = reinterpret_cast<uint8_t*>(dst + 1);
    args.dstPitch = 16;
    args.src = reinterpret_cast<const uint8_t*>(src + 1);
    args.srcPitch = 12;
    args.width = args.height = 2;
    GetBlendRoutine(BLEND_TARGET_OPAQUE, 0, BLEND_SOURCE_OPAQUE, true)(args);
    // Source pixels 2, 3 and 5, 6 land in target words 1, 2 and 5, 6; everything else stays 0.
    const uint32_t want[8] = {0, 2, 3, 0, 0, 5, 6, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], want[i]) << i;
}

}  // namespace
}  // namespace velmora
