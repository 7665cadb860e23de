// Screen transitions on the software renderer at 1280 x 720: one frame of a
// cross-fade and of a rule transition with a soft edge (the front page, then
// the back page through the transition layer), against a frame of the same
// scene without a transition. The goal is a third of a 60 fps frame (5.6 ms)
// for a transition frame on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "display/stage.h"
#include "graphics/surface.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {
namespace {

constexpr int kW = 1280, kH = 720;

// A picture with smooth areas, edges and noise, like a game background.
std::shared_ptr<CSurface> Picture(int seed) {
    auto s = std::make_shared<CSurface>();
    s->Create(kW, kH, ISurface::PIXEL_BITS_24, 0);
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* px = s->Line(y) + x * 4;
            const int noise = int(random() % 16);
            px[0] = uint8_t((x / 5 + noise + seed * 40) & 255);
            px[1] = uint8_t((y / 3 + ((x / 64 + y / 64) % 2) * 60 + noise) & 255);
            px[2] = uint8_t(((x + y) / 8 + noise) & 255);
            px[3] = 255;
        }
    return s;
}

// A diagonal rule with grain, as a wipe would use.
std::shared_ptr<CSurface> Rule() {
    auto s = std::make_shared<CSurface>();
    s->Create(kW, kH, ISurface::PIXEL_BITS_8, 0);
    std::mt19937 random(3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            s->Line(y)[x] = uint8_t(((x + y) * 255 / (kW + kH) + random() % 8) & 255);
    return s;
}

enum EKind { NONE, CROSSFADE, RULE };

void Frame(benchmark::State& state, EKind kind) {
    auto renderer = std::make_shared<CGdiRenderer>();
    if (renderer->InitializeSize(kW, kH)) {
        state.SkipWithError("no frame buffer");
        return;
    }
    CStage stage(renderer, nullptr, 0, 0, false, "");
    auto node = [&](int seed) {
        auto n = std::make_shared<CVelmoraLayer>(renderer, std::shared_ptr<IDisplayObject>());
        n->SetSurface(Picture(seed));
        return n;
    };
    stage.Root()->SetChild("bg", node(1));
    stage.Commit();
    stage.Root()->SetChild("bg", node(2));
    std::shared_ptr<CSurface> rule = Rule();
    if (kind == CROSSFADE) stage.BeginCrossFade();
    if (kind == RULE) stage.BeginRuleTransition(*rule, 64);
    stage.Draw();  // the back page goes into the transition layer once
    int step = 0;
    for (auto _ : state) {
        step = (step + 3) % 384;
        if (kind == CROSSFADE) stage.TransitionLayer()->SetAlpha(static_cast<float>(step) / 384.0f);
        if (kind == RULE) stage.SetRuleStep(step - 64);
        stage.Draw();
        benchmark::ClobberMemory();
    }
}

void BM_FrameWithoutTransition(benchmark::State& state) {
    Frame(state, NONE);
}
BENCHMARK(BM_FrameWithoutTransition)->Unit(benchmark::kMillisecond);

void BM_CrossFadeFrame(benchmark::State& state) {
    Frame(state, CROSSFADE);
}
BENCHMARK(BM_CrossFadeFrame)->Unit(benchmark::kMillisecond);

void BM_RuleTransitionFrame(benchmark::State& state) {
    Frame(state, RULE);
}
BENCHMARK(BM_RuleTransitionFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
