// The executor's position and what it waits for: the script and tag index,
// the wait reason, the conditions that end a wait (a deadline, text that is
// appearing or clearing, a channel's sound, a layer's movie) and the queue of
// tags that run before the script goes on.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core/script_block.h"
#include "core/serializer.h"

namespace velmora {

enum EWaitReason : int {
    WAIT_NONE = 0,
    WAIT_CLICK = 1,
    WAIT_TRANSITION = 2,
    WAIT_STOP = 3,
    WAIT_OPERATION = 4,
    WAIT_HIDDEN = 5,
    WAIT_BACKLOG = 6,
    WAIT_VIDEO = 7,
    WAIT_HTTP = 8,
    WAIT_DIALOG = 9,
    WAIT_LOCK = 13,
    WAIT_EXIT = 14,
};

class CCaret : public ISyncable {
public:
    std::string file;
    uint32_t index = 0;
    int reason = WAIT_NONE;
    int previousReason = WAIT_NONE;
    uint32_t waitTime = 0;  // deadline of a timed wait in ms, 0 = none
    bool waitAppear = false;
    bool waitDisappear = false;
    std::string waitSound;
    std::string waitVideo;
    std::deque<CScriptBlock> queue;
    CScriptBlock pending;

    bool HasCondition() const { return waitTime != 0 || HasModuleCondition(); }
    // A condition that a module answers for (text, sound, movie).
    bool HasModuleCondition() const {
        return waitAppear || waitDisappear || !waitSound.empty() || !waitVideo.empty();
    }
    void ClearConditions();
    bool Sync(CSerializer& serializer) override;
};

}  // namespace velmora
