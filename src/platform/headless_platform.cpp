// The headless back end: a virtual window of the requested size that shows
// nothing, a virtual clock, and message boxes on standard error.
#include <unistd.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/device_tracker.h"
#include "platform/platform.h"
#include "platform/sdl_gl_context.h"

namespace velmora {

namespace {

// The fixed desktop that centring, full screen and GetDesktopSize all use.
constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;

// Only records position, size, full-screen and minimised state; titles, cursors and pictures go
// nowhere.
class CHeadlessWindow : public IPlatformWindow {
public:
    explicit CHeadlessWindow(const SWindowDesc& desc) {
        Reposition(desc.left, desc.top, desc.clientWidth, desc.clientHeight, desc.style);
    }
    // While full screen the window reports the desktop's origin and size, but keeps its windowed
    // placement for when full screen ends.
    int Left() const override { return m_fullScreen ? 0 : m_left; }
    int Top() const override { return m_fullScreen ? 0 : m_top; }
    int ClientWidth() const override { return m_fullScreen ? kDesktopWidth : m_width; }
    int ClientHeight() const override { return m_fullScreen ? kDesktopHeight : m_height; }
    void SetTitle(const std::string&) override {}
    void Reposition(int left, int top, int width, int height, EWindowStyle) override {
        m_width = width;
        m_height = height;
        // kCentred puts the window in the middle of the fixed desktop: 800 wide gives left (1920 -
        // 800) / 2 = 560.
        m_left = left == SWindowDesc::kCentred ? (kDesktopWidth - width) / 2 : left;
        m_top = top == SWindowDesc::kCentred ? (kDesktopHeight - height) / 2 : top;
    }
    void SetFullScreen(bool fullScreen) override { m_fullScreen = fullScreen; }
    bool IsFullScreen() const override { return m_fullScreen; }
    bool IsMinimized() const override { return m_minimized; }
    void Restore() override { m_minimized = false; }
    void Minimize() override { m_minimized = true; }
    // There is no system pointer or cursor without a display.
    void WarpPointer(int, int) override {}
    void ShowCursor(bool) override {}
    void Present(const uint32_t*, int, int, int, const std::vector<SPresentRect>&) override {}
    // Uses the stored windowed size, not the desktop size reported in full screen.
    std::shared_ptr<IGLContext> CreateGLContext() override { return CreateHiddenGLContext(m_width, m_height); }

private:
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    bool m_fullScreen = false;
    bool m_minimized = false;
};

// Input comes only from InjectEvent: each event updates the device state as it is queued, and
// PollEvents hands the queue over.
class CHeadlessPlatform : public IPlatform {
public:
    bool IsHeadless() const override { return true; }
    IClock& Clock() override { return m_clock; }
    CVirtualClock* VirtualClock() override { return &m_clock; }
    // The virtual clock never waits.
    void SleepMs(uint32_t) override {}
    void GetDesktopSize(int& width, int& height) override {
        width = kDesktopWidth;
        height = kDesktopHeight;
    }
    void GetBorderSize(EWindowStyle, int& width, int& height) override { width = height = 0; }
    std::shared_ptr<IPlatformWindow> CreateWindow(const SWindowDesc& desc) override {
        return std::make_shared<CHeadlessWindow>(desc);
    }
    // Moves the queued events out and empties the queue, so each one is delivered once.
    void PollEvents(std::vector<SWindowEvent>& events) override {
        for (auto& e : m_pending) events.push_back(std::move(e));
        m_pending.clear();
    }
    void GetDeviceState(SDeviceState& state) override { state = m_devices; }
    void StartTextInput() override { m_textInput = true; }
    void StopTextInput() override { m_textInput = false; }
    bool IsTextInputOn() const override { return m_textInput; }
    void SetTextInputRect(int, int, int, int) override {}
    void InjectEvent(const SWindowEvent& event) override {
        // Text events are dropped while text input is off, before they reach the device state or
        // the queue.
        if (IsTextEvent(event) && !m_textInput) return;
        TrackDeviceEvent(event, m_devices);
        m_pending.push_back(event);
    }
    void ShowMessageBox(const std::string& caption, const std::string& text, EMessageBoxIcon) override {
        WriteMessageBox(caption, text);
    }

private:
    CVirtualClock m_clock;
    SDeviceState m_devices;
    std::vector<SWindowEvent> m_pending;
    bool m_textInput = false;
};

}  // namespace

std::string FormatMessageBox(const std::string& caption, const std::string& text, bool lineBreaks) {
    std::string out = "[" + caption + "] ";
    // Only trailing line feeds are trimmed; text that is empty or all line feeds leaves nothing,
    // since npos + 1 wraps to 0. Example: "a\nb\n" keeps "a\nb".
    if (lineBreaks) {
        // A closing line break would leave an empty line on the terminal.
        out += text.substr(0, text.find_last_not_of('\n') + 1);
    } else {
        for (char c : text) {
            if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
    }
    return out + "\n";
}

void WriteMessageBox(const std::string& caption, const std::string& text) {
    // Line breaks are kept only when standard error is a terminal; a pipe or file gets one line
    // per message.
    const std::string out = FormatMessageBox(caption, text, isatty(STDERR_FILENO) == 1);
    std::fwrite(out.data(), 1, out.size(), stderr);
    // Flushed at once so the message appears even when standard error is buffered.
    std::fflush(stderr);
}

std::shared_ptr<IPlatform> CreateHeadlessPlatform() { return std::make_shared<CHeadlessPlatform>(); }

}  // namespace velmora
