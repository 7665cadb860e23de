/*
 * Replays one recorded tag of a loaded scene, and moves a map of tag lists through a serializer.
 * Lists being read are built in a separate map, so a failed read leaves the caller's lists as they
 * were.
 */
#include "script/scene_record.h"

#include "core/serializer.h"
#include "script/velmora.h"

namespace velmora {

void ReplayRecordedTag(CVelmora& engine, const CScriptBlock& tag, bool allowed) {
    // A tag with no name is dropped silently, with no log entry.
    if (tag.GetName().empty()) return;
    if (!allowed) {
        engine.LogTag(1, tag, engine.Text("セーブデータに記録されるはずのないタグのため、実行しません。"));
        return;
    }
    engine.Executor().RunTag(tag, true);
}

bool SyncTagLists(CSerializer& s, uint32_t key, TTagLists& lists) {
    if (!s.BeginObject(key)) return s.Failed();
    TTagLists read;
    // A reader fills the local map, while a writer walks the caller's map in key order.
    TTagLists& entries = s.IsReading() ? read : lists;
    uint32_t count = static_cast<uint32_t>(entries.size());
    if (!s.SyncCount(count, 8)) {
        auto it = entries.begin();
        for (uint32_t i = 0; i < count; ++i) {
            std::string name = s.IsReading() ? std::string() : it->first;
            if (s.SyncString(0, name)) break;
            // A reader appends to the named list, as a repeated name would.
            TTagList& tags = s.IsReading() ? read[name] : (it++)->second;
            if (s.SyncList(tags, kMinSavedTagSize, [&s](CScriptBlock& tag) { return s.SyncObject(0, tag); }))
                break;
        }
    }
    s.EndObject();
    // A writer always gets false here, and a reader swaps in the new lists only when nothing
    // failed.
    if (!s.IsReading()) return false;
    if (s.Failed()) return true;
    lists = std::move(read);
    return false;
}

}  // namespace velmora
