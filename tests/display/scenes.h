// Scenes built in C++ for the golden-picture tests and the scene viewer.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "display/renderer.h"
#include "display/stage.h"
#include "graphics/surface.h"

namespace velmora::scenes {

// Size of the game screen used for the renderer and stage in the golden-picture tests.
constexpr int kW = 160, kH = 120;

// Fills a w by h surface from f(x, y). On 8-bit surfaces only the low byte of each value is kept.
// Other depths get the whole 4-byte word per pixel.
inline std::shared_ptr<CSurface> Make(int w, int h, ISurface::PIXEL_BITS bits,
                                      const std::function<uint32_t(int, int)>& f) {
    auto s = std::make_shared<CSurface>();
    // Create returns nonzero on failure, and the surface is then returned unfilled rather than as
    // null.
    if (s->Create(w, h, bits, 0)) return s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = f(x, y);
            if (bits == ISurface::PIXEL_BITS_8)
                s->Line(y)[x] = uint8_t(v);
            else
                std::memcpy(s->Line(y) + x * 4, &v, 4);
        }
    return s;
}

// Packs an opaque ARGB word, for example Rgb(64, 10, 20) = 0xFF400A14. Channels are not masked, so
// callers keep each one within 0..255.
inline uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}
// Red 64, green 2y, blue x: on the 160 x 120 screen green reaches 238 and blue 159, so every
// channel stays in range.
inline uint32_t Background(int x, int y) {
    return Rgb(64, y * 2, x);
}

// Makes an image layer that wraps no other display object, places it at (left, top) and sets it at
// a path under the root.
inline std::shared_ptr<CVelmoraLayer> Add(CStage& stage, const std::string& path,
                                          std::shared_ptr<ISurface> surface, float left, float top) {
    auto node = std::make_shared<CVelmoraLayer>(stage.Renderer(), std::shared_ptr<IDisplayObject>());
    node->SetSurface(std::move(surface));
    node->SetLeft(left);
    node->SetTop(top);
    stage.Root()->SetChild(path, node);
    return node;
}

// Background, a disc with a soft rim, a group with children 9 and 10, and
// layers in the add, multiply, screen and colour-key modes.
inline void BuildLayers(CStage& stage) {
    Add(stage, "bg", Make(kW, kH, ISurface::PIXEL_BITS_24, Background), 0, 0);
    // A disc with a half-transparent rim.
    Add(stage, "sprite",
        Make(40, 40, ISurface::PIXEL_BITS_32,
             [](int x, int y) {
                 // Distance from the disc's centre at 19.5, 19.5. Below 16 the pixel is opaque.
                 // From 16 to 19 it has the same colour at alpha 0x80. Beyond that it is fully
                 // transparent 0.
                 const double r = std::hypot(x - 19.5, y - 19.5);
                 return r < 16 ? Rgb(255, 200, 0) : r < 19 ? (Rgb(255, 200, 0) & 0xFFFFFF) | 0x80000000u : 0u;
             }),
        10, 10);
    // Children 9 and 10 of a group: 10 is on top.
    auto ui = std::make_shared<CVelmoraLayer>(stage.Renderer());
    // A layer made without a surface serves as the group. It is set on the root before "ui.9" and
    // "ui.10" are added under it.
    stage.Root()->SetChild("ui", ui);
    ui->SetLeft(70);
    ui->SetTop(50);
    // Child positions are relative to the group at (70, 50): 9 covers the screen's 70..99 by
    // 50..69 and 10 covers 80..109 by 55..74. So (75, 52) shows 9 alone and (85, 60) shows 10.
    Add(stage, "ui.9", Make(30, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(200, 0, 0); }), 0, 0);
    Add(stage, "ui.10", Make(30, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(0, 0, 200); }), 10,
        5);
    auto glow =
        Add(stage, "glow", Make(40, 30, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(0, 100, 100); }),
            110, 10);
    glow->SetLayerMode(LAYERMODE_ADD);
    glow->SetAlpha(0.5f);
    auto shade = Add(stage, "shade",
                     Make(50, 30, ISurface::PIXEL_BITS_32,
                          [](int x, int) { return (uint32_t(x * 5) << 24) | (Rgb(255, 128, 0) & 0xFFFFFF); }),
                     10, 80);
    shade->SetLayerMode(LAYERMODE_MULTIPLY);
    auto screen =
        Add(stage, "screen", Make(30, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(0, 80, 160); }),
            70, 90);
    screen->SetLayerMode(LAYERMODE_SCREEN);
    auto key =
        Add(stage, "key",
            Make(20, 20, ISurface::PIXEL_BITS_24,
                 [](int x, int y) { return ((x / 5 + y / 5) & 1) ? Rgb(0, 255, 0) : Rgb(255, 255, 255); }),
            130, 80);
    key->SetLayerMode(LAYERMODE_COLORKEY);
    key->SetColorKey(0x00FF00);
}

