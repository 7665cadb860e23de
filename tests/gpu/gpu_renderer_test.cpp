// The GPU renderer against the software renderer, which is exact to the
// integer formulas: the same layers drawn by both must agree within 2 per
// channel. Colour effects the software path lacks are checked against the
// effect's formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "gpu_fixture.h"
#include "render/gpu/gpu_layer.h"
#include "render/gpu/gpu_surface.h"
#include "render/soft/gdi_renderer.h"
#include "render/soft/layer.h"
#include "scenes.h"

namespace velmora {
namespace {

using scenes::Make;
using scenes::Rgb;
using test::CGpuFixture;

// Both renderers draw on a kW by kH screen, and every base and off-screen target has this size.
// The 32 by 20 test layer placed at 6,5 ends at 38,25, so the base shows all round it.
constexpr int kW = 48, kH = 32;

// Colour gradients with alpha running through 0, the middle and 255.
uint32_t ImagePixel(int x, int y) {
    // The alpha ramps along x and a little along y and is clamped to a byte. At y 0 it is 0 for x
    // up to 2, 96 at x 10 and 252 at x 23. Each row therefore holds fully clear, partial and
    // opaque pixels.
    const int a = std::clamp((x - 2) * 12 + y * 3, 0, 255);
    return uint32_t(a) << 24 | uint32_t(x * 10) << 16 | uint32_t(y * 15) << 8 | uint32_t(128 + x);
}
// The base alpha is 0 on row 0 and rises by 9 a row until it is capped at 255 from row 29. It only
// matters when DrawCase builds the base as 32-bit, that is, into an alpha target.
uint32_t BasePixel(int x, int y) {
    return uint32_t(std::min(255, y * 9)) << 24 | uint32_t(200 - x * 3) << 16 | uint32_t(60 + y * 4) << 8 |
           uint32_t(x * 5);
}

// One drawing case. mode is a LAYERMODE_ value, bits is the test image's layout and opacity is the
// layer alpha passed to SetAlpha.
struct SCase {
    int mode;
    ISurface::PIXEL_BITS bits;
    float opacity;
    bool opaqueImage = false;  // alpha bytes 255
};

// Draws a background (or base layer) and one test layer, and returns the
// pixels of the back buffer or, with alphaTarget, of an off-screen target.
std::vector<uint32_t> DrawCase(IGraphicsRenderer& r, const SCase& c, bool alphaTarget,
                               const std::function<void(ILayer&)>& extra = nullptr) {
    // Both renderers get the same calls in the same order, so their outputs can be compared pixel
    // by pixel.
    r.BeginFrame();
    r.Clear();
    std::shared_ptr<ISurface> target;
    if (alphaTarget) {
        target = r.CreateSurface();
        // Create returns nonzero on failure, and the case then gives an empty vector instead of
        // pixels.
        if (target->Create(kW, kH, ISurface::PIXEL_BITS_32, ISurface::FLAG_RENDER_TARGET)) return {};
        r.SetRenderTarget(target);
        r.SetClearPending(1);
    }
    auto base = r.CreateLayer();
    // The base is 32-bit only for an alpha target, where its alpha ramp takes part in the
    // compositing. Over the back buffer a 24-bit base is opaque.
    base->SetSurface(alphaTarget ? Make(kW, kH, ISurface::PIXEL_BITS_32, BasePixel)
                                 : Make(kW, kH, ISurface::PIXEL_BITS_24, BasePixel));
    base->Draw(CMatrix2D(), 1.0f);
    auto layer = r.CreateLayer();
    layer->SetLayerMode(c.mode);
    // For the colour-key mode the image is a checkerboard of 4 by 4 cells, with every other cell
    // in the key green. opaqueImage forces alpha 255 so a 32-bit image is drawn as opaque.
    layer->SetSurface(Make(32, 20, c.bits, [&](int x, int y) {
        if (c.mode == LAYERMODE_COLORKEY && (x / 4 + y / 4) % 2) return Rgb(0, 255, 0);
        return c.opaqueImage ? ImagePixel(x, y) | 0xFF000000u : ImagePixel(x, y);
    }));
    // The key is set in every case, and it matches the green cells drawn above.
    layer->SetColorKey(0x00FF00);
    // AlphaTargetFormulas and the colour-effect test both assume this 6,5 offset.
    layer->SetLeft(6);
    layer->SetTop(5);
    layer->SetAlpha(c.opacity);
    if (extra) extra(*layer);
    layer->Draw(CMatrix2D(), 1.0f);
    std::vector<uint32_t> pixels(kW * kH);
    if (alphaTarget) {
        r.SetRenderTarget(nullptr);
        // GPU render targets give no line pointers, as
        // ResetRecreatesTargetsEmptyAndRedrawsTheirLayers shows. They are read back with
        // ReadPixels, while software targets are copied row by row.
        if (auto* gpu = dynamic_cast<CGpuSurface*>(target.get())) {
            gpu->ReadPixels(reinterpret_cast<uint8_t*>(pixels.data()));
        } else {
            // Each pixel takes 4 bytes in these surfaces, 24-bit ones included, so a row is kW * 4
            // bytes.
            for (int y = 0; y < kH; ++y) std::memcpy(&pixels[y * kW], target->Line(y), kW * 4);
        }
    } else {
        // Capture gives a 24-bit surface whose rows are still 4 bytes a pixel, so the same row
        // copy serves.
        CSurface screen;
        r.Capture(screen);
        for (int y = 0; y < kH; ++y) std::memcpy(&pixels[y * kW], screen.Line(y), kW * 4);
    }
    // The frame is ended only after the pixels have been read.
    r.EndFrame();
    return pixels;
}

// Largest channel difference. On a target with alpha the colours are
// compared as they show (multiplied by their alpha): straight colour under a
// small alpha is coarse in 8 bits, and the software routines divide it out.
int Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool withAlpha, int* where) {
    // The result is the largest difference over all pixels in the alpha byte or any colour
    // channel, and where gets the index of the first pixel that reaches it. If every pixel
    // matches, where keeps the caller's value, so callers start it at 0.
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Without alpha both alphas count as 255. The alpha bytes are then ignored and the
        // channels are compared as they are.
        const int alphaA = withAlpha ? int(a[i] >> 24) : 255, alphaB = withAlpha ? int(b[i] >> 24) : 255;
        int d = std::abs(alphaA - alphaB);
        for (int c = 0; c < 24; c += 8) {
            // Example: two channels of 100 and 120 under alpha 10 become 3.92 and 4.71 once
            // multiplied, a difference of 0.78 that rounds to 1 rather than 20.
            const double ca = ((a[i] >> c) & 255) * alphaA / 255.0, cb = ((b[i] >> c) & 255) * alphaB / 255.0;
            d = std::max(d, int(std::lround(std::fabs(ca - cb))));
        }
        if (d > largest) {
            largest = d;
            *where = int(i);
        }
    }
    return largest;
}

