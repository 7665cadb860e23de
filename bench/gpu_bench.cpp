// Frames per second of a 1280 x 720 scene of 20 layers (an opaque
// background, sprites with alpha, some turned, some half transparent) on
// the GPU renderer (Mesa's llvmpipe without a GPU) and on the software
// renderer, measured in the same run; the GPU figure carries the ratio.
// Without a display the benchmark starts its own Xvfb.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "display/stage.h"
#include "graphics/surface.h"
#include "platform/platform.h"
#include "render/gpu/gpu_renderer.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {
namespace {

// The background fills the whole kW x kH stage, and each sprite is 320 x 240, so kW - 320 and kH -
// 240 bound sprite positions. kLayers includes the background, which leaves 19 sprites.
constexpr int kW = 1280, kH = 720, kLayers = 20;
// BM_SoftwareRenderer sets this and BM_GpuRenderer reads it; main registers the software benchmark
// first. If that run is filtered out or skipped, it stays 0 and the vs_software counter is left
// out.
double g_softwareFps = 0;

std::shared_ptr<CSurface> Image(int w, int h, ISurface::PIXEL_BITS bits, int seed) {
    auto s = std::make_shared<CSurface>();
    s->Create(w, h, bits, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both axes are divided by half the width, so a 320 x 240 sprite's top and bottom edge
            // centres sit at r = 120 / 160 = 0.75, still fully opaque.
            const double r = std::hypot(x - w / 2.0, y - h / 2.0) / (w / 2.0);
            // Alpha is 255 inside r < 0.8 and falls linearly to 0 at r = 1: r = 0.8 gives 255, r =
            // 0.9 gives 127. Past the circle, at the corners, alpha is 0.
            const uint32_t a = r < 0.8 ? 255 : r < 1 ? uint32_t((1 - r) * 1275) : 0;
            // The pixel is packed as alpha, red, green, blue in one uint32 and stored in host byte
            // order by memcpy. The seed shifts red by 40 per layer so each sprite differs.
            const uint32_t v = a << 24 | uint32_t((x + seed * 40) & 255) << 16 |
                               uint32_t((y * 2) & 255) << 8 | uint32_t((x ^ y) & 255);
            std::memcpy(s->Line(y) + x * 4, &v, 4);
        }
    return s;
}

void BuildScene(CStage& stage) {
    for (int i = 0; i < kLayers; ++i) {
        auto node = std::make_shared<CVelmoraLayer>(stage.Renderer(), std::shared_ptr<IDisplayObject>());
        if (i == 0) {
            node->SetSurface(Image(kW, kH, ISurface::PIXEL_BITS_24, 0));
        } else {
            node->SetSurface(Image(320, 240, ISurface::PIXEL_BITS_32, i));
            // Modulo keeps each sprite fully on screen, e.g. layer 7: 1099 % 960 = 139 left, 623 %
            // 480 = 143 top.
            node->SetLeft(float((i * 157) % (kW - 320)));
            node->SetTop(float((i * 89) % (kH - 240)));
            // The anchor is the sprite's centre, so turned sprites turn about their middle.
            node->SetAnchorX(160);
            node->SetAnchorY(120);
            // Layers 3, 6, ..., 18 are turned by 21 to 126 degrees; layers 1, 5, 9, 13 and 17 are
            // half transparent, so layer 9 is both.
            if (i % 3 == 0) node->SetRotate(float(i * 7));
            if (i % 4 == 1) node->SetAlpha(0.5f);
        }
        stage.Root()->SetChild("l" + std::to_string(100 + i), node);
    }
    // Building and committing the scene happen before the timed loop starts.
    stage.Commit();
}

// Draws the scene once per iteration; returns frames per second.
double Frames(benchmark::State& state, IGraphicsRenderer& renderer, CGpuRenderer* gpu) {
    // The no-op deleter leaves ownership with the caller's shared_ptr; the renderer outlives this
    // stage, which is local to Frames.
    CStage stage(std::shared_ptr<IGraphicsRenderer>(&renderer, [](IGraphicsRenderer*) {}), nullptr, kW, kH,
                 false, "");
    BuildScene(stage);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        stage.Prepare();
        stage.Draw();
        if (gpu) gpu->Finish();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One wall-clock span covers all iterations; the guard avoids dividing by zero when no time
    // was measured.
    const double fps = seconds > 0 ? double(state.iterations()) / seconds : 0;
    state.counters["fps"] = fps;
    return fps;
}

void BM_SoftwareRenderer(benchmark::State& state) {
    auto renderer = std::make_shared<CGdiRenderer>();
    // A nonzero result is treated as failure.
    if (renderer->InitializeSize(kW, kH)) {
        state.SkipWithError("no back buffer");
        return;
    }
    g_softwareFps = Frames(state, *renderer, nullptr);
}

void BM_GpuRenderer(benchmark::State& state) {
    auto platform = CreateHeadlessPlatform();
    SWindowDesc desc;
    desc.clientWidth = kW;
    desc.clientHeight = kH;
    auto window = platform->CreateWindow(desc);
    auto renderer = std::make_shared<CGpuRenderer>();
    if (renderer->Initialize(window.get())) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    const double fps = Frames(state, *renderer, renderer.get());
    // e.g. 300 fps on the GPU against 100 in software gives 3.0.
    if (g_softwareFps > 0) state.counters["vs_software"] = fps / g_softwareFps;
}

// Starts Xvfb when there is no display; returns its process id or -1.
pid_t StartXvfb() {
    // A display already exists, so no server is started and -1 tells main there is nothing to
    // stop.
    if (std::getenv("DISPLAY")) return -1;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        // -displayfd makes Xvfb write its chosen display number and a newline to the pipe's write
        // end; stderr goes to /dev/null.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only if exec failed; _exit keeps the child from running the benchmark code.
        _exit(127);
    }
    // The parent closes its write end so a read ends at EOF if Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (pid > 0 && poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // DISPLAY is set before any benchmark runs, so the headless platform's window uses the new
    // server.
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    using namespace velmora;
    // Started before Initialize, so the display exists for the whole run.
    const pid_t xvfb = StartXvfb();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("SoftwareRenderer/1280x720/20layers", BM_SoftwareRenderer)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("GpuRenderer/1280x720/20layers", BM_GpuRenderer)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops and reaps the Xvfb child only when one was started.
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
