// The SDL2 back end: one real window, its events in the engine's terms,
// the monotonic clock and SDL message boxes.
#include <SDL.h>
#include <algorithm>

#include <cstdlib>
#include <utility>

#include "platform/clock.h"
#include "platform/device_tracker.h"
#include "platform/platform.h"
#include "platform/sdl_gl_context.h"
#include "platform/sdl_keys.h"

namespace velmora {

namespace {

// Fixed adds no flag: a plain SDL window is already bordered and not resizable.
Uint32 StyleFlags(EWindowStyle style) {
    switch (style) {
        case EWindowStyle::Frameless:
            return SDL_WINDOW_BORDERLESS;
        case EWindowStyle::Resizable:
            return SDL_WINDOW_RESIZABLE;
        default:
            return 0;
    }
}

// Lets the event loop reach the engine's window object from an SDL window.
const char* const kWindowData = "velmora.window";

// Wraps one SDL window and registers itself as that window's data under kWindowData, so PollEvents
// can find it and mark it for repaint. Software pictures reach the screen through the window
// surface.
class CSdlWindow : public IPlatformWindow {
public:
    explicit CSdlWindow(SDL_Window* window) : m_window(window) {
        SDL_SetWindowData(window, kWindowData, this);
    }
    // The picture surface only wraps the caller's pixels, so freeing it leaves them alone.
    ~CSdlWindow() override {
        if (m_picture) SDL_FreeSurface(m_picture);
        SDL_DestroyWindow(m_window);
    }
    int Left() const override {
        // Position and size are asked of SDL on each call; nothing is cached.
        int x, y;
        SDL_GetWindowPosition(m_window, &x, &y);
        return x;
    }
    int Top() const override {
        int x, y;
        SDL_GetWindowPosition(m_window, &x, &y);
        return y;
    }
    int ClientWidth() const override {
        int w, h;
        SDL_GetWindowSize(m_window, &w, &h);
        return w;
    }
    int ClientHeight() const override {
        int w, h;
        SDL_GetWindowSize(m_window, &w, &h);
        return h;
    }
    void SetTitle(const std::string& utf8) override { SDL_SetWindowTitle(m_window, utf8.c_str()); }
    // Size is set before position, so centring uses the new size; the window is shown at the end
    // in case it was hidden.
    void Reposition(int left, int top, int width, int height, EWindowStyle style) override {
        SDL_SetWindowBordered(m_window, style == EWindowStyle::Frameless ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(m_window, style == EWindowStyle::Resizable ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowSize(m_window, width, height);
        SDL_SetWindowPosition(m_window, left == SWindowDesc::kCentred ? SDL_WINDOWPOS_CENTERED : left,
                              top == SWindowDesc::kCentred ? SDL_WINDOWPOS_CENTERED : top);
        SDL_ShowWindow(m_window);
    }
    void SetFullScreen(bool fullScreen) override {
        // Desktop full screen keeps the display mode.
        SDL_SetWindowFullscreen(m_window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    bool IsFullScreen() const override {
        // The desktop flag contains the plain full-screen bit, so all its bits are compared; an
        // exclusive full-screen window counts as not full screen.
        return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
               SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    bool IsMinimized() const override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0; }
    void Restore() override { SDL_RestoreWindow(m_window); }
    void Minimize() override { SDL_MinimizeWindow(m_window); }
    void WarpPointer(int x, int y) override { SDL_WarpMouseInWindow(m_window, x, y); }
    void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    void Present(const uint32_t* pixels, int width, int height, int pitchBytes,
                 const std::vector<SPresentRect>& changed) override {
        // The surface can be replaced after a resize; its pointer is compared with the last one to
        // spot that.
        SDL_Surface* target = SDL_GetWindowSurface(m_window);
        if (!target) return;
        // A new window surface (after a resize) holds nothing yet.
        const bool whole = changed.empty() || target != m_lastTarget;
        m_lastTarget = target;
        // Null pixels clear the window to black and show it whole.
        if (!pixels) {
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            SDL_UpdateWindowSurface(m_window);
            return;
        }
        // The wrapping surface is made again only when the buffer, size or pitch changes;
        // otherwise it reads the new pixels in place.
        if (!m_picture || m_picture->pixels != pixels || m_picture->w != width || m_picture->h != height ||
            m_picture->pitch != pitchBytes) {
            if (m_picture) SDL_FreeSurface(m_picture);
            // Blue-green-red-alpha bytes are ARGB8888 words on a little-endian machine.
            m_picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                           pitchBytes, SDL_PIXELFORMAT_ARGB8888);
            if (!m_picture) return;
            // No blending, so each pixel is copied rather than mixed with what the window held.
            SDL_SetSurfaceBlendMode(m_picture, SDL_BLENDMODE_NONE);
        }
        // A whole picture, or one whose size differs from the window's, is scaled to fit and shown
        // entirely; the changed list is ignored then.
        if (whole || target->w != width || target->h != height) {
            // A window of another size (full screen) shows the picture as
            // large as fits, its aspect kept, between black borders.
            const SPresentRect fit = FitPicture(width, height, target->w, target->h);
            SDL_Rect place{fit.left, fit.top, fit.width, fit.height};
            // Borders are cleared only when the picture does not cover the window: 640x480 in
            // 1920x1080 leaves 240-pixel bars left and right.
            if (place.w != target->w || place.h != target->h)
                SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            SDL_BlitScaled(m_picture, nullptr, target, &place);
            SDL_UpdateWindowSurface(m_window);
            return;
        }
        // At the picture's own size only the changed parts are copied and shown.
        m_rects.clear();
        for (const SPresentRect& r : changed) {
            SDL_Rect rect{r.left, r.top, r.width, r.height};
            SDL_BlitSurface(m_picture, &rect, target, &rect);
            m_rects.push_back(SDL_Rect{r.left, r.top, r.width, r.height});
        }
        SDL_UpdateWindowSurfaceRects(m_window, m_rects.data(), static_cast<int>(m_rects.size()));
    }
    // Hands out one true a call until m_repaintFrames runs out. MarkForRepaint takes the larger of
    // what is pending and the new request, so an expose does not cut short the 30 frames of a
    // resize.
    bool TakeRepaintRequest() override {
        if (m_repaintFrames == 0) return false;
        --m_repaintFrames;
        return true;
    }
    // A window manager may still be placing a window for a moment after it
    // changed size (full screen and back), and a picture shown meanwhile can
    // be lost: the whole picture is shown again over the next frames.
    void MarkForRepaint(bool resized) { m_repaintFrames = std::max(m_repaintFrames, resized ? 30 : 1); }
    std::shared_ptr<IGLContext> CreateGLContext() override { return CreateSdlGLContext(m_window); }

private:
    SDL_Window* m_window;
    SDL_Surface* m_picture = nullptr;
    SDL_Surface* m_lastTarget = nullptr;
    std::vector<SDL_Rect> m_rects;
    // Starts at 1 so the first frame asks for a whole picture.
    int m_repaintFrames = 1;
};

class CSdlPlatform : public IPlatform {
public:
    // The joystick is closed before SDL_Quit shuts the subsystems down.
    ~CSdlPlatform() override {
        if (m_joystick) SDL_JoystickClose(m_joystick);
        SDL_Quit();
    }
    bool IsHeadless() const override { return false; }
    IClock& Clock() override { return m_clock; }
    void SleepMs(uint32_t ms) override { SDL_Delay(ms); }
    void GetDesktopSize(int& width, int& height) override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            // Fallback when the desktop mode cannot be read.
            width = 1024;
            height = 768;
        }
    }
    void GetBorderSize(EWindowStyle, int& width, int& height) override {
        // Window managers add their decorations outside the client area.
        width = height = 0;
    }
    std::shared_ptr<IPlatformWindow> CreateWindow(const SWindowDesc& desc) override {
        // kCentred in either coordinate becomes SDL's centred position.
        int x = desc.left == SWindowDesc::kCentred ? SDL_WINDOWPOS_CENTERED : desc.left;
        int y = desc.top == SWindowDesc::kCentred ? SDL_WINDOWPOS_CENTERED : desc.top;
        // Software frames reach the screen through shared memory, not through
        // an OpenGL texture: no GL context starts, and a still frame or a
        // changed rectangle costs only its own pixels. The environment
        // variable of the same name still decides where it is set.
        if (!desc.openGL) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The OpenGL flag is set only when the description asks for it.
        SDL_Window* window = SDL_CreateWindow(
            desc.title.c_str(), x, y, desc.clientWidth, desc.clientHeight,
            StyleFlags(desc.style) | SDL_WINDOW_ALLOW_HIGHDPI | (desc.openGL ? SDL_WINDOW_OPENGL : 0));
        if (!window) return nullptr;
        return std::make_shared<CSdlWindow>(window);
    }
    // Injected events come first, then SDL's, translated in arrival order. The device state is
    // updated after the loop, and only for SDL's events, because injected ones were tracked when
    // queued.
    void PollEvents(std::vector<SWindowEvent>& events) override {
        for (auto& e : m_pending) events.push_back(std::move(e));
        m_pending.clear();
        SDL_Event e;
        // Marks where SDL's events start, after the injected ones.
        size_t first = events.size();
        while (SDL_PollEvent(&e)) {
            // One joystick at a time: the first one added is opened, and others are ignored while
            // it stays open.
            if (e.type == SDL_JOYDEVICEADDED && !m_joystick) m_joystick = SDL_JoystickOpen(e.jdevice.which);
            // For removal SDL gives an instance id rather than a device index, so it is compared
            // with the opened joystick's id.
            if (e.type == SDL_JOYDEVICEREMOVED && m_joystick &&
                SDL_JoystickInstanceID(m_joystick) == e.jdevice.which) {
                SDL_JoystickClose(m_joystick);
                m_joystick = nullptr;
            }
            // Expose, resize and restore mark the window for repaint: a resize asks for 30 frames,
            // the others for one.
            if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                              e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                              e.window.event == SDL_WINDOWEVENT_RESTORED))
                if (SDL_Window* w = SDL_GetWindowFromID(e.window.windowID))
                    if (auto* window = static_cast<CSdlWindow*>(SDL_GetWindowData(w, kWindowData)))
                        window->MarkForRepaint(e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED);
            // Enter and leave only set pointerInClient; Translate passes them over.
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_ENTER)
                m_devices.pointerInClient = true;
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE)
                m_devices.pointerInClient = false;
            // Joystick events also reach Translate, which drops them as it drops every type it
            // does not list.
            Translate(e, events);
        }
        for (size_t i = first; i < events.size(); ++i) TrackDeviceEvent(events[i], m_devices);
    }
    bool HasTouchDevice() const override { return SDL_GetNumTouchDevices() > 0; }
    void GetDeviceState(SDeviceState& state) override {
        state = m_devices;
        // Joystick keys are read fresh on each call and laid over the tracked keyboard and mouse
        // state.
        if (m_joystick) ReadJoystick(state);
    }
    void StartTextInput() override { SDL_StartTextInput(); }
    void StopTextInput() override { SDL_StopTextInput(); }
    // Reads SDL's own flag; CreateSdlPlatform turns text input off at start.
    bool IsTextInputOn() const override { return SDL_IsTextInputActive() == SDL_TRUE; }
    void SetTextInputRect(int x, int y, int width, int height) override {
        SDL_Rect rect{x, y, width, height};
        SDL_SetTextInputRect(&rect);
    }
    void InjectEvent(const SWindowEvent& event) override {
        // Text events are dropped while text input is off, as in the headless back end.
        if (IsTextEvent(event) && !IsTextInputOn()) return;
        TrackDeviceEvent(event, m_devices);
        m_pending.push_back(event);
    }
    void ShowMessageBox(const std::string& caption, const std::string& text, EMessageBoxIcon icon) override {
        // The message also goes to standard error, so it is logged even when no dialog can be
        // shown.
        WriteMessageBox(caption, text);
        // None and Information both get the information icon.
        Uint32 flags = icon == EMessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                       : icon == EMessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                          : SDL_MESSAGEBOX_INFORMATION;
        // No parent window is given.
        SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
    }