// When the base SetUp skips for want of a display, no renderer is made. The software renderer gets
// the same size as the GPU one.
class GpuRenderer : public CGpuFixture {
protected:
    void SetUp() override {
        CGpuFixture::SetUp();
        if (IsSkipped()) return;
        MakeRenderer(kW, kH);
        software = std::make_shared<CGdiRenderer>();
        ASSERT_FALSE(software->InitializeSize(kW, kH));
    }
    std::shared_ptr<CGdiRenderer> software;
};

// The compositing formulas onto a target with alpha, in floating point, for
// the base and image of DrawCase.
std::vector<uint32_t> AlphaTargetFormulas(const SCase& c) {
    // Pixels outside the image keep the base pixel unchanged. Inside it, each pixel is the base
    // and the image combined by straight-alpha compositing in doubles.
    std::vector<uint32_t> out(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t base = BasePixel(x, y);
            out[y * kW + x] = base;
            const int ix = x - 6, iy = y - 5;
            if (ix < 0 || iy < 0 || ix >= 32 || iy >= 20) continue;
            const bool key = c.mode == LAYERMODE_COLORKEY && (ix / 4 + iy / 4) % 2;
            const uint32_t image = key ? Rgb(0, 255, 0) : ImagePixel(ix, iy);
            // A 24-bit image counts as opaque. In the colour-key mode the alpha is all or nothing
            // by key cell, and the layer opacity then scales it.
            double fa = c.bits == ISurface::PIXEL_BITS_24 ? 1.0 : (image >> 24) / 255.0;
            if (c.mode == LAYERMODE_COLORKEY) fa = key ? 0.0 : 1.0;
            fa *= c.opacity;
            // A is the alpha of the result. Example: a base alpha of 0.2 under an image alpha of
            // 0.5 gives 0.2 * 0.5 + 0.5 = 0.6.
            const double ba = (base >> 24) / 255.0, A = ba * (1 - fa) + fa;
            if (A <= 0) continue;
            uint32_t result = uint32_t(std::lround(A * 255)) << 24;
            for (int ch = 0; ch < 24; ch += 8) {
                const double f = ((image >> ch) & 255) / 255.0, b = ((base >> ch) & 255) / 255.0;
                // Modes other than add, screen and multiply take the image colour as it is. These
                // are the normal and colour-key cases.
                const double blend = c.mode == LAYERMODE_ADD        ? std::min(1.0, b + f)
                                     : c.mode == LAYERMODE_SCREEN   ? 1 - (1 - b) * (1 - f)
                                     : c.mode == LAYERMODE_MULTIPLY ? b * f
                                                                    : f;
                // The blend applies where both are present, and each colour alone where the other
                // is absent. Dividing by A below turns the sum back into straight colour. Example:
                // ba 1 and fa 0.5 in normal mode give half image and half base.
                const double rgb = blend * ba * fa + b * ba * (1 - fa) + f * fa * (1 - ba);
                result |= uint32_t(std::lround(std::min(1.0, rgb / A) * 255)) << ch;
            }
            out[y * kW + x] = result;
        }
    return out;
}

