// What the play modes ask of the backlog while the player pages through it.
#pragma once

#include <string>

namespace velmora {

class IBacklogView {
public:
    virtual ~IBacklogView() = default;
    // Shows the newest page in the message layer named id; true when it
    // cannot (no such layer, no page).
    virtual bool OpenPaged(const std::string& id) = 0;
    // A step through the pages; returns true when the backlog closes.
    virtual bool StepPage(bool older, bool newer) = 0;
    virtual void ClosePaged() = 0;
};

}  // namespace velmora
