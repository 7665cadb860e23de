#include "platform/sdl_gl_context.h"

#include <SDL.h>

#include <cstdlib>

namespace velmora {

namespace {

class CSdlGLContext : public IGLContext {
public:
    CSdlGLContext(SDL_Window* window, SDL_GLContext context, bool ownsWindow)
        : m_window(window), m_context(context), m_ownsWindow(ownsWindow) {}
    ~CSdlGLContext() override {
        SDL_GL_DeleteContext(m_context);
        if (m_ownsWindow) {
            SDL_DestroyWindow(m_window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    void MakeCurrent() override { SDL_GL_MakeCurrent(m_window, m_context); }
    void SwapBuffers() override { SDL_GL_SwapWindow(m_window); }
    void DrawableSize(int& width, int& height) override { SDL_GL_GetDrawableSize(m_window, &width, &height); }
    bool Visible() const override { return !m_ownsWindow; }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
    bool m_ownsWindow;
};

SDL_GLContext MakeCoreContext(SDL_Window* window) {
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context && SDL_GL_MakeCurrent(window, context) != 0) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return context;
}

}  // namespace

std::shared_ptr<IGLContext> CreateSdlGLContext(SDL_Window* window) {
    SDL_GLContext context = MakeCoreContext(window);
    if (!context) return nullptr;
    // Presentation waits for the vertical retrace where the driver can.
    SDL_GL_SetSwapInterval(1);
    return std::make_shared<CSdlGLContext>(window, context, false);
}

std::shared_ptr<IGLContext> CreateHiddenGLContext(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_Window* window = SDL_CreateWindow("velmora", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                          height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? MakeCoreContext(window) : nullptr;
    if (!context) {
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_GL_SetSwapInterval(0);
    return std::make_shared<CSdlGLContext>(window, context, true);
}

}  // namespace velmora