// Over the back buffer the GPU matches the software routines within 2. Into
// a target with alpha it follows the compositing formulas within 2; the
// software routines truncate at every 8-bit step there and may lie a few
// levels lower.
TEST_F(GpuRenderer, EveryLayerModeMatchesTheSoftwareRenderer) {
    // The loops make 40 cases: two targets, five modes, two layouts and two opacities. opaqueImage
    // stays false, so 32-bit images carry the alpha ramp.
    const ISurface::PIXEL_BITS layouts[] = {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_32};
    int largestFromSoftware[2] = {0, 0};
    for (bool alphaTarget : {false, true})
        for (int mode = 0; mode <= 4; ++mode)
            for (auto bits : layouts)
                for (float opacity : {1.0f, 0.5f}) {
                    const SCase c{mode, bits, opacity};
                    const auto soft = DrawCase(*software, c, alphaTarget);
                    const auto got = DrawCase(*renderer, c, alphaTarget);
                    ASSERT_EQ(got.size(), soft.size());
                    // Over the back buffer the software output is the reference. Into an alpha
                    // target the floating-point formulas are used, because the software output
                    // there may lie a few levels low.
                    const auto want = alphaTarget ? AlphaTargetFormulas(c) : soft;
                    int at = 0;
                    const int d = Difference(want, got, alphaTarget, &at);
                    EXPECT_LE(d, 2) << (alphaTarget ? "alpha target" : "back buffer") << ", mode " << mode
                                    << ", " << (bits == ISurface::PIXEL_BITS_24 ? "24" : "32")
                                    << "-bit, opacity " << opacity << ": at " << at % kW << "," << at / kW
                                    << " want " << std::hex << want[at] << " got " << got[at];
                    // The distance from the software output is also kept for each target kind. It
                    // is printed, and for alpha targets it is held within 8. The back buffer is
                    // already held within 2 by the check above.
                    int& largest = largestFromSoftware[alphaTarget];
                    largest = std::max(largest, Difference(soft, got, alphaTarget, &at));
                }
    std::printf(
        "largest difference from the software renderer: %d over the back buffer, %d into alpha targets\n",
        largestFromSoftware[0], largestFromSoftware[1]);
    EXPECT_LE(largestFromSoftware[1], 8);
}

