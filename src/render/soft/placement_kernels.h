// The inner loops of a placement (placement.h): one row span whose source
// pixels, and their right and lower neighbours when bilinear, all lie inside
// the bounds, so that no pixel is tested.
#pragma once

#include <cstdint>

namespace velmora {

struct SSpan {
    const uint8_t* const* rows = nullptr;  // rows[y]: source row y
    int64_t u = 0, v = 0;                  // 16.16 source position of the first pixel
    int du = 0, dv = 0;                    // steps per output pixel
    int count = 0;
    uint8_t* out = nullptr;
};
using TSpanKernel = void (*)(const SSpan& span);

// Bilinear weights of the four neighbours from the fractions (0..255) of
// the source position. Each is at least 1; a channel sums the four products,
// each shifted down on its own, which never exceeds 255.
struct SWeights {
    int w00, w10, w01, w11;
};
inline SWeights BilinearWeights(int fx, int fy) {
    return {(((256 - fy) * (255 - fx)) >> 8) + 1, (((256 - fy) * fx) >> 8) + 1,
            (((fy + 1) * (255 - fx)) >> 8) + 1, ((fx * (fy + 1)) >> 8) + 1};
}
inline SWeights BilinearWeightsAt(int64_t u, int64_t v) {
    return BilinearWeights(static_cast<int>((u >> 8) & 255), static_cast<int>((v >> 8) & 255));
}
// One channel from the pixel at r0 and its right neighbour r0[bpp], and the
// same two of the next row at r1.
inline uint8_t BilinearChannel(const uint8_t* r0, const uint8_t* r1, int bpp, const SWeights& w) {
    return static_cast<uint8_t>(((r0[0] * w.w00) >> 8) + ((r0[bpp] * w.w10) >> 8) + ((r1[0] * w.w01) >> 8) +
                                ((r1[bpp] * w.w11) >> 8));
}

// Four-byte pixels, bilinear: plain C++, SSE2 (four pixels a step) and AVX2
// (eight). The SIMD ones exist on x86-64 only; PlacementPathSupported says
// whether they may run.
void BilinearSpan4(const SSpan& span);
void BilinearSpan4Sse2(const SSpan& span);
void BilinearSpan4Avx2(const SSpan& span);

}  // namespace velmora
