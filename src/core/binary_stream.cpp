/*
 * Keeps one byte vector and one position that reads and writes share. Writes grow the vector and
 * move forward, while reads fail without moving when too few bytes remain. PatchU32 fills in a
 * slot that an earlier WriteU32 reserved. Integers are stored least significant byte first.
 */
#include "core/binary_stream.h"

#include <cstring>

namespace velmora {

CBinaryStream::CBinaryStream(const CMemory& data) : m_bytes(data.Data(), data.Data() + data.Size()) {}

CBinaryStream::CBinaryStream(std::string_view data) : m_bytes(data.begin(), data.end()) {}

bool CBinaryStream::Seek(size_t position) {
    // Seeking to exactly Size() is allowed, so a following Write appends.
    if (position > m_bytes.size()) return true;
    m_position = position;
    return false;
}

CMemory CBinaryStream::Release() {
    m_position = 0;
    return CMemory(std::move(m_bytes));
}

void CBinaryStream::Write(const void* data, size_t size) {
    if (size == 0) return;
    // A write in the middle overwrites bytes and grows the vector only past the end: at position 2
    // with 3 bytes, writing 4 resizes to 6.
    if (m_position + size > m_bytes.size()) m_bytes.resize(m_position + size);
    std::memcpy(m_bytes.data() + m_position, data, size);
    m_position += size;
}

void CBinaryStream::WriteU32(uint32_t value) {
    // 0x11223344 becomes the bytes 44 33 22 11.
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Write(b, 4);
}

void CBinaryStream::PatchU32(size_t position, uint32_t value) {
    // A slot that does not lie wholly inside the buffer is left untouched and nothing is reported.
    if (position + 4 > m_bytes.size()) return;
    uint8_t* p = m_bytes.data() + position;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

bool CBinaryStream::Read(void* data, size_t size) {
    // The check comes before the copy, so a short read changes neither data nor the position.
    if (size > Remaining()) return true;
    if (size) std::memcpy(data, m_bytes.data() + m_position, size);
    m_position += size;
    return false;
}

bool CBinaryStream::ReadU32(uint32_t& value) {
    uint8_t b[4];
    if (Read(b, 4)) return true;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return false;
}

}  // namespace velmora
