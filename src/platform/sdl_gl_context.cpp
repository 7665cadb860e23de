#include "platform/sdl_gl_context.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// GLX_MESA_copy_sub_buffer: Mesa's drivers copy a part of the back buffer to
// the window, and its software drivers send the X server only those pixels,
// where a swap sends the whole window. The display and drawable are plain
// handles here; no X header is needed for them.
using TCopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
using TCurrentDisplay = void* (*)();
using TCurrentDrawable = unsigned long (*)();
using TQueryExtensions = const char* (*)(void* display, int screen);

struct SCopySubBuffer {
    TCopySubBuffer copy = nullptr;
    TCurrentDisplay display = nullptr;
    TCurrentDrawable drawable = nullptr;
};

// Found only when the context is current through GLX (not EGL) and the
// display names the extension.
SCopySubBuffer FindCopySubBuffer() {
    SCopySubBuffer found;
    auto display = reinterpret_cast<TCurrentDisplay>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
    auto drawable = reinterpret_cast<TCurrentDrawable>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
    auto query = reinterpret_cast<TQueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    auto copy = reinterpret_cast<TCopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    if (!display || !drawable || !query || !copy || !display() || !drawable()) return found;
    const char* extensions = query(display(), 0);
    if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer")) return found;
    found.copy = copy;
    found.display = display;
    found.drawable = drawable;
    return found;
}

class CSdlGLContext : public IGLContext {
public:
    CSdlGLContext(SDL_Window* window, SDL_GLContext context, bool ownsWindow)
        : m_window(window), m_context(context), m_ownsWindow(ownsWindow) {
        // A swap waits for the retrace and shows no half picture: with
        // VELMORA_GL_SWAP=1 every picture is swapped whole.
        const char* swap = std::getenv("VELMORA_GL_SWAP");
        if (!ownsWindow && !(swap && std::strcmp(swap, "1") == 0)) m_copySubBuffer = FindCopySubBuffer();
    }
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
    bool ShowParts(const std::vector<SPresentRect>& rects) override {
        if (!m_copySubBuffer.copy) return true;
        void* display = m_copySubBuffer.display();
        const unsigned long drawable = m_copySubBuffer.drawable();
        if (!display || !drawable) return true;
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(m_window, &width, &height);
        // GL counts rows from the bottom.
        for (const SPresentRect& r : rects)
            m_copySubBuffer.copy(display, drawable, r.left, height - r.top - r.height, r.width, r.height);
        return false;
    }

private:
    SCopySubBuffer m_copySubBuffer;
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
