// Memory surfaces, the tiling and scaling helpers, and screen capture.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/surface.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {
namespace {

// An uncreated surface returns null lines and -1 pixels. Create returns false on success and true
// on failure.
TEST(Surface, CreateAccessAndRefusals) {
    CSurface s;
    EXPECT_EQ(s.Line(0), nullptr);
    EXPECT_EQ(s.GetPixel(0, 0), -1);
    ASSERT_FALSE(s.Create(3, 2, ISurface::PIXEL_BITS_8, 0));
    EXPECT_EQ(s.Pitch(), 3);
    EXPECT_EQ(s.ByteSize(), 6);
    // On an 8-bit surface, only the low byte of the fill is kept, so 0x1234 reads back as 0x34.
    s.Fill(0x1234);
    EXPECT_EQ(s.GetPixel(2, 1), 0x34);
    // A coordinate one past the width or height, or a negative one, reads -1.
    EXPECT_EQ(s.GetPixel(3, 1), -1);
    EXPECT_EQ(s.GetPixel(0, 2), -1);
    EXPECT_EQ(s.GetPixel(-1, 0), -1);
    // Creating again on the same surface replaces its size and layout, and Flags returns the last
    // value passed in.
    ASSERT_FALSE(s.Create(2, 2, ISurface::PIXEL_BITS_32, 1));
    EXPECT_EQ(s.Flags(), 1);
    EXPECT_EQ(s.BytesPerPixel(), 4);
    s.Fill(0x80FF0000);
    EXPECT_EQ(s.GetPixel(1, 1), 0x80FF0000);
    // Clear zeroes every byte, alpha included.
    s.Clear();
    EXPECT_EQ(s.GetPixel(1, 1), 0);
    // Unknown layouts and absurd sizes fail and leave no pixels.
    EXPECT_TRUE(s.Create(2, 2, ISurface::PIXEL_BITS(7), 0));
    EXPECT_EQ(s.Line(0), nullptr);
    // 100000 × 100000 pixels at four bytes each is 40,000,000,000 bytes.
    EXPECT_TRUE(s.Create(100000, 100000, ISurface::PIXEL_BITS_32, 0));
    EXPECT_TRUE(s.Create(-1, 5, ISurface::PIXEL_BITS_32, 0));
}

TEST(Surface, TileRepeatsRowsAndColumns) {
    CSurface src, dst;
    ASSERT_FALSE(src.Create(3, 2, ISurface::PIXEL_BITS_8, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) src.Line(y)[x] = uint8_t(10 * y + x);
    ASSERT_FALSE(dst.Create(7, 5, ISurface::PIXEL_BITS_8, 0));
    // Destination pixel (x, y) takes source (x % 3, y % 2). For example, (5, 4) reads source (2,
    // 0), which holds 2.
    TileSurface(dst, src);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(dst.GetPixel(x, y), 10 * (y % 2) + x % 3) << x << "," << y;
}

// The low byte of each pixel is x × 30, the next is y × 30, then 0x40, and 0xFF at the top. So (1,
// 0) reads 0xFF40001E.
std::shared_ptr<CSurface> Ramp(int w, int h) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, ISurface::PIXEL_BITS_32, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = uint32_t(x * 30) | uint32_t(y * 30) << 8 | 0x40u << 16 | 0xFFu << 24;
            std::memcpy(s->Line(y) + x * 4, &v, 4);
        }
    return s;
}

TEST(Surface, ScaleResamplesWithTheFixedPointSteps) {
    auto src = Ramp(4, 4);
    CSurface dst;
    ASSERT_FALSE(dst.Create(2, 2, ISurface::PIXEL_BITS_32, 0));
    ScaleSurface(2, 2, 0, 0, 4, 4, 0, 0, *src, dst);
    // Step 131070 (4 * 65535 / 2): column 1 starts at x0 = 1 with fx = 255,
    // so blue = 30 + floor(30 * 255 / 256) = 59; the same for green in row 1.
    EXPECT_EQ(dst.GetPixel(0, 0), 0xFF400000);
    EXPECT_EQ(dst.GetPixel(1, 0), 0xFF40003B);
    EXPECT_EQ(dst.GetPixel(0, 1), 0xFF403B00);

    // Shrinking by more than half goes through a half-size step.
    auto big = Ramp(8, 8);
    CSurface direct, half, twoSteps;
    ASSERT_FALSE(direct.Create(2, 2, ISurface::PIXEL_BITS_32, 0));
    // The direct 8-to-2 shrink must match an explicit 8-to-4-then-4-to-2 pair byte for byte.
    ScaleSurface(2, 2, 0, 0, 8, 8, 0, 0, *big, direct);
    ASSERT_FALSE(half.Create(4, 4, ISurface::PIXEL_BITS_32, 0));
    ASSERT_FALSE(twoSteps.Create(2, 2, ISurface::PIXEL_BITS_32, 0));
    ScaleSurface(4, 4, 0, 0, 8, 8, 0, 0, *big, half);
    ScaleSurface(2, 2, 0, 0, 4, 4, 0, 0, half, twoSteps);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(direct.GetPixel(x, y), twoSteps.GetPixel(x, y));

    // Empty rectangles do nothing.
    dst.Fill(0x12345678);
    // First a zero-width source rectangle, then a zero-width destination.
    ScaleSurface(2, 2, 0, 0, 0, 4, 0, 0, *src, dst);
    ScaleSurface(0, 2, 0, 0, 4, 4, 0, 0, *src, dst);
    EXPECT_EQ(dst.GetPixel(0, 0), 0x12345678);
}

TEST(Surface, CaptureCopiesTheBackBuffer) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(5, 3));
    // The renderer's back buffer is 24-bit.
    EXPECT_EQ(renderer->PixelBits(), ISurface::PIXEL_BITS_24);
    renderer->Fill(0xAB102030);
    CSurface shot;
    renderer->Capture(shot);
    EXPECT_EQ(shot.Width(), 5);
    EXPECT_EQ(shot.Height(), 3);
    EXPECT_EQ(shot.PixelBits(), ISurface::PIXEL_BITS_24);
    EXPECT_EQ(shot.GetPixel(4, 2), 0xAB102030);  // the fourth byte too
    // The back buffer is the render target while no other is set.
    EXPECT_EQ(renderer->RenderTarget().get(), static_cast<ISurface*>(static_cast<CSurface*>(renderer.get())));
    auto other = renderer->CreateSurface();
    renderer->SetRenderTarget(other);
    EXPECT_EQ(renderer->RenderTarget(), other);
    // Setting a null target falls back to the back buffer.
    renderer->SetRenderTarget(nullptr);
    EXPECT_EQ(renderer->RenderTarget().get(), static_cast<ISurface*>(static_cast<CSurface*>(renderer.get())));
    // A zero width fails, and failure is reported as true, the same as Create.
    EXPECT_TRUE(renderer->InitializeSize(0, 5));
}

}  // namespace
}  // namespace velmora
