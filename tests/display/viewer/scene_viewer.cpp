// Shows one of the C++ test scenes in a real window through the software
// renderer: velmora-scene-viewer layers|transforms [frames]. Without a
// display it draws headless and writes nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/stage.h"
#include "platform/platform.h"
#include "render/soft/gdi_renderer.h"
#include "scenes.h"

// Takes a scene name (default layers) and a frame count (default 600; atoi turns unparsable text
// into 0, so no frames run). It returns 2 on bad usage, 1 when the platform or window cannot be
// made, and 0 otherwise.
int main(int argc, char** argv) {
    using namespace velmora;
    const std::string scene = argc > 1 ? argv[1] : "layers";
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    if (scene != "layers" && scene != "transforms") {
        std::fprintf(stderr, "usage: %s layers|transforms [frames]\n", argv[0]);
        return 2;
    }
    std::shared_ptr<IPlatform> platform = CreateSdlPlatform();
    if (!platform) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    SWindowDesc desc;
    desc.clientWidth = scenes::kW;
    desc.clientHeight = scenes::kH;
    desc.title = "velmora scene: " + scene;
    auto window = platform->CreateWindow(desc);
    auto renderer = std::make_shared<CGdiRenderer>();
    // A nonzero result from Initialize counts as failure, the same as a missing window.
    if (!window || renderer->Initialize(window.get())) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    CStage stage(renderer, nullptr, scenes::kW, scenes::kH, false, "");
    if (scene == "layers")
        scenes::BuildLayers(stage);
    else
        scenes::BuildTransforms(stage);
    // The built scene is committed once before the loop. Each frame then polls events, prepares,
    // draws and sleeps 16 ms, and a Close event ends the program early with 0.
    stage.Commit();
    for (int frame = 0; frame < frames; ++frame) {
        std::vector<SWindowEvent> events;
        platform->PollEvents(events);
        for (const auto& e : events)
            if (e.type == SWindowEvent::Close) return 0;
        stage.Prepare();
        stage.Draw();
        platform->SleepMs(16);
    }
    return 0;
}
