// What the engine asks of the window that owns it.
#pragma once

#include <string>

namespace velmora {

class IEngineWindow {
public:
    virtual ~IEngineWindow() = default;
    // The caption, in the engine charset.
    virtual void SetCaption(const std::string& text) = 0;
    virtual void ToggleFullScreen() = 0;
    virtual bool IsFullScreen() const = 0;
    virtual bool IsMinimized() const = 0;
    // Minimises the window, or restores it when it is minimised.
    virtual void ToggleMinimized() = 0;
    // Moves the system pointer to a point of the client area.
    virtual void WarpPointer(int x, int y) = 0;
    // Shows or hides the system cursor.
    virtual void ShowCursor(bool show) = 0;
};

}  // namespace velmora
