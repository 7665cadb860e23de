// The bilinear blend of four-byte pixels with SSE2 and AVX2. Each channel is
// the sum of four products of a byte and a weight (at most 255 * 256, which
// fits an unsigned 16-bit lane), each shifted down on its own as the plain
// loop does; the sum never exceeds 255, so packing with saturation keeps it.
#include "render/soft/placement_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstring>

namespace velmora {

namespace {

// The four weights of one pixel, then its colour in the low four bytes.
inline __m128i BlendPixel(const uint8_t* r0, const uint8_t* r1, int64_t u, int64_t v) {
    const SWeights w = BilinearWeightsAt(u, v);
    __m128i k = _mm_cvtsi64_si128(int64_t(w.w00) | int64_t(w.w10) << 16 | int64_t(w.w01) << 32 |
                                  int64_t(w.w11) << 48);
    k = _mm_unpacklo_epi16(k, k);                     // w00 w00 w10 w10 w01 w01 w11 w11
    const __m128i top = _mm_unpacklo_epi32(k, k);     // w00 x 4, w10 x 4
    const __m128i bottom = _mm_unpackhi_epi32(k, k);  // w01 x 4, w11 x 4
    const __m128i zero = _mm_setzero_si128();
    const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)), zero);
    const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)), zero);
    __m128i sum = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(p0, top), 8),
                                _mm_srli_epi16(_mm_mullo_epi16(p1, bottom), 8));
    sum = _mm_add_epi16(sum, _mm_unpackhi_epi64(sum, sum));  // left neighbour + right neighbour
    return _mm_packus_epi16(sum, sum);
}

// One pixel a step: the last few of a span.
inline void PixelByPixel(const uint8_t* const* rows, int64_t u, int64_t v, int du, int dv, int count,
                         uint8_t* out) {
    for (int i = 0; i < count; ++i, u += du, v += dv, out += 4) {
        const int64_t x = u >> 16, y = v >> 16;
        const int pixel = _mm_cvtsi128_si32(BlendPixel(rows[y] + x * 4, rows[y + 1] + x * 4, u, v));
        std::memcpy(out, &pixel, 4);
    }
}

