// OpenGL contexts through SDL2, shared by the SDL and headless back ends.
#pragma once

#include <memory>

#include "platform/platform.h"

struct SDL_Window;

namespace velmora {

// A 3.3 core context for a window made with SDL_WINDOW_OPENGL; null when the
// window has no OpenGL support or the driver refuses the version.
std::shared_ptr<IGLContext> CreateSdlGLContext(SDL_Window* window);
// A hidden window of this size with its own context; null without a display.
std::shared_ptr<IGLContext> CreateHiddenGLContext(int width, int height);

}  // namespace velmora
