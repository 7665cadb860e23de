/*
 * Builds blocks from byte vectors moved into a shared_ptr, which keeps the bytes alive while
 * m_data and m_size point into them.
 */
#include "core/memory.h"

#include <cstring>

namespace velmora {

CMemory::CMemory(std::vector<uint8_t>&& bytes) {
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    m_data = owned->data();
    m_size = owned->size();
    m_owner = std::move(owned);
}

CMemory::CMemory(const void* data, size_t size) {
    std::vector<uint8_t> bytes(size);
    // The copy is skipped for size 0, so data is not touched then.
    if (size) std::memcpy(bytes.data(), data, size);
    *this = CMemory(std::move(bytes));
}

}  // namespace velmora
