// The tags that built each layer, by full layer path: a loaded save replays
// them to rebuild the scene.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/script_block.h"

namespace velmora {

class CLayerTagLog {
public:
    using TTagList = std::vector<CScriptBlock>;
    using TEntries = std::map<std::string, TTagList>;

    // The layer was made anew: its list holds only this tag.
    void Reset(const std::string& path, const CScriptBlock& tag);
    void Append(const std::string& path, const CScriptBlock& tag);
    // Drops the layer's tags that match.
    void Remove(const std::string& path, const std::function<bool(const CScriptBlock&)>& match);
    // Drops the lists of these (deleted) layers.
    void Erase(const std::vector<std::string>& paths);
    // The layer at from (and the layers below it, given in paths with their
    // old full paths) moved to to: their lists move and their tags name the
    // new path in id.
    void Rename(const std::string& from, const std::string& to, const std::vector<std::string>& paths);

    const TEntries& Entries() const { return m_entries; }
    void SetEntries(TEntries entries) { m_entries = std::move(entries); }
    void Clear() { m_entries.clear(); }

private:
    TEntries m_entries;
};

}  // namespace velmora
