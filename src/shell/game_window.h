// The game's top-level window: created at the configured client size, or
// shrunk to the largest size of the same aspect ratio that fits the desktop;
// borderless full screen over the whole desktop; and the fixed aspect ratio
// kept when the user resizes it.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace velmora {

class CGameWindow {
public:
    explicit CGameWindow(IPlatform& platform) : m_platform(platform) {}
    virtual ~CGameWindow() = default;

    // Returns true on failure (no window at all).
    bool Create(const SWindowDesc& desc);
    void Destroy() { m_window.reset(); }

    IPlatformWindow* Window() const { return m_window.get(); }
    int ClientWidth() const { return m_window ? m_window->ClientWidth() : 0; }
    int ClientHeight() const { return m_window ? m_window->ClientHeight() : 0; }
    // Requested client width / height, fixed at creation.
    float AspectRatio() const { return m_aspect; }
    EWindowStyle Style() const { return m_desc.style; }

    void ToggleFullScreen();
    bool IsFullScreen() const { return m_window && m_window->IsFullScreen(); }
    bool IsFixedAspect() const { return m_fixedAspect; }
    void SetFixedAspect(bool fixed) { m_fixedAspect = fixed; }

    // A resize reached us (the platform reports no live sizing rectangle):
    // with the fixed aspect, the side the user changed more leads and the
    // other follows. Returns true when the window was corrected.
    bool KeepAspect(int width, int height);

private:
    IPlatform& m_platform;
    std::shared_ptr<IPlatformWindow> m_window;
    SWindowDesc m_desc;
    float m_aspect = 1.0f;
    bool m_fixedAspect = false;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    int m_windowedLeft = 0, m_windowedTop = 0, m_windowedWidth = 0, m_windowedHeight = 0;
};

}  // namespace velmora
