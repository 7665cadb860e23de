// Turned and scaled placements in the software renderer against pixman's
// bilinear affine composite of the same image and transform: a 1280 x 720
// background and a 600 x 800 character with alpha, rotated, enlarged and
// shrunk on a 1280 x 720 screen. Each iteration places the image both ways
// and the benchmark reports output megapixels a second for each and the
// ratio (ours / pixman's); the background is also placed through each path
// of PlacePixels alone (the per-pixel reference, row spans, SSE2, AVX2).
// Built without pixman it reports ours alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "graphics/surface.h"
#include "render/soft/gdi_renderer.h"
#include "render/soft/layer.h"
#include "render/soft/placement.h"

#ifdef VELMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace velmora {
namespace {

constexpr int kScreenW = 1280, kScreenH = 720;

struct SImageKind {
    const char* name;
    int width, height;
    bool character;  // a figure on transparent ground, else a full background
};
constexpr SImageKind kImages[] = {{"background 1280x720", 1280, 720, false},
                                  {"character 600x800", 600, 800, true}};

struct STransform {
    const char* name;
    float rotate, scale;
};
constexpr STransform kTransforms[] = {
    {"rotate 30", 30, 1.0f}, {"scale 1.5", 0, 1.5f}, {"scale 0.7 rotate 20", 20, 0.7f}};

// Smooth areas, edges and noise; a character has an opaque figure with a
// soft edge on transparent ground.
std::shared_ptr<CSurface> Picture(const SImageKind& kind) {
    auto s = std::make_shared<CSurface>();
    s->Create(kind.width, kind.height, ISurface::PIXEL_BITS_32, 0);
    std::mt19937 random(7);
    for (int y = 0; y < kind.height; ++y) {
        uint8_t* row = s->Line(y);
        for (int x = 0; x < kind.width; ++x) {
            uint8_t* px = row + x * 4;
            const int noise = int(random() % 16);
            px[0] = uint8_t((x / 5 + noise) & 255);
            px[1] = uint8_t((y / 3 + ((x / 64 + y / 64) % 2) * 60 + noise) & 255);
            px[2] = uint8_t(((x + y) / 8 + noise) & 255);
            if (kind.character) {
                const float dx = (x - kind.width / 2.0f) / (kind.width * 0.4f),
                            dy = (y - kind.height / 2.0f) / (kind.height * 0.45f);
                const float d = dx * dx + dy * dy;
                px[3] = uint8_t(std::clamp((1.0f - d) * 2550.0f, 0.0f, 255.0f));
                // Premultiplied-looking colours keep the bytes plausible for pixman.
                for (int c = 0; c < 3; ++c) px[c] = uint8_t(px[c] * px[3] / 255);
            } else {
                px[3] = 255;
            }
        }
    }
    return s;
}

// args: image kind, transform, path (-1: the layer's PlaceImage, else
// PlacePixels with that EPlacementPath over the layer's mapping).
void Placement(benchmark::State& state) {
    const SImageKind& kind = kImages[state.range(0)];
    const STransform& transform = kTransforms[state.range(1)];
    const int path = int(state.range(2));
    if (path >= 0 && !PlacementPathSupported(EPlacementPath(path))) {
        state.SkipWithError("path not supported here");
        return;
    }
    auto renderer = std::make_shared<CGdiRenderer>();
    renderer->InitializeSize(kScreenW, kScreenH);
    std::shared_ptr<CSurface> image = Picture(kind);
    auto layer = std::dynamic_pointer_cast<CLayer>(renderer->CreateLayer());
    layer->SetSurface(image);
    layer->SetLeft(float(kScreenW - kind.width) / 2);
    layer->SetTop(float(kScreenH - kind.height) / 2);
    layer->SetAnchorX(float(kind.width) / 2);
    layer->SetAnchorY(float(kind.height) / 2);
    layer->SetRotate(transform.rotate);
    layer->SetXScale(transform.scale);
    layer->SetYScale(transform.scale);
    layer->Draw(CMatrix2D(), 1);  // computes the world matrix and the placement
    if (!layer->PlacedImage()) {
        state.SkipWithError("nothing placed");
        return;
    }
    const TRectI dest = layer->DestinationRect();
    const int outW = dest.width, outH = dest.height;
    const double pixels = double(outW) * outH;
    // The same mapping as the layer's, from the output's corner.
    const CMatrix2D& inverse = layer->InverseMatrix();
    SPlacement placement;
    placement.image = image.get();
    placement.bounds = TRectI(0, 0, image->Width(), image->Height());
    placement.bilinear = true;
    placement.du_dx = int(inverse.m11 * 65536.0f);
    placement.dv_dx = int(inverse.m21 * 65536.0f);
    placement.du_dy = int(inverse.m12 * 65536.0f);
    placement.dv_dy = int(inverse.m22 * 65536.0f);
    const TPointF origin = inverse.Map(float(dest.left), float(dest.top));
    placement.u = int64_t(origin.x * 65536.0f);
    placement.v = int64_t(origin.y * 65536.0f);
    CSurface out;
    out.Create(outW, outH, image->PixelBits(), 0);

#ifdef VELMORA_HAVE_PIXMAN
    // pixman maps destination pixel centres to source points whose pixel
    // centres lie at +0.5; ours maps destination pixel corners to source
    // pixel corners. The same inverse matrix, shifted by half a pixel.
    const CMatrix2D& inv = layer->InverseMatrix();
    const double ox = dest.left - 0.5, oy = dest.top - 0.5;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(inv.m11);
    t.matrix[0][1] = pixman_double_to_fixed(inv.m12);
    t.matrix[0][2] = pixman_double_to_fixed(inv.m11 * ox + inv.m12 * oy + inv.tx + 0.5);
    t.matrix[1][0] = pixman_double_to_fixed(inv.m21);
    t.matrix[1][1] = pixman_double_to_fixed(inv.m22);
    t.matrix[1][2] = pixman_double_to_fixed(inv.m21 * ox + inv.m22 * oy + inv.ty + 0.5);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, image->Width(), image->Height(),
                                 reinterpret_cast<uint32_t*>(image->Line(0)), image->Pitch());
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, outW, outH, nullptr, outW * 4);
#endif

    using Clock = std::chrono::steady_clock;
    double ours = 0, fastestOurs = 1e9;
    [[maybe_unused]] double theirs = 0, fastestTheirs = 1e9;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (path < 0) {
            layer->PlaceImage(layer->WorldMatrix(), DIRTY_CONTENT, true);
            benchmark::DoNotOptimize(layer->PlacedImage().get());
        } else {
            PlacePixels(placement, out, EPlacementPath(path));
            benchmark::DoNotOptimize(out.Line(0));
        }
        const auto t1 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        fastestOurs = std::min(fastestOurs, o);
