#include <sys/mman.h>

#include <new>

#include "core/tag_attributes.h"

namespace velmora {

CTagArena::~CTagArena() {
    for (const SChunk& chunk : m_chunks) {
        if (chunk.mapped)
            munmap(chunk.data, chunk.size);
        else
            delete[] chunk.data;
    }
}

CTagArena::SChunk CTagArena::NewChunk(size_t size) {
    if (size >= kLargeChunk) {
        // Whole huge pages, aligned to their size: map one more and trim.
        const size_t rounded = (size + kLargeChunk - 1) & ~(kLargeChunk - 1);
        void* p =
            mmap(nullptr, rounded + kLargeChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            auto* base = static_cast<char*>(p);
            const auto address = reinterpret_cast<uintptr_t>(base);
            auto* start = reinterpret_cast<char*>((address + kLargeChunk - 1) & ~uintptr_t(kLargeChunk - 1));
            if (start != base) munmap(base, static_cast<size_t>(start - base));
            const size_t tail = kLargeChunk - static_cast<size_t>(start - base);
            if (tail) munmap(start + rounded, tail);
            madvise(start, rounded, MADV_HUGEPAGE);  // a hint: without huge pages it changes nothing
            m_bytes += rounded;
            m_mappedBytes += rounded;
            return {start, rounded, true};
        }
    }
    // Uninitialized: pages are touched only as the parse reaches them.
    m_bytes += size;
    return {new char[size], size, false};
}

void* CTagArena::AllocateSlow(size_t size, size_t align) {
    const size_t need = size + align;
    if (need > m_chunkSize / 4 && m_pos) {
        // A large block of its own: the current chunk keeps its room.
        m_chunks.push_back(NewChunk(need));
        auto p = reinterpret_cast<uintptr_t>(m_chunks.back().data);
        return reinterpret_cast<void*>((p + align - 1) & ~(uintptr_t(align) - 1));
    }
    m_chunks.push_back(NewChunk(std::max(m_chunkSize, need)));
    m_pos = m_chunks.back().data;
    m_end = m_pos + m_chunks.back().size;
    return Allocate(size, align);
}

}  // namespace velmora
