// The fast placement paths (row spans, SSE2, AVX2) against the per-pixel
// reference loop, byte for byte, over turned, scaled, mirrored and clipped
// placements of random images with and without masks.
#include "render/soft/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::shared_ptr<CSurface> RandomSurface(int w, int h, ISurface::PIXEL_BITS bits, std::mt19937& random,
                                        bool white = false) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, bits, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * s->BytesPerPixel(); ++x) s->Line(y)[x] = white ? 255 : uint8_t(random());
    return s;
}

// A forward transform of the image about its centre: rotation, scales (a
// negative one mirrors) and a shift, the way a layer's world matrix turns it.
struct STransform {
    const char* name;
    double degrees, sx, sy, dx, dy;
};

const STransform kTransforms[] = {
    {"identity", 0, 1, 1, 0, 0},
    {"sub-pixel shift", 0, 1, 1, 0.3, -0.7},
    {"rotate 30", 30, 1, 1, 0, 0},
    {"rotate -75 shifted", -75, 1, 1, 0.41, 0.13},
    {"rotate 90", 90, 1, 1, 0, 0},
    {"rotate 180", 180, 1, 1, 0.5, 0.5},
    {"scale 1.5", 0, 1.5, 1.5, 0, 0},
    {"scale 3 by 2", 0, 3, 2, 0.2, 0.6},
    {"scale 0.7 rotate 20", 20, 0.7, 0.7, 0, 0},
    {"scale 0.31", 0, 0.31, 0.31, 0.1, 0.1},
    {"scale 0.05", 0, 0.05, 0.05, 0, 0},
    {"wide and flat", 10, 2.5, 0.4, 0, 0},
    {"mirrored", 0, -1, 1, 0, 0},
    {"mirrored and turned", 33, -1.2, 0.9, 0.25, 0},
    {"upside down", 0, 1, -1.3, 0, 0.5},
    {"nearly unturned", 0.2, 1, 1, 0, 0},
};