TEST_F(GpuRenderer, MasksMatchTheSoftwareRenderer) {
    // A single 8-bit mask of the image's size serves every case.
    auto mask = Make(32, 20, ISurface::PIXEL_BITS_8, [](int x, int y) { return uint32_t(x * 8 + y); });
    struct {
        int vague, step;
    } const cases[] = {{-1, 0}, {0, 128}, {0, 0}, {32, 128}, {64, 200}};
    // Each vague and step pair is drawn onto both target kinds. It is drawn with an opaque 24-bit
    // image and with a half-transparent 32-bit one.
    for (bool alphaTarget : {false, true})
        for (const auto& m : cases) {
            auto withMask = [&](ILayer& layer) {
                layer.SetMaskSurface(mask);
                layer.SetMaskTransition(m.vague, m.step);
            };
            // A masked image shows its alpha times the mask.
            for (const SCase c : {SCase{LAYERMODE_NORMAL, ISurface::PIXEL_BITS_24, 1.0f, true},
                                  SCase{LAYERMODE_NORMAL, ISurface::PIXEL_BITS_32, 0.5f}}) {
                const auto want = DrawCase(*software, c, alphaTarget, withMask);
                const auto got = DrawCase(*renderer, c, alphaTarget, withMask);
                int at = 0;
                // The tolerance is 8 into targets because of the software's 8-bit truncation
                // there, and 2 over the back buffer.
                EXPECT_LE(Difference(want, got, alphaTarget, &at), alphaTarget ? 8 : 2)
                    << "vague " << m.vague << " step " << m.step << (alphaTarget ? " into a target" : "")
                    << " opacity " << c.opacity << " at " << at % kW << "," << at / kW << std::hex << " want "
                    << want[at] << " got " << got[at];
            }
        }
}

// Turned, scaled, mirrored, clipped and masked layers, and layers cut at the
// target's edges, place their image as the software renderer does: the same
// box, the same source position for each pixel and the same bilinear
// weights. Where the software copies (an opaque image at full opacity) the
// GPU picture is exact; elsewhere only the blending differs, within 2 over
// the back buffer and by the software's 8-bit truncation into alpha targets.
TEST_F(GpuRenderer, TransformedLayersSampleAsTheSoftwareRenderer) {
    auto mask = Make(32, 20, ISurface::PIXEL_BITS_8, [](int x, int y) { return uint32_t(x * 8 + y); });
    // The anchor at 16,10 is the middle of the 32 by 20 image, so each turn is about its centre.
    auto turn = [](float degrees) {
        return [degrees](ILayer& layer) {
            layer.SetAnchorX(16);
            layer.SetAnchorY(10);
            layer.SetRotate(degrees);
        };
    };
    const ISurface::PIXEL_BITS b24 = ISurface::PIXEL_BITS_24, b32 = ISurface::PIXEL_BITS_32;
    struct {
        const char* name;
        SCase c;
        std::function<void(ILayer&)> setup;
        bool copied;  // the software copies the placed pixels
    } const cases[] = {
        {"turned and widened",
         {LAYERMODE_NORMAL, b24, 1.0f, true},
         [&](ILayer& l) {
             turn(30)(l);
             l.SetXScale(1.5f);
         },
         true},
        {"mirrored both ways",
         {LAYERMODE_NORMAL, b24, 1.0f, true},
         [&](ILayer& l) {
             turn(0)(l);
             l.SetReverseX(true);
             l.SetReverseY(true);
         },
         true},
        {"shrunk",
         {LAYERMODE_NORMAL, b24, 1.0f, true},
         [](ILayer& l) {
             l.SetXScale(0.6f);
             l.SetYScale(0.7f);
         },
         true},
        {"clipped and turned",
         {LAYERMODE_NORMAL, b24, 1.0f, true},
         [&](ILayer& l) {
             turn(15)(l);
             l.SetClip(TRectF(4, 3, 20, 12));
         },
         true},
        {"turned past the left and top edges",
         {LAYERMODE_NORMAL, b24, 1.0f, true},
         [&](ILayer& l) {
             turn(-10)(l);
             // These negative fractional positions cut the turned image at both the left and the
             // top edge of the target.
             l.SetLeft(-12.3f);
             l.SetTop(-7.6f);
         },
         true},
        {"at a fractional position",
         {LAYERMODE_NORMAL, b24, 1.0f, true},
         [](ILayer& l) {
             l.SetLeft(6.6f);
             l.SetTop(4.4f);
         },
         true},
        {"with alpha, turned, half transparent", {LAYERMODE_NORMAL, b32, 0.5f}, turn(-20), false},
        {"masked in transition, turned",
         {LAYERMODE_NORMAL, b24, 1.0f, true},
         [&](ILayer& l) {
             turn(25)(l);
             l.SetMaskSurface(mask);
             l.SetMaskTransition(32, 128);
         },
         false},
        {"colour key, turned", {LAYERMODE_COLORKEY, b24, 1.0f}, turn(40), false},
        {"add, turned", {LAYERMODE_ADD, b32, 0.75f}, turn(10), false},
        {"screen, turned", {LAYERMODE_SCREEN, b24, 1.0f, true}, turn(-35), false},
    };
    for (bool alphaTarget : {false, true})
        for (const auto& e : cases) {
            const auto want = DrawCase(*software, e.c, alphaTarget, e.setup);
            const auto got = DrawCase(*renderer, e.c, alphaTarget, e.setup);
            ASSERT_EQ(got.size(), want.size());
            int at = 0;
            const int d = Difference(want, got, alphaTarget, &at);
            // Cases the software copies must match exactly. Blended cases follow the same
            // tolerances as the layer-mode and mask tests.
            const int allowed = e.copied ? 0 : alphaTarget ? 8 : 2;
            EXPECT_LE(d, allowed) << e.name << (alphaTarget ? " into a target" : "") << ": at " << at % kW
                                  << "," << at / kW << std::hex << " want " << want[at] << " got " << got[at];
        }
}

