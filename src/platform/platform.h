// The one way in to the operating system's window, event, clock and dialog
// services. Two back ends: SDL2 (a real window) and headless (no window, no
// display, a virtual clock). Nothing outside this folder includes SDL.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class IClock;
class CVirtualClock;

enum class EWindowStyle {
    Fixed,      // caption, system menu and minimise box
    Resizable,  // sizing border and maximise box as well
    Frameless,  // popup: no caption, no border
};

struct SWindowDesc {
    static constexpr int kCentred = 0x7FFFFFFF;
    int left = kCentred;
    int top = kCentred;
    int clientWidth = 800;
    int clientHeight = 600;
    std::string title;  // UTF-8
    EWindowStyle style = EWindowStyle::Fixed;
    bool openGL = false;  // the window will carry an OpenGL context
};

// Window events in the engine's own terms. Keys are Windows virtual-key
// numbers (1 left button, 2 right button, 4 middle button, 13 Enter, 17 Ctrl,
// 65 A, ...), which stay the engine's key indices on every platform.
struct SWindowEvent {
    enum EType {
        Close,    // the close button or the window manager's close request
        Resized,  // new client size in width, height
        Minimized,
        Maximized,
        Restored,
        FocusGained,
        FocusLost,
        KeyDown,  // key, alt (Alt held), repeat
        KeyUp,
        PointerMove,  // x, y in client coordinates
        Wheel,        // delta in notches of 120, as Windows reports them
        TextInput,    // committed text (UTF-8), while text input is on
        TextEditing,  // the input method's composition (UTF-8, empty when it ends), cursor in characters
        TouchDown,    // touchId, x, y in client coordinates
        TouchMove,
        TouchUp,
    };
    EType type = Close;
    int key = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int delta = 0;
    int cursor = 0;
    bool alt = false;
    bool repeat = false;
    int64_t touchId = 0;
    std::string text;
};

// A rectangle of a presented picture, in its pixels.
struct SPresentRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Where a picture of width x height shows in an area of areaWidth x
// areaHeight: as large as fits with its aspect kept, centred between borders.
SPresentRect FitPicture(int width, int height, int areaWidth, int areaHeight);

enum class EMessageBoxIcon { None, Error, Warning, Information };

// The devices at one moment, by key index: 0..255 keyboard and mouse buttons
// (virtual-key numbers), 256..319 the first game controller (buttons, axis
// directions, hats).
struct SDeviceState {
    static constexpr int kKeyCount = 320;
    std::bitset<kKeyCount> down;
    bool foreground = true;       // the game window has the keyboard focus
    bool pointerInClient = true;  // the pointer is inside the client area
    bool buttonsSwapped = false;  // the system swaps the left and right buttons
};

// An OpenGL 3.3 core context for one window, current on the thread that
// made it. Its default framebuffer is the window's client area.
class IGLContext {
public:
    virtual ~IGLContext() = default;
    virtual void MakeCurrent() = 0;
    // Shows the default framebuffer in the window; its back buffer's content
    // is undefined afterwards.
    virtual void SwapBuffers() = 0;
    // Shows only these rectangles of the back buffer (window pixels from the
    // top left) and leaves the back buffer as it is, so a
    // still or nearly still picture costs only what changed. True when the
    // system cannot; the caller swaps instead.
    virtual bool ShowParts(const std::vector<SPresentRect>& rects) = 0;
    // The default framebuffer's size in pixels.
    virtual void DrawableSize(int& width, int& height) = 0;
    // False for a hidden window (headless runs): nothing is ever shown.
    virtual bool Visible() const = 0;
};

class IPlatformWindow {
public:
    virtual ~IPlatformWindow() = default;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void SetTitle(const std::string& utf8) = 0;
    // Moves and resizes; kCentred centres on the desktop.
    virtual void Reposition(int left, int top, int clientWidth, int clientHeight, EWindowStyle style) = 0;
    // Borderless full screen over the whole desktop; the display mode is kept.
    virtual void SetFullScreen(bool fullScreen) = 0;
    virtual bool IsFullScreen() const = 0;
    virtual bool IsMinimized() const = 0;
    // Brings a minimised or maximised window back to its normal size.
    virtual void Restore() = 0;
    virtual void Minimize() = 0;
    // Moves the system pointer to a point of the client area.
    virtual void WarpPointer(int x, int y) = 0;
    virtual void ShowCursor(bool show) = 0;
    // Shows a 32-bit blue-green-red-alpha picture scaled to the client area.
    // Changed lists the parts that differ from the picture presented last
    // (empty: all of it); a window may show more.
    virtual void Present(const uint32_t* pixels, int width, int height, int pitchBytes,
                         const std::vector<SPresentRect>& changed) = 0;
    // True, once, after the window has lost what it showed (uncovered,
    // resized, restored): it needs a whole picture, even an unchanged one.
    virtual bool TakeRepaintRequest() { return false; }
    // Null when no OpenGL 3.3 core context can be made for this window. A
    // headless window makes a hidden window of its client size (this needs
    // a display, such as Xvfb). The window must outlive the context.
    virtual std::shared_ptr<IGLContext> CreateGLContext() { return nullptr; }
};

class IPlatform {
public:
    virtual ~IPlatform() = default;
    virtual bool IsHeadless() const = 0;
    virtual IClock& Clock() = 0;
    // The clock that headless runs step frame by frame; null for real time.
    virtual CVirtualClock* VirtualClock() { return nullptr; }
    virtual void SleepMs(uint32_t ms) = 0;
    virtual void GetDesktopSize(int& width, int& height) = 0;
    // Outer size minus client size for a style (0, 0 when windows have none).
    virtual void GetBorderSize(EWindowStyle style, int& width, int& height) = 0;
    // Null when no window can be created.
    virtual std::shared_ptr<IPlatformWindow> CreateWindow(const SWindowDesc& desc) = 0;
    // Appends every event that arrived since the last call.
    virtual void PollEvents(std::vector<SWindowEvent>& events) = 0;
    virtual void GetDeviceState(SDeviceState& state) = 0;
    virtual bool HasTouchDevice() const { return false; }
    // Typing into a field: while text input is on, the window reports
    // TextInput and TextEditing events and input methods may compose; off,
    // keys are only keys. rect (client coordinates) is where the input
    // method places its candidate list, below the text being typed.
    virtual void StartTextInput() = 0;
    virtual void StopTextInput() = 0;
    virtual bool IsTextInputOn() const = 0;
    virtual void SetTextInputRect(int x, int y, int width, int height) = 0;
    // Queues an event as if the window had received it, and lets key and
    // button events change the device state (input replay, tests). Text
    // events are dropped while text input is off, as a window drops them.
    virtual void InjectEvent(const SWindowEvent& event) = 0;
    // Never waits without a display: the caption and text go to standard error.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text,
                                EMessageBoxIcon icon) = 0;
};

// A real window through SDL2; null when no display can be opened.
std::shared_ptr<IPlatform> CreateSdlPlatform();
// No window, no audio device, the virtual clock of headless runs.
std::shared_ptr<IPlatform> CreateHeadlessPlatform();

// A message box as text: "[caption] text" and a line feed. With lineBreaks
// the text keeps its line breaks, for a person to read; without, each line
// feed becomes the two characters \n, so that the message is one line of a
// log.
std::string FormatMessageBox(const std::string& caption, const std::string& text, bool lineBreaks);
// Writes a message box on standard error: with its line breaks when standard
// error is a terminal, otherwise as one line.
void WriteMessageBox(const std::string& caption, const std::string& text);

}  // namespace velmora
