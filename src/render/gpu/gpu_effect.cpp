/*
 * Generates, compiles and caches the effect's GLSL programs and draws one rectangle with a chosen
 * one. FragmentSource builds the fragment shader text from the digits of the pass. Prepare
 * compiles it and links it with the shared vertex shader the first time a pass and sampling form
 * is asked for, then records its uniform locations. DrawRect uploads the parameters and a
 * four-corner fan. Create must succeed first, since Prepare fails while there is no vertex shader.
 * Release drops every program and failure mark, so the next use rebuilds them.
 */
#include "render/gpu/gpu_effect.h"

#include <epoxy/gl.h>

namespace velmora {

namespace {

// The output form B for each block of 24 passes: pass / 24 picks the entry, so passes 0 to 23 use
// form 0 and 144 to 167 use form 7; forms 4 to 7 read the back texture, the others do not.
constexpr int kOutputForms[7] = {0, 2, 3, 4, 5, 6, 7};

// Positions arrive in target pixels with row 0 at the top; rows are stored
// top first in every texture, so pixel row 0 is GL row 0 as well, and
// gl_FragCoord names the target pixel directly.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
uniform vec2 targetSize;
void main() {
    gl_Position = vec4(position / targetSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Returns the shader name, or 0 when compilation failed; a failed shader is deleted so that
// nothing is kept.
unsigned Compile(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The placed pixel in 8-bit integer steps: the texel or the bilinear mix,
// the mask folded into its alpha.
void AppendEightBitSampling(std::string& s, bool smooth, int M) {
    // Emits the body of the in-bounds branch opened by the caller; its last raw string closes that
    // branch and main's else.
    s += "        ivec4 c;\n";
    if (M) s += "        int k;\n";
    if (smooth) {
        // fx and fy are the top 8 bits of the 16-bit fraction. The +1 on each weight keeps whole
        // positions exact: at fx = fy = 0 the weights are 256, 1, 1, 1, and each neighbour adds
        // (255 * 1) >> 8 = 0. At fx = fy = 128 they are 64, 65, 64, 65. The mix runs only where
        // column x + 1 and row y + 1 exist; at the right and bottom edges the else copies the
        // texel.
        s += R"(        if (x < sourceBounds.z && y < sourceBounds.w) {
            int fx = (u >> 8) & 255, fy = (v >> 8) & 255;
            ivec4 w = ivec4((((256 - fy) * (255 - fx)) >> 8) + 1, (((256 - fy) * fx) >> 8) + 1,
                            (((fy + 1) * (255 - fx)) >> 8) + 1, ((fx * (fy + 1)) >> 8) + 1);
            c = ((Fore(x, y) * w.x) >> 8) + ((Fore(x + 1, y) * w.y) >> 8) + ((Fore(x, y + 1) * w.z) >> 8) +
                ((Fore(x + 1, y + 1) * w.w) >> 8);
)";
        // The mask is mixed with the same weights, so k follows the same sampled point as the
        // colour.
        if (M)
            s += "            k = ((Mask(x, y) * w.x) >> 8) + ((Mask(x + 1, y) * w.y) >> 8) + "
                 "((Mask(x, y + 1) * w.z) >> 8) + ((Mask(x + 1, y + 1) * w.w) >> 8);\n";
        // A mixed pixel is keyed by its colour, as the software's colour-key
        // routines do; a copied texel keeps the alpha the key pass gave it.
        s += R"(            if (colorKey >= 0)
                c.a = c.rgb == ivec3((colorKey >> 16) & 255, (colorKey >> 8) & 255, colorKey & 255) ? 0 : 255;
        } else {
)";
    }
    // The whole-pixel form, or the smooth form's edge fallback: the texel itself.
    s += "        c = Fore(x, y);\n";
    if (M) s += "        k = Mask(x, y);\n";
    if (smooth) s += "        }\n";
    // Folds the mask into alpha with a shift instead of a division: with a = 255, k = 255 keeps
    // 255, k = 127 gives 127 and k = 0 gives 0.
    if (M) s += "        c.a = (c.a * (k + 1)) >> 8;\n";
    // Comes after the mask, so it overrides the masked alpha as well.
    s += "        if (opaqueSource) c.a = 255;\n";
    s += R"(        f = vec4(c) / 255.0;
    }
)";
}

}  // namespace

