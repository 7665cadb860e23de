// The pixel buffers of a movie source's frames. A decoding thread takes one
// for each picture it converts and the engine thread gives it back once the
// picture has been shown, so a movie that plays allocates nothing after its
// first few frames. Safe to use from both threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velmora {

class CFramePool {
public:
    // A buffer of bytes bytes, a spare one when there is one; its contents
    // are left from the picture it last held.
    std::vector<uint8_t> Take(size_t bytes);
    void Give(std::vector<uint8_t>&& pixels);
    // Frees the spare buffers (the movie closed; the next may differ in size).
    void Clear();

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_spare;
};

}  // namespace velmora
