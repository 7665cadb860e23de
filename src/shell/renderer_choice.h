// Which renderer draws the stage: the GPU renderer when it can be made for
// the window, else the software renderer.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace velmora {

class IGraphicsRenderer;
class IPlatformWindow;

enum class ERendererRequest { Software, Gpu };

// From the program's arguments: "-renderer soft|gpu" decides; without it the
// option "fsr" or forceSoftware (the configuration) ask for software, and a
// headless run draws in software. An unknown -renderer value is an error
// (error set, true returned).
bool ChooseRendererRequest(const std::map<std::string, std::string>& arguments, bool forceSoftware,
                           bool headless, ERendererRequest& request, std::string& error);

// A software request never touches OpenGL. A GPU request that cannot get a
// context, or whose driver lacks what the effect needs, falls back to the
// software renderer without a message; softwareMode tells which one came.
// Null only when the software renderer cannot be made for the window.
std::shared_ptr<IGraphicsRenderer> CreateGraphicsRenderer(IPlatformWindow* window, ERendererRequest request,
                                                          bool& softwareMode);

}  // namespace velmora
