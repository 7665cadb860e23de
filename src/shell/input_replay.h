// Recorded input for headless runs: one event per line, "FRAME EVENT ARGS",
// '#' starts a comment. Events of frame f reach the window before the engine
// update of frame f.
//
//   move X Y    the pointer moves to (X, Y) in window coordinates
//   down KEY    key index KEY goes down (1 left button, 13 Enter, ...)
//   up KEY      ... and up
//   click X Y   move, left button down in this frame and up in the next
//   key KEY     KEY down in this frame and up in the next
//   wheel N     one notch up (1) or down (-1)
//   close       the window's close button
//   text T      committed text T (UTF-8): everything after the one space
//               that follows the word, to the end of the line, '#' included
//   compose T   the input method's composition T, the cursor at its end;
//               an empty T ends the composition
// Text reaches the game only while a field has text input on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velmora {

class CInputReplay {
public:
    // Returns true on failure, with a message naming the line.
    bool Parse(const std::string& text, std::string& error);
    bool Load(const std::string& path, std::string& error);

    // Hands the events of one frame to the platform.
    void Apply(uint64_t frame, IPlatform& platform) const;

    const std::map<uint64_t, std::vector<SWindowEvent>>& Events() const { return m_events; }

private:
    std::map<uint64_t, std::vector<SWindowEvent>> m_events;
};

}  // namespace velmora
