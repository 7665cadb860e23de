// The saved form of the executor position.
//
// Field 1 the reason to restore, 2 the previous reason, 3 the file, 4 the
// index, 5 the timed wait's deadline, 6 the tag queue (a count, then each tag
// as an object), 8 the pending tag. A position saved inside a wait condition
// restores as running, with the waiting reason as the previous one; reasons
// above 4 (modes such as hide or the backlog) restore as the reason before them.
#include "script/caret.h"

namespace velmora {

void CCaret::ClearConditions() {
    waitTime = 0;
    waitAppear = waitDisappear = false;
    waitSound.clear();
    waitVideo.clear();
}

bool CCaret::Sync(CSerializer& s) {
    if (s.IsReading()) *this = CCaret();
    int32_t restore = reason, previous = previousReason;
    if (!s.IsReading()) {
        if (HasCondition()) {
            restore = WAIT_NONE;
            previous = reason;
        } else if (reason > WAIT_OPERATION) {
            restore = previousReason;
        }
    }
    s.SyncInt(1, restore);
    s.SyncInt(2, previous);
    s.SyncString(3, file);
    s.SyncU32(4, index);
    s.SyncU32(5, waitTime);
    if (s.BeginObject(6)) {
        s.SyncList(queue, 4, [&s](CScriptBlock& tag) { return s.SyncObject(0, tag); });
        s.EndObject();
    }
    s.SyncObject(8, pending);
    if (s.IsReading()) {
        reason = restore;
        previousReason = previous;
    }
    return s.Failed();
}

}  // namespace velmora