// The placement of the transform's output box (with a margin of outside
// pixels) over the image, the way the layer derives it.
SPlacement MakePlacement(const ISurface& image, const STransform& t, int& outW, int& outH) {
    const double a = t.degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double cx = image.Width() / 2.0, cy = image.Height() / 2.0;
    // Inverse of: translate(centre + shift) * rotate * scale * translate(-centre).
    const double i11 = c / t.sx, i12 = s / t.sx, i21 = -s / t.sy, i22 = c / t.sy;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (double x : {0.0, double(image.Width())})
        for (double y : {0.0, double(image.Height())}) {
            const double px = c * t.sx * (x - cx) - s * t.sy * (y - cy) + cx + t.dx;
            const double py = s * t.sx * (x - cx) + c * t.sy * (y - cy) + cy + t.dy;
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
    const double left = std::floor(minX) - 2, top = std::floor(minY) - 2;
    outW = int(std::ceil(maxX) - left) + 3;
    outH = int(std::ceil(maxY) - top) + 3;
    const double ox = left - cx - t.dx, oy = top - cy - t.dy;
    SPlacement p;
    p.image = &image;
    p.bounds = TRectI(0, 0, image.Width(), image.Height());
    p.bilinear = true;
    p.du_dx = int(i11 * 65536);
    p.du_dy = int(i12 * 65536);
    p.dv_dx = int(i21 * 65536);
    p.dv_dy = int(i22 * 65536);
    p.u = int64_t((i11 * ox + i12 * oy + cx) * 65536);
    p.v = int64_t((i21 * ox + i22 * oy + cy) * 65536);
    return p;
}

std::vector<EPlacementPath> FastPaths() {
    std::vector<EPlacementPath> paths;
    for (EPlacementPath p : {PLACEMENT_SPANS, PLACEMENT_SSE2, PLACEMENT_AVX2})
        if (PlacementPathSupported(p)) paths.push_back(p);
    return paths;
}

// Places p with the reference and with every fast path and reports the
// first byte that differs.
void ExpectSameAsReference(const SPlacement& p, int outW, int outH, const std::string& what) {
    CSurface expected;
    ASSERT_FALSE(expected.Create(outW, outH, p.image->PixelBits(), 0));
    PlacePixels(p, expected, PLACEMENT_SCALAR);
    for (EPlacementPath path : FastPaths()) {
        CSurface actual;
        ASSERT_FALSE(actual.Create(outW, outH, p.image->PixelBits(), 0));
        // Garbage first: every byte must be written.
        for (int y = 0; y < outH; ++y) std::memset(actual.Line(y), 0xA5, size_t(actual.Pitch()));
        PlacePixels(p, actual, path);
        for (int y = 0; y < outH; ++y) {
            const uint8_t* e = expected.ReadLine(y);
            const uint8_t* a = actual.ReadLine(y);
            for (int i = 0; i < expected.Pitch(); ++i)
                if (e[i] != a[i]) {
                    ADD_FAILURE() << what << ", path " << path << ": byte " << i << " of row " << y << " is "
                                  << int(a[i]) << ", the reference has " << int(e[i]);
                    return;
                }
        }
    }
}

TEST(PlacementTest, FastPathsEqualTheReferenceOverATableOfTransforms) {
    std::mt19937 random(11);
    struct SImage {
        int w, h;
        ISurface::PIXEL_BITS bits;
        bool white;  // every byte 255: the largest sums
    };
    const SImage images[] = {
        {37, 23, ISurface::PIXEL_BITS_32, false}, {64, 41, ISurface::PIXEL_BITS_24, false},
        {29, 30, ISurface::PIXEL_BITS_8, false},  {33, 17, ISurface::PIXEL_BITS_32, true},
        {1, 1, ISurface::PIXEL_BITS_32, false},   {2, 9, ISurface::PIXEL_BITS_24, false},
        {13, 1, ISurface::PIXEL_BITS_8, false}};
    for (const SImage& im : images) {
        auto image = RandomSurface(im.w, im.h, im.bits, random, im.white);
        auto mask = RandomSurface(im.w, im.h, ISurface::PIXEL_BITS_8, random);
        for (const STransform& t : kTransforms)
            for (int variant = 0; variant < 8; ++variant) {
                const bool bilinear = variant & 1, masked = variant & 2, clipped = variant & 4;
                if (masked && im.bits == ISurface::PIXEL_BITS_8) continue;
                int outW, outH;
                SPlacement p = MakePlacement(*image, t, outW, outH);
                p.bilinear = bilinear;
                p.opaque = im.bits == ISurface::PIXEL_BITS_24;
                if (masked) p.mask = mask.get();
                // A clip rectangle inside the image.
                if (clipped)
                    p.bounds =
                        TRectI::FromEdges(im.w / 4, im.h / 3, im.w - 1 - im.w / 5, im.h - 1 - im.h / 6);
                ExpectSameAsReference(p, outW, outH,
                                      std::to_string(im.w) + "x" + std::to_string(im.h) + " bits " +
                                          std::to_string(im.bits) + ", " + t.name +
                                          (bilinear ? ", bilinear" : "") + (masked ? ", masked" : "") +
                                          (clipped ? ", clipped" : ""));
            }
    }
}

TEST(PlacementTest, FastPathsEqualTheReferenceOverRandomSteps) {
    // Steps and starts of every sign and size, starts well outside the
    // image, and long rows, which cross the eight-pixel blocks at every offset.
    std::mt19937 random(5);
    auto image = RandomSurface(45, 31, ISurface::PIXEL_BITS_32, random);
    auto opaqueImage = RandomSurface(45, 31, ISurface::PIXEL_BITS_24, random);
    auto mask = RandomSurface(45, 31, ISurface::PIXEL_BITS_8, random);
    std::uniform_int_distribution<int> step(-3 * 65536, 3 * 65536), start(-20 * 65536, 65 * 65536);
    for (int n = 0; n < 300; ++n) {
        SPlacement p;
        p.image = n % 3 == 0 ? opaqueImage.get() : image.get();
        p.opaque = n % 3 == 0;
        p.mask = n % 4 == 1 ? mask.get() : nullptr;
        p.bilinear = n % 5 != 0;
        p.bounds = n % 7 == 0 ? TRectI(3, 2, 30, 20) : TRectI(0, 0, 45, 31);
        p.u = start(random);
        p.v = start(random);
        p.du_dx = step(random);
        p.dv_dx = n % 6 == 0 ? 0 : step(random) / 4;
        p.du_dy = step(random) / 4;
        p.dv_dy = step(random);
        ExpectSameAsReference(p, 1 + int(random() % 90), 1 + int(random() % 40),
                              "random case " + std::to_string(n));
    }
}

TEST(PlacementTest, AMaskOfAnotherSizeIsNotRead) {
    // The image was replaced under its mask: the mask is left out rather than
    // read past its end.
    std::mt19937 random(3);
    auto image = RandomSurface(20, 20, ISurface::PIXEL_BITS_32, random);
    auto small = RandomSurface(4, 4, ISurface::PIXEL_BITS_8, random);
    int outW, outH;
    SPlacement p = MakePlacement(*image, kTransforms[2], outW, outH);
    SPlacement unmasked = p;
    p.mask = small.get();
    for (EPlacementPath path : {PLACEMENT_SCALAR, BestPlacementPath()}) {
        CSurface a, b;
        ASSERT_FALSE(a.Create(outW, outH, ISurface::PIXEL_BITS_32, 0));
        ASSERT_FALSE(b.Create(outW, outH, ISurface::PIXEL_BITS_32, 0));
        PlacePixels(p, a, path);
        PlacePixels(unmasked, b, path);
        for (int y = 0; y < outH; ++y)
            ASSERT_EQ(std::memcmp(a.ReadLine(y), b.ReadLine(y), size_t(a.Pitch())), 0);
    }
}

}  // namespace
}  // namespace velmora