// A placed image is kept while the layer only moves (and was not cut), so
// a turned layer moved by a fraction of a pixel shows the same pixels one
// place over; a move that cuts it at an edge rebuilds it.
TEST_F(GpuRenderer, ATurnedLayerThatOnlyMovesKeepsItsPlacedPixels) {
    // The layer is made once and moved between frames, so any placed image it keeps carries from
    // one frame to the next.
    auto draw = [](IGraphicsRenderer& r) {
        auto base = r.CreateLayer();
        base->SetSurface(Make(kW, kH, ISurface::PIXEL_BITS_24, BasePixel));
        auto layer = r.CreateLayer();
        layer->SetSurface(Make(20, 12, ISurface::PIXEL_BITS_24, ImagePixel));
        layer->SetRotate(17);
        layer->SetLeft(14);
        layer->SetTop(6);
        std::vector<std::vector<uint32_t>> frames;
        // 14.3 and 15.6 are moves of less than and more than a pixel. -3.5 cuts the turned layer
        // at the left edge, and -3.2 moves it again while it is cut.
        for (float left : {14.0f, 14.3f, 15.6f, -3.5f, -3.2f}) {
            layer->SetLeft(left);
            r.BeginFrame();
            r.Clear();
            base->Draw(CMatrix2D(), 1.0f);
            layer->Draw(CMatrix2D(), 1.0f);
            CSurface screen;
            r.Capture(screen);
            std::vector<uint32_t> pixels(kW * kH);
            for (int y = 0; y < kH; ++y) std::memcpy(&pixels[y * kW], screen.Line(y), kW * 4);
            frames.push_back(std::move(pixels));
            r.EndFrame();
        }
        return frames;
    };
    const auto want = draw(*software), got = draw(*renderer);
    for (size_t frame = 0; frame < want.size(); ++frame) {
        int at = 0;
        // Every frame must equal the software's output exactly.
        EXPECT_EQ(Difference(want[frame], got[frame], false, &at), 0)
            << "frame " << frame << " at " << at % kW << "," << at / kW << std::hex << " want "
            << want[frame][at] << " got " << got[frame][at];
    }
}

TEST_F(GpuRenderer, NegativeGrayscaleAndColourMultiplyFollowTheFormulas) {
    struct {
        bool negative, gray;
        int multiply;
    } const cases[] = {{true, false, 0}, {false, true, 0}, {false, false, 0x8040FF}, {true, true, 0x80FF20}};
    // The expected colour applies the negative first, then the grey weights, then the per-channel
    // multiply. The order matters when the effects are combined.
    for (const auto& e : cases) {
        const auto got =
            DrawCase(*renderer, {LAYERMODE_NORMAL, ISurface::PIXEL_BITS_24, 1.0f}, false, [&](ILayer& layer) {
                layer.SetNegative(e.negative);
                layer.SetGrayscale(e.gray);
                layer.SetColorMultiply(e.multiply);
            });
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t p = ImagePixel(x, y);
                double rgb[3] = {((p >> 16) & 255) / 255.0, ((p >> 8) & 255) / 255.0, (p & 255) / 255.0};
                if (e.negative)
                    for (double& v : rgb) v = 1 - v;
                if (e.gray) {
                    const double g = 0.298912 * rgb[0] + 0.586611 * rgb[1] + 0.114478 * rgb[2];
                    rgb[0] = rgb[1] = rgb[2] = g;
                }
                if (e.multiply)
                    for (int i = 0; i < 3; ++i) rgb[i] *= ((e.multiply >> (16 - 8 * i)) & 255) / 255.0;
                const uint32_t q = got[(y + 5) * kW + x + 6];
                for (int i = 0; i < 3; ++i)
                    ASSERT_LE(std::abs(int((q >> (16 - 8 * i)) & 255) - int(std::lround(rgb[i] * 255))), 1)
                        << "negative " << e.negative << " gray " << e.gray << " multiply " << std::hex
                        << e.multiply << " at " << std::dec << x << "," << y;
            }
    }
}

