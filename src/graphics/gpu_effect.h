// The effect: one GLSL program per pass, built from the pass index on first
// use and cached. Pass = 24 * index of the output form B in {0, 2, 3, 4, 5,
// 6, 7} + 8 * mask mode + 4 * negative + 2 * grayscale + colour multiply.
#pragma once

#include <array>
#include <string>

namespace velmora {

class CGpuEffect {
public:
    static constexpr int kPassCount = 168;
    // Texture units of the three samplers.
    enum { UNIT_BACK = 0, UNIT_FORE = 1, UNIT_MASK = 2 };

    struct SParameters {
        float alpha = 1.0f;
        float colorMultiply[3] = {1.0f, 1.0f, 1.0f};
        float maskTransitionVague = 0.0f;
        float maskTransitionStep = 0.0f;
        float targetWidth = 1.0f, targetHeight = 1.0f;
    };

    CGpuEffect() = default;
    ~CGpuEffect();
    CGpuEffect(const CGpuEffect&) = delete;
    CGpuEffect& operator=(const CGpuEffect&) = delete;

    // Creates the vertex array and buffer. True on failure.
    bool Create();
    // Frees every GL object; the next use builds them again.
    void Release();
    // Compiles the pass if needed. True on failure.
    bool Prepare(int pass);
    // The source of the pass's fragment shader.
    static std::string FragmentSource(int pass);
    // Draws a four-corner fan with the pass: each vertex is x, y in target
    // pixels, then back and image texture coordinates.
    void DrawFan(int pass, const SParameters& parameters, const float vertices[4][6]);
    bool IsCreated() const { return m_vertexArray != 0; }

private:
    struct SProgram {
        unsigned program = 0;
        int alpha = -1, colorMultiply = -1, vague = -1, step = -1, targetSize = -1;
    };
    std::array<SProgram, kPassCount> m_programs{};
    std::array<bool, kPassCount> m_failed{};
    unsigned m_vertexShader = 0;
    unsigned m_vertexArray = 0, m_vertexBuffer = 0;
};

}  // namespace velmora
