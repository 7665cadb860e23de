/*
 * Wraps one platform window. Create fits the requested client size to the desktop and records the
 * aspect ratio, ToggleFullScreen saves and restores the windowed rectangle, and KeepAspect
 * corrects user resizes. All three update m_lastWidth and m_lastHeight, the size the next resize
 * is compared against.
 */
#include "shell/game_window.h"

#include <cmath>
#include <cstdlib>

namespace velmora {

bool CGameWindow::Create(const SWindowDesc& desc) {
    m_window.reset();
    m_desc = desc;
    // A zero or negative size fails before any platform call and leaves no window.
    if (desc.clientWidth <= 0 || desc.clientHeight <= 0) return true;
    m_aspect = static_cast<float>(desc.clientWidth) / static_cast<float>(desc.clientHeight);

    int desktopWidth, desktopHeight, borderWidth, borderHeight;
    m_platform.GetDesktopSize(desktopWidth, desktopHeight);
    m_platform.GetBorderSize(desc.style, borderWidth, borderHeight);
    SWindowDesc fitted = desc;
    // Room is the desktop less the border. For example, a 1920x1080 desktop with a 16x39 border
    // leaves 1904x1041, so a 2560x1440 request scales by min(0.744, 0.723) to 1851x1041.
    const int roomWidth = desktopWidth - borderWidth, roomHeight = desktopHeight - borderHeight;
    if (desc.clientWidth > roomWidth || desc.clientHeight > roomHeight) {
        // Too large for the desktop: the largest size of the same shape, centred.
        double scale = std::min(static_cast<double>(roomWidth) / desc.clientWidth,
                                static_cast<double>(roomHeight) / desc.clientHeight);
        fitted.clientWidth = static_cast<int>(std::lround(desc.clientWidth * scale));
        fitted.clientHeight = static_cast<int>(std::lround(desc.clientHeight * scale));
        fitted.left = fitted.top = SWindowDesc::kCentred;
        // On a very small desktop the rounding can reach zero, which counts as failure.
        if (fitted.clientWidth <= 0 || fitted.clientHeight <= 0) return true;
    }
    m_window = m_platform.CreateWindow(fitted);
    if (!m_window) return true;
    m_lastWidth = m_window->ClientWidth();
    m_lastHeight = m_window->ClientHeight();
    return false;
}

void CGameWindow::ToggleFullScreen() {
    if (!m_window) return;
    if (m_window->IsMinimized()) m_window->Restore();
    if (m_window->IsFullScreen()) {
        // Back to the stored place and size: window managers (or the lack
        // of one) do not always restore them.
        m_window->SetFullScreen(false);
        m_window->Reposition(m_windowedLeft, m_windowedTop, m_windowedWidth, m_windowedHeight, m_desc.style);
    } else {
        // The windowed rectangle is taken only on the way in, so leaving full screen returns to
        // where the window was before entering it.
        m_windowedLeft = m_window->Left();
        m_windowedTop = m_window->Top();
        m_windowedWidth = m_window->ClientWidth();
        m_windowedHeight = m_window->ClientHeight();
        m_window->SetFullScreen(true);
    }
    m_lastWidth = m_window->ClientWidth();
    m_lastHeight = m_window->ClientHeight();
}

bool CGameWindow::KeepAspect(int width, int height) {
    if (!m_window || !m_fixedAspect || m_window->IsFullScreen() || width <= 0 || height <= 0) {
        m_lastWidth = width;
        m_lastHeight = height;
        return false;
    }
    int fixedWidth = width, fixedHeight = height;
    // The side with the larger relative change leads. At 4:3, going from 800x600 to 820x600
    // changes width by 2.4% and height by 0, so height follows as 820 / 1.333 = 615.
    const float widthChange = std::fabs(static_cast<float>(width - m_lastWidth)) / static_cast<float>(width);
    const float heightChange = std::fabs(static_cast<float>(height - m_lastHeight)) / static_cast<float>(height);
    if (heightChange > widthChange)
        fixedWidth = static_cast<int>(static_cast<float>(height) * m_aspect);
    else
        fixedHeight = static_cast<int>(static_cast<float>(width) / m_aspect);
    // The corrected size is stored here, so a later call with that size computes the same size and
    // returns false without repositioning again.
    m_lastWidth = fixedWidth;
    m_lastHeight = fixedHeight;
    if (fixedWidth == width && fixedHeight == height) return false;
    m_window->Reposition(m_window->Left(), m_window->Top(), fixedWidth, fixedHeight, m_desc.style);
    return true;
}

}  // namespace velmora