#ifdef VELMORA_HAVE_PIXMAN
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, outW, outH);
        benchmark::DoNotOptimize(pixman_image_get_data(dst));
        const double p = std::chrono::duration<double>(Clock::now() - t1).count();
        theirs += p;
        fastestTheirs = std::min(fastestTheirs, p);
#endif
    }
    const double n = double(state.iterations());
    state.counters["ours_Mpix_s"] = n * pixels / ours / 1e6;
#ifdef VELMORA_HAVE_PIXMAN
    state.counters["pixman_Mpix_s"] = n * pixels / theirs / 1e6;
    // Our pixel rate as a share of pixman's (goal: >= 0.8), over all
    // iterations and between the fastest of each (which a busy machine
    // disturbs least).
    state.counters["ratio"] = theirs / ours;
    state.counters["ratio_fastest"] = fastestTheirs / fastestOurs;
    pixman_image_unref(dst);
    pixman_image_unref(src);
#endif
    static const char* paths[] = {"scalar", "spans", "SSE2", "AVX2"};
    state.SetLabel(std::string(kind.name) + ", " + transform.name + ", " + std::to_string(outW) + "x" +
                   std::to_string(outH) + " out, " + (path < 0 ? "layer" : paths[path]));
}
BENCHMARK(Placement)->ArgsProduct({{0, 1}, {0, 1, 2}, {-1}})->Unit(benchmark::kMillisecond);
// Each path of PlacePixels alone on the background.
BENCHMARK(Placement)
    ->ArgsProduct({{0}, {0, 1, 2}, {PLACEMENT_SCALAR, PLACEMENT_SPANS, PLACEMENT_SSE2, PLACEMENT_AVX2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