// No Clear is called, so the base drawn into the frame is the "before" picture.
TEST_F(GpuRenderer, MultiplyAtOpacityZeroLeavesTheTargetUnchanged) {
    renderer->BeginFrame();
    auto base = renderer->CreateLayer();
    base->SetSurface(Make(kW, kH, ISurface::PIXEL_BITS_24, BasePixel));
    base->Draw(CMatrix2D(), 1.0f);
    auto before = Screen();
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(renderer->CreateLayer());
    ASSERT_TRUE(layer);
    layer->SetLayerMode(LAYERMODE_MULTIPLY);
    layer->SetSurface(Make(32, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(10, 20, 30); }));
    // The tree never draws at opacity 0; the pass itself must output 1.
    layer->OnDraw(CMatrix2D(), 0.0f, DIRTY_CONTENT);
    auto after = Screen();
    for (int y = 0; y < kH; ++y)
        ASSERT_EQ(std::memcmp(before->Line(y), after->Line(y), kW * 4), 0) << "row " << y;
}

TEST_F(GpuRenderer, PowerOfTwoTexturesSampleNoPadding) {
    MakeRenderer(320, 40, true);
    auto image = renderer->CreateSurface();
    // A width of 300 rounds up to a 512 texture and a height of 20 to 32. The tiny case shows 1
    // rounding up to 2 and 3 to 4.
    ASSERT_FALSE(image->Create(300, 20, ISurface::PIXEL_BITS_24, 0));
    EXPECT_EQ(image->TextureWidth(), 512);
    EXPECT_EQ(image->TextureHeight(), 32);
    auto tiny = renderer->CreateSurface();
    ASSERT_FALSE(tiny->Create(1, 3, ISurface::PIXEL_BITS_8, 0));
    EXPECT_EQ(tiny->TextureWidth(), 2);
    EXPECT_EQ(tiny->TextureHeight(), 4);
    // The pixels are written through Line between Lock and Unlock. Each pixel takes 4 bytes, as in
    // DrawCase.
    image->Lock();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint32_t v = Rgb(x % 256, y * 12, (x * 7) & 255);
            std::memcpy(image->Line(y) + x * 4, &v, 4);
        }
    image->Unlock();
    renderer->BeginFrame();
    renderer->Clear();
    auto layer = renderer->CreateLayer();
    layer->SetSurface(image);
    layer->Draw(CMatrix2D(), 1.0f);
    auto screen = Screen();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 320; ++x) {
            // Outside the 300 by 20 image the cleared screen must stay black, so none of the
            // texture padding may be sampled.
            const uint32_t want = x < 300 && y < 20 ? uint32_t(image->GetPixel(x, y)) & 0xFFFFFF : 0;
            ASSERT_EQ(uint32_t(screen->GetPixel(x, y)) & 0xFFFFFF, want) << x << "," << y;
        }
}

TEST_F(GpuRenderer, MasksOfAnotherSizeOrWithoutAlphaAreRefused) {
    auto layer = renderer->CreateLayer();
    layer->SetSurface(Make(32, 20, ISurface::PIXEL_BITS_24, ImagePixel));
    auto mask = Make(32, 20, ISurface::PIXEL_BITS_8, [](int x, int) { return uint32_t(x); });
    layer->SetMaskSurface(mask);
    EXPECT_EQ(layer->MaskSurface(), mask);
    // A mask of the wrong width and a 24-bit mask are both refused. Each time the earlier mask
    // stays set.
    layer->SetMaskSurface(Make(31, 20, ISurface::PIXEL_BITS_8, [](int, int) { return 0u; }));
    EXPECT_EQ(layer->MaskSurface(), mask);
    layer->SetMaskSurface(Make(32, 20, ISurface::PIXEL_BITS_24, [](int, int) { return 0u; }));
    EXPECT_EQ(layer->MaskSurface(), mask);
    // A 32-bit mask gives its alpha.
    auto alphaMask = Make(32, 20, ISurface::PIXEL_BITS_32, ImagePixel);
    layer->SetMaskSurface(alphaMask);
    EXPECT_EQ(layer->MaskSurface(), alphaMask);
    // A null mask clears the mask.
    layer->SetMaskSurface(nullptr);
    EXPECT_FALSE(layer->MaskSurface());
}

