// The saved form of the executor position.
//
// Field 1 the reason to restore, 2 the previous reason, 3 the file, 4 the
// index, 5 the timed wait's deadline, 6 the tag queue (a count, then each tag
// as an object), 8 the pending tag. A position saved inside a wait condition
// restores as running, with the waiting reason as the previous one; reasons
// above 4 (modes such as hide or the backlog) restore as the reason before them.
#include "script/velmora.h"

namespace velmora {

void CCaret::Serialize(CSerializer& s) const {
    int restore = reason, previous = previousReason;
    if (HasCondition()) {
        restore = WAIT_NONE;
        previous = reason;
    } else if (reason > WAIT_OPERATION) {
        restore = previousReason;
    }
    s.WriteIntField(1, restore);
    s.WriteIntField(2, previous);
    s.WriteStringField(3, file);
    s.WriteU32Field(4, index);
    s.WriteU32Field(5, waitTime);
    s.BeginField(6, true);
    s.WriteU32(static_cast<uint32_t>(queue.size()));
    for (const CScriptBlock& tag : queue) s.WriteObject(0, tag);
    s.EndObject();
    s.WriteObject(8, pending);
}

bool CCaret::Deserialize(CSerializer& s) {
    *this = CCaret();
    int32_t value = 0;
    if (!s.ReadIntField(1, value)) reason = value;
    if (!s.ReadIntField(2, value)) previousReason = value;
    s.ReadStringField(3, file);
    s.ReadU32Field(4, index);
    s.ReadU32Field(5, waitTime);
    if (!s.SeekField(6, true)) {
        uint32_t count = 0;
        if (!s.ReadCount(count, 4)) {
            for (uint32_t i = 0; i < count; ++i) {
                CScriptBlock tag;
                if (s.ReadObject(0, tag)) break;
                queue.push_back(std::move(tag));
            }
        }
        s.EndObject();
    }
    s.ReadObject(8, pending);
    return s.Failed();
}

}  // namespace velmora
