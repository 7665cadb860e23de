// A shared, read-only block of bytes: serialized data handed between the
// serializer, the save-file container and the file layer without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CMemory {
public:
    CMemory() = default;
    // Takes the bytes over.
    explicit CMemory(std::vector<uint8_t>&& bytes);
    // Copies the bytes.
    CMemory(const void* data, size_t size);
    // Refers to bytes kept alive by owner.
    CMemory(std::shared_ptr<const void> owner, const uint8_t* data, size_t size)
        : m_owner(std::move(owner)), m_data(data), m_size(size) {}

    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    std::string_view View() const { return {reinterpret_cast<const char*>(m_data), m_size}; }
    std::string ToString() const { return std::string(View()); }

private:
    std::shared_ptr<const void> m_owner;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace velmora