TEST_F(GpuRenderer, ColourKeyIsAppliedOncePerChange) {
    auto image = renderer->CreateSurface();
    ASSERT_FALSE(image->Create(4, 1, ISurface::PIXEL_BITS_24, 0));
    const uint32_t colours[4] = {Rgb(0, 255, 0), Rgb(200, 10, 10), Rgb(0, 255, 0), Rgb(10, 10, 200)};
    std::memcpy(image->Line(0), colours, sizeof colours);
    auto layer = renderer->CreateLayer();
    layer->SetLayerMode(LAYERMODE_COLORKEY);
    layer->SetSurface(image);
    layer->SetColorKey(0x00FF00);
    auto draw = [&] {
        renderer->BeginFrame();
        renderer->Clear();
        layer->Draw(CMatrix2D(), 1.0f);
        auto screen = Screen();
        std::vector<uint32_t> row(4);
        for (int x = 0; x < 4; ++x) row[x] = uint32_t(screen->GetPixel(x, 0)) & 0xFFFFFF;
        return row;
    };
    EXPECT_EQ(draw(), (std::vector<uint32_t>{0, 0xC80A0A, 0, 0x0A0AC8}));
    // Applying the key writes alpha 0 into the image's own keyed pixels and 255 into the others.
    EXPECT_EQ(uint32_t(image->GetPixel(0, 0)) >> 24, 0u);
    EXPECT_EQ(uint32_t(image->GetPixel(1, 0)) >> 24, 255u);
    // A pixel repainted in the key colour keeps its alpha until the key changes.
    const uint32_t green = 0xFF00FF00u;
    // This makes pixel 1 opaque green. The key is not applied again on the next draw, so the pixel
    // shows.
    std::memcpy(image->Line(0) + 4, &green, 4);
    EXPECT_EQ(draw(), (std::vector<uint32_t>{0, 0x00FF00, 0, 0x0A0AC8}));
    // Applying a new key makes pixel 3 transparent. Pixels 0 and 2, keyed before, show green
    // again.
    layer->SetColorKey(0x0A0AC8);
    EXPECT_EQ(draw(), (std::vector<uint32_t>{0x00FF00, 0x00FF00, 0x00FF00, 0}));
}

TEST_F(GpuRenderer, ResetRecreatesTargetsEmptyAndRedrawsTheirLayers) {
    auto target = renderer->CreateSurface();
    ASSERT_FALSE(target->Create(kW, kH, ISurface::PIXEL_BITS_32, ISurface::FLAG_RENDER_TARGET));
    // Fill writes a render target without locking it, and GetPixel still reads it back.
    target->Fill(0xFF336699u);
    EXPECT_EQ(uint32_t(target->GetPixel(3, 3)), 0xFF336699u);
    EXPECT_EQ(target->Line(0), nullptr);  // render targets are never locked
    auto layer = renderer->CreateLayer();
    layer->SetSurface(target);
    layer->Draw(CMatrix2D(), 1.0f);
    // Drawing the layer clears its content dirty flag. ResetDevice must set the flag again, so the
    // emptied target is drawn anew.
    EXPECT_EQ(layer->DirtyFlags() & DIRTY_CONTENT, 0);
    ASSERT_FALSE(renderer->ResetDevice());
    EXPECT_EQ(uint32_t(target->GetPixel(3, 3)), 0u);
    EXPECT_NE(layer->DirtyFlags() & DIRTY_CONTENT, 0);
    // A window of another size: the back buffer follows it.
    window->Reposition(0, 0, 64, 40, EWindowStyle::Fixed);
    ASSERT_FALSE(renderer->Reattach(window.get()));
    EXPECT_EQ(renderer->Width(), 64);
    CSurface screen;
    renderer->Capture(screen);
    EXPECT_EQ(screen.Width(), 64);
    EXPECT_EQ(screen.Height(), 40);
    EXPECT_EQ(screen.PixelBits(), ISurface::PIXEL_BITS_24);
}

}  // namespace
}  // namespace velmora