CGpuEffect::~CGpuEffect() = default;

// Splits the pass into B (through the table), mask mode M in 0..2, and the negative, grayscale and
// multiply bits. Example: pass 98 gives B = 5, M = 0, negative off, grayscale on, multiply off.
// Expects 0 <= pass < kPassCount, which Prepare checks.
std::string CGpuEffect::FragmentSource(int pass, bool smooth) {
    const int B = kOutputForms[pass / 24], M = (pass / 8) % 3, N = (pass / 4) & 1, G = (pass / 2) & 1,
              U = pass & 1;
    std::string s = R"(#version 330 core
uniform sampler2D samplerBack;
uniform sampler2D samplerFore;
uniform sampler2D samplerMask;
uniform float alpha;
uniform vec3 colorMultiply;
uniform int maskTransitionVague;
uniform int maskTransitionStep;
uniform float maskTransitionScale;
uniform bool opaqueSource;
uniform int colorKey;
uniform ivec2 placedOrigin;
uniform ivec2 sourceStart;
uniform ivec4 sourceSteps;
uniform ivec4 sourceBounds;
out vec4 color;
ivec4 Fore(int x, int y) {
    return ivec4(round(texelFetch(samplerFore, ivec2(x, y), 0) * 255.0));
}
)";
    // Mask mode 1: the mask texture's alpha as it is.
    if (M == 1) {
        s += R"(int Mask(int x, int y) {
    return int(round(texelFetch(samplerMask, ivec2(x, y), 0).a * 255.0));
}
)";
    }
    // Example with step 128 and vague 16 (scale 8 from the layer): m <= 112 gives 255, m >= 144
    // gives 0, and m = 120 gives (144 - 120) * 8 = 192.
    if (M == 2) {
        // The transition runs on every texel before mixing, as the software
        // derives its transition mask first; vague 0 is a hard threshold.
        s += R"(int Mask(int x, int y) {
    int m = int(round(texelFetch(samplerMask, ivec2(x, y), 0).a * 255.0));
    int lo = maskTransitionStep - maskTransitionVague, hi = maskTransitionStep + maskTransitionVague;
    if (m <= lo) return 255;
    if (m >= hi) return 0;
    return min(255, int(floor(float(hi - m) * maskTransitionScale)));
}
)";
    }
    // Without turning or scaling every step is a whole pixel: the source
    // pixel is the target pixel moved, and no weights are needed.
    if (smooth) {
        // gl_FragCoord at a pixel centre is x + 0.5, so the conversion gives the whole pixel. u
        // and v are 16.16 source positions: dudx = 32768 moves half a source pixel per target
        // pixel. x and y are the integer parts, and the low bits stay in u and v for the weights.
        s += R"(void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - placedOrigin;
    int u = sourceStart.x + d.y * sourceSteps.z + d.x * sourceSteps.x;
    int v = sourceStart.y + d.y * sourceSteps.w + d.x * sourceSteps.y;
    int x = u >> 16, y = v >> 16;
)";
    } else {
        // Only the integer part of sourceStart is used and sourceSteps are ignored: each target
        // pixel moves exactly one source pixel.
        s += R"(void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - placedOrigin + (sourceStart >> 16);
    int x = p.x, y = p.y;
)";
    }
    // Bounds are inclusive. A zero pixel is black, so under a key it is keyed out only when the
    // key is 0. Without a key it is opaque only for an opaque source.
    s += R"(    vec4 f;
    if (x < sourceBounds.x || x > sourceBounds.z || y < sourceBounds.y || y > sourceBounds.w) {
        // A zero pixel: the colour key tests its colour, 0.
        f = vec4(0.0, 0.0, 0.0, colorKey >= 0 ? (colorKey == 0 ? 0.0 : 1.0) : opaqueSource ? 1.0 : 0.0);
    } else {
)";
    if (!smooth && !M) {
        // A copied texel needs no 8-bit arithmetic.
        s += R"(        f = texelFetch(samplerFore, ivec2(x, y), 0);
        if (opaqueSource) f.a = 1.0;
    }
)";
    } else {
        AppendEightBitSampling(s, smooth, M);
    }
    // The opacity scales alpha after masking and keying, and before the colour effects, which
    // change only rgb.
    s += R"(    f.a *= alpha;
)";
    // The order matters: negative first, then grayscale of the negated colour, then the multiply.
    if (N) s += "    f.rgb = 1.0 - f.rgb;\n";
    if (G) s += "    f.rgb = vec3(dot(f.rgb, vec3(0.298912, 0.586611, 0.114478)));\n";
    if (U) s += "    f.rgb *= colorMultiply;\n";
    // Forms 0, 2 and 3 write without reading the target: 0 writes f as it is, 2 writes the
    // premultiplied colour with alpha 0, and 3 writes f over white, fully opaque.
    switch (B) {
        case 0:
            s += "    color = f;\n";
            break;
        case 2:
            s += "    color = vec4(f.rgb * f.a, 0.0);\n";
            break;
        case 3:
            s += "    color = vec4(f.rgb + (1.0 - f.rgb) * (1.0 - f.a), 1.0);\n";
            break;
        default: {
            // b is the back texture at this target pixel. A is the alpha of f over b: b.a = 0.5
            // and f.a = 0.5 give A = 0.75.
            s += R"(    vec4 b = texelFetch(samplerBack, ivec2(gl_FragCoord.xy), 0);
    float A = b.a * (1.0 - f.a) + f.a;
    // Nothing over nothing leaves the target as it was.
    if (A <= 0.0) {
        color = b;
        return;
    }
)";
            // The mix where both are present: 5 adds with clamping, 6 is the inverted product of
            // inverses, and 7 multiplies. Form 4 leaves the overlap to f alone.
            const char* blend = B == 4   ? "vec3(0.0)"
                                : B == 5 ? "clamp(b.rgb + f.rgb, 0.0, 1.0)"
                                : B == 6 ? "1.0 - (1.0 - b.rgb) * (1.0 - f.rgb)"
                                         : "b.rgb * f.rgb";
            // Non-premultiplied compositing: the overlap takes the mix, b shows where f is
            // transparent, f shows where b is, and the sum is divided by A below. For B = 4 with
            // b.a = 1 and f.a = 0.5, rgb = 0.5 b + 0.5 f and A = 1.
            if (B == 4)
                s += "    vec3 rgb = b.rgb * b.a * (1.0 - f.a) + f.rgb * f.a;\n";
            else
                s += std::string("    vec3 rgb = (") + blend +
                     ") * b.a * f.a + b.rgb * b.a * (1.0 - f.a) + f.rgb * f.a * (1.0 - b.a);\n";
            // Truncated to 8 bits as the software's routines do (the small
            // bias keeps whole values whole).
            s += "    color = floor(vec4(rgb / A, A) * 255.0 + 1.0e-3) / 255.0;\n";
        }
    }
    s += "}\n";
    return s;
}

