// The renderer choice: software when asked for without touching OpenGL, the
// GPU renderer otherwise, and the software renderer whenever no context comes.
#include <gtest/gtest.h>

#include "display/renderer.h"
#include "gpu_fixture.h"
#include "platform/platform.h"
#include "render/gpu/gpu_renderer.h"
#include "render/soft/gdi_renderer.h"
#include "shell/renderer_choice.h"

namespace velmora {
namespace {

// A window that counts context requests and never gives one.
class CNoGLWindow : public IPlatformWindow {
public:
    // The client area is a fixed 64 by 48, which the fallback test expects the software renderer
    // to take over; every other window call does nothing.
    int Left() const override { return 0; }
    int Top() const override { return 0; }
    int ClientWidth() const override { return 64; }
    int ClientHeight() const override { return 48; }
    void SetTitle(const std::string&) override {}
    void Reposition(int, int, int, int, EWindowStyle) override {}
    void SetFullScreen(bool) override {}
    bool IsFullScreen() const override { return false; }
    bool IsMinimized() const override { return false; }
    void Restore() override {}
    void Minimize() override {}
    void WarpPointer(int, int) override {}
    void ShowCursor(bool) override {}
    void Present(const uint32_t*, int, int, int, const std::vector<SPresentRect>&) override {}
    // Counts each request and always returns null, so any GPU attempt through this window finds no
    // context.
    std::shared_ptr<IGLContext> CreateGLContext() override {
        ++contextRequests;
        return nullptr;
    }
    int contextRequests = 0;
};

// An explicit -renderer value wins over fsr, forceSoftware and headless, while any one of those
// three alone picks software; ChooseRendererRequest returns false when it succeeds.
TEST(RendererChoice, RequestFromArgumentsAndConfiguration) {
    struct {
        std::map<std::string, std::string> arguments;
        bool forceSoftware, headless;
        ERendererRequest want;
    } const cases[] = {
        {{}, false, false, ERendererRequest::Gpu},
        {{{"fsr", ""}}, false, false, ERendererRequest::Software},
        {{}, true, false, ERendererRequest::Software},
        {{}, false, true, ERendererRequest::Software},
        {{{"renderer", "gpu"}}, false, true, ERendererRequest::Gpu},
        {{{"renderer", "gpu"}, {"fsr", ""}}, true, false, ERendererRequest::Gpu},
        {{{"renderer", "soft"}}, false, false, ERendererRequest::Software},
    };
    for (const auto& c : cases) {
        // got starts as Gpu, so a row wanting Software passes only if the call writes it.
        ERendererRequest got = ERendererRequest::Gpu;
        std::string error;
        EXPECT_FALSE(ChooseRendererRequest(c.arguments, c.forceSoftware, c.headless, got, error));
        EXPECT_EQ(got, c.want) << "fsr " << c.arguments.count("fsr") << " force " << c.forceSoftware
                               << " headless " << c.headless;
    }
    ERendererRequest got;
    std::string error;
    // An unknown -renderer value makes the call return true and fill error with the message
    // checked below.
    EXPECT_TRUE(ChooseRendererRequest({{"renderer", "vulkan"}}, false, false, got, error));
    EXPECT_EQ(error, "-renderer needs soft or gpu, not \"vulkan\"");
}

TEST(RendererChoice, SoftwareWithoutTouchingOpenGLAndFallBackWithoutContext) {
    CNoGLWindow window;
    bool softwareMode = false;
    // Asking for software must give a CGdiRenderer and set softwareMode without any context
    // request.
    auto renderer = CreateGraphicsRenderer(&window, ERendererRequest::Software, softwareMode);
    EXPECT_TRUE(softwareMode);
    EXPECT_TRUE(std::dynamic_pointer_cast<CGdiRenderer>(renderer));
    EXPECT_EQ(window.contextRequests, 0);

    // A GPU request asks the window for exactly one context; when none comes it falls back to
    // software, sized to the window's 64 by 48.
    renderer = CreateGraphicsRenderer(&window, ERendererRequest::Gpu, softwareMode);
    EXPECT_EQ(window.contextRequests, 1);
    EXPECT_TRUE(softwareMode);
    ASSERT_TRUE(std::dynamic_pointer_cast<CGdiRenderer>(renderer));
    EXPECT_EQ(renderer->Width(), 64);
    EXPECT_EQ(renderer->Height(), 48);
}

TEST(RendererChoice, HeadlessWindowWithoutDisplayGivesNoContext) {
    // DISPLAY is removed so the headless platform cannot reach an X server; it is restored at the
    // end only if it was set before.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    auto platform = CreateHeadlessPlatform();
    auto window = platform->CreateWindow(SWindowDesc());
    EXPECT_FALSE(window->CreateGLContext());
    bool softwareMode = false;
    // With no context to be had, Initialize is expected to return true here, and
    // CreateGraphicsRenderer still returns a renderer, in software mode.
    EXPECT_TRUE(std::make_shared<CGpuRenderer>()->Initialize(window.get()));
    EXPECT_TRUE(CreateGraphicsRenderer(window.get(), ERendererRequest::Gpu, softwareMode));
    EXPECT_TRUE(softwareMode);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

// Runs on the shared GPU fixture, so this test needs a working GL context.
class GpuChoice : public test::CGpuFixture {};

TEST_F(GpuChoice, GpuRendererUnderXvfb) {
    auto platform = CreateHeadlessPlatform();
    auto window = platform->CreateWindow(SWindowDesc());
    // softwareMode starts true, so the test shows the call clears it once a GPU renderer is made.
    bool softwareMode = true;
    auto renderer = CreateGraphicsRenderer(window.get(), ERendererRequest::Gpu, softwareMode);
    EXPECT_FALSE(softwareMode);
    EXPECT_TRUE(std::dynamic_pointer_cast<CGpuRenderer>(renderer));
}

}  // namespace
}  // namespace velmora
