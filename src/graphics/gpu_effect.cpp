/*
 * Builds GLSL programs for the layer effect and caches one per pass. One vertex shader, made by
 * Create, maps pixel positions to clip space. Each pass gets its own fragment shader, generated
 * from the pass index and linked on first use by Prepare. DrawFan prepares the pass, sets its
 * uniforms, and writes four vertices into the single stream buffer before drawing. Create must
 * succeed first; a pass that failed to build is not tried again until Release clears the failure
 * flags.
 */
#include "graphics/gpu_effect.h"

#include <epoxy/gl.h>

namespace velmora {

namespace {

// Maps pass / 24 to the output form B; seven forms of 24 passes each make the 168 passes, and form
// 1 is never generated.
constexpr int kOutputForms[7] = {0, 2, 3, 4, 5, 6, 7};

// Positions arrive in target pixels with row 0 at the top; rows are stored
// top first in every texture, so pixel row 0 is GL row 0 as well.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 backCoordIn;
layout(location = 2) in vec2 foreCoordIn;
uniform vec2 targetSize;
out vec2 backCoord;
out vec2 foreCoord;
void main() {
    gl_Position = vec4(position / targetSize * 2.0 - 1.0, 0.0, 1.0);
    backCoord = backCoordIn;
    foreCoord = foreCoordIn;
}
)";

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

}  // namespace

CGpuEffect::~CGpuEffect() = default;

std::string CGpuEffect::FragmentSource(int pass) {
    // Example, pass 100: 100 / 24 = 4 gives B = 5; (100 / 8) % 3 = 0 gives no mask; (100 / 4) & 1
    // = 1 gives negative; grayscale and multiply are off.
    const int B = kOutputForms[pass / 24], M = (pass / 8) % 3, N = (pass / 4) & 1, G = (pass / 2) & 1,
              U = pass & 1;
    std::string s = R"(#version 330 core
uniform sampler2D samplerBack;
uniform sampler2D samplerFore;
uniform sampler2D samplerMask;
uniform float alpha;
uniform vec3 colorMultiply;
uniform float maskTransitionVague;
uniform float maskTransitionStep;
in vec2 backCoord;
in vec2 foreCoord;
out vec4 color;
void main() {
    vec4 f = texture(samplerFore, foreCoord);
)";
    if (M == 1) s += "    f.a *= texture(samplerMask, foreCoord).a;\n";
    // The ramp is 1 for k at or below step - vague and 0 at or above step + vague; with step 0.5
    // and vague 0.1, k = 0.5 gives 0.5.
    if (M == 2) {
        // Vague 0 is a hard threshold: mask values up to step are shown.
        s += R"(    float k = texture(samplerMask, foreCoord).a;
    if (maskTransitionVague > 0.0)
        f.a *= clamp((1.0 / (2.0 * maskTransitionVague)) * ((maskTransitionStep + maskTransitionVague) - k), 0.0, 1.0);
    else
        f.a *= k <= maskTransitionStep + 0.5 / 255.0 ? 1.0 : 0.0;
)";
    }
    // Layer alpha multiplies after the mask; the colour steps that follow run in the order negate,
    // gray, multiply.
    s += "    f.a *= alpha;\n";
    if (N) s += "    f.rgb = 1.0 - f.rgb;\n";
    if (G) s += "    f.rgb = vec3(dot(f.rgb, vec3(0.298912, 0.586611, 0.114478)));\n";
    if (U) s += "    f.rgb *= colorMultiply;\n";
    switch (B) {
        case 0:
            s += "    color = f;\n";
            break;
        case 2:
            // Premultiplied colour with alpha 0.
            s += "    color = vec4(f.rgb * f.a, 0.0);\n";
            break;
        case 3:
            // Colour fades toward white as alpha falls, and alpha is always 1.
            s += "    color = vec4(f.rgb + (1.0 - f.rgb) * (1.0 - f.a), 1.0);\n";
            break;
        default: {
            s += R"(    vec4 b = texture(samplerBack, backCoord);
    float A = b.a * (1.0 - f.a) + f.a;
    // Nothing over nothing leaves the target as it was.
    if (A <= 0.0) {
        color = b;
        return;
    }
)";
            // B 4 to 7 composite against the back copy with straight alpha: 4 is normal, 5 add, 6
            // screen and 7 multiply. The result is premultiplied, then divided by the union alpha
            // A.
            const char* blend = B == 4   ? "vec3(0.0)"
                                : B == 5 ? "clamp(b.rgb + f.rgb, 0.0, 1.0)"
                                : B == 6 ? "1.0 - (1.0 - b.rgb) * (1.0 - f.rgb)"
                                         : "b.rgb * f.rgb";
            if (B == 4)
                s += "    vec3 rgb = b.rgb * b.a * (1.0 - f.a) + f.rgb * f.a;\n";
            else
                s += std::string("    vec3 rgb = (") + blend +
                     ") * b.a * f.a + b.rgb * b.a * (1.0 - f.a) + f.rgb * f.a * (1.0 - b.a);\n";
            s += "    color = vec4(rgb / A, A);\n";
        }
    }
    s += "}\n";
    return s;
}

