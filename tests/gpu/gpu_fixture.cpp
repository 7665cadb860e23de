#include "gpu_fixture.h"

#include "support/xvfb.h"

#include <cstdlib>

// Mesa's drivers keep allocations for the life of the process behind frames
// LeakSanitizer cannot name, so leak checks are off in this binary and in the
// engine runs it starts; the rest of the sanitizers stay on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {
const bool g_noLeakChecksInChildren = [] { return setenv("ASAN_OPTIONS", "detect_leaks=0", 1) == 0; }();
}  // namespace

namespace velmora::test {

const std::string& GpuDisplayProblem() { return XvfbDisplayProblem(); }

void CGpuFixture::MakeRenderer(int width, int height, bool powerOfTwo) {
    platform = CreateHeadlessPlatform();
    SWindowDesc desc;
    desc.clientWidth = width;
    desc.clientHeight = height;
    window = platform->CreateWindow(desc);
    ASSERT_TRUE(window);
    renderer = std::make_shared<CGpuRenderer>();
    ASSERT_FALSE(renderer->Initialize(window.get())) << "no OpenGL 3.3 core context under Xvfb";
    renderer->SetRequiresPowerOfTwo(powerOfTwo);
}

std::shared_ptr<CSurface> CGpuFixture::Screen() {
    auto surface = std::make_shared<CSurface>();
    renderer->Capture(*surface);
    return surface;
}

}  // namespace velmora::test
