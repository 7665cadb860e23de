// Self-voicing as the subsystems that show text see it: the message layers
// hand over each page's text as it begins to appear, the widgets a dialog
// and its focused button. Whether and how it is read is the speech module's.
#pragma once

#include <string>

namespace velmora {

class IReadAloud {
public:
    virtual ~IReadAloud() = default;
    // Text (UTF-8) now shown to the player. interrupt: the player moved on,
    // so what is still being read stops first; otherwise it is queued.
    virtual void Say(const std::string& text, bool interrupt) = 0;
};

}  // namespace velmora