// Replaces any earlier objects, then compiles the shared vertex shader and sets up a buffer of
// four 2D corners at attribute 0. Returns true when the compile fails or GL reports an error; a
// failed compile leaves no vertex array, so IsCreated stays false.
bool CGpuEffect::Create() {
    Release();
    m_vertexShader = Compile(GL_VERTEX_SHADER, kVertexSource);
    if (!m_vertexShader) return true;
    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 8, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 2, nullptr);
    return glGetError() != GL_NO_ERROR;
}

// Deleting the programs and clearing the failure marks lets a pass that failed be tried again
// after the next Create.
void CGpuEffect::Release() {
    for (SProgram& p : m_programs) {
        if (p.program) glDeleteProgram(p.program);
        p = SProgram();
    }
    m_failed.fill(false);
    if (m_vertexShader) glDeleteShader(m_vertexShader);
    if (m_vertexBuffer) glDeleteBuffers(1, &m_vertexBuffer);
    if (m_vertexArray) glDeleteVertexArrays(1, &m_vertexArray);
    m_vertexShader = m_vertexBuffer = m_vertexArray = 0;
}

// False with the program built; true when the pass is out of range, Create has not succeeded, or
// this pass and form failed before. Failures are remembered, so a broken shader is not recompiled
// on every draw.
bool CGpuEffect::Prepare(int pass, bool smooth) {
    if (pass < 0 || pass >= kPassCount || !m_vertexShader) return true;
    const int index = pass * 2 + (smooth ? 1 : 0);
    if (m_failed[index]) return true;
    SProgram& p = m_programs[index];
    if (p.program) return false;
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, FragmentSource(pass, smooth));
    if (!fragment) {
        m_failed[index] = true;
        return true;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, m_vertexShader);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The fragment shader can go once linked: GL keeps it while it is attached to the program.
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        m_failed[index] = true;
        return true;
    }
    // The sampler units never change, so they are set once here. glUniform needs the program
    // current, and it stays bound on return.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "samplerBack"), UNIT_BACK);
    glUniform1i(glGetUniformLocation(program, "samplerFore"), UNIT_FORE);
    glUniform1i(glGetUniformLocation(program, "samplerMask"), UNIT_MASK);
    p.program = program;
    // Uniforms a pass does not use give location -1, and glUniform calls ignore that location.
    p.alpha = glGetUniformLocation(program, "alpha");
    p.colorMultiply = glGetUniformLocation(program, "colorMultiply");
    p.vague = glGetUniformLocation(program, "maskTransitionVague");
    p.step = glGetUniformLocation(program, "maskTransitionStep");
    p.scale = glGetUniformLocation(program, "maskTransitionScale");
    p.opaqueSource = glGetUniformLocation(program, "opaqueSource");
    p.colorKey = glGetUniformLocation(program, "colorKey");
    p.targetSize = glGetUniformLocation(program, "targetSize");
    p.origin = glGetUniformLocation(program, "placedOrigin");
    p.start = glGetUniformLocation(program, "sourceStart");
    p.steps = glGetUniformLocation(program, "sourceSteps");
    p.bounds = glGetUniformLocation(program, "sourceBounds");
    return false;
}

