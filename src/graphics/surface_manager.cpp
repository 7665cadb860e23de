/*
 * Keeps one surface per file name. m_inUse holds acquired surfaces, with their use counts in
 * m_useCounts and their names in m_names. A surface whose count reaches zero moves to m_cache, and
 * its name is appended to m_queue in release order. m_total counts the bytes of surfaces in both
 * maps, and Trim drops the oldest cached surfaces while the total exceeds m_limit. Each Acquire
 * that returns a surface needs one Release.
 */
#include "graphics/surface_manager.h"

#include <algorithm>
#include <cstring>

#include "graphics/image_loader.h"
#include "graphics/surface.h"
#include "graphics/surface_factory.h"

namespace velmora {

CSurfaceManager::CSurfaceManager(std::shared_ptr<ISurfaceFactory> renderer,
                                 std::shared_ptr<CImageLoaders> loaders, long long byteLimit)
    : m_renderer(std::move(renderer)), m_loaders(std::move(loaders)), m_limit(byteLimit) {}

// A surface in use gains one more use, and a cached one is revived with a count of 1; only
// otherwise is the file loaded.
std::shared_ptr<ISurface> CSurfaceManager::Acquire(const std::string& name, SImageProblem* problem) {
    if (auto it = m_inUse.find(name); it != m_inUse.end()) {
        ++m_useCounts[it->second.get()];
        return it->second;
    }
    if (auto it = m_cache.find(name); it != m_cache.end()) {
        std::shared_ptr<ISurface> surface = it->second;
        m_cache.erase(it);
        // Release puts each cache entry's name into m_queue along with it, so this find succeeds.
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), name));
        m_inUse[name] = surface;
        m_names[surface.get()] = name;
        m_useCounts[surface.get()] = 1;
        return surface;
    }
    // Trimming runs before loading, so the new surface's bytes are not yet counted. Surfaces in
    // use are never trimmed, so m_total may stay over the limit.
    Trim();
    if (!m_renderer || !m_loaders) return nullptr;
    std::shared_ptr<ISurface> surface = m_renderer->CreateSurface();
    if (!surface) return nullptr;
    // LoadFile returns true on failure; the empty surface is dropped and the loader's problem is
    // reported.
    if (m_loaders->LoadFile(*surface, name)) {
        if (problem) *problem = m_loaders->Problem();
        return nullptr;
    }
    m_inUse[name] = surface;
    m_names[surface.get()] = name;
    m_useCounts[surface.get()] = 1;
    m_total += surface->ByteSize();
    return surface;
}

void CSurfaceManager::ReleaseByName(const std::string& name) {
    auto it = m_inUse.find(name);
    // A copy is passed because Release erases the map entry that it->second lives in and still
    // uses the pointer afterwards.
    if (it != m_inUse.end()) Release(std::shared_ptr<ISurface>(it->second));
}

void CSurfaceManager::Release(const std::shared_ptr<ISurface>& surface) {
    if (!surface) return;
    auto count = m_useCounts.find(surface.get());
    if (count == m_useCounts.end()) return;
    if (--count->second > 0) return;
    const std::string name = m_names[surface.get()];
    // A surface released while the total is over the limit is dropped; otherwise it is cached and
    // becomes the newest entry in the queue.
    if (m_limit < m_total) {
        m_total -= surface->ByteSize();
    } else {
        m_cache[name] = surface;
        m_queue.push_back(name);
    }
    m_inUse.erase(name);
    m_names.erase(surface.get());
    m_useCounts.erase(count);
}

void CSurfaceManager::RemoveCached(TNameMap::iterator it) {
    m_total -= it->second->ByteSize();
    // The queue entry leaves together with the cache entry, keeping the pairing that Acquire
    // relies on.
    if (auto q = std::find(m_queue.begin(), m_queue.end(), it->first); q != m_queue.end()) m_queue.erase(q);
    m_cache.erase(it);
}

void CSurfaceManager::Evict(const std::string& name) {
    if (auto it = m_cache.find(name); it != m_cache.end()) RemoveCached(it);
}

void CSurfaceManager::EvictSurface(const std::shared_ptr<ISurface>& surface) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it->second == surface) {
            RemoveCached(it);
            return;
        }
}

void CSurfaceManager::EvictAll() {
    for (const auto& [name, surface] : m_cache) m_total -= surface->ByteSize();
    m_cache.clear();
    m_queue.clear();
}

int CSurfaceManager::UseCount(const std::shared_ptr<ISurface>& surface) const {
    auto it = m_useCounts.find(surface.get());
    return it == m_useCounts.end() ? 0 : it->second;
}

void CSurfaceManager::Trim() {
    // Names whose surface has already left the cache are skipped.
    while (m_total > m_limit && !m_cache.empty() && !m_queue.empty()) {
        auto it = m_cache.find(m_queue.front());
        m_queue.pop_front();
        if (it == m_cache.end()) continue;
        m_total -= it->second->ByteSize();
        m_cache.erase(it);
    }
}

bool CSurfaceManager::Reload(const std::string& name) {
    std::shared_ptr<ISurface> held;
    // The held surface is refilled in place, so every holder of the pointer sees the new pixels.
    if (auto it = m_inUse.find(name); it != m_inUse.end()) held = it->second;
    if (auto it = m_cache.find(name); !held && it != m_cache.end()) held = it->second;
    if (!held || !m_renderer || !m_loaders) return true;
    std::shared_ptr<ISurface> fresh = m_renderer->CreateSurface();
    if (!fresh || m_loaders->LoadFile(*fresh, name)) return true;
    const long long before = held->ByteSize();
    if (held->Create(fresh->Width(), fresh->Height(), fresh->PixelBits(), fresh->Flags())) {
        // A failed Create has already emptied the held surface, so its old bytes leave the total.
        m_total -= before;
        return true;
    }
    held->Lock();
    fresh->Lock();
    const size_t rowBytes = size_t(fresh->Width()) * size_t(fresh->BytesPerPixel());
    for (int row = 0; row < fresh->Height(); ++row) {
        uint8_t* to = held->Line(row);
        const uint8_t* from = fresh->Line(row);
        if (to && from) std::memcpy(to, from, rowBytes);
    }
    fresh->Unlock();
    held->Unlock();
    // Marks the copied content as changed so its version moves on.
    held->OnPixelsWritten();
    m_total += held->ByteSize() - before;
    return false;
}

}  // namespace velmora
