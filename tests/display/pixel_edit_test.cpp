// lyedit's pixel operations and the private copy they work on.
#include <gtest/gtest.h>

#include <cstring>

#include "display/pixel_edit.h"
#include "display/velmora_layer.h"
#include "graphics/surface.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {
namespace {

// Builds a one-row surface with one pixel per listed value, copying each value as a raw 4-byte
// word at 4 bytes per pixel whatever the bit depth. Create returns false on success, as do the
// other calls checked with EXPECT_FALSE or ASSERT_FALSE here.
std::shared_ptr<CSurface> Pixels(ISurface::PIXEL_BITS bits, std::initializer_list<uint32_t> argb) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(static_cast<int>(argb.size()), 1, bits, 0));
    int x = 0;
    for (uint32_t v : argb) std::memcpy(s->Line(0) + 4 * x++, &v, 4);
    return s;
}

// Reads pixel x of row 0 back as a 32-bit ARGB word.
uint32_t At(ISurface& s, int x) {
    return static_cast<uint32_t>(s.GetPixel(x, 0));
}

// Each case runs one mode on a single 32-bit pixel. Negative inverts the colour channels and keeps
// alpha: 0xC8 becomes 0x37. Add works per channel including alpha and stops at 0xFF, so 0x40 +
// 0xFF gives 0xFF, while colour 0x00010203 keeps alpha 0x40 and adds 1, 2 and 3. Multiply by 0x80
// halves each colour channel: 0xC8 becomes 0x64 and 0x32 becomes 0x19. An unknown mode still
// returns OK and leaves the pixel as it was.
TEST(PixelEdit, ColourOperations) {
    struct Case {
        const char* mode;
        uint32_t color, in, out;
    } cases[] = {
        {"negative", 0, 0x80C86432, 0x80379BCD},
        {"gray", 0, 0xFFC86432, 0xFF7C7C7C},   // 0.298912*200 + 0.586611*100 + 0.114478*50 = 124.17
        {"sepia", 0, 0xFFC86432, 0xFF746146},  // L*240 >> 8 = 116, L*200 >> 8 = 97, L*145 >> 8 = 70
        {"add", 0xFF102030, 0x40F0F0F0, 0xFFFFFFFF},
        {"add", 0x00010203, 0x40102030, 0x40112233},
        {"multiply", 0xFF808080, 0x40C86432, 0x40643219},
        {"unknown", 0xFFFFFFFF, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        auto s = Pixels(ISurface::PIXEL_BITS_32, {c.in});
        SPixelEdit edit;
        edit.mode = c.mode;
        edit.color = c.color;
        EXPECT_EQ(EditSurfacePixels(*s, edit), EPixelEditResult::OK);
        // The mode and the actual pixel in hex are printed on a mismatch.
        EXPECT_EQ(At(*s, 0), c.out) << c.mode << std::hex << " " << At(*s, 0);
    }
}

TEST(PixelEdit, BlendPutsTheSourceOverTheTargetClipped) {
    // Target pixels: opaque grey; source at x = 1: half-transparent red, opaque blue.
    struct Case {
        ISurface::PIXEL_BITS target, source;
        uint32_t out1, out2;
    } cases[] = {
        {ISurface::PIXEL_BITS_32, ISurface::PIXEL_BITS_32, 0xFFC04040, 0xFF0000FF},
        {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_32, 0xFFC04040, 0xFF0000FF},
        {ISurface::PIXEL_BITS_32, ISurface::PIXEL_BITS_24, 0xFFFF0000, 0xFF0000FF},  // no alpha: copied
        {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_24, 0xFFFF0000, 0xFF0000FF},
    };
    for (const Case& c : cases) {
        auto target = Pixels(c.target, {0xFF808080, 0xFF808080, 0xFF808080});
        SPixelEdit edit;
        edit.mode = "blend";
        edit.source = Pixels(c.source, {0x80FF0000, 0xFF0000FF, 0xFF00FF00});  // the last falls outside
        // With left = 1, source column 0 lands on target column 1 and column 1 on column 2. Column
        // 2 would fall on column 3, past the 3-pixel target, so it is dropped, and target column 0
        // keeps its grey.
        edit.left = 1;
        EXPECT_EQ(EditSurfacePixels(*target, edit), EPixelEditResult::OK);
        EXPECT_EQ(At(*target, 0), 0xFF808080u);
        EXPECT_EQ(At(*target, 1), c.out1) << std::hex << At(*target, 1);
        EXPECT_EQ(At(*target, 2), c.out2);
    }
    // Over a transparent target the source keeps its own colour and alpha.
    auto clear = Pixels(ISurface::PIXEL_BITS_32, {0x00000000});
    SPixelEdit edit;
    edit.mode = "blend";
    edit.source = Pixels(ISurface::PIXEL_BITS_32, {0x80FF0000});
    EditSurfacePixels(*clear, edit);
    EXPECT_EQ(At(*clear, 0), 0x80FF0000u);
}

TEST(PixelEdit, LayersSharingAnImageKeepTheirOwn) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(8, 8));
    auto image = Pixels(ISurface::PIXEL_BITS_32, {0xFFC86432});
    auto mask = std::make_shared<CSurface>();
    ASSERT_FALSE(mask->Create(1, 1, ISurface::PIXEL_BITS_8, 0));
    // Both layers hold the same image object, and only a has a mask.
    CVelmoraLayer a(renderer, nullptr), b(renderer, nullptr);
    a.SetSurface(image);
    a.SetMaskSurface(mask);
    b.SetSurface(image);
    SPixelEdit edit;
    edit.mode = "gray";
    // The edit goes to the back page: BackObject returns a's edited copy, and that copy holds a
    // new surface while the front-page layer is left alone.
    ASSERT_EQ(a.EditPixels(edit), EPixelEditResult::OK);
    auto edited = std::dynamic_pointer_cast<ILayer>(a.BackObject());
    ASSERT_TRUE(edited);
    // The pixels were edited in a copy, so the shared image and layer b keep the original colour.
    EXPECT_NE(edited->Surface(), image);
    EXPECT_EQ(At(*edited->Surface(), 0), 0xFF7C7C7Cu);
    // The mask is not copied; the edited layer holds the same mask object.
    EXPECT_EQ(edited->MaskSurface(), mask);
    // The front page and the other layer still show the cached image.
    EXPECT_EQ(a.Surface(), image);
    EXPECT_EQ(At(*image, 0), 0xFFC86432u);
    EXPECT_EQ(b.Surface(), image);
    // A group has no image.
    CVelmoraLayer group(renderer);
    EXPECT_EQ(group.EditPixels(edit), EPixelEditResult::NO_SURFACE);
}

}  // namespace
}  // namespace velmora
