/*
 * Keeps spare pixel buffers under one mutex, so Take hands back a given-back buffer whenever there
 * is one.
 */
#include "video/frame_pool.h"

namespace velmora {

std::vector<uint8_t> CFramePool::Take(size_t bytes) {
    std::vector<uint8_t> pixels;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spare.empty()) {
            pixels = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    // A spare of any size is resized here, outside the lock, once the caller owns it.
    pixels.resize(bytes);
    return pixels;
}

void CFramePool::Give(std::vector<uint8_t>&& pixels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spare.push_back(std::move(pixels));
}

void CFramePool::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spare.clear();
}

}  // namespace velmora