// Four pixels a step, the way the AVX2 loop below does eight: the weights
// of the four at once, spread per pixel by unpacking.
template <bool kTurned>
void BilinearSse2(const SSpan& s) {
    if (s.count <= 0) return;
    const __m128i c255 = _mm_set1_epi32(0xFF), c256 = _mm_set1_epi16(256), c1 = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    // The positions of lanes past the span may wrap; they are never used.
    const uint32_t u0 = uint32_t(s.u), v0 = uint32_t(s.v), du = uint32_t(s.du), dv = uint32_t(s.dv);
    __m128i uu = _mm_setr_epi32(int32_t(u0), int32_t(u0 + du), int32_t(u0 + 2 * du), int32_t(u0 + 3 * du));
    __m128i vv = _mm_setr_epi32(int32_t(v0), int32_t(v0 + dv), int32_t(v0 + 2 * dv), int32_t(v0 + 3 * dv));
    const __m128i du4 = _mm_set1_epi32(int32_t(du * 4u)), dv4 = _mm_set1_epi32(int32_t(dv * 4u));

    const uint8_t* const* rows = s.rows;
    int64_t u = s.u, v = s.v;
    const uint8_t* row0 = rows[v >> 16];
    const uint8_t* row1 = rows[(v >> 16) + 1];
    uint8_t* out = s.out;
    int n = s.count;
    for (; n >= 4; n -= 4, out += 16) {
        const __m128i fx = _mm_and_si128(_mm_srli_epi32(uu, 8), c255);
        const __m128i cd = _mm_or_si128(_mm_xor_si128(fx, c255), _mm_slli_epi32(fx, 16));  // 255 - fx, fx
        const __m128i fy1 = _mm_and_si128(_mm_srli_epi32(vv, 8), c255);
        const __m128i fy = _mm_or_si128(fy1, _mm_slli_epi32(fy1, 16));
        const __m128i top =
            _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c256, fy), cd), 8), c1);
        const __m128i bottom =
            _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(fy, c1), cd), 8), c1);
        // w w w w of the left neighbour, then of the right one, per pixel.
        const __m128i t01 = _mm_unpacklo_epi16(top, top), t23 = _mm_unpackhi_epi16(top, top);
        const __m128i b01 = _mm_unpacklo_epi16(bottom, bottom), b23 = _mm_unpackhi_epi16(bottom, bottom);
        const __m128i wt[4] = {_mm_unpacklo_epi32(t01, t01), _mm_unpackhi_epi32(t01, t01),
                               _mm_unpacklo_epi32(t23, t23), _mm_unpackhi_epi32(t23, t23)};
        const __m128i wb[4] = {_mm_unpacklo_epi32(b01, b01), _mm_unpackhi_epi32(b01, b01),
                               _mm_unpacklo_epi32(b23, b23), _mm_unpackhi_epi32(b23, b23)};
        __m128i sum[4];
        for (int i = 0; i < 4; ++i) {
            const int64_t ui = u + int64_t(i) * s.du;
            if (kTurned) {
                const int64_t y = (v + int64_t(i) * s.dv) >> 16;
                row0 = rows[y];
                row1 = rows[y + 1];
            }
            const int64_t offset = (ui >> 16) * 4;
            const __m128i p0 =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + offset)), zero);
            const __m128i p1 =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + offset)), zero);
            sum[i] = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(p0, wt[i]), 8),
                                   _mm_srli_epi16(_mm_mullo_epi16(p1, wb[i]), 8));
        }
        // Left neighbour + right neighbour: pixels 0 1 and 2 3.
        const __m128i s01 =
            _mm_add_epi16(_mm_unpacklo_epi64(sum[0], sum[1]), _mm_unpackhi_epi64(sum[0], sum[1]));
        const __m128i s23 =
            _mm_add_epi16(_mm_unpacklo_epi64(sum[2], sum[3]), _mm_unpackhi_epi64(sum[2], sum[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(s01, s23));

        uu = _mm_add_epi32(uu, du4);
        vv = _mm_add_epi32(vv, dv4);
        u += int64_t(s.du) * 4;
        v += int64_t(s.dv) * 4;
    }
    PixelByPixel(rows, u, v, s.du, s.dv, n, out);
}

#define VELMORA_TARGET_AVX2 __attribute__((target("avx2")))

// Two 8-byte loads in one register: the pixel and its right neighbour at a
// and at b.
VELMORA_TARGET_AVX2 inline __m256i Pair(const uint8_t* a, const uint8_t* b) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i both =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(b)));
    return _mm256_cvtepu8_epi16(both);
}

