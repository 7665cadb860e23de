#include "script/scene_record.h"

#include "core/serializer.h"
#include "script/velmora.h"

namespace velmora {

namespace {

enum : uint32_t {
    KEY_MESSAGES = 24,
    KEY_EFFECTS = 26,
    KEY_MUSIC_REMEMBERED = 28,
    KEY_MUSIC = 29,
    KEY_LAYERS = 66
};

// A tag takes at least its line, its name's count and its attribute count.
constexpr size_t kMinTagSize = 12;

}  // namespace

void ReplayRecordedTag(CVelmora& engine, const CScriptBlock& tag, bool allowed) {
    if (tag.GetName().empty()) return;
    if (!allowed) {
        engine.LogTag(1, tag, engine.Text("セーブデータに記録されるはずのないタグのため、実行しません。"));
        return;
    }
    engine.RunTag(tag, true);
}

void WriteTagLists(CSerializer& s, uint32_t key, const CSceneRecord::TTagLists& lists) {
    s.BeginField(key, true);
    s.WriteU32(static_cast<uint32_t>(lists.size()));
    for (const auto& [name, tags] : lists) {
        s.WriteString(name);
        s.WriteU32(static_cast<uint32_t>(tags.size()));
        for (const CScriptBlock& tag : tags) s.WriteObject(0, tag);
    }
    s.EndObject();
}

bool ReadTagLists(CSerializer& s, uint32_t key, CSceneRecord::TTagLists& lists) {
    if (s.SeekField(key, true)) return s.Failed();
    CSceneRecord::TTagLists read;
    uint32_t count = 0;
    if (!s.ReadCount(count, 8)) {
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            uint32_t tags = 0;
            if (s.ReadString(name) || s.ReadCount(tags, kMinTagSize)) break;
            CSceneRecord::TTagList& list = read[name];
            for (uint32_t t = 0; t < tags; ++t) {
                CScriptBlock tag;
                if (s.ReadObject(0, tag)) break;
                list.push_back(std::move(tag));
            }
        }
    }
    s.EndObject();
    if (s.Failed()) return true;
    lists = std::move(read);
    return false;
}

void CSceneRecord::WriteFields(CSerializer& s) const {
    WriteTagLists(s, KEY_MESSAGES, messageLists);
    WriteTagLists(s, KEY_LAYERS, layerLists);
    s.BeginField(KEY_EFFECTS, true);
    s.WriteU32(static_cast<uint32_t>(effects.size()));
    for (const auto& [channel, tag] : effects) {
        s.WriteString(channel);
        s.WriteObject(0, tag);
    }
    s.EndObject();
    s.WriteBoolField(KEY_MUSIC_REMEMBERED, musicRemembered);
    if (musicRemembered) s.WriteObject(KEY_MUSIC, music);
}

bool CSceneRecord::ReadFields(CSerializer& s) {
    if (ReadTagLists(s, KEY_MESSAGES, messageLists) || ReadTagLists(s, KEY_LAYERS, layerLists)) return true;
    if (!s.SeekField(KEY_EFFECTS, true)) {
        uint32_t count = 0;
        if (!s.ReadCount(count, 4 + kMinTagSize)) {
            for (uint32_t i = 0; i < count; ++i) {
                std::string channel;
                CScriptBlock tag;
                if (s.ReadString(channel) || s.ReadObject(0, tag)) break;
                effects[channel] = std::move(tag);
            }
        }
        s.EndObject();
    }
    s.ReadBoolField(KEY_MUSIC_REMEMBERED, musicRemembered);
    if (musicRemembered) s.ReadObject(KEY_MUSIC, music);
    return s.Failed();
}

}  // namespace velmora