// Rotation with scaling, mirroring, a clip, a transition mask, layers cut at
// the screen's edges and a turned, half-transparent group with its own target.
inline void BuildTransforms(CStage& stage) {
    Add(stage, "bg", Make(kW, kH, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(40, 40, 40); }), 0, 0);
    auto arrow = [](int x, int y) {
        // A bar on rows 8..11, plus a head from column 20 whose half-height 30 - x narrows to a
        // point at column 29.
        return (y >= 8 && y < 12) || (x >= 20 && std::abs(y - 10) < 30 - x) ? Rgb(250, 250, 80)
                                                                            : Rgb(30, 90, 200);
    };
    auto rotated = Add(stage, "rotated", Make(30, 20, ISurface::PIXEL_BITS_24, arrow), 20, 15);
    // Rotates and scales about (15, 10), the centre of the 30 x 20 image.
    rotated->SetAnchorX(15);
    rotated->SetAnchorY(10);
    rotated->SetRotate(30);
    rotated->SetXScale(1.5f);
    // One surface shared by four layers. Red is column * 8 and green is row * 12, so a screen
    // pixel shows which source column and row it came from.
    auto source = Make(30, 20, ISurface::PIXEL_BITS_24, [](int x, int y) { return Rgb(x * 8, y * 12, 100); });
    auto mirrored = Add(stage, "mirrored", source, 70, 5);
    mirrored->SetReverseX(true);
    mirrored->SetAnchorX(15);
    auto clipped = Add(stage, "clipped", source, 110, 5);
    // Clip at (10, 5), 12 wide and 8 high, so source columns 10..21 and rows 5..12 appear at
    // screen 110..121 by 5..12. Screen column 122 already shows the background.
    clipped->SetClip(TRectF(10, 5, 12, 8));
    auto masked =
        Add(stage, "masked",
            Make(40, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(255, 255, 255); }), 10, 60);
    // The mask value is 6x per column, from 0 at column 0 to 234 at column 39.
    masked->SetMaskSurface(Make(40, 20, ISurface::PIXEL_BITS_8, [](int x, int) { return uint32_t(x * 6); }));
    // Vague 32 around step 128: fully opaque where the mask is up to 96, gone from 160.
    masked->SetMaskTransition(32, 128);
    // The layer at x = -10 loses its first 10 columns at the left edge. The one at 145 overruns
    // the right edge and is also rotated.
    Add(stage, "offleft", source, -10, 90);
    auto offright = Add(stage, "offright", source, 145, 95);
    offright->SetRotate(20);
    // A group drawn through its target: two overlapping sprites with alpha,
    // the whole group turned and half transparent.
    auto group = std::make_shared<CVelmoraLayer>(stage.Renderer());
    stage.Root()->SetChild("group", group);
    Add(stage, "group.a", Make(24, 24, ISurface::PIXEL_BITS_32, [](int, int) { return 0xC0FF0000u; }), 0, 0);
    Add(stage, "group.b", Make(24, 24, ISurface::PIXEL_BITS_32, [](int, int) { return 0x8000FF00u; }), 12,
        12);
    // The group is drawn through its own target, so its 0.75 alpha and 10-degree turn apply to the
    // composed pair.
    group->SetIntermediateRender(true);
    group->SetLeft(80);
    group->SetTop(50);
    group->SetAlpha(0.75f);
    group->SetRotate(10);
}

}  // namespace velmora::scenes
