/*
 * Keeps opened faces in one process-wide map by key, with a counter that rises only when Forget
 * removes a face, so a font can compare Generation with the value it saw and reopen its face when
 * they differ.
 */
#include "text/face_cache.h"

#include <map>

namespace velmora {

namespace {

// A function-local static, so the map exists on first use whatever the order of static
// initialisation.
std::map<std::string, CFaceCache::TFace>& Faces() {
    static std::map<std::string, CFaceCache::TFace> s_faces;
    return s_faces;
}

unsigned s_generation = 0;

}  // namespace

CFaceCache::TFace CFaceCache::Get(const std::string& key, const std::function<TFace()>& open) {
    auto& faces = Faces();
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    TFace face = open();
    if (face) faces.emplace(key, face);
    return face;
}

CFaceCache::TFace CFaceCache::Find(const std::string& key) {
    auto& faces = Faces();
    auto it = faces.find(key);
    return it == faces.end() ? nullptr : it->second;
}

void CFaceCache::Clear() {
    Faces().clear();
}

bool CFaceCache::Forget(const std::string& key) {
    // When nothing is erased, the generation stays the same, so fonts that hold a face are not
    // made to reopen it.
    if (Faces().erase(key) == 0) return true;
    ++s_generation;
    return false;
}

unsigned CFaceCache::Generation() {
    return s_generation;
}

std::vector<std::string> CFaceCache::Keys() {
    std::vector<std::string> keys;
    for (const auto& [key, face] : Faces()) keys.push_back(key);
    return keys;
}

}  // namespace velmora
