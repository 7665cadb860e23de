// The tags that built the current scene, as a slot save keeps them: the
// tags of each message layer's current page (voices included), the tags
// that made and changed each layer, the looping effect of each channel and
// the looping music. The modules that keep these fill the record when a
// game is saved and replay it, quietly, when one is loaded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/script_block.h"

namespace velmora {

class CSerializer;

struct CSceneRecord {
    using TTagList = std::vector<CScriptBlock>;
    using TTagLists = std::map<std::string, TTagList>;

    // By message layer name.
    TTagLists messageLists;
    // By full layer path.
    TTagLists layerLists;
    // By effect channel; an empty tag replays as nothing.
    std::map<std::string, CScriptBlock> effects;
    bool musicRemembered = false;
    CScriptBlock music;

    // Its fields in the object being written or read (keys 24, 66, 26, 28
    // and 29); ReadFields keeps what is missing and returns true when the
    // data is bad.
    void WriteFields(CSerializer& serializer) const;
    bool ReadFields(CSerializer& serializer);
};

class CVelmora;

// Runs a tag of a loaded scene record quietly. A save file is outside
// input: a tag that the list it came from never records (allowed false)
// is logged and skipped, so a foreign save cannot run any tag it likes.
void ReplayRecordedTag(CVelmora& engine, const CScriptBlock& tag, bool allowed);

// A map of tag lists as one object: a count, then per entry its name, a
// count and the tags.
void WriteTagLists(CSerializer& serializer, uint32_t key, const CSceneRecord::TTagLists& lists);
bool ReadTagLists(CSerializer& serializer, uint32_t key, CSceneRecord::TTagLists& lists);

}  // namespace velmora
