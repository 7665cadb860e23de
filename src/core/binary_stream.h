// A growable byte buffer with one read/write position. Reads never go past
// the end: they report failure and leave the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory.h"

namespace velmora {

class CBinaryStream {
public:
    CBinaryStream() = default;
    // A stream over a copy of data, positioned at 0.
    explicit CBinaryStream(const CMemory& data);
    explicit CBinaryStream(std::string_view data);

    size_t Size() const { return m_bytes.size(); }
    size_t Tell() const { return m_position; }
    size_t Remaining() const { return m_position < m_bytes.size() ? m_bytes.size() - m_position : 0; }
    // Returns true on failure (a position past the end).
    bool Seek(size_t position);
    void Reserve(size_t size) { m_bytes.reserve(size); }

    const uint8_t* Data() const { return m_bytes.data(); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    // Moves the bytes out into a shared block; the stream is left empty.
    CMemory Release();

    // Writes at the position, growing the buffer, and moves past the bytes.
    void Write(const void* data, size_t size);
    void WriteU8(uint8_t value) { Write(&value, 1); }
    void WriteU32(uint32_t value);
    // Overwrites 4 bytes at an earlier position without moving.
    void PatchU32(size_t position, uint32_t value);

    // Reads exactly size bytes; true on failure (nothing is read then).
    bool Read(void* data, size_t size);
    bool ReadU8(uint8_t& value) { return Read(&value, 1); }
    bool ReadU32(uint32_t& value);

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
};

}  // namespace velmora
