// What the modules that rebuild a loaded game's scene share: their lists of
// recorded tags, the saved form of such lists, and the quiet replay of one
// recorded tag. Each module keeps its own part of the scene (the message
// layers' page tags, the tags that made and changed each layer, the looping
// effects and music) and replays it at its turn of a load.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/script_block.h"

namespace velmora {

class CSerializer;
class CVelmora;

using TTagList = std::vector<CScriptBlock>;
using TTagLists = std::map<std::string, TTagList>;

// A tag takes at least its line, its name's count and its attribute count.
constexpr size_t kMinSavedTagSize = 12;

// Runs a tag of a loaded scene quietly. A save file is outside input: a tag
// that the list it came from never records (allowed false) is logged and
// skipped, so a foreign save cannot run any tag it likes.
void ReplayRecordedTag(CVelmora& engine, const CScriptBlock& tag, bool allowed);

// A map of tag lists as one object: a count, then per entry its name, a
// count and the tags. A reader replaces lists only when the object was read
// whole, keeps them when the key is missing, and returns true on failure.
bool SyncTagLists(CSerializer& serializer, uint32_t key, TTagLists& lists);

}  // namespace velmora
