// Reads the input as serializer data in both layouts: as a pack index and as
// keyed fields with nested objects.
#include <map>
#include <string>
#include <vector>

#include "core/serializer.h"

namespace {

using velmora::CSerializer;

// Each of keys 1 to 6 is tried with every field reader; a false return from SeekField is taken as
// entering a nested object, so recursion stops at depth 4 and EndObject closes each level it
// opened.
void ReadFields(CSerializer& reader, int depth) {
    for (uint32_t key = 1; key <= 6; ++key) {
        int32_t number;
        uint8_t byte;
        std::string text;
        std::vector<std::string> list;
        std::map<std::string, std::string> map;
        reader.ReadIntField(key, number);
        reader.ReadByteField(key, byte);
        reader.ReadStringField(key, text);
        reader.ReadStringList(key, list);
        reader.ReadStringMap(key, map);
        if (depth < 4 && !reader.SeekField(key, true)) {
            ReadFields(reader, depth + 1);
            reader.EndObject();
        }
    }
}

struct SInfo : velmora::ISyncable {
    std::string archive;
    uint32_t offset = 0, size = 0;
    bool Sync(CSerializer& s) override {
        // The || stops at the first Sync that returns true, so later fields are left unread.
        return s.SyncString(0, archive) || s.SyncU32(0, offset) || s.SyncU32(0, size);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velmora::CMemory memory(data, size);
    for (int layout : {CSerializer::LAYOUT_0, CSerializer::LAYOUT_1}) {
        CSerializer index(memory, layout);
        uint32_t count = 0;
        // Entries are read only when ReadCount returns false; each entry is a name then an SInfo
        // object, and the first true return ends the loop.
        if (!index.ReadCount(count, 20)) {
            std::string name;
            SInfo info;
            for (uint32_t i = 0; i < count; ++i)
                if (index.ReadString(name) || index.ReadObject(0, info)) break;
        }
        // A fresh reader starts again at the beginning of the same memory.
        CSerializer fields(memory, layout);
        ReadFields(fields, 0);
    }
    return 0;
}
