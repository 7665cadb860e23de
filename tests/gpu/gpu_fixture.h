// GPU renderer tests run on Mesa's llvmpipe inside an Xvfb server of their
// own, started once per test binary and stopped at its end. Without Xvfb the
// tests that need a display are skipped.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/surface.h"
#include "platform/platform.h"
#include "render/gpu/gpu_renderer.h"

namespace velmora::test {

// Empty when the display is up, else why it is not.
const std::string& GpuDisplayProblem();

#define VELMORA_REQUIRE_DISPLAY()                                                                \
    do {                                                                                         \
        if (!::velmora::test::GpuDisplayProblem().empty())                                       \
            GTEST_SKIP() << "no X display for OpenGL: " << ::velmora::test::GpuDisplayProblem(); \
    } while (0)

// A hidden window of the given size with a GPU renderer on it.
class CGpuFixture : public ::testing::Test {
protected:
    void MakeRenderer(int width, int height, bool powerOfTwo = false);
    void SetUp() override { VELMORA_REQUIRE_DISPLAY(); }
    // The back buffer as a memory surface.
    std::shared_ptr<CSurface> Screen();

    std::shared_ptr<IPlatform> platform;
    std::shared_ptr<IPlatformWindow> window;
    std::shared_ptr<CGpuRenderer> renderer;
};

}  // namespace velmora::test