// Eight pixels a step. The weights are computed for all eight at once in
// 32-bit lanes holding two 16-bit halves ((256 - fy) or (fy + 1) times
// (255 - fx) or fx), then spread per pixel over its four channels. Register
// k holds pixels k and k + 4 (one per 128-bit half), so that each spread is
// a shuffle within a half and the four sums pack into eight pixels in order.
template <bool kTurned>
VELMORA_TARGET_AVX2 void BilinearAvx2(const SSpan& s) {
    if (s.count <= 0) return;
    // Byte 1 of each 32-bit lane (the fraction of a 16.16 position) into
    // both of its 16-bit halves.
    const __m256i fraction = _mm256_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1, 1, -1,
                                              1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1);
    __m256i spread[4];
    for (int k = 0; k < 4; ++k) {
        alignas(32) int8_t pattern[32];
        for (int half = 0; half < 2; ++half)
            for (int j = 0; j < 8; ++j) {
                const int byte = 4 * k + (j < 4 ? 0 : 2);
                pattern[half * 16 + 2 * j] = int8_t(byte);
                pattern[half * 16 + 2 * j + 1] = int8_t(byte + 1);
            }
        spread[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pattern));
    }
    const __m256i c255 = _mm256_set1_epi32(0xFF), c256 = _mm256_set1_epi16(256), c1 = _mm256_set1_epi16(1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The positions of lanes past the span may wrap; they are never used.
    __m256i uu =
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(s.u)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(s.du)));
    __m256i vv =
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(s.v)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(s.dv)));
    const __m256i du8 = _mm256_set1_epi32(int32_t(uint32_t(s.du) * 8u)),
                  dv8 = _mm256_set1_epi32(int32_t(uint32_t(s.dv) * 8u));

    const uint8_t* const* rows = s.rows;
    int64_t u = s.u, v = s.v;
    const uint8_t* row0 = rows[v >> 16];
    const uint8_t* row1 = rows[(v >> 16) + 1];
    uint8_t* out = s.out;
    int n = s.count;
    for (; n >= 8; n -= 8, out += 32) {
        const __m256i cd = _mm256_xor_si256(_mm256_shuffle_epi8(uu, fraction), c255);  // 255 - fx, fx
        const __m256i fy = _mm256_shuffle_epi8(vv, fraction);
        const __m256i top =
            _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c256, fy), cd), 8), c1);
        const __m256i bottom =
            _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_add_epi16(fy, c1), cd), 8), c1);

        const uint8_t* p0[8];
        const uint8_t* p1[8];
        for (int i = 0; i < 8; ++i) {
            const int64_t ui = u + int64_t(i) * s.du;
            if (kTurned) {
                const int64_t y = (v + int64_t(i) * s.dv) >> 16;
                row0 = rows[y];
                row1 = rows[y + 1];
            }
            p0[i] = row0 + (ui >> 16) * 4;
            p1[i] = row1 + (ui >> 16) * 4;
        }
        __m256i sum[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i a = _mm256_srli_epi16(
                _mm256_mullo_epi16(Pair(p0[k], p0[k + 4]), _mm256_shuffle_epi8(top, spread[k])), 8);
            const __m256i b = _mm256_srli_epi16(
                _mm256_mullo_epi16(Pair(p1[k], p1[k + 4]), _mm256_shuffle_epi8(bottom, spread[k])), 8);
            sum[k] = _mm256_add_epi16(a, b);
        }
        // Left neighbour + right neighbour: pixels 0 1 | 4 5 and 2 3 | 6 7.
        const __m256i s01 =
            _mm256_add_epi16(_mm256_unpacklo_epi64(sum[0], sum[1]), _mm256_unpackhi_epi64(sum[0], sum[1]));
        const __m256i s23 =
            _mm256_add_epi16(_mm256_unpacklo_epi64(sum[2], sum[3]), _mm256_unpackhi_epi64(sum[2], sum[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(s01, s23));

        uu = _mm256_add_epi32(uu, du8);
        vv = _mm256_add_epi32(vv, dv8);
        u += int64_t(s.du) * 8;
        v += int64_t(s.dv) * 8;
    }
    // The SSE code that runs next (ours and the libraries') must not find
    // the upper halves in use: that slows it down several times.
    _mm256_zeroupper();
    SSpan rest = s;
    rest.u = u;
    rest.v = v;
    rest.count = n;
    rest.out = out;
    BilinearSse2<kTurned>(rest);
}

}  // namespace

void BilinearSpan4Sse2(const SSpan& s) {
    if (s.dv == 0)
        BilinearSse2<false>(s);
    else
        BilinearSse2<true>(s);
}

VELMORA_TARGET_AVX2 void BilinearSpan4Avx2(const SSpan& s) {
    if (s.dv == 0)
        BilinearAvx2<false>(s);
    else
        BilinearAvx2<true>(s);
}

}  // namespace velmora

#else

namespace velmora {

// Never chosen without x86-64 (PlacementPathSupported).
void BilinearSpan4Sse2(const SSpan& s) {
    BilinearSpan4(s);
}
void BilinearSpan4Avx2(const SSpan& s) {
    BilinearSpan4(s);
}

}  // namespace velmora

#endif
