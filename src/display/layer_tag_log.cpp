/*
 * Records, per full layer path, the script tags that built each layer. Reset starts a list over,
 * Append adds to it, Remove and Erase drop single tags or whole lists, and Rename moves lists to
 * new paths and rewrites the id of each tag.
 */
#include "display/layer_tag_log.h"

namespace velmora {

void CLayerTagLog::Reset(const std::string& path, const CScriptBlock& tag) {
    // Any earlier list at this path is replaced, including one left by a layer that stood there
    // before.
    m_entries[path] = TTagList{tag};
}

void CLayerTagLog::Append(const std::string& path, const CScriptBlock& tag) {
    m_entries[path].push_back(tag);
}

void CLayerTagLog::Remove(const std::string& path, const std::function<bool(const CScriptBlock&)>& match) {
    auto it = m_entries.find(path);
    if (it == m_entries.end()) return;
    std::erase_if(it->second, match);
}

void CLayerTagLog::Erase(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) m_entries.erase(path);
}

void CLayerTagLog::Rename(const std::string& from, const std::string& to,
                          const std::vector<std::string>& paths) {
    // Take every list out first, so a new path that equals another old one
    // cannot be overwritten before it moves.
    std::vector<std::pair<std::string, TTagList>> moved;
    for (const std::string& path : paths) {
        auto it = m_entries.find(path);
        if (it == m_entries.end() || path.compare(0, from.size(), from) != 0) continue;
        // With from "a" and to "b", the old path "a/x" moves to "b/x".
        moved.emplace_back(to + path.substr(from.size()), std::move(it->second));
        m_entries.erase(it);
    }
    for (auto& [path, tags] : moved) {
        for (CScriptBlock& tag : tags) tag.Set("id", path);
        m_entries[path] = std::move(tags);
    }
}

}  // namespace velmora
