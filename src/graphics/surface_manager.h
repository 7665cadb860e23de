// Shares image surfaces by file name and keeps released ones in a cache
// bounded by bytes; the oldest release is evicted first.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace velmora {

class ISurface;
class ISurfaceFactory;
class CImageLoaders;
struct SImageProblem;

class CSurfaceManager {
public:
    using TNameMap = std::unordered_map<std::string, std::shared_ptr<ISurface>>;

    // byteLimit 0 keeps nothing after release.
    CSurfaceManager(std::shared_ptr<ISurfaceFactory> renderer, std::shared_ptr<CImageLoaders> loaders,
                    long long byteLimit);

    // Empty on failure, with why in problem when given. Every Acquire needs
    // one Release or ReleaseByName.
    std::shared_ptr<ISurface> Acquire(const std::string& name, SImageProblem* problem = nullptr);
    void ReleaseByName(const std::string& name);
    void Release(const std::shared_ptr<ISurface>& surface);
    void Evict(const std::string& name);
    void EvictSurface(const std::shared_ptr<ISurface>& surface);
    void EvictAll();
    int UseCount(const std::shared_ptr<ISurface>& surface) const;
    const TNameMap& InUseMap() const { return m_inUse; }
    const TNameMap& CacheMap() const { return m_cache; }
    // Evicts cached surfaces while the total exceeds the limit.
    void Trim();
    // Reads the image of a name held in use or in the cache again, into the
    // surface that holds it, so that whatever shows it shows the new picture
    // (callers mark those layers changed). True when no surface of that name
    // is held, or the image does not load (the old picture stays).
    bool Reload(const std::string& name);

    long long ByteTotal() const { return m_total; }
    long long ByteLimit() const { return m_limit; }
    const std::deque<std::string>& ReleaseQueue() const { return m_queue; }

private:
    void RemoveCached(TNameMap::iterator it);

    std::shared_ptr<ISurfaceFactory> m_renderer;
    std::shared_ptr<CImageLoaders> m_loaders;
    long long m_limit;
    long long m_total = 0;
    TNameMap m_inUse;
    std::unordered_map<const ISurface*, std::string> m_names;
    std::unordered_map<const ISurface*, int> m_useCounts;
    TNameMap m_cache;
    std::deque<std::string> m_queue;
};

}  // namespace velmora
