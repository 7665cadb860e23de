// The effect: one GLSL program per pass, built from the pass index on first
// use and cached. Pass = 24 * index of the output form B in {0, 2, 3, 4, 5,
// 6, 7} + 8 * mask mode + 4 * negative + 2 * grayscale + colour multiply.
//
// Every pass fetches the image the way the software renderer places it: a
// target pixel maps to a 16.16 source position by integer steps, outside the
// source rectangle the placed pixel is zero, and inside it is the texel or
// the bilinear mix with the software's 8-bit weights. The GPU picture is
// therefore the software's placed image composited by the effect's formulas.
#pragma once

#include <array>
#include <string>

namespace velmora {

class CGpuEffect {
public:
    static constexpr int kPassCount = 168;
    // Texture units of the three samplers.
    enum { UNIT_BACK = 0, UNIT_FORE = 1, UNIT_MASK = 2 };

    // Where the placed image lies and how its pixels are sampled.
    struct SPlacement {
        int left = 0, top = 0;                    // its first pixel, in target pixels
        int u = 0, v = 0;                         // source position of that pixel, 16.16
        int dudx = 65536, dvdx = 0;               // one pixel right
        int dudy = 0, dvdy = 65536;               // one row down
        int boundsLeft = 0, boundsTop = 0;        // the source pixels that exist,
        int boundsRight = -1, boundsBottom = -1;  // inclusive edges
        bool smooth = false;                      // bilinear where the next column and row exist

        bool operator==(const SPlacement&) const = default;
    };

    struct SParameters {
        float alpha = 1.0f;
        float colorMultiply[3] = {1.0f, 1.0f, 1.0f};
        // The transition applied to each mask texel: 255 up to step - vague,
        // 0 from step + vague on, (step + vague - m) * scale in between.
        int maskTransitionVague = 0;
        int maskTransitionStep = 0;
        float maskTransitionScale = 0.0f;
        // The image's alpha is ignored (taken as 1), also in the zero pixels
        // around it, as the software's routines for opaque sources do.
        bool opaqueSource = false;
        // The colour key 0xRRGGBB in the colour-key mode, else -1.
        int colorKey = -1;
        float targetWidth = 1.0f, targetHeight = 1.0f;
        SPlacement placement;

        bool operator==(const SParameters&) const = default;
    };

    CGpuEffect() = default;
    ~CGpuEffect();
    CGpuEffect(const CGpuEffect&) = delete;
    CGpuEffect& operator=(const CGpuEffect&) = delete;

    // Creates the vertex array and buffer. True on failure.
    bool Create();
    // Frees every GL object; the next use builds them again.
    void Release();
    // Compiles the pass if needed, in its form for smooth (bilinear)
    // placements or for whole-pixel ones. True on failure.
    bool Prepare(int pass, bool smooth);
    // The source of the pass's fragment shader.
    static std::string FragmentSource(int pass, bool smooth);
    // Draws the target pixels from (left, top) up to but excluding (right,
    // bottom) with the pass.
    void DrawRect(int pass, const SParameters& parameters, int left, int top, int right, int bottom);
    bool IsCreated() const { return m_vertexArray != 0; }

private:
    struct SProgram {
        unsigned program = 0;
        int alpha = -1, colorMultiply = -1, vague = -1, step = -1, scale = -1, opaqueSource = -1,
            colorKey = -1, targetSize = -1, origin = -1, start = -1, steps = -1, bounds = -1;
    };
    // Indexed by pass * 2 + smooth.
    std::array<SProgram, kPassCount * 2> m_programs{};
    std::array<bool, kPassCount * 2> m_failed{};
    unsigned m_vertexShader = 0;
    unsigned m_vertexArray = 0, m_vertexBuffer = 0;
};

}  // namespace velmora