void CGpuEffect::DrawRect(int pass, const SParameters& parameters, int left, int top, int right, int bottom) {
    const SPlacement& placed = parameters.placement;
    // A pass that cannot be built draws nothing.
    if (Prepare(pass, placed.smooth)) return;
    const SProgram& p = m_programs[pass * 2 + (placed.smooth ? 1 : 0)];
    glUseProgram(p.program);
    glUniform1f(p.alpha, parameters.alpha);
    glUniform3fv(p.colorMultiply, 1, parameters.colorMultiply);
    glUniform1i(p.vague, parameters.maskTransitionVague);
    glUniform1i(p.step, parameters.maskTransitionStep);
    glUniform1f(p.scale, parameters.maskTransitionScale);
    glUniform1i(p.opaqueSource, parameters.opaqueSource ? 1 : 0);
    glUniform1i(p.colorKey, parameters.colorKey);
    glUniform2f(p.targetSize, parameters.targetWidth, parameters.targetHeight);
    glUniform2i(p.origin, placed.left, placed.top);
    glUniform2i(p.start, placed.u, placed.v);
    // The order matches the shader: x and y are the steps per column, z and w the steps per row.
    glUniform4i(p.steps, placed.dudx, placed.dvdx, placed.dudy, placed.dvdy);
    glUniform4i(p.bounds, placed.boundsLeft, placed.boundsTop, placed.boundsRight, placed.boundsBottom);
    const float l = static_cast<float>(left), t = static_cast<float>(top), r = static_cast<float>(right),
                b = static_cast<float>(bottom);
    // Corners in fan order. Right and bottom are exclusive, so the fan covers exactly the pixel
    // centres from left to right - 1 and from top to bottom - 1.
    const float corners[8] = {l, t, r, t, r, b, l, b};
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof corners, corners);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

}  // namespace velmora
