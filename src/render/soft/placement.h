// Resampling an image into a placed image through a 16.16 fixed-point
// inverse mapping: output pixel (px, py) reads the source at
// (u + px * du_dx + py * du_dy, v + px * dv_dx + py * dv_dy), nearest or
// bilinear, with an optional 8-bit mask multiplied into the alpha. The
// per-pixel loop is the reference; the fast paths (row spans without bounds
// tests, SSE2 and AVX2 blends) give the same bytes.
#pragma once

#include <cstdint>

#include "display/geometry.h"
#include "graphics/surface.h"

namespace velmora {

struct SPlacement {
    const ISurface* image = nullptr;
    // An 8-bit mask of the image's size (a four-byte image only), or none.
    const ISurface* mask = nullptr;
    // The source pixels that may be read; others count as outside (zero).
    TRectI bounds;
    // An image without alpha is opaque under its mask: its fourth bytes are
    // whatever the image was filled or drawn with, not an alpha.
    bool opaque = false;
    bool bilinear = false;
    // The source position of output pixel (0, 0) and the steps, 16.16.
    int64_t u = 0, v = 0;
    int du_dx = 0, dv_dx = 0, du_dy = 0, dv_dy = 0;
};

enum EPlacementPath {
    PLACEMENT_SCALAR = 0,  // the per-pixel reference loop
    PLACEMENT_SPANS = 1,   // row spans, plain C++ blends
    PLACEMENT_SSE2 = 2,
    PLACEMENT_AVX2 = 3,
};

// Whether this build and processor can run a path.
bool PlacementPathSupported(EPlacementPath path);
// The fastest supported path.
EPlacementPath BestPlacementPath();

// Fills out, which has the image's size of pixel and the output's size.
void PlacePixels(const SPlacement& placement, ISurface& out, EPlacementPath path = BestPlacementPath());

}  // namespace velmora