bool CGpuEffect::Create() {
    Release();
    m_vertexShader = Compile(GL_VERTEX_SHADER, kVertexSource);
    // Without a vertex shader no buffer is made and every Prepare fails.
    if (!m_vertexShader) return true;
    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Four vertices of six floats each, uploaded again on every DrawFan.
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 24, nullptr, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(float) * 6;
    // Attributes 0, 1 and 2 read two floats each at byte offsets 0, 8 and 16 of each 24-byte
    // vertex: position, back coordinate and image coordinate.
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(sizeof(float) * 2 * i));
    }
    // Any pending GL error counts as failure.
    return glGetError() != GL_NO_ERROR;
}

void CGpuEffect::Release() {
    for (SProgram& p : m_programs) {
        if (p.program) glDeleteProgram(p.program);
        p = SProgram();
    }
    // Clearing the flags lets passes that failed before be built again after the next Create.
    m_failed.fill(false);
    if (m_vertexShader) glDeleteShader(m_vertexShader);
    if (m_vertexBuffer) glDeleteBuffers(1, &m_vertexBuffer);
    if (m_vertexArray) glDeleteVertexArrays(1, &m_vertexArray);
    m_vertexShader = m_vertexBuffer = m_vertexArray = 0;
}

bool CGpuEffect::Prepare(int pass) {
    // Also fails before Create or after this pass has failed once.
    if (pass < 0 || pass >= kPassCount || !m_vertexShader || m_failed[pass]) return true;
    SProgram& p = m_programs[pass];
    if (p.program) return false;
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, FragmentSource(pass));
    if (!fragment) {
        m_failed[pass] = true;
        return true;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, m_vertexShader);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The linked program keeps what it needs, so the fragment shader is deleted at once.
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        m_failed[pass] = true;
        return true;
    }
    // glUniform acts on the current program. The sampler units never change, so they are set once
    // here.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "samplerBack"), UNIT_BACK);
    glUniform1i(glGetUniformLocation(program, "samplerFore"), UNIT_FORE);
    glUniform1i(glGetUniformLocation(program, "samplerMask"), UNIT_MASK);
    p.program = program;
    p.alpha = glGetUniformLocation(program, "alpha");
    p.colorMultiply = glGetUniformLocation(program, "colorMultiply");
    p.vague = glGetUniformLocation(program, "maskTransitionVague");
    p.step = glGetUniformLocation(program, "maskTransitionStep");
    p.targetSize = glGetUniformLocation(program, "targetSize");
    return false;
}

void CGpuEffect::DrawFan(int pass, const SParameters& parameters, const float vertices[4][6]) {
    if (Prepare(pass)) return;
    const SProgram& p = m_programs[pass];
    glUseProgram(p.program);
    glUniform1f(p.alpha, parameters.alpha);
    glUniform3fv(p.colorMultiply, 1, parameters.colorMultiply);
    glUniform1f(p.vague, parameters.maskTransitionVague);
    glUniform1f(p.step, parameters.maskTransitionStep);
    glUniform2f(p.targetSize, parameters.targetWidth, parameters.targetHeight);
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Overwrites all four vertices of the shared buffer, so each draw uploads its own corners.
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(float) * 24, vertices);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

}  // namespace velmora
