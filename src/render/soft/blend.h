// Integer compositing routines of the software renderer: one tight loop for
// each combination of target layout, layer mode, source layout and opacity,
// so that no per-pixel branch picks the formula.
#pragma once

#include <cstdint>

namespace velmora {

enum EBlendTarget { BLEND_TARGET_OPAQUE = 0, BLEND_TARGET_ALPHA = 1 };
enum EBlendSource { BLEND_SOURCE_OPAQUE = 0, BLEND_SOURCE_ALPHA = 1 };

// Four-byte pixels (blue, green, red, alpha) on both sides.
struct SBlendArgs {
    uint8_t* dst = nullptr;
    int dstPitch = 0;
    const uint8_t* src = nullptr;
    int srcPitch = 0;
    int width = 0;
    int height = 0;
    int opacity = 255;      // 0..255
    uint32_t colorKey = 0;  // 0xRRGGBB, used by layer mode 3
};

using TBlendRoutine = void (*)(const SBlendArgs& args);

// The routine for one combination; null for an unknown layer mode. Layer
// mode 3 (colour key) does not look at the source layout.
TBlendRoutine GetBlendRoutine(EBlendTarget target, int layerMode, EBlendSource source, bool fullOpacity);

}  // namespace velmora