private:
    // The first joystick as 64 keys: 32 buttons, two directions for each of
    // eight axes (scaled to -1000..1000), four directions for each of four hats.
    void ReadJoystick(SDeviceState& state) {
        // Refreshes the joystick's values before they are read.
        SDL_JoystickUpdate();
        int buttons = SDL_JoystickNumButtons(m_joystick);
        // Buttons 0..31 become keys 256..287; buttons past 31 are ignored, and keys of buttons the
        // device lacks keep their tracked state.
        for (int b = 0; b < 32 && b < buttons; ++b)
            state.down.set(256 + b, SDL_JoystickGetButton(m_joystick, b) != 0);
        // The pairs are not in order: axis 0 takes 288 and 290, axis 1 takes 289 and 291, so the
        // first two axes interleave.
        static const int kAxisKeys[8][2] = {{288, 290}, {289, 291}, {292, 293}, {294, 296},
                                            {295, 297}, {298, 299}, {300, 301}, {302, 303}};
        int axes = SDL_JoystickNumAxes(m_joystick);
        for (int a = 0; a < 8 && a < axes; ++a) {
            // Raw 16384 gives 500, which presses the positive key; -500 or below presses the
            // negative one. Raw -32768 gives -1000 by truncating division.
            int v = SDL_JoystickGetAxis(m_joystick, a) * 1000 / 32767;
            state.down.set(kAxisKeys[a][0], v <= -500);
            state.down.set(kAxisKeys[a][1], v > 499);
        }
        int hats = SDL_JoystickNumHats(m_joystick);
        for (int h = 0; h < 4 && h < hats; ++h) {
            Uint8 v = SDL_JoystickGetHat(m_joystick, h);
            // Four keys for each hat from 304 (left, up, right, down); hat 3 ends at 319, the last
            // key.
            state.down.set(304 + 4 * h + 0, (v & SDL_HAT_LEFT) != 0);
            state.down.set(304 + 4 * h + 1, (v & SDL_HAT_UP) != 0);
            state.down.set(304 + 4 * h + 2, (v & SDL_HAT_RIGHT) != 0);
            state.down.set(304 + 4 * h + 3, (v & SDL_HAT_DOWN) != 0);
        }
    }

    // Appends at most one engine event for an SDL event; every type or window case it does not
    // handle returns without appending.
    static void Translate(const SDL_Event& e, std::vector<SWindowEvent>& events) {
        SWindowEvent out;
        switch (e.type) {
            case SDL_QUIT:
                out.type = SWindowEvent::Close;
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        out.type = SWindowEvent::Close;
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        out.type = SWindowEvent::Resized;
                        // data1 and data2 carry the new client size.
                        out.width = e.window.data1;
                        out.height = e.window.data2;
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        out.type = SWindowEvent::Minimized;
                        break;
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        out.type = SWindowEvent::Maximized;
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        out.type = SWindowEvent::Restored;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        out.type = SWindowEvent::FocusGained;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        out.type = SWindowEvent::FocusLost;
                        break;
                    default:
                        return;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                out.type = e.type == SDL_KEYDOWN ? SWindowEvent::KeyDown : SWindowEvent::KeyUp;
                out.key = SdlKeyToVirtualKey(e.key.keysym.sym);
                // Set when either Alt key is held.
                out.alt = (e.key.keysym.mod & KMOD_ALT) != 0;
                out.repeat = e.key.repeat != 0;
                // Keys without a virtual-key number are dropped.
                if (!out.key) return;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                out.type = e.type == SDL_MOUSEBUTTONDOWN ? SWindowEvent::KeyDown : SWindowEvent::KeyUp;
                out.key = SdlButtonToVirtualKey(e.button.button);
                // Button events carry their position as well.
                out.x = e.button.x;
                out.y = e.button.y;
                if (!out.key) return;
                break;
            case SDL_MOUSEMOTION:
                out.type = SWindowEvent::PointerMove;
                out.x = e.motion.x;
                out.y = e.motion.y;
                break;
            case SDL_MOUSEWHEEL:
                out.type = SWindowEvent::Wheel;
                // Each step becomes 120, reversed when the direction is flipped (one flipped step
                // gives -120); horizontal-only scrolling has y 0 and is dropped.
                out.delta = e.wheel.y * 120 * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
                if (!out.delta) return;
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                out.type = e.type == SDL_FINGERDOWN ? SWindowEvent::TouchDown
                           : e.type == SDL_FINGERUP ? SWindowEvent::TouchUp
                                                    : SWindowEvent::TouchMove;
                out.touchId = static_cast<int64_t>(e.tfinger.fingerId);
                // Finger positions come normalised to the window.
                SDL_Window* window = SDL_GetWindowFromID(e.tfinger.windowID);
                int w = 0, h = 0;
                if (window) SDL_GetWindowSize(window, &w, &h);
                // Example: x 0.5 in an 800-wide window gives 400; when the window is unknown, w
                // and h stay 0 and the point is 0, 0.
                out.x = static_cast<int>(e.tfinger.x * static_cast<float>(w));
                out.y = static_cast<int>(e.tfinger.y * static_cast<float>(h));
                break;
            }
            case SDL_TEXTINPUT:
                out.type = SWindowEvent::TextInput;
                out.text = e.text.text;
                break;
            case SDL_TEXTEDITING:
                out.type = SWindowEvent::TextEditing;
                out.text = e.edit.text;
                // start is the cursor position within the composition.
                out.cursor = e.edit.start;
                break;
            case SDL_TEXTEDITING_EXT:
                // A composition too long for the plain event; its text is ours to free.
                out.type = SWindowEvent::TextEditing;
                if (e.editExt.text) out.text = e.editExt.text;
                out.cursor = e.editExt.start;
                // Freed after the copy; the null check only guards the copy.
                SDL_free(e.editExt.text);
                break;
            default:
                return;
        }
        events.push_back(std::move(out));
    }

    CSystemClock m_clock;
    SDeviceState m_devices;
    std::vector<SWindowEvent> m_pending;
    SDL_Joystick* m_joystick = nullptr;
};

}  // namespace

std::shared_ptr<IPlatform> CreateSdlPlatform() {
    // Without a display there is nothing to open; don't let SDL pick a dummy driver.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
    // Long compositions arrive whole instead of cut at 32 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // Audio is not started here.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK) != 0) return nullptr;
    // SDL starts with text input on; keys are only keys until a field asks for text.
    SDL_StopTextInput();
    return std::make_shared<CSdlPlatform>();
}

}  // namespace velmora
