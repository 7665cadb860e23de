/*
 * Turns the command line into a renderer request, then builds that renderer: the GPU one when
 * asked, else or on its failure the software one.
 */
#include "shell/renderer_choice.h"

#include "render/gpu/gpu_renderer.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {

bool ChooseRendererRequest(const std::map<std::string, std::string>& arguments, bool forceSoftware,
                           bool headless, ERendererRequest& request, std::string& error) {
    // An explicit -renderer wins over forceSoftware, headless and -fsr; "-renderer gpu -fsr" still
    // requests the GPU.
    auto it = arguments.find("renderer");
    if (it != arguments.end()) {
        if (it->second == "soft") {
            request = ERendererRequest::Software;
        } else if (it->second == "gpu") {
            request = ERendererRequest::Gpu;
        } else {
            error = "-renderer needs soft or gpu, not \"" + it->second + "\"";
            return true;
        }
        return false;
    }
    // Without -renderer, any one of these three asks for software.
    const bool software = headless || forceSoftware || arguments.count("fsr") != 0;
    request = software ? ERendererRequest::Software : ERendererRequest::Gpu;
    return false;
}

std::shared_ptr<IGraphicsRenderer> CreateGraphicsRenderer(IPlatformWindow* window, ERendererRequest request,
                                                          bool& softwareMode) {
    softwareMode = false;
    if (request == ERendererRequest::Gpu) {
        auto gpu = std::make_shared<CGpuRenderer>();
        // A false result from Initialize keeps the GPU renderer with softwareMode false; otherwise
        // it is dropped and the software path runs.
        if (!gpu->Initialize(window)) return gpu;
    }
    softwareMode = true;
    auto software = std::make_shared<CGdiRenderer>();
    // A true result here leaves no renderer, so the caller gets null.
    if (software->Initialize(window)) return nullptr;
    return software;
}

}  // namespace velmora
