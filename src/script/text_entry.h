// A widget that takes the keyboard for typing: an edit box over the game or
// a modal dialog. The shell hands the active one the window's key, pointer,
// text and composition events in the order they came; the engine keeps the
// input it takes from everything under it.
#pragma once

namespace velmora {

struct SWindowEvent;

class ITextEntry {
public:
    virtual ~ITextEntry() = default;
    virtual void OnWindowEvent(const SWindowEvent& event) = 0;
    // A modal entry takes the pointer and the mouse buttons as well as the
    // keyboard, so nothing under it reacts at all.
    virtual bool IsModal() const = 0;
    // A caption button of the game window ends the entry's wait: it closes
    // as its cancel does.
    virtual void Dismiss() = 0;
};

}  // namespace velmora
